#pragma once
// Receives every pointer and selection event on its object and calls the callbacks registered for
// that event kind. Each handler is virtual, so a derived trigger can replace the handling of some
// kinds (and keep the others). Callbacks are code (C++ or Lua), not data: templates carry only
// the component.
#include <vector>

#include "engine/core/Component.h"
#include "engine/ui/EventHandlers.h"
#include "engine/ui/UiEvent.h"
#include "engine/ui/UiFields.h"

namespace engine {

enum class EventTriggerType : int {
    PointerEnter = 0, PointerExit = 1, PointerDown = 2, PointerUp = 3, PointerClick = 4, Drag = 5, Drop = 6, Scroll = 7,
    UpdateSelected = 8, Select = 9, Deselect = 10, Move = 11, InitializePotentialDrag = 12, BeginDrag = 13, EndDrag = 14,
    Submit = 15, Cancel = 16
};

class EventTrigger : public Component,
                     public IPointerEnterHandler,
                     public IPointerExitHandler,
                     public IPointerDownHandler,
                     public IPointerUpHandler,
                     public IPointerClickHandler,
                     public IInitializePotentialDragHandler,
                     public IBeginDragHandler,
                     public IDragHandler,
                     public IEndDragHandler,
                     public IDropHandler,
                     public IScrollHandler,
                     public IUpdateSelectedHandler,
                     public ISelectHandler,
                     public IDeselectHandler,
                     public IMoveHandler,
                     public ISubmitHandler,
                     public ICancelHandler {
    KELVO_COMPONENT(EventTrigger)
public:
    struct Entry {
        EventTriggerType eventID;
        UiEvent<BaseEventData&> callback;
    };
    std::vector<Entry> triggers;
    // The entry for `type`, added when missing.
    UiEvent<BaseEventData&>& Callbacks(EventTriggerType type);

    void OnPointerEnter(PointerEvent& e) override { Run(EventTriggerType::PointerEnter, e); }
    void OnPointerExit(PointerEvent& e) override { Run(EventTriggerType::PointerExit, e); }
    void OnPointerDown(PointerEvent& e) override { Run(EventTriggerType::PointerDown, e); }
    void OnPointerUp(PointerEvent& e) override { Run(EventTriggerType::PointerUp, e); }
    void OnPointerClick(PointerEvent& e) override { Run(EventTriggerType::PointerClick, e); }
    void OnInitializePotentialDrag(PointerEvent& e) override { Run(EventTriggerType::InitializePotentialDrag, e); }
    void OnBeginDrag(PointerEvent& e) override { Run(EventTriggerType::BeginDrag, e); }
    void OnDrag(PointerEvent& e) override { Run(EventTriggerType::Drag, e); }
    void OnEndDrag(PointerEvent& e) override { Run(EventTriggerType::EndDrag, e); }
    void OnDrop(PointerEvent& e) override { Run(EventTriggerType::Drop, e); }
    void OnScroll(PointerEvent& e) override { Run(EventTriggerType::Scroll, e); }
    void OnUpdateSelected(BaseEventData& e) override { Run(EventTriggerType::UpdateSelected, e); }
    void OnSelect(BaseEventData& e) override { Run(EventTriggerType::Select, e); }
    void OnDeselect(BaseEventData& e) override { Run(EventTriggerType::Deselect, e); }
    void OnMove(AxisEventData& e) override { Run(EventTriggerType::Move, e); }
    void OnSubmit(BaseEventData& e) override { Run(EventTriggerType::Submit, e); }
    void OnCancel(BaseEventData& e) override { Run(EventTriggerType::Cancel, e); }

    void WriteFields(FieldMap&) const override {}
    uint32_t WantedCallbacks() const override { return 0; }

protected:
    // Calls the entries for `type` in order; stops when the component dies in a callback.
    void Run(EventTriggerType type, BaseEventData& e);
};

}  // namespace engine
