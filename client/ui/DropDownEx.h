#pragma once
// The stock drop-down, opening with the selected entry at the top of its list: once the list and
// its items exist, its "Viewport/Content" is moved up by the selected index times the item height
// (the height of the item template, the parent of the item text), just before the blocker behind
// the list is made. A list without that child, or a drop-down without an item text, opens as the
// stock one does. Main thread only.
#include "engine/ui/Dropdown.h"

namespace kelvo {

class DropDownEx : public engine::Dropdown {
    KELVO_COMPONENT(DropDownEx)
public:
    // The open list's content; null while closed.
    engine::UiRect* content() const { return m_content.get(); }

protected:
    engine::SceneObject* CreateDropdownList(engine::SceneObject* templateObject) override;
    engine::SceneObject* CreateBlocker(engine::Canvas* rootCanvas) override;
    void DestroyDropdownList(engine::SceneObject* list) override;

private:
    engine::Ref<engine::UiRect> m_content;
};

}  // namespace kelvo
