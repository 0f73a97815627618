#pragma once
// Placing an object at a local position when it may be a UI rectangle, whose layout derives the
// local position from its anchored position: the anchored position is moved so the layout lands
// on the wanted point. Main thread only.
#include "engine/core/Math.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/UiRect.h"

namespace kelvo {

inline void SetLocalPosition(engine::SceneObject* object, engine::Vector3 local) {
    if (auto* rect = object->GetComponent<engine::UiRect>()) {
        rect->rect();  // brings the layout, and so the local position, up to date
        const engine::Vector2 anchored = rect->anchoredPosition();
        const engine::Vector2 reference{object->localPosition.x - anchored.x, object->localPosition.y - anchored.y};
        rect->SetAnchoredPosition({local.x - reference.x, local.y - reference.y});
        object->localPosition.z = local.z;
        return;
    }
    object->localPosition = local;
}

}  // namespace kelvo
