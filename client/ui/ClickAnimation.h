#pragma once
// Press feedback by a fixed scale: pointer down sets the object's local scale to 1.1 and sends the
// Lua notification ("GAME_ClickAnimation_Down", object); pointer up sets it back to 1 and sends
// ("GAME_ClickAnimation_Up", object), through UiNotify. Main thread only.
#include "engine/core/Component.h"
#include "engine/ui/EventHandlers.h"

namespace kelvo {

class ClickAnimation : public engine::Component, public engine::IPointerDownHandler, public engine::IPointerUpHandler {
    KELVO_COMPONENT(ClickAnimation)
public:
    void OnPointerDown(engine::PointerEvent& e) override;
    void OnPointerUp(engine::PointerEvent& e) override;
    uint32_t WantedCallbacks() const override { return 0; }
};

}  // namespace kelvo
