#pragma once
// Hides its scene object and the object's direct children when the component starts, and shows
// them all again once `delayTime` seconds of game time have passed (so a child that was hidden
// before comes back as well). The wait survives the object being inactive; it is dropped when the
// component or the object is destroyed first. Main thread.
#include "engine/core/Component.h"
#include "engine/core/Template.h"

namespace kelvo {

class Delay : public engine::Component {
    KELVO_COMPONENT(Delay)
public:
    float delayTime = 1.0f;

    void Start() override;
    void ApplyFields(const engine::FieldMap& fields) override;
    uint32_t WantedCallbacks() const override { return 0; }
};

}  // namespace kelvo
