/*
 * Passes drag events from a chat cell on to a scroll view and tells the recycling list which cell
 * is held. The scroll view is resolved again for each event, and the list is looked up beside it.
 * m_dragging spans a drag from begin to end, so that OnDisable knows whether a mark may be left
 * behind.
 */
#include "client/ui/ChatLinkListener.h"

#include "engine/core/SceneObject.h"

namespace kelvo {

engine::ScrollRect* ChatLinkListener::Scroll() const {
    if (engine::ScrollRect* r = m_scroll.Get(sceneObject())) return r;
    // With scroll views on this object and on its grandparent, the count reaches 2 at the
    // grandparent, which is returned; with a single one on the way up the result is null.
    int found = 0;
    for (engine::SceneObject* o = sceneObject(); o; o = o->parent())
        if (auto* r = o->GetComponent<engine::ScrollRect>(); r && ++found == 2) return r;
    return nullptr;
}

engine::SceneObject* ChatLinkListener::cell() const {
    if (engine::SceneObject* c = m_cell.get()) return c;
    engine::UiRect* r = m_cellPath.Get(sceneObject());
    return r ? r->sceneObject() : nullptr;
}

CircularScrollView::UICircularScrollView* ChatLinkListener::thisCirScrollRect() const {
    engine::ScrollRect* scroll = Scroll();
    return scroll ? scroll->sceneObject()->GetComponent<CircularScrollView::UICircularScrollView>() : nullptr;
}

void ChatLinkListener::OnBeginDrag(engine::PointerEvent& e) {
    m_dragging = true;
    if (engine::ScrollRect* scroll = Scroll()) scroll->OnBeginDrag(e);
}

void ChatLinkListener::OnDrag(engine::PointerEvent& e) {
    // Marked ahead of the isDown test, so the cell stays held even when the step is not passed on.
    if (auto* list = thisCirScrollRect()) list->draggingCell = engine::Ref<engine::SceneObject>(cell());
    if (isDown) return;
    if (engine::ScrollRect* scroll = Scroll()) scroll->OnDrag(e);
}

void ChatLinkListener::OnEndDrag(engine::PointerEvent& e) {
    m_dragging = false;
    if (engine::ScrollRect* scroll = Scroll()) scroll->OnEndDrag(e);
    if (auto* list = thisCirScrollRect()) list->draggingCell.Reset();
}

// Hidden mid-drag: the cell is no longer held.
void ChatLinkListener::OnDisable() {
    if (!m_dragging) return;
    m_dragging = false;
    // A mark that belongs to another cell is left alone.
    if (auto* list = thisCirScrollRect(); list && list->draggingCell.get() == cell()) list->draggingCell.Reset();
}

void ChatLinkListener::ApplyFields(const engine::FieldMap& f) {
    isDown = f.GetBool("isDown", isDown);
    m_scroll.Read(f, "Scroll");
    m_cellPath.Read(f, "cell");
}

void ChatLinkListener::WriteFields(engine::FieldMap& f) const {
    engine::uifields::Put(f, "isDown", isDown);
    m_scroll.Write(f, "Scroll", sceneObject());
    if (engine::SceneObject* c = cell())
        if (std::string path = engine::uifields::RelativePath(sceneObject(), c); !path.empty()) f.values["cell"] = path;
}

}  // namespace kelvo
