#pragma once
// A clickable control: a completed click (or a submit) on an interactable button calls every
// listener of `onClick`, in the order added.
#include "engine/ui/Selectable.h"
#include "engine/ui/UiEvent.h"

namespace engine {

class Button : public Selectable, public IPointerClickHandler, public ISubmitHandler {
    KELVO_COMPONENT(Button)
public:
    UiEvent<> onClick;
    void OnPointerClick(PointerEvent& e) override;
    void OnSubmit(BaseEventData& e) override;
    // What a click does, for code that clicks without a pointer.
    void Press();
};

}  // namespace engine
