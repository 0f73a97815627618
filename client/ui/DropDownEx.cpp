/*
 * Hooks three steps of the stock drop-down to scroll a freshly opened list to its selected entry.
 * CreateDropdownList remembers the content, CreateBlocker moves it and DestroyDropdownList forgets
 * it.
 */
#include "client/ui/DropDownEx.h"

#include "engine/core/SceneObject.h"

namespace kelvo {

engine::SceneObject* DropDownEx::CreateDropdownList(engine::SceneObject* templateObject) {
    engine::SceneObject* list = Dropdown::CreateDropdownList(templateObject);
    engine::SceneObject* c = list ? list->FindChild("Viewport/Content") : nullptr;
    m_content = engine::Ref<engine::UiRect>(c ? c->GetComponent<engine::UiRect>() : nullptr);
    return list;
}

engine::SceneObject* DropDownEx::CreateBlocker(engine::Canvas* rootCanvas) {
    // With items 30 high and value 2 the content's y becomes 60. A missing link skips only the
    // move; the blocker is still made.
    if (engine::UiRect* c = m_content.get())
        if (engine::Text* label = itemText())
            if (engine::SceneObject* item = label->sceneObject()->parent())
                if (auto* itemRect = item->GetComponent<engine::UiRect>())
                    c->SetAnchoredPosition({0, itemRect->size().y * float(value())});
    return Dropdown::CreateBlocker(rootCanvas);
}

void DropDownEx::DestroyDropdownList(engine::SceneObject* list) {
    m_content.Reset();
    Dropdown::DestroyDropdownList(list);
}

}  // namespace kelvo
