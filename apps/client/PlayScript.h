#pragma once
// A scripted play for kelvo-client (--script FILE): what a player's fingers and keys do, frame by
// frame, so the demo and its tests walk through the screens without a person. The text form:
//
//   # a comment; blank lines are ignored
//   FRAME ACTION ARGUMENTS...
//
// FRAME is a script frame: N (a whole number from 1) or +N (N frames after the previous line's
// frame, +0 the same frame). Script frames count the client's frames from the first one, except
// those spent in a `wait` or `until`, so what follows a wait is timed from the moment it ended.
// Frames never go back: a line before its predecessor's frame is an error.
//
//   tap X Y [HOLD]           a finger down at pixel (X, Y), counted from the window's top-left
//                            corner as in a screenshot, lifted HOLD frames later (default 1);
//                            a coordinate written with % is that share of the window's width or
//                            height (50% 25%), so a script plays the same in any window size
//   tap PATH [HOLD]          the same at the centre of the UI object PATH as it lies on screen then
//   drag X1 Y1 X2 Y2 STEPS   a finger down at (X1, Y1), moved in STEPS equal steps, one per frame,
//                            to (X2, Y2), lifted in the frame after the last step
//   key NAME                 a key down, released the frame after (Escape, Return, Space, ...)
//   wait PATH [FRAMES]       holds the script until the object PATH is active in the scene at a
//                            frame's render step; fails after FRAMES frames (default 600)
//   until LUA [FRAMES]       holds the script until the Lua expression is true (same limit)
//   shot FILE                writes the picture of this frame as a PNG (needs the window)
//   log TEXT                 writes "script: TEXT" to the log
//   stats                    a full Lua collection, then the live engine objects, the textures
//                            and the Lua memory in the log
//   timing on|off            from `on`, the main thread's CPU time of every frame is kept; `off`
//                            writes their count, mean, median, 95th percentile and maximum in ms
//                            to the log ("script: timing of N frames: ..."), what the benchmarks read
//   quit [CODE]              asks the game to end with CODE (default 0)
//   repeat N                 the lines up to the matching `end`, N times (1..100000); inside,
//   end                      frames are +N only, so every round is timed from the one before
//
// A PATH, a FILE or a Lua expression holding blanks is written between double quotes; `log` takes
// the rest of its line. Input actions act in the frame named and reach the game in the next one,
// as a real finger's events arrive between frames, so the event system, its ray casts and its drag
// threshold see them exactly as they see a person's.
//
// Parsing is pure (no file, player or window): Load reads the file, Parse reports the first fault
// as "FILE:LINE: what is wrong".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Input.h"

namespace kelvo {

struct PlayAction {
    enum class Kind { Tap, TapObject, Drag, Key, Wait, Until, Shot, Log, Stats, Timing, Quit };
    Kind kind = Kind::Log;
    int line = 0;                // source line, for messages
    int64_t frame = 0;           // script frame, from 1
    float x = 0, y = 0;          // Tap, Drag start (pixels from the top-left)
    float x2 = 0, y2 = 0;        // Drag end
    bool share[4] = {};          // x, y, x2, y2 given in percent of the window (0 <= v < 100)
    int count = 1;               // Tap/TapObject: frames held; Drag: steps; Wait/Until: frames allowed
    std::string text;            // TapObject/Wait: object path; Until: Lua; Shot: file; Log: text; Timing: on/off
    engine::KeyCode key = engine::KeyCode::None;
    int exitCode = 0;            // Quit
};

struct PlayScript {
    std::string name;                 // the file, for messages
    std::vector<PlayAction> actions;  // in frame order (lines of one frame in file order)

    static constexpr int kDefaultWaitFrames = 600;
    static constexpr int64_t kMaxRepeat = 100000;
    // More actions than this after expanding the repeats is refused (a typo in a count).
    static constexpr size_t kMaxActions = 2000000;

    static std::optional<PlayScript> Parse(std::string_view text, const std::string& name, std::string* error);
    // Reads and parses FILE; a missing or unreadable file is an error naming it.
    static std::optional<PlayScript> Load(const std::string& path, std::string* error);

    // True when an action needs drawn frames (`shot`).
    bool NeedsWindow() const;
    // The first pixel coordinate outside a width x height window, as "LINE: what" (empty: none).
    std::string CheckInside(int width, int height) const;

    // The key of a name as scripts write it (case-insensitive): Escape (or Back), Return (Enter),
    // Space, Backspace, Tab, Up, Down, Left, Right, F1..F4, A, B, C, D, Q, W, S.
    static engine::KeyCode KeyByName(std::string_view name);
};

}  // namespace kelvo
