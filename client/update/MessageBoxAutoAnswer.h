#pragma once
// Answers the update's message boxes without a person, for scripts and tests (kelvo-client
// --answer ok|no|ask). Every box that appears is logged with its title, content and button texts;
// with Ok or No the chosen button is pressed through the event system: a touch goes down on the
// button's centre a frame after the box appears and comes up on the next, exactly as a finger would.
// Should the touch not reach the button (covered, outside the screen), the button is pressed
// directly two frames later, with a warning.
//
// Threads: main thread; the answering runs as a player system after Update. Lifetime: made after
// the player and destroyed before it.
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

private:
    struct Seen {
        std::weak_ptr<MessageBox> box;
        uint64_t serial = 0;
        int64_t frame = 0;  // the frame the box was first seen open
        int stage = 0;      // 0 seen, 1 touch down, 2 touch up, 3 done
    };
    void Step();
    void Advance(Seen& seen, MessageBox& box, int64_t now);

    engine::Player& m_player;
    Mode m_mode;
    int m_system = 0;
    std::vector<Seen> m_seen;
};
