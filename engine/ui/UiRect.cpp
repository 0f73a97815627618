/*
 * Works out a rectangle's size and local position from its anchors, pivot, size delta and its
 * parent's rectangle. Setters store a value and mark the layout dirty through UiUpdate; the work
 * happens later in RebuildLayout, or at once when rect() is read. Recalculate brings a dirty
 * parent up to date first, then writes localPosition, and when the rectangle or the parent changed
 * it tells the listeners and goes down into the children.
 */
#include "engine/ui/UiRect.h"

#include <cmath>

#include "engine/core/SceneObject.h"
#include "engine/ui/UiMatrix.h"
#include "engine/ui/UiUpdate.h"

namespace engine {

namespace {
bool Finite(Vector2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
}  // namespace

void UiRect::MarkDirty() {
    // A dirty rectangle is taken to be queued already, so several setters in a row cost one
    // request.
    if (m_dirty) return;
    m_dirty = true;
    UiUpdate::MarkLayoutDirty(this);
}

// Non-finite values would poison every child's position and every vertex below; they are refused.
void UiRect::SetAnchorMin(Vector2 v) {
    if (!Finite(v) || v == m_anchorMin) return;
    m_anchorMin = v;
    MarkDirty();
}
void UiRect::SetAnchorMax(Vector2 v) {
    if (!Finite(v) || v == m_anchorMax) return;
    m_anchorMax = v;
    MarkDirty();
}
void UiRect::SetAnchors(Vector2 min, Vector2 max) {
    SetAnchorMin(min);
    SetAnchorMax(max);
}
void UiRect::SetPivot(Vector2 v) {
    if (!Finite(v) || v == m_pivot) return;
    m_pivot = v;
    MarkDirty();
}
void UiRect::SetSizeDelta(Vector2 v) {
    if (!Finite(v) || v == m_sizeDelta) return;
    m_sizeDelta = v;
    MarkDirty();
}
void UiRect::SetAnchoredPosition(Vector2 v) {
    if (!Finite(v) || v == m_anchoredPosition) return;
    m_anchoredPosition = v;
    MarkDirty();
}

void UiRect::SetSizeWithCurrentAnchors(RectAxis axis, float size) {
    if (!std::isfinite(size)) return;
    Vector2 parentSize{};
    if (auto* p = sceneObject() ? sceneObject()->parent() : nullptr)
        if (auto* pr = p->GetComponent<UiRect>()) parentSize = pr->size();
    Vector2 d = m_sizeDelta;
    // A parent 200 wide with anchors at 0.25 and 0.75 already gives 100, so a size of 150 needs a
    // delta of 50; with no parent rectangle the delta is the size.
    if (axis == RectAxis::Horizontal)
        d.x = size - parentSize.x * (m_anchorMax.x - m_anchorMin.x);
    else
        d.y = size - parentSize.y * (m_anchorMax.y - m_anchorMin.y);
    SetSizeDelta(d);
}

Rect UiRect::rect() const {
    UiUpdate::EnsureLayout();  // an ancestor may be pending
    if (m_dirty) const_cast<UiRect*>(this)->Recalculate(false);  // not in a scene yet
    return m_rect;
}

std::array<Vector3, 4> UiRect::GetLocalCorners() const {
    Rect r = rect();
    return {Vector3{r.x, r.y, 0}, Vector3{r.x, r.y + r.height, 0}, Vector3{r.x + r.width, r.y + r.height, 0},
            Vector3{r.x + r.width, r.y, 0}};
}

std::array<Vector3, 4> UiRect::GetWorldCorners() const {
    // The corners come first because reading rect() can run the layout, which writes the
    // localPosition values that LocalToWorld reads.
    auto corners = GetLocalCorners();
    UiMatrix m = UiMatrix::LocalToWorld(sceneObject());
    for (auto& c : corners) c = m.MultiplyPoint(c);
    return corners;
}

void UiRect::Awake() { MarkDirty(); }
void UiRect::OnEnable() {
    // A flag left set from Awake would make MarkDirty return early, and the rectangle would not be
    // queued again.
    m_dirty = false;
    MarkDirty();
}

void UiRect::RebuildLayout() {
    if (m_dirty) Recalculate(false);
}

bool UiRect::parentChanged() const { return sceneObject() && sceneObject()->parent() != m_layoutParent; }

void UiRect::Recalculate(bool force) {
    // Cleared before the children are visited: each child checks its parent's flag, and a parent
    // still dirty at that point would be called again without end.
    m_dirty = false;
    SceneObject* self = sceneObject();
    if (!self) return;
    if (self->parent() != m_layoutParent) force = true;
    m_layoutParent = self->parent();
    Rect parentRect{};
    if (SceneObject* p = self->parent())
        if (auto* pr = p->GetComponent<UiRect>()) {
            if (pr->m_dirty) pr->Recalculate(false);
            parentRect = pr->m_rect;
        }
    Vector2 span{m_anchorMax.x - m_anchorMin.x, m_anchorMax.y - m_anchorMin.y};
    Vector2 size{parentRect.width * span.x + m_sizeDelta.x, parentRect.height * span.y + m_sizeDelta.y};
    // In local space the pivot is the origin: pivot 0.5, 0.5 and size 100x40 give x -50, y -20.
    Rect r{-m_pivot.x * size.x, -m_pivot.y * size.y, size.x, size.y};
    // The reference point lies between the anchors at the pivot's fraction: anchors 0.2 and 0.6
    // with pivot 0.5 give 0.4 of the parent's width.
    Vector2 ref{parentRect.x + parentRect.width * (m_anchorMin.x + span.x * m_pivot.x),
                parentRect.y + parentRect.height * (m_anchorMin.y + span.y * m_pivot.y)};
    self->localPosition.x = ref.x + m_anchoredPosition.x;
    self->localPosition.y = ref.y + m_anchoredPosition.y;
    bool changed = !(r == m_rect);
    m_rect = r;
    // A pure move stops here: the children's positions are relative to this object and need no
    // update.
    if (!changed && !force) return;
    ++m_rectVersion;
    for (auto& c : self->components())
        if (auto* l = dynamic_cast<IRectChangeListener*>(c.get()); l && !c->IsDestroyed()) l->OnRectChanged();
    for (auto& child : self->children())
        if (auto* cr = child->GetComponent<UiRect>()) cr->Recalculate(false);
}

void UiRect::ApplyFields(const FieldMap& f) {
    using namespace uifields;
    SetAnchorMin(GetVector2(f, "anchorMin", m_anchorMin));
    SetAnchorMax(GetVector2(f, "anchorMax", m_anchorMax));
    SetPivot(GetVector2(f, "pivot", m_pivot));
    SetSizeDelta(GetVector2(f, "sizeDelta", m_sizeDelta));
    SetAnchoredPosition(GetVector2(f, "anchoredPosition", m_anchoredPosition));
}

void UiRect::WriteFields(FieldMap& f) const {
    using namespace uifields;
    Put(f, "anchorMin", m_anchorMin);
    Put(f, "anchorMax", m_anchorMax);
    Put(f, "pivot", m_pivot);
    Put(f, "sizeDelta", m_sizeDelta);
    Put(f, "anchoredPosition", m_anchoredPosition);
}

}  // namespace engine
