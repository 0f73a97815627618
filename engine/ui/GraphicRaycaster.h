#pragma once
// Finds the graphics of one canvas under a screen point, front to back: a graphic is hit when it is
// a ray-cast target, drawable, inside every clip mask above it, not under a group that stops ray
// casts, accepted by every ray-cast filter on it and its ancestors, and the point lies in its
// rectangle. Sits on the canvas's object.
#include <vector>

#include "engine/core/Component.h"
#include "engine/ui/EventData.h"
#include "engine/ui/UiFields.h"

namespace engine {

class Canvas;

class GraphicRaycaster : public Component {
    KELVO_COMPONENT(GraphicRaycaster)
public:
    // Graphics turned away from the viewer (their front faces away, e.g. flipped by a half turn
    // about x or y) are not hit.
    bool ignoreReversedGraphics = true;

    Canvas* canvas() const;
    // Appends this canvas's hits, front first.
    void Raycast(const PointerEvent& data, std::vector<RayHit>& results);

    void ApplyFields(const FieldMap& f) override { ignoreReversedGraphics = f.GetBool("ignoreReversedGraphics", ignoreReversedGraphics); }
    void WriteFields(FieldMap& f) const override { uifields::Put(f, "ignoreReversedGraphics", ignoreReversedGraphics); }
    uint32_t WantedCallbacks() const override { return 0; }
};

}  // namespace engine
