/*
 * Turns the screen's size and dpi into one scale factor and gives it to a canvas together with the
 * reference pixels per unit. ComputeScale depends only on its arguments and the fields, while
 * Apply reads the current Screen values. Loading fields does not touch a canvas, so a change shows
 * only after the next Apply.
 */
#include "engine/ui/CanvasScaler.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/Canvas.h"
#include "engine/ui/Screen.h"

namespace engine {

float CanvasScaler::ComputeScale(float w, float h, float dpi) const {
    float scale = 1;
    switch (uiScaleMode) {
        case ScaleMode::ConstantPixelSize: scale = scaleFactor; break;
        // For example 192 dpi at 96 units per inch gives 2; an unknown dpi of 0 gives 1.
        case ScaleMode::ConstantPhysicalSize: scale = dpi > 0 && physicalUnitsPerInch > 0 ? dpi / physicalUnitsPerInch : 1; break;
        case ScaleMode::ScaleWithScreenSize: {
            // Leaves the scale at 1, which keeps the divisions and logarithms below away from zero
            // and negative sizes.
            if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || w <= 0 || h <= 0) break;
            float sx = w / referenceResolution.x, sy = h / referenceResolution.y;
            if (screenMatchMode == ScreenMatchMode::Expand) {
                // A 1600x600 screen against 800x600 has ratios 2 and 1: Expand takes 1, Shrink
                // takes 2.
                scale = std::min(sx, sy);
            } else if (screenMatchMode == ScreenMatchMode::Shrink) {
                scale = std::max(sx, sy);
            } else {
                // Blend in log space, so matching half way between a 2x wider and a 2x taller screen
                // gives 1 rather than 1.25.
                float m = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
                scale = std::pow(2.0f, std::log2(sx) * (1 - m) + std::log2(sy) * m);
            }
            break;
        }
    }
    // Catches a zero, negative or non-finite result, such as a scaleFactor of 0.
    return std::isfinite(scale) && scale > 0 ? scale : 1.0f;
}

void CanvasScaler::Apply(Canvas& canvas) const {
    // A disabled scaler leaves the canvas with the values it already has.
    if (!enabled()) return;
    canvas.SetScaleFactor(ComputeScale(float(Screen::width()), float(Screen::height()), Screen::dpi()));
    canvas.SetReferencePixelsPerUnit(referencePixelsPerUnit);
}

void CanvasScaler::ApplyFields(const FieldMap& f) {
    // Clamped before the cast so a stored number outside the enum, say 7, becomes 2 and still
    // names a mode.
    uiScaleMode = ScaleMode(std::clamp<int64_t>(f.GetInt("uiScaleMode", int(uiScaleMode)), 0, 2));
    scaleFactor = float(f.GetNumber("scaleFactor", scaleFactor));
    referenceResolution = uifields::GetVector2(f, "referenceResolution", referenceResolution);
    screenMatchMode = ScreenMatchMode(std::clamp<int64_t>(f.GetInt("screenMatchMode", int(screenMatchMode)), 0, 2));
    matchWidthOrHeight = float(f.GetNumber("matchWidthOrHeight", matchWidthOrHeight));
    referencePixelsPerUnit = float(f.GetNumber("referencePixelsPerUnit", referencePixelsPerUnit));
    physicalUnitsPerInch = float(f.GetNumber("physicalUnitsPerInch", physicalUnitsPerInch));
}

void CanvasScaler::WriteFields(FieldMap& f) const {
    uifields::Put(f, "uiScaleMode", int64_t(uiScaleMode));
    uifields::Put(f, "scaleFactor", double(scaleFactor));
    uifields::Put(f, "referenceResolution", referenceResolution);
    uifields::Put(f, "screenMatchMode", int64_t(screenMatchMode));
    uifields::Put(f, "matchWidthOrHeight", double(matchWidthOrHeight));
    uifields::Put(f, "referencePixelsPerUnit", double(referencePixelsPerUnit));
    uifields::Put(f, "physicalUnitsPerInch", double(physicalUnitsPerInch));
}

}  // namespace engine
