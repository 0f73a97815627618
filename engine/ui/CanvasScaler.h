#pragma once
// Sets the scale factor of the root canvas on its object so one screen layout fits every screen:
// a constant pixel size, or scaling with the screen against a reference resolution, matching its
// width, its height or a logarithmic blend of both (so the same screen fits phones of different
// aspect ratios), or expanding/shrinking to fit. Applied by the UI pass before layout.
#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/ui/UiFields.h"

namespace engine {

class Canvas;

class CanvasScaler : public Component {
    KELVO_COMPONENT(CanvasScaler)
public:
    enum class ScaleMode : int { ConstantPixelSize = 0, ScaleWithScreenSize = 1, ConstantPhysicalSize = 2 };
    enum class ScreenMatchMode : int { MatchWidthOrHeight = 0, Expand = 1, Shrink = 2 };

    ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
    float scaleFactor = 1;  // constant pixel size
    Vector2 referenceResolution{800, 600};
    ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
    float matchWidthOrHeight = 0;  // 0 width, 1 height
    float referencePixelsPerUnit = 100;
    float physicalUnitsPerInch = 96;  // constant physical size: local units per inch

    // The scale factor for a screen of `width` × `height` pixels (and `dpi`).
    float ComputeScale(float width, float height, float dpi) const;
    void Apply(Canvas& canvas) const;

    void ApplyFields(const FieldMap& fields) override;
    void WriteFields(FieldMap& fields) const override;
    uint32_t WantedCallbacks() const override { return 0; }
};

}  // namespace engine
