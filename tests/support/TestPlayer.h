#pragma once
// A player on a manual clock for one test, with the engine's process-wide state reset.
//   kelvo::test::TestPlayer player;            // threaded workers
//   kelvo::test::TestPlayer player(engine::AsyncMode::Inline);
//   player.Frames(10);                          // ten frames of 1/60 s
//   player.Seconds(2.0);                        // frames until two seconds have passed
#include <functional>
#include <memory>

#include "engine/core/Clock.h"
#include "engine/core/Player.h"

namespace kelvo::test {

class TestPlayer {
public:
    // `transferThread`: network bodies go to the HTTP transfer thread as in kelvo-client (off by
    // default: on the manual clock a time-out could run ahead of that thread's progress).
    explicit TestPlayer(engine::AsyncMode mode = engine::AsyncMode::Threaded, double frameSeconds = 1.0 / 60.0,
                        bool transferThread = false);
    ~TestPlayer();

    engine::Player& player() { return *m_player; }
    engine::ManualClock& clock() { return *m_clock; }
    double frameSeconds() const { return m_dt; }

    void Frame() { m_player->RunFrames(1, m_dt); }
    void Frames(int count) { m_player->RunFrames(count, m_dt); }
    // Runs frames of the frame length until `seconds` of clock time have passed.
    void Seconds(double seconds);
    // Runs frames until the predicate holds. Worker threads and sockets progress in real time, so
    // frames yield the CPU between them; `wallSeconds` of real time is only a deadlock guard.
    bool Until(const std::function<bool()>& predicate, double wallSeconds = 20.0);

private:
    std::shared_ptr<engine::ManualClock> m_clock;
    std::unique_ptr<engine::Player> m_player;
    double m_dt;
};

}  // namespace kelvo::test
