#pragma once
// Holds a fighter still for a while: Pause(time) waits `time` seconds of game time (longer while the
// game's time scale is below 1, not at all while it is 0) and then calls `Continue` once. Freezing
// and releasing the fighter itself is the caller's business (the Lua battle code sets `Continue`).
//
// One wait at a time: a second Pause restarts it with the new length, Stop cancels it. The wait is
// not hosted by the component, so hiding the fighter's object does not drop it; destroying the
// component (or its object) does, and `Continue` is then never called. Main thread.
#include <functional>

#include "engine/core/Component.h"
#include "engine/core/Template.h"

namespace kelvo {

class FighterPause : public engine::Component {
    KELVO_COMPONENT(FighterPause)
public:
    // Called once at the end of a pause; a pause that ends while it is unset ends silently. An
    // exception it throws is logged as an error.
    std::function<void()> Continue;
    // Length in seconds of game time of the last pause started.
    float pauseTime = 0;

    // Stores `time` in pauseTime, cancels a pending wait and starts a new one. A negative or
    // non-finite time is refused with a warning and changes nothing (false).
    bool Pause(float time);
    // Cancels a pending wait; Continue is then not called.
    void Stop();
    bool isPausing() const { return m_wait != 0; }

    // "pauseTime": the stored length (a pause starts only through Pause).
    void ApplyFields(const engine::FieldMap& fields) override;
    void OnDestroy() override;
    uint32_t WantedCallbacks() const override { return 0; }

private:
    static engine::Routine Wait(engine::Ref<FighterPause> self, double seconds);
    engine::RoutineId m_wait = 0;
};

}  // namespace kelvo
