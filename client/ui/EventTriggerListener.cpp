/*
 * Passes an object's pointer, selection and move events to callbacks, hands drags and scrolls it
 * does not take to a handler higher in the hierarchy, and answers which UI objects lie under a
 * screen point. A drag is one sequence: the potential-drag or begin step stores the receiver in
 * m_forward, the later steps follow that choice, and the end step clears it. The point queries
 * share one static hit list, which each fills through Cast and empties before returning.
 */
#include "client/ui/EventTriggerListener.h"

#include <algorithm>

#include "engine/core/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/EventDispatch.h"
#include "engine/ui/EventSystem.h"

namespace kelvo {

using engine::PointerEvent;
using engine::SceneObject;

namespace {

// The gating queries' shared scratch list.
std::vector<engine::RayHit>& Results() {
    // The contents belong to one query at a time, from its Cast to its final clear; a query
    // started in between would overwrite them.
    static std::vector<engine::RayHit> results;
    return results;
}

// Ray casts a pointer at `screenPos` through the current event system into the shared list;
// false when there is no event system.
bool Cast(engine::Vector2 screenPos) {
    auto& results = Results();
    // Cleared before the event system check, so a failed cast leaves no hits from an earlier
    // query.
    results.clear();
    engine::EventSystem* system = engine::EventSystem::current();
    if (!system) return false;
    PointerEvent data;
    data.eventSystem = system;
    data.position = screenPos;
    system->RaycastAll(data, results);
    return true;
}

// Matches the object's own name exactly, not its path; a null list ignores nothing. The object
// must not be null, which both callers check first.
bool Ignored(const SceneObject* o, const std::vector<std::string>* ignore) {
    return ignore && std::find(ignore->begin(), ignore->end(), o->name()) != ignore->end();
}

}  // namespace

EventTriggerListener* EventTriggerListener::Get(SceneObject* go) {
    if (engine::Object::IsNullOrDestroyed(go)) return nullptr;
    // An existing listener is reused, so callbacks set through separate calls land on the same
    // component.
    if (auto* listener = go->GetComponent<EventTriggerListener>()) return listener;
    return go->AddComponent<EventTriggerListener>();
}

void EventTriggerListener::AddClick(SceneObject* go, VoidDelegate call) {
    if (engine::Object::IsNullOrDestroyed(go)) return;
    // A button keeps its clicks in its own event, so no listener component is added here, and an
    // empty callback is dropped.
    if (auto* button = go->GetComponent<engine::Button>()) {
        if (!call) return;
        engine::Ref<SceneObject> object(go);
        // Copies of the lambda share this one callable. The callback receives null event data on
        // this path, unlike clicks that arrive through OnPointerClick.
        auto fn = std::make_shared<const VoidDelegate>(std::move(call));
        button->onClick.AddListener([object, fn] { (*fn)(object.get(), nullptr); });
        return;
    }
    Get(go)->onClick.Set(std::move(call));
}

void EventTriggerListener::RemoveClick(SceneObject* go) {
    if (engine::Object::IsNullOrDestroyed(go)) return;
    if (auto* button = go->GetComponent<engine::Button>()) {
        button->onClick.RemoveAllListeners();
        return;
    }
    // Get adds a listener when the object has none, so even a removal can attach the component.
    Get(go)->onClick.Clear();
}

bool EventTriggerListener::CanClick(engine::Vector2 screenPos, const std::vector<std::string>* ignoreUIName) {
    return CanClickGo(sceneObject(), screenPos, ignoreUIName);
}

// The first hit that still exists and is not ignored decides. With hits mask, button, panel and
// the mask ignored, the button gets true and the panel false. The comparison is by identity, so a
// hit on a child of the target also gives false.
bool EventTriggerListener::CanClickGo(SceneObject* target, engine::Vector2 screenPos, const std::vector<std::string>* ignoreUIName) {
    bool answer = false;
    if (Cast(screenPos))
        for (const engine::RayHit& hit : Results()) {
            SceneObject* o = hit.target.get();
            if (!o || Ignored(o, ignoreUIName)) continue;
            answer = o == target;
            break;
        }
    Results().clear();
    return answer;
}

std::optional<std::vector<std::string>> EventTriggerListener::GetClickUiNames(engine::Vector2 screenPos,
                                                                               const std::vector<std::string>* ignoreUIName) {
    // Stays empty without an event system or without hits; when there were hits but all were
    // ignored or gone, the result is an empty list instead.
    std::optional<std::vector<std::string>> names;
    if (Cast(screenPos) && !Results().empty()) {
        names.emplace();
        for (const engine::RayHit& hit : Results())
            if (SceneObject* o = hit.target.get(); o && !Ignored(o, ignoreUIName)) names->push_back("/" + o->Path());
    }
    Results().clear();
    return names;
}

void EventTriggerListener::OnPointerClick(PointerEvent& e) { onClick(sceneObject(), &e); }
void EventTriggerListener::OnPointerDown(PointerEvent& e) { onDown(sceneObject(), &e); }
void EventTriggerListener::OnPointerEnter(PointerEvent& e) { onEnter(sceneObject(), &e); }
void EventTriggerListener::OnPointerExit(PointerEvent& e) { onExit(sceneObject(), &e); }
void EventTriggerListener::OnPointerUp(PointerEvent& e) { onUp(sceneObject(), &e); }
void EventTriggerListener::OnSelect(engine::BaseEventData& e) { onSelect(sceneObject(), &e); }
void EventTriggerListener::OnUpdateSelected(engine::BaseEventData& e) { onUpdateSelect(sceneObject(), &e); }
void EventTriggerListener::OnMove(engine::AxisEventData& e) { onMove(sceneObject(), &e); }

// The search starts at the parent because this component handles drags itself and would otherwise
// be found again. Disabled handlers on the same object do not block forwarding.
SceneObject* EventTriggerListener::DragParent() const {
    SceneObject* self = sceneObject();
    if (!self) return nullptr;
    // Another drag handler on the same object (the scroll view itself) already takes the drag.
    for (auto& c : self->components())
        if (c.get() != this && dynamic_cast<engine::IDragHandler*>(c.get()) && c->isActiveAndEnabled()) return nullptr;
    return engine::EventDispatch::GetEventHandler<engine::IDragHandler>(self->parent());
}

void EventTriggerListener::OnInitializePotentialDrag(PointerEvent& e) {
    // Drops a receiver left from an earlier press, which would otherwise get this drag.
    m_forward.Reset();
    if (TakesDrags()) return;
    if (SceneObject* parent = DragParent()) {
        m_forward = engine::Ref<SceneObject>(parent);
        engine::EventDispatch::Execute<engine::IInitializePotentialDragHandler>(
            parent, [&](engine::IInitializePotentialDragHandler& h) { h.OnInitializePotentialDrag(e); });
    }
}

void EventTriggerListener::OnBeginDrag(PointerEvent& e) {
    // Asked again because the answer may have changed since the press; the reset then sends the
    // following drag and end steps to this object's own callbacks.
    if (TakesDrags()) {
        m_forward.Reset();
        onBeginDrag(sceneObject(), &e);
        return;
    }
    if (!m_forward) m_forward = engine::Ref<SceneObject>(DragParent());
    if (SceneObject* parent = m_forward.get()) {
        // The drag scrolls what lies beneath: the press becomes a drag and no click follows it.
        e.eligibleForClick = false;
        engine::EventDispatch::Execute<engine::IBeginDragHandler>(parent, [&](engine::IBeginDragHandler& h) { h.OnBeginDrag(e); });
    }
}

void EventTriggerListener::OnDrag(PointerEvent& e) {
    // The stored receiver decides, not TakesDrags, so a callback set in mid-drag does not split
    // the sequence between two objects.
    if (SceneObject* parent = m_forward.get()) {
        engine::EventDispatch::Execute<engine::IDragHandler>(parent, [&](engine::IDragHandler& h) { h.OnDrag(e); });
        return;
    }
    onDrag(sceneObject(), &e);
}

void EventTriggerListener::OnEndDrag(PointerEvent& e) {
    if (SceneObject* parent = m_forward.get()) {
        // Cleared before the dispatch, so this component is not touched after the parent's handler
        // has run.
        m_forward.Reset();
        engine::EventDispatch::Execute<engine::IEndDragHandler>(parent, [&](engine::IEndDragHandler& h) { h.OnEndDrag(e); });
        return;
    }
    onEndDrag(sceneObject(), &e);
}

void EventTriggerListener::OnScroll(PointerEvent& e) {
    // One Scroll entry is enough to keep the event here, and returning at the first match runs the
    // base handler once. Otherwise the event starts at the parent, since starting at this object
    // would reach this method again.
    for (auto& t : triggers)
        if (t.eventID == engine::EventTriggerType::Scroll) return EventTrigger::OnScroll(e);
    if (SceneObject* self = sceneObject())
        engine::EventDispatch::ExecuteHierarchy<engine::IScrollHandler>(self->parent(), [&](engine::IScrollHandler& h) { h.OnScroll(e); });
}

}  // namespace kelvo
