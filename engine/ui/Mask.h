#pragma once
// A stencil mask: the graphic on the same object writes the stencil, everything below draws only
// where it wrote (nested masks nest), and the mask's graphic is drawn again after the subtree to
// take its stencil back. With `showMaskGraphic` off the mask's own picture does not show.
// Ray casts below are limited to the mask graphic's rectangle.
#include "engine/core/Component.h"
#include "engine/ui/UiFields.h"

namespace engine {

class Mask : public Component {
    KELVO_COMPONENT(Mask)
public:
    bool showMaskGraphic = true;
    void ApplyFields(const FieldMap& f) override { showMaskGraphic = f.GetBool("showMaskGraphic", showMaskGraphic); }
    void WriteFields(FieldMap& f) const override { uifields::Put(f, "showMaskGraphic", showMaskGraphic); }
    uint32_t WantedCallbacks() const override { return 0; }
};

}  // namespace engine
