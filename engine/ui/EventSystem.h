#pragma once
// Turns engine::Input (touches, else the mouse's left button) into pointer events on UI objects,
// once per frame in its Update: enter/exit as the pointer moves over objects, down, up, click (with
// a click count for presses on the same object within `clickInterval`), begin-drag once the pointer
// moved more than `pixelDragThreshold` from where it went down, drag, end-drag, drop, the mouse
// wheel as a scroll event (to the object under the mouse, or its nearest ancestor that handles
// scrolls; on frames without touches), and selection (select/deselect/update-selected, arrow keys as
// move events).
//
// A press that turns into a drag on another object (a button inside a scroll view) gets its
// pointer-up at the drag's start and no click. The first enabled event system is `current`.
// Main thread only.
#include <map>
#include <memory>
#include <vector>

#include "engine/core/Component.h"
#include "engine/ui/EventData.h"
#include "engine/ui/UiFields.h"

namespace engine {

class EventSystem : public Component {
    KELVO_COMPONENT(EventSystem)
public:
    static EventSystem* current();

    int pixelDragThreshold = 10;
    float clickInterval = 0.3f;
    bool sendNavigationEvents = true;

    SceneObject* currentSelectedObject() const { return m_selected.get(); }
    void SetSelectedObject(SceneObject* object);
    // Every canvas's hits at the pointer, front to back across canvases (higher sort order first,
    // then nested canvases before their parents, then draw position).
    void RaycastAll(const PointerEvent& data, std::vector<RayHit>& results);
    bool IsPointerOverObject(int pointerId = -1) const;

    // The state of a pointer being tracked (null when it is not down or hovering).
    const PointerEvent* pointer(int pointerId) const;

    void Update() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    uint32_t WantedCallbacks() const override { return kUpdate; }

    void ApplyFields(const FieldMap& fields) override;
    void WriteFields(FieldMap& fields) const override;

private:
    std::shared_ptr<PointerEvent> Data(int id);
    void Raycast(PointerEvent& data);
    void ProcessPress(PointerEvent& data, bool pressed, bool released, bool isTouch);
    void ProcessDrag(PointerEvent& data);
    void ProcessScroll(PointerEvent& data);
    void HandleEnterExit(PointerEvent& data, SceneObject* newEnter);

    Ref<SceneObject> m_selected;
    // Shared so a pointer being processed survives a handler that disables this system.
    std::map<int, std::shared_ptr<PointerEvent>> m_pointers;
    Vector2 m_lastMouse{};
    bool m_mouseSeen = false;
};

}  // namespace engine
