#pragma once
// One item of a recycling list: where its cell sits in the content and the cell object showing it
// while the item is in view (null while it is not, or once that object was destroyed).
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/UiRect.h"

namespace kelvo::CircularScrollView {

struct CellInfo {
    // Template the item's cells are cloned from (dynamic lists; 0 in grids).
    int index = 0;
    // Anchored position in the content: x to the right, y up (0 or negative), z unused.
    engine::Vector3 pos{};
    engine::Ref<engine::SceneObject> obj;
    // The cell's rectangle while it shows the item (dynamic lists).
    engine::Ref<engine::UiRect> rect;
    // The item's measured size (dynamic lists).
    float width = 0, height = 0;
};

}  // namespace kelvo::CircularScrollView
