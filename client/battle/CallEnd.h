#pragma once
// Ends a skill call-out: shown for `time` seconds of game time at the speed the game runs when the
// call-out starts, counted in real (unscaled) seconds so that a paused or slowed battle does not
// hold the call-out on screen. When the time is up, a plain call-out hides its object and tells Lua
// "FIGHT_SkillCall"; a combined skill's (`isHeji`) stays visible and tells Lua
// "FIGHT_SkillCallHeji"; both with the value false. Then the component disables itself, so the
// notice is sent once.
//
// Lua is reached through a hook the Lua host installs (this room sits below it); without one the
// call-out still ends, silently. An exception from the hook is logged as an error. Main thread.
#include <functional>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Template.h"

namespace kelvo {

class CallEnd : public engine::Component {
    KELVO_COMPONENT(CallEnd)
public:
    using NotifyHook = std::function<void(const std::string& event, bool value)>;
    static constexpr const char* kSkillCall = "FIGHT_SkillCall";
    static constexpr const char* kSkillCallHeji = "FIGHT_SkillCallHeji";

    // Display time; in game seconds until Start, in real seconds after it.
    float time = 1;
    bool isHeji = false;
    // Real seconds shown so far.
    float playTime = 0;

    // The Lua notification ("GDispatchNotify" with the event and the value); null removes it.
    static void SetNotifyHook(NotifyHook hook);
    static const NotifyHook& notifyHook();

    void Start() override;
    void Update() override;
    // "time" (finite, at least 0), "isHeji".
    void ApplyFields(const engine::FieldMap& fields) override;
    uint32_t WantedCallbacks() const override { return kUpdate; }
};

}  // namespace kelvo
