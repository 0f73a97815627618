/*
 * Answers time queries from the current player's TimeState, looked up again on each call, so
 * nothing is cached here. Without a current player the getters return fixed defaults: 1 for the
 * time scale, 0.02 for the fixed step and zero for the rest.
 */
#include "engine/core/Time.h"

#include "engine/core/Player.h"

namespace engine {
namespace {
Player::TimeState* State() {
    Player* p = Player::TryCurrent();
    return p ? &p->timeState() : nullptr;
}
}  // namespace

double Time::time() { return State() ? State()->time : 0.0; }
float Time::deltaTime() { return State() ? State()->deltaTime : 0.0f; }
float Time::unscaledDeltaTime() { return State() ? State()->unscaledDeltaTime : 0.0f; }
double Time::unscaledTime() { return State() ? State()->unscaledTime : 0.0; }
double Time::realtimeSinceStartup() {
    Player* p = Player::TryCurrent();
    return p ? p->clock().Now() - p->timeState().startClock : 0.0;
}
float Time::timeScale() { return State() ? State()->timeScale : 1.0f; }
void Time::SetTimeScale(float scale) {
    // A negative scale is stored as 0, so -0.5 stops scaled time.
    if (State()) State()->timeScale = scale < 0 ? 0 : scale;
}
float Time::fixedDeltaTime() { return State() ? State()->fixedDeltaTime : 0.02f; }
void Time::SetFixedDeltaTime(float step) {
    // A zero or negative step is ignored and the previous one stays.
    if (State() && step > 0) State()->fixedDeltaTime = step;
}
double Time::fixedTime() { return State() ? State()->fixedTime : 0.0; }
int64_t Time::frameCount() { return State() ? State()->frameCount : 0; }
double Time::timeSinceLevelLoad() { return State() ? State()->time - State()->levelLoadTime : 0.0; }

}  // namespace engine
