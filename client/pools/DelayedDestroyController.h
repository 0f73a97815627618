#pragma once
// Destroys its scene object `destroyDelay` seconds of game time after the component starts. The
// wait goes on while the object is inactive; it is dropped when the component is destroyed first.
// Main thread.
#include "engine/core/Component.h"
#include "engine/core/Template.h"

namespace kelvo {

class DelayedDestroyController : public engine::Component {
    KELVO_COMPONENT(DelayedDestroyController)
public:
    float destroyDelay = 2.5f;

    void Start() override;
    void ApplyFields(const engine::FieldMap& fields) override;
    uint32_t WantedCallbacks() const override { return 0; }
};

}  // namespace kelvo
