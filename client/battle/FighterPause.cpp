/*
 * Runs a delayed callback as a routine on the player, with at most one wait pending per component.
 * Pause replaces a pending wait, Stop cancels it, and destruction stops it too. The id in m_wait
 * links these paths, and 0 means nothing is pending.
 */
#include "client/battle/FighterPause.h"

#include <cmath>
#include <exception>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"

namespace kelvo {

bool FighterPause::Pause(float time) {
    // Rejected before Stop is called, so a bad time leaves a wait already running untouched.
    if (!std::isfinite(time) || time < 0) {
        engine::Log::Warning("FighterPause.Pause: the time must be a finite number of seconds, at least 0, not " +
                             std::to_string(time) + "; the pause is not started");
        return false;
    }
    pauseTime = time;
    Stop();
    engine::Player& player = engine::Player::Current();
    m_wait = player.StartRoutine(Wait(engine::Ref<FighterPause>(this), pauseTime).Named("FighterPause"));
    return true;
}

void FighterPause::Stop() {
    if (m_wait == 0) return;
    if (engine::Player* player = engine::Player::TryCurrent()) player->StopRoutine(m_wait);
    m_wait = 0;
}

engine::Routine FighterPause::Wait(engine::Ref<FighterPause> self, double seconds) {
    co_await engine::WaitForSeconds{seconds};
    // The component may have been destroyed during the wait, so it is looked up again through the
    // Ref.
    FighterPause* pause = self.get();
    if (!pause) co_return;
    // Cleared before the callback: if that calls Pause, Stop finds 0 and does not try to stop the
    // routine it is running in.
    pause->m_wait = 0;
    if (!pause->Continue) co_return;
    // A copy: the callback may replace Continue, pause again or destroy the fighter.
    std::function<void()> callback = pause->Continue;
    try {
        callback();
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("FighterPause: Continue failed: ") + e.what());
    }
}

void FighterPause::ApplyFields(const engine::FieldMap& fields) {
    const double time = fields.GetNumber("pauseTime", pauseTime);
    if (std::isfinite(time) && time >= 0) pauseTime = static_cast<float>(time);
    else engine::Log::Warning("FighterPause: 'pauseTime' must be a finite number of seconds, at least 0; it stays " +
                              std::to_string(pauseTime));
}

void FighterPause::OnDestroy() { Stop(); }

}  // namespace kelvo
