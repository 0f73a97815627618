/*
 * Gives a nested canvas its own sorting order, computed once from the canvas above it.
 */
#include "client/ui/CanvasAdapt.h"

#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"

namespace kelvo {

void CanvasAdapt::Update() {
    // The search starts at the parent, since from this object it would find the own canvas.
    engine::SceneObject* parent = sceneObject()->parent();
    engine::Canvas* above = parent ? parent->GetComponentInParent<engine::Canvas>() : nullptr;
    const int parentOrder = above ? above->renderOrder() : 0;
    if (auto* own = sceneObject()->GetComponent<engine::Canvas>()) {
        own->SetOverrideSorting(true);
        own->SetSortingOrder(parentOrder + offset);
    }
    SetEnabled(false);
}

}  // namespace kelvo
