#pragma once
// Helpers of the recycling lists: UIUtils.SetActive for scripts, and the cell-naming scheme both
// lists share. A cell clone is named with its creation number in its pool ("3"); placed on an item
// it is renamed "<number>#<item>" (1-based item: "3#17"), which is how scripts and the lists tell
// which item a cell shows. Main thread only.
#include <string_view>

#include "client/ui/CircularScrollViewDirection.h"

namespace engine {
class SceneObject;
class UiRect;
}  // namespace engine

namespace kelvo::CircularScrollView {

class UIUtils {
public:
    // Activates or deactivates the object when it exists (null and destroyed objects are skipped).
    static void SetActive(engine::SceneObject* obj, bool isActive);
};

namespace cells {

// Renames `cell` "<instance part of its name>#<item>". Names of up to 15 bytes cost no allocation.
void NameForItem(engine::SceneObject* cell, int item);
// Names a fresh clone with its creation number.
void NameForInstance(engine::SceneObject* cell, int instance);
// Reads a cell name: "<instance>#<item>", or "<instance>" alone (both then the instance). False
// when a part is not a decimal number that fits an int (the name does not follow the scheme).
bool ParseName(std::string_view name, int& instance, int& item);

// Vertical lists keep anchors (0, 1)-(0, 1) or (0, 1)-(1, 1) and otherwise get (0, 1)-(1, 1);
// horizontal ones keep (0, 1)-(0, 1) or (0, 0)-(0, 1) and otherwise get (0, 0)-(0, 1).
void CheckAnchor(engine::UiRect* rect, e_Direction direction);

}  // namespace cells

}  // namespace kelvo::CircularScrollView
