#pragma once
// Answers the update's message boxes without a person, for scripts and tests (kelvo-client
// --answer ok|no|ask). Every box that appears is logged with its title, content and button texts
// at the end of the frame that first drew it; with Ok or No the chosen button is pressed through
// the event system: a touch is down on the button's centre in the frame after the box appeared and
// comes up in the next, exactly as a finger would. Should the touch not reach the button (covered,
// outside the screen), the button is pressed directly two frames later, with a warning.
//
// Two settings for scripted runs: a delay (the touch goes down once that much real time has passed
// since the box appeared, never before the next frame), and a count (only the first N boxes are
// answered; later ones are logged as waiting and left to a person).
//
// Threads: main thread; the answering runs as a player system at the end of each frame, so a box
// shown by this frame's routines is seen in the same frame. Lifetime: made after the player and
// destroyed before it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class Player;
}
class MessageBox;

class MessageBoxAutoAnswer {
public:
    enum class Mode { Ask, Ok, No };

    MessageBoxAutoAnswer(engine::Player& player, Mode mode);
    ~MessageBoxAutoAnswer();
    MessageBoxAutoAnswer(const MessageBoxAutoAnswer&) = delete;
    MessageBoxAutoAnswer& operator=(const MessageBoxAutoAnswer&) = delete;

    // "ok", "no" or "ask"; false for anything else.
    static bool ParseMode(const std::string& text, Mode* mode);
    Mode mode() const { return m_mode; }
    // Seconds of real time between a box appearing and the press (0: the next frame).
    void SetDelay(double seconds) { m_delay = seconds > 0 ? seconds : 0; }
    // Answers only the first `count` boxes (negative: every box).
    void SetCount(int count) { m_count = count; }
    // Whether every open box is being answered without a wait: this answerer presses it at its
    // next frames with no delay set. Such a box has no reader, so the frames up to the press need
    // not keep a person's pace. False while any open box waits for a person, a delay or the
    // fallback press, and before the answerer has seen a box.
    bool AnswersEveryOpenBoxAtOnce() const;

private:
    struct Seen {
        std::weak_ptr<MessageBox> box;
        uint64_t serial = 0;
        int64_t frame = 0;  // the frame the box was first seen open
        double time = 0;    // the real time it was first seen open
        bool answering = false;
        int stage = 0;      // 0 seen, 1 touch down, 2 touch up, 3 done
        std::string pressed;  // logged once the touch is seen to have closed the box
    };
    void Step();
    void Advance(Seen& seen, MessageBox& box, int64_t now);

    engine::Player& m_player;
    Mode m_mode;
    int m_system = 0;
    double m_delay = 0;
    int m_count = -1;
    int m_answering = 0;  // boxes taken to answer so far
    std::vector<Seen> m_seen;
};
