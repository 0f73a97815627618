/*
 * Settles at the start of a drag which of two nested scroll views may move, by enabling one and
 * disabling the other. OnBeginDrag makes the choice, and Restore undoes it from OnEndDrag or from
 * OnDisable. The views and the cell are looked up on each use, not cached.
 */
#include "client/ui/ScrollNesting.h"

#include <algorithm>
#include <cmath>

#include "engine/core/SceneObject.h"

namespace kelvo {

using engine::ScrollRect;

// A cell set from code comes before the one named by the path; null when neither resolves.
engine::SceneObject* ScrollNesting::cell() const {
    if (engine::SceneObject* c = m_cell.get()) return c;
    engine::UiRect* r = m_cellPath.Get(sceneObject());
    return r ? r->sceneObject() : nullptr;
}

ScrollRect* ScrollNesting::anotherScrollRect() const {
    if (ScrollRect* r = m_another.Get(sceneObject())) return r;
    int found = 0;
    for (engine::SceneObject* o = sceneObject(); o; o = o->parent())
        if (auto* r = o->GetComponent<ScrollRect>(); r && ++found == 2) return r;
    return nullptr;
}

CircularScrollView::UICircularScrollView* ScrollNesting::anotherCirScrollRect() const {
    ScrollRect* outer = anotherScrollRect();
    return outer ? outer->sceneObject()->GetComponent<CircularScrollView::UICircularScrollView>() : nullptr;
}

void ScrollNesting::OnBeginDrag(engine::PointerEvent& e) {
    ScrollRect* outer = anotherScrollRect();
    ScrollRect* own = thisScrollRect();
    // Comes before the switching below, since a view that is switched off ignores the event.
    if (outer) outer->OnBeginDrag(e);
    // Angle between the first step and straight up, 0 to 180 degrees.
    const float length = std::sqrt(e.delta.x * e.delta.x + e.delta.y * e.delta.y);
    // A step of (3,4) has cosine 0.8, about 37 degrees, and counts as vertical; (4,-3) gives about
    // 127 and counts as sideways. A zero step is given 0 degrees, so vertical. The clamp keeps
    // rounding from pushing acos out of its domain.
    const float angle = length > 0 ? std::acos(std::clamp(e.delta.y / length, -1.0f, 1.0f)) * 57.29578f : 0;
    const bool sideways = angle >= 45 && angle <= 135;
    ScrollRect* vertical = thisIsUpAndDown ? own : outer;
    ScrollRect* horizontal = thisIsUpAndDown ? outer : own;
    if (horizontal) horizontal->SetEnabled(sideways);
    if (vertical) vertical->SetEnabled(!sideways);
    if (auto* list = anotherCirScrollRect()) list->draggingCell = engine::Ref<engine::SceneObject>(cell());
    m_dragging = true;
}

void ScrollNesting::OnDrag(engine::PointerEvent& e) {
    if (ScrollRect* outer = anotherScrollRect()) outer->OnDrag(e);
}

void ScrollNesting::OnEndDrag(engine::PointerEvent& e) {
    // The outer view receives the end in the state the drag left it in; Restore switches both
    // views on only afterwards.
    if (ScrollRect* outer = anotherScrollRect()) outer->OnEndDrag(e);
    Restore();
}

void ScrollNesting::Restore() {
    m_dragging = false;
    if (ScrollRect* outer = anotherScrollRect()) outer->SetEnabled(true);
    if (ScrollRect* own = thisScrollRect()) own->SetEnabled(true);
    if (auto* list = anotherCirScrollRect()) list->draggingCell.Reset();
}

// Hidden mid-drag: both views come back on and the cell is no longer held.
void ScrollNesting::OnDisable() {
    // Without a drag in progress the enabled states are left as they are.
    if (m_dragging) Restore();
}

void ScrollNesting::ApplyFields(const engine::FieldMap& f) {
    thisIsUpAndDown = f.GetBool("thisIsUpAndDown", thisIsUpAndDown);
    m_another.Read(f, "anotherScrollRect");
    m_cellPath.Read(f, "cell");
}

void ScrollNesting::WriteFields(engine::FieldMap& f) const {
    engine::uifields::Put(f, "thisIsUpAndDown", thisIsUpAndDown);
    m_another.Write(f, "anotherScrollRect", sceneObject());
    if (engine::SceneObject* c = cell())
        if (std::string path = engine::uifields::RelativePath(sceneObject(), c); !path.empty()) f.values["cell"] = path;
}

}  // namespace kelvo
