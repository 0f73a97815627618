/*
 * Runs a one-shot timer that ends in a notice sent through a replaceable process-wide hook. Start
 * converts the display time to real seconds, Update counts unscaled frame time against it, and
 * disabling the component ends the counting.
 */
#include "client/battle/CallEnd.h"

#include <cmath>
#include <exception>

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"

namespace kelvo {
namespace {

CallEnd::NotifyHook& Hook() {
    static CallEnd::NotifyHook hook;
    return hook;
}

void Notify(const char* event) {
    const CallEnd::NotifyHook& hook = Hook();
    if (!hook) return;
    // A throwing hook must not get past here, or Update would miss its SetEnabled(false) and
    // notify again next frame.
    try {
        hook(event, false);
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("CallEnd: the notification ") + event + " failed: " + e.what());
    }
}

}  // namespace

void CallEnd::SetNotifyHook(NotifyHook hook) { Hook() = std::move(hook); }
const CallEnd::NotifyHook& CallEnd::notifyHook() { return Hook(); }

void CallEnd::Start() {
    playTime = 0;
    const float scale = engine::Time::timeScale();
    // At double speed, 1 game second becomes 0.5 real seconds; at scale 0 the time stays
    // undivided.
    if (scale > 0) time /= scale;
}

void CallEnd::Update() {
    playTime += engine::Time::unscaledDeltaTime();
    if (!(playTime > time)) return;
    if (isHeji) {
        Notify(kSkillCallHeji);
    } else {
        sceneObject()->SetActive(false);
        Notify(kSkillCall);
    }
    SetEnabled(false);
}

void CallEnd::ApplyFields(const engine::FieldMap& fields) {
    const double t = fields.GetNumber("time", time);
    if (std::isfinite(t) && t >= 0) time = static_cast<float>(t);
    else engine::Log::Warning("CallEnd: 'time' must be a finite number of seconds, at least 0; it stays " + std::to_string(time));
    isHeji = fields.GetBool("isHeji", isHeji);
}

}  // namespace kelvo
