/*
 * Each frame, the first usable system in the shared list reads touch or mouse input and turns it
 * into calls on UI objects. Every pointer id has a lasting record that is raycast, then run
 * through press and release, hover changes and drag, with the wheel last for the mouse; events for
 * the selected object end the frame. Handlers run synchronously inside these steps and may destroy
 * objects, move the selection or disable the system. For that reason targets are held as Ref and
 * read again after calls, and records are held by shared_ptr while in use.
 */
#include "engine/ui/EventSystem.h"

#include <algorithm>

#include "engine/core/Input.h"
#include "engine/core/Time.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventDispatch.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/UiUpdate.h"

namespace engine {

namespace {
// Kept in the order systems were enabled, which is the order current() searches. A system that is
// disabled and enabled again goes to the back.
std::vector<Ref<EventSystem>>& Systems() {
    static std::vector<Ref<EventSystem>> systems;
    return systems;
}
}  // namespace

EventSystem* EventSystem::current() {
    auto& list = Systems();
    // Drops entries whose system is gone, since the loop below dereferences each Ref without a
    // check.
    list.erase(std::remove_if(list.begin(), list.end(), [](const Ref<EventSystem>& r) { return !r; }), list.end());
    for (auto& r : list)
        if (r->isActiveAndEnabled()) return r.get();
    return nullptr;
}

void EventSystem::OnEnable() {
    for (auto& r : Systems())
        if (r.get() == this) return;
    Systems().emplace_back(this);
}

void EventSystem::OnDisable() {
    // Pointers in flight end here: handlers must not wait forever for an up or end-drag.
    auto pointers = m_pointers;
    // The local copy owns the records, so the loop stays valid whatever handlers do to the map. A
    // handler that asks pointer() for one of these ids now gets null.
    m_pointers.clear();
    for (auto& [id, p] : pointers) {
        PointerEvent& d = *p;
        if (SceneObject* press = d.pointerPress.get())
            EventDispatch::Execute<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(d); });
        if (SceneObject* drag = d.pointerDrag.get(); drag && d.dragging)
            EventDispatch::Execute<IEndDragHandler>(drag, [&](IEndDragHandler& h) { h.OnEndDrag(d); });
        // A null target sends exit to everything still in the record's hovered list.
        HandleEnterExit(d, nullptr);
    }
    auto& list = Systems();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Ref<EventSystem>& r) { return !r || r.get() == this; }),
               list.end());
}

void EventSystem::OnDestroy() { m_pointers.clear(); }

// The old object gets its deselect while m_selected still names it, and the new one its select
// after the change. Selecting the current object again sends nothing; null only deselects.
void EventSystem::SetSelectedObject(SceneObject* object) {
    if (m_selected.get() == object) return;
    BaseEventData data;
    data.eventSystem = this;
    if (SceneObject* old = m_selected.get())
        EventDispatch::Execute<IDeselectHandler>(old, [&](IDeselectHandler& h) { h.OnDeselect(data); });
    m_selected = Ref<SceneObject>(object);
    data.selectedObject = m_selected;
    if (object) EventDispatch::Execute<ISelectHandler>(object, [&](ISelectHandler& h) { h.OnSelect(data); });
}

void EventSystem::RaycastAll(const PointerEvent& data, std::vector<RayHit>& results) {
    results.clear();
    // Raycasts test rectangles, so pending layout has to be settled before the first canvas is
    // asked.
    UiUpdate::EnsureLayout();
    for (Canvas* c : UiUpdate::Canvases())
        if (auto* rc = c->sceneObject()->GetComponent<GraphicRaycaster>()) rc->Raycast(data, results);
    std::stable_sort(results.begin(), results.end(), [](const RayHit& a, const RayHit& b) {
        if (a.sortingOrder != b.sortingOrder) return a.sortingOrder > b.sortingOrder;
        // Depth is compared only between hits of the same module; for two modules with equal
        // sortingOrder, canvasNesting decides alone. A hit with sortingOrder 5 precedes one with 0
        // whatever their depths.
        if (a.module != b.module) return a.canvasNesting > b.canvasNesting;
        return a.depth > b.depth;
    });
}

// Also false when the entered object has since been destroyed, because the Ref then tests as null.
bool EventSystem::IsPointerOverObject(int pointerId) const {
    auto it = m_pointers.find(pointerId);
    return it != m_pointers.end() && it->second->pointerEnter;
}

// The map owns the record. It exists from the first frame the id is processed until the system is
// disabled or destroyed, so don't store the pointer.
const PointerEvent* EventSystem::pointer(int pointerId) const {
    auto it = m_pointers.find(pointerId);
    return it == m_pointers.end() ? nullptr : it->second.get();
}

// Returns an owning pointer rather than a reference, so the caller's record outlives a handler
// that empties m_pointers.
std::shared_ptr<PointerEvent> EventSystem::Data(int id) {
    auto& slot = m_pointers[id];
    if (!slot) {
        slot = std::make_shared<PointerEvent>();
        slot->pointerId = id;
        slot->eventSystem = this;
    }
    return slot;
}

void EventSystem::Raycast(PointerEvent& data) {
    std::vector<RayHit> results;
    RaycastAll(data, results);
    // With no hits a default RayHit overwrites last frame's result, so a stale target can't be
    // pressed or hovered.
    data.pointerCurrentRaycast = results.empty() ? RayHit{} : results.front();
}

void EventSystem::Update() {
    // Only one system acts per frame; otherwise two enabled systems would deliver the same input
    // twice.
    if (current() != this) return;
    const auto& touches = Input::touches();
    if (!touches.empty()) {
        for (const Touch& t : touches) {
            auto hold = Data(t.fingerId);
            PointerEvent& d = *hold;
            // The record still holds the finger's previous touch. If that ended at (100,100) and a
            // new one begins at (400,300), the plain difference would report a false move of
            // (300,200).
            d.delta = t.phase == TouchPhase::Began ? Vector2{} : t.position - d.position;
            d.position = t.position;
            d.button = InputButton::Left;
            d.used = false;
            bool pressed = t.phase == TouchPhase::Began;
            // A canceled touch goes through the release path too, so a pressed or dragged object
            // still gets its up or end-drag.
            bool released = t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
            Raycast(d);
            ProcessPress(d, pressed, released, true);
            // A lifted finger's record stays (its last press and click time count the next tap).
            if (!released) {
                HandleEnterExit(d, d.pointerCurrentRaycast.target.get());
                ProcessDrag(d);
            }
            // A handler may have disabled this system; the remaining touches and the selection
            // events are then skipped.
            if (!isActiveAndEnabled()) return;
        }
    } else {
        // The mouse uses id -1, the default argument of IsPointerOverObject().
        auto hold = Data(-1);
        PointerEvent& d = *hold;
        Vector2 mouse = Input::mousePosition();
        // The first mouse frame has no earlier position to subtract, so it reports no movement.
        // Frames with touches don't update m_lastMouse, so the next mouse delta spans them.
        d.delta = m_mouseSeen ? mouse - m_lastMouse : Vector2{};
        m_lastMouse = mouse;
        m_mouseSeen = true;
        d.position = mouse;
        d.used = false;
        Raycast(d);
        ProcessPress(d, Input::GetMouseButtonDown(0), Input::GetMouseButtonUp(0), false);
        HandleEnterExit(d, d.pointerCurrentRaycast.target.get());
        ProcessDrag(d);
        if (!isActiveAndEnabled()) return;
        ProcessScroll(d);
        if (!isActiveAndEnabled()) return;
    }
    if (SceneObject* sel = m_selected.get()) {
        BaseEventData data;
        data.eventSystem = this;
        data.selectedObject = m_selected;
        EventDispatch::Execute<IUpdateSelectedHandler>(sel, [&](IUpdateSelectedHandler& h) { h.OnUpdateSelected(data); });
        if (sendNavigationEvents) {
            AxisEventData move;
            move.eventSystem = this;
            // At most one move is sent per frame: with several arrows pressed at once, Left wins
            // over Right, then Up, then Down.
            if (Input::GetKeyDown(KeyCode::Left)) move.moveDir = MoveDirection::Left, move.moveVector = {-1, 0};
            else if (Input::GetKeyDown(KeyCode::Right)) move.moveDir = MoveDirection::Right, move.moveVector = {1, 0};
            else if (Input::GetKeyDown(KeyCode::Up)) move.moveDir = MoveDirection::Up, move.moveVector = {0, 1};
            else if (Input::GetKeyDown(KeyCode::Down)) move.moveDir = MoveDirection::Down, move.moveVector = {0, -1};
            // Reads the selection again because OnUpdateSelected may have changed or destroyed it.
            if (move.moveDir != MoveDirection::None && (sel = m_selected.get()))
                EventDispatch::Execute<IMoveHandler>(sel, [&](IMoveHandler& h) { h.OnMove(move); });
        }
    }
}

// The press half records who owns the press and who may take a drag; the release half settles that
// into up, click or drop, and end-drag, then clears it. Both halves run in order when a press and
// release fall in one frame.
void EventSystem::ProcessPress(PointerEvent& d, bool pressed, bool released, bool isTouch) {
    using namespace EventDispatch;
    SceneObject* over = d.pointerCurrentRaycast.target.get();
    if (pressed) {
        d.eligibleForClick = true;
        d.delta = {};
        d.dragging = false;
        // Restored on every press. OnInitializePotentialDrag receives this record and can clear
        // the flag, which lets the drag begin at the first movement.
        d.useDragThreshold = true;
        d.pressPosition = d.position;
        d.pointerPressRaycast = d.pointerCurrentRaycast;
        // Pressing elsewhere drops the selection unless the new object is selectable itself.
        if (m_selected && GetEventHandler<ISelectHandler>(over) != m_selected.get()) SetSelectedObject(nullptr);
        // A finger doesn't hover before it lands, so its enter events are sent here, ahead of the
        // down event. The target is then read again, as an enter handler may have destroyed it.
        if (isTouch) HandleEnterExit(d, over);
        over = d.pointerCurrentRaycast.target.get();
        SceneObject* press = ExecuteHierarchy<IPointerDownHandler>(over, [&](IPointerDownHandler& h) { h.OnPointerDown(d); });
        // With no down handler in the hierarchy, the click handler owns the press, so an object
        // that only handles clicks can still be clicked.
        if (!press) press = GetEventHandler<IPointerClickHandler>(over);
        // Counted from press to press in unscaled time. With clickInterval 0.3, presses on one
        // object at 1.00, 1.20 and 1.60 s give counts 1, 2 and 1, the last gap being 0.40.
        // Pressing something else in between also restarts at 1.
        double now = Time::unscaledTime();
        if (press && press == d.lastPress.get() && now - d.clickTime < clickInterval)
            ++d.clickCount;
        else
            d.clickCount = 1;
        d.clickTime = now;
        d.pointerPress = Ref<SceneObject>(press);
        d.rawPointerPress = Ref<SceneObject>(over);
        // Release resets pointerPress but leaves lastPress, which the next press needs for its
        // click count.
        d.lastPress = d.pointerPress;
        // Looked up separately from the press, so the drag may belong to another object, such as
        // an ancestor.
        d.pointerDrag = Ref<SceneObject>(GetEventHandler<IDragHandler>(over));
        if (SceneObject* drag = d.pointerDrag.get())
            Execute<IInitializePotentialDragHandler>(drag, [&](IInitializePotentialDragHandler& h) { h.OnInitializePotentialDrag(d); });
        // Selection follows the down event and uses a fresh target, because the handlers above may
        // have removed the object.
        if (SceneObject* sel = GetEventHandler<ISelectHandler>(d.pointerCurrentRaycast.target.get())) SetSelectedObject(sel);
    }
    if (released) {
        over = d.pointerCurrentRaycast.target.get();
        if (SceneObject* press = d.pointerPress.get())
            Execute<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(d); });
        SceneObject* clickHandler = GetEventHandler<IPointerClickHandler>(over);
        // Read again after the up handler, which may have destroyed the object. A click needs the
        // release to resolve to the same object as the press; sliding off a button before letting
        // go gives it only the up.
        SceneObject* press = d.pointerPress.get();
        if (press && press == clickHandler && d.eligibleForClick)
            Execute<IPointerClickHandler>(press, [&](IPointerClickHandler& h) { h.OnPointerClick(d); });
        else if (d.pointerDrag && d.dragging)
            ExecuteHierarchy<IDropHandler>(over, [&](IDropHandler& h) { h.OnDrop(d); });
        d.eligibleForClick = false;
        d.pointerPress.Reset();
        d.rawPointerPress.Reset();
        // End-drag comes after the drop, so drop handlers still find pointerDrag and dragging set.
        if (SceneObject* drag = d.pointerDrag.get(); drag && d.dragging)
            Execute<IEndDragHandler>(drag, [&](IEndDragHandler& h) { h.OnEndDrag(d); });
        d.dragging = false;
        d.pointerDrag.Reset();
        // A lifted finger hovers over nothing, so everything it entered is exited.
        if (isTouch) HandleEnterExit(d, nullptr);
    }
}

void EventSystem::ProcessDrag(PointerEvent& d) {
    using namespace EventDispatch;
    SceneObject* drag = d.pointerDrag.get();
    if (!drag || !d.IsPointerMoving()) return;
    if (!d.dragging) {
        // Measured from the press position, not per frame, and compared squared. With a threshold
        // of 10, an offset of (6,7) gives 85 < 100 and waits, while (6,8) gives 100 and starts the
        // drag.
        float dx = d.position.x - d.pressPosition.x, dy = d.position.y - d.pressPosition.y;
        float threshold = float(pixelDragThreshold);
        if (d.useDragThreshold && dx * dx + dy * dy < threshold * threshold) return;
        Execute<IBeginDragHandler>(drag, [&](IBeginDragHandler& h) { h.OnBeginDrag(d); });
        d.dragging = true;
    }
    // The press handler loses the press once another object takes the drag: no click follows.
    if (SceneObject* press = d.pointerPress.get(); press && press != d.pointerDrag.get()) {
        Execute<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(d); });
        d.eligibleForClick = false;
        d.pointerPress.Reset();
        d.rawPointerPress.Reset();
    }
    // Begin-drag and up handlers may have replaced, cleared or destroyed the drag object, so the
    // earlier pointer is not reused.
    if ((drag = d.pointerDrag.get())) Execute<IDragHandler>(drag, [&](IDragHandler& h) { h.OnDrag(d); });
}

void EventSystem::ProcessScroll(PointerEvent& d) {
    d.scrollDelta = Input::mouseScrollDelta();
    if (d.scrollDelta.x == 0 && d.scrollDelta.y == 0) return;
    // The object under the pointer may have gone with a handler of this frame's press or drag.
    if (SceneObject* over = d.pointerCurrentRaycast.target.get())
        EventDispatch::ExecuteHierarchy<IScrollHandler>(over, [&](IScrollHandler& h) { h.OnScroll(d); });
}

void EventSystem::HandleEnterExit(PointerEvent& d, SceneObject* newEnter) {
    using namespace EventDispatch;
    SceneObject* old = d.pointerEnter.get();
    // A null old object can mean that it was destroyed while its ancestors are still hovered. The
    // whole list is exited, and the new chain is then entered from scratch.
    if (!newEnter || !old) {
        // Works on a copy with the list already cleared, so a handler that leads back here for the
        // same pointer finds nothing to exit twice.
        auto hovered = d.hovered;
        d.hovered.clear();
        for (auto& h : hovered)
            if (SceneObject* o = h.get()) Execute<IPointerExitHandler>(o, [&](IPointerExitHandler& x) { x.OnPointerExit(d); });
        d.pointerEnter.Reset();
        if (!newEnter) return;
        old = nullptr;
    }
    if (old == newEnter) return;
    // Exit up to the first common ancestor, then enter down from the new object to it.
    SceneObject* common = nullptr;
    // Moving from button A to button B in the same panel finds the panel as common: A exits, B
    // enters, and the panel gets neither event.
    for (SceneObject* a = old; a && !common; a = a->parent())
        for (SceneObject* b = newEnter; b; b = b->parent())
            if (a == b) {
                common = a;
                break;
            }
    for (SceneObject* o = old; o && o != common; o = o->parent()) {
        // The handler may destroy this object, after which its parent can't be read; the Ref
        // detects that and ends the walk.
        Ref<SceneObject> keep(o);
        Execute<IPointerExitHandler>(o, [&](IPointerExitHandler& x) { x.OnPointerExit(d); });
        d.hovered.erase(std::remove_if(d.hovered.begin(), d.hovered.end(), [&](const Ref<SceneObject>& r) { return !r || r.get() == o; }),
                        d.hovered.end());
        if (!keep) break;
    }
    // Set between the two walks: exit handlers still see the old object in pointerEnter, enter
    // handlers the new one.
    d.pointerEnter = Ref<SceneObject>(newEnter);
    for (SceneObject* o = newEnter; o && o != common; o = o->parent()) {
        Ref<SceneObject> keep(o);
        Execute<IPointerEnterHandler>(o, [&](IPointerEnterHandler& x) { x.OnPointerEnter(d); });
        d.hovered.emplace_back(o);
        if (!keep) break;
    }
}

// Passing the current value as the default leaves a setting unchanged when its field is absent.
void EventSystem::ApplyFields(const FieldMap& f) {
    pixelDragThreshold = int(f.GetInt("pixelDragThreshold", pixelDragThreshold));
    clickInterval = float(f.GetNumber("clickInterval", clickInterval));
    sendNavigationEvents = f.GetBool("sendNavigationEvents", sendNavigationEvents);
}

void EventSystem::WriteFields(FieldMap& f) const {
    uifields::Put(f, "pixelDragThreshold", int64_t(pixelDragThreshold));
    uifields::Put(f, "clickInterval", double(clickInterval));
    uifields::Put(f, "sendNavigationEvents", sendNavigationEvents);
}

}  // namespace engine
