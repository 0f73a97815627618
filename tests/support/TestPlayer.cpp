/*
 * Steps an engine player frame by frame on a manual clock shared with it, so simulated time moves
 * only with frames while waits on workers are bounded by real time.
 */
#include "tests/support/TestPlayer.h"

#include <chrono>
#include <thread>

#include "engine/core/Application.h"
#include "engine/core/Input.h"
#include "engine/core/Time.h"

namespace kelvo::test {

TestPlayer::TestPlayer(engine::AsyncMode mode, double frameSeconds, bool transferThread) : m_dt(frameSeconds) {
    engine::Application::Reset();
    engine::Input::Reset();
    m_clock = std::make_shared<engine::ManualClock>();
    engine::PlayerOptions options;
    options.clock = m_clock;
    options.asyncMode = mode;
    options.transferThread = transferThread;
    m_player = std::make_unique<engine::Player>(options);
}

TestPlayer::~TestPlayer() {
    // Destroyed before the reset, so input state touched during teardown is cleared too.
    m_player.reset();
    engine::Input::Reset();
}

void TestPlayer::Seconds(double seconds) {
    // The slack absorbs rounding in summed frame times: 2.0 s at 1/60 s takes 120 frames, not 121.
    double until = m_clock->Now() + seconds - 1e-9;
    while (m_clock->Now() < until) Frame();
}

bool TestPlayer::Until(const std::function<bool()>& predicate, double wallSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wallSeconds);
    while (!predicate()) {
        // One last look, as a worker may have finished since the loop's test.
        if (std::chrono::steady_clock::now() > deadline) return predicate();
        Frame();
        std::this_thread::yield();
    }
    return true;
}

}  // namespace kelvo::test
