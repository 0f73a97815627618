#pragma once
// The scrolling axis of the recycling lists, shared by the cells that size themselves to their
// text (DynamicTextItem) and the lists that lay them out.
namespace kelvo::CircularScrollView {

enum class e_Direction : int { Horizontal = 0, Vertical = 1 };

}  // namespace kelvo::CircularScrollView
