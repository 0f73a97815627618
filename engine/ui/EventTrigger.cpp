#include "engine/ui/EventTrigger.h"

namespace engine {

UiEvent<BaseEventData&>& EventTrigger::Callbacks(EventTriggerType type) {
    for (auto& t : triggers)
        if (t.eventID == type) return t.callback;
    triggers.push_back({type, {}});
    return triggers.back().callback;
}

void EventTrigger::Run(EventTriggerType type, BaseEventData& e) {
    Ref<Component> self(this);
    // Copies: a callback may add entries (reallocating the list) or destroy this trigger.
    std::vector<UiEvent<BaseEventData&>> matching;
    for (auto& t : triggers)
        if (t.eventID == type) matching.push_back(t.callback);
    for (auto& m : matching) {
        if (!self || !isActiveAndEnabled()) return;
        m.Invoke(e);
    }
}

}  // namespace engine
