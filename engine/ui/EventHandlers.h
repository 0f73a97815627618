#pragma once
// Handler interfaces. A component implements the ones it wants; the event system finds them on
// the object under the pointer (or its ancestors) and calls only handlers that are enabled on an
// active object and not destroyed, re-checked right before each call.
#include "engine/ui/EventData.h"

namespace engine {

class IEventSystemHandler {
public:
    virtual ~IEventSystemHandler() = default;
};

#define KELVO_EVENT_HANDLER(Interface, Method, Data) \
    class Interface : public virtual IEventSystemHandler { \
    public:                                              \
        virtual void Method(Data& eventData) = 0;        \
    };

KELVO_EVENT_HANDLER(IPointerEnterHandler, OnPointerEnter, PointerEvent)
KELVO_EVENT_HANDLER(IPointerExitHandler, OnPointerExit, PointerEvent)
KELVO_EVENT_HANDLER(IPointerDownHandler, OnPointerDown, PointerEvent)
KELVO_EVENT_HANDLER(IPointerUpHandler, OnPointerUp, PointerEvent)
KELVO_EVENT_HANDLER(IPointerClickHandler, OnPointerClick, PointerEvent)
KELVO_EVENT_HANDLER(IInitializePotentialDragHandler, OnInitializePotentialDrag, PointerEvent)
KELVO_EVENT_HANDLER(IBeginDragHandler, OnBeginDrag, PointerEvent)
KELVO_EVENT_HANDLER(IDragHandler, OnDrag, PointerEvent)
KELVO_EVENT_HANDLER(IEndDragHandler, OnEndDrag, PointerEvent)
KELVO_EVENT_HANDLER(IDropHandler, OnDrop, PointerEvent)
KELVO_EVENT_HANDLER(IScrollHandler, OnScroll, PointerEvent)
KELVO_EVENT_HANDLER(ISelectHandler, OnSelect, BaseEventData)
KELVO_EVENT_HANDLER(IDeselectHandler, OnDeselect, BaseEventData)
KELVO_EVENT_HANDLER(IUpdateSelectedHandler, OnUpdateSelected, BaseEventData)
KELVO_EVENT_HANDLER(IMoveHandler, OnMove, AxisEventData)
KELVO_EVENT_HANDLER(ISubmitHandler, OnSubmit, BaseEventData)
KELVO_EVENT_HANDLER(ICancelHandler, OnCancel, BaseEventData)

#undef KELVO_EVENT_HANDLER

}  // namespace engine
