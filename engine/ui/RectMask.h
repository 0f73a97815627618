#pragma once
// A rectangular clip mask: graphics below draw only inside this object's rectangle (intersected
// with the masks above), are culled when wholly outside it, and are not hit by ray casts outside
// it. Scroll views put one on their viewport.
#include "engine/core/Component.h"
#include "engine/ui/UiFields.h"

namespace engine {

class RectMask : public Component {
    KELVO_COMPONENT(RectMask)
public:
    void WriteFields(FieldMap&) const override {}
    uint32_t WantedCallbacks() const override { return 0; }
};

}  // namespace engine
