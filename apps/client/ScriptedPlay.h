#pragma once
// Plays a PlayScript into a running player: finger and key events go into engine::Input between
// frames, so the game sees them as it sees a person's (event system, ray casts, drag threshold,
// GameManager's tap feedback); waits hold the script until an object shows or a Lua expression
// holds; shots, stats and quit go to the hooks of the program that plays it.
//
// Timing: one step per client frame, in the render phase (after LateUpdate, so a wait sees what
// this frame draws, and before the frame is presented, so a shot is of this very frame). Made
// before the display attaches its renderer, so its step runs first in that phase.
//
// Failure at run time (a wait or an until that runs out, a tapped object that is missing or
// inactive, a Lua expression that fails) is logged as "script: FILE:LINE: ..." and ends the game
// with exit code kFailedExitCode. Main thread only; lives as long as the player it was made with.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apps/client/PlayScript.h"
#include "engine/core/Math.h"

namespace engine {
class Player;
}

namespace kelvo {

class ScriptedPlay {
public:
    static constexpr int kFailedExitCode = 6;

    struct Hooks {
        // The Lua expression's truth this frame; nullopt with `error` when it cannot be evaluated.
        std::function<std::optional<bool>(const std::string& expression, std::string* error)> evaluate;
        // Writes this frame's picture to the file (asynchronously: the display logs the outcome).
        std::function<void(const std::string& path, const std::string& what)> shot;
        // The figures `stats` logs, after the collection it makes.
        std::function<std::string()> stats;
        // Ends the game with this code.
        std::function<void(int code)> quit;
    };

    ScriptedPlay(engine::Player& player, PlayScript script, Hooks hooks);
    ~ScriptedPlay();
    ScriptedPlay(const ScriptedPlay&) = delete;
    ScriptedPlay& operator=(const ScriptedPlay&) = delete;

    // True once every action has run and every finger is lifted.
    bool finished() const;
    int64_t scriptFrame() const { return m_frame; }

    // The screen point (from the bottom-left, as engine::Input counts) at the centre of a UI
    // object's rectangle; nullopt with `why` when there is no such active object with a rectangle.
    static std::optional<engine::Vector2> ScreenCentre(const std::string& path, std::string* why);

private:
    struct Finger {
        int id = 0;
        engine::Vector2 from{}, to{};  // screen points, bottom-left origin
        int steps = 0;                 // moves left (drag)
        int totalSteps = 0;
        int hold = 0;                  // frames until lifted (tap)
        bool drag = false;
    };

    void Step();
    // Runs the action at m_next; false when the script must hold (a wait not yet met).
    bool Run(const PlayAction& a);
    bool Check(const PlayAction& a);
    void Fail(const PlayAction& a, const std::string& what);
    engine::Vector2 ToScreen(float x, float y, bool xShare, bool yShare) const;
    void Touch(const Finger& f, engine::Vector2 at, int phase);

    engine::Player& m_player;
    PlayScript m_script;
    Hooks m_hooks;
    int m_system = 0;
    size_t m_next = 0;
    int64_t m_frame = 0;   // script frame
    bool m_waiting = false;
    int m_waited = 0;      // frames spent on the current wait
    bool m_stopped = false;
    int m_nextFinger = 100;
    std::vector<Finger> m_fingers;
    std::vector<engine::KeyCode> m_keysDown;
    bool m_timing = false;
    double m_lastCpu = -1;              // main-thread CPU seconds at the previous render step
    std::vector<double> m_frameCpu;     // seconds per frame since `timing on`
};

}  // namespace kelvo
