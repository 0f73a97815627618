#pragma once
// A click sound for a button. Registers a click handler when created; which sound it should play
// is not settled yet, so the handler plays nothing.
#include <string>

#include "engine/core/Component.h"

namespace kelvo {

class AudioButtonClickComponent : public engine::Component {
    KELVO_COMPONENT(AudioButtonClickComponent)
public:
    std::string audioName;
    // The handler registered on the button's click; it has no body yet.
    void OnClick() {}
    uint32_t WantedCallbacks() const override { return 0; }
};

}  // namespace kelvo
