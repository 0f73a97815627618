/*
 * Shifts child renderers once per enabling by the canvas order's change plus the offset.
 */
#include "client/ui/AutoSorting.h"

#include "engine/core/SceneObject.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Canvas.h"

namespace kelvo {

void AutoSorting::Update() {
    if (auto* canvas = sceneObject()->GetComponentInParent<engine::Canvas>()) {
        const int a = canvas->renderOrder();
        for (engine::Renderer* r : sceneObject()->GetComponentsInChildren<engine::Renderer>(true))
            r->sortingOrder += a + offset - oldOrder;
        // Canvas order 10, then 15, with offset 1: the passes add 11, then 6.
        oldOrder = a;
    }
    SetEnabled(false);
}

}  // namespace kelvo
