/*
 * Keeps a value inside a range and mirrors it in the anchors of the fill and handle rectangles. A
 * press or drag is turned into a fraction of the track and then into a value by
 * SetNormalizedValue, and Set clamps, stores, redraws and notifies. The range setters also go
 * through Set, while ApplyFields and OnEnable clamp the value without an event.
 */
#include "engine/ui/Slider.h"

#include <algorithm>
#include <cmath>

#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/UiMatrix.h"

namespace engine {

float Slider::Clamp(float v) const {
    // The bounds may be given in either order, and std::clamp needs the lower one first: min 10
    // and max 0 clamp to 0..10.
    float lo = std::min(m_min, m_max), hi = std::max(m_min, m_max);
    v = std::clamp(v, lo, hi);
    return m_whole ? std::round(v) : v;
}

void Slider::Set(float v, bool notify) {
    if (std::isnan(v)) return;
    v = Clamp(v);
    // An unchanged value still needs new anchors, since the range may have moved: value 1 in 0..1
    // fills the track, but after SetMaxValue(2) it fills half.
    if (v == m_value) {
        UpdateVisuals();
        return;
    }
    m_value = v;
    UpdateVisuals();
    if (notify) onValueChanged.Invoke(m_value);
}

float Slider::normalizedValue() const {
    // An empty range would divide by zero below.
    if (m_max == m_min) return 0;
    return std::clamp((m_value - m_min) / (m_max - m_min), 0.0f, 1.0f);
}

void Slider::SetNormalizedValue(float n) {
    if (std::isnan(n)) return;
    // With a range of 0..4 and whole numbers, 0.4 gives 1.6, which Set rounds to 2.
    SetValue(m_min + (m_max - m_min) * std::clamp(n, 0.0f, 1.0f));
}

void Slider::SetMinValue(float v) {
    if (!std::isfinite(v)) return;
    m_min = v;
    Set(m_value, true);
}
void Slider::SetMaxValue(float v) {
    if (!std::isfinite(v)) return;
    m_max = v;
    Set(m_value, true);
}
void Slider::SetWholeNumbers(bool on) {
    m_whole = on;
    Set(m_value, true);
}
void Slider::SetDirection(Direction d) {
    m_direction = d;
    UpdateVisuals();
}
void Slider::SetFillRect(UiRect* r) {
    m_fill.Set(r);
    UpdateVisuals();
}
void Slider::SetHandleRect(UiRect* r) {
    m_handle.Set(r);
    UpdateVisuals();
}

void Slider::UpdateVisuals() {
    int axis = (m_direction == Direction::LeftToRight || m_direction == Direction::RightToLeft) ? 0 : 1;
    bool reverse = m_direction == Direction::RightToLeft || m_direction == Direction::TopToBottom;
    float n = normalizedValue();
    auto set = [axis](Vector2& v, float x) { (axis == 0 ? v.x : v.y) = x; };
    if (UiRect* fill = fillRect()) {
        // The anchors span the whole cross axis; only the slider's own axis is narrowed. At n =
        // 0.25 the fill covers 0..0.25, or 0.75..1 when reversed.
        Vector2 mn{0, 0}, mx{1, 1};
        if (reverse) set(mn, 1 - n); else set(mx, n);
        fill->SetAnchors(mn, mx);
    }
    if (UiRect* handle = handleRect()) {
        Vector2 mn{0, 0}, mx{1, 1};
        float at = reverse ? 1 - n : n;
        set(mn, at);
        set(mx, at);
        handle->SetAnchors(mn, mx);
    }
}

// The pointer's place along the handle's (or else the fill's, else the slider's own) container.
void Slider::UpdateDrag(const PointerEvent& e) {
    UiRect* area = nullptr;
    for (UiRect* r : {handleRect(), fillRect()})
        if (r && r->sceneObject()->parent()) {
            area = r->sceneObject()->parent()->GetComponent<UiRect>();
            if (area) break;
        }
    if (!area) area = sceneObject()->GetComponent<UiRect>();
    if (!area) return;
    Vector3 local = UiMatrix::LocalToWorld(area->sceneObject()).Inverse().MultiplyPoint(ScreenToUiWorld(area->sceneObject(), e.position));
    Rect r = area->rect();
    bool horizontal = m_direction == Direction::LeftToRight || m_direction == Direction::RightToLeft;
    float len = horizontal ? r.width : r.height;
    if (len <= 0) return;
    // r.x and r.y are where the area starts in its local space: x = -50, width 100 and a local x
    // of 25 give 0.75, which becomes 0.25 for RightToLeft.
    float n = horizontal ? (local.x - r.x) / len : (local.y - r.y) / len;
    n = std::clamp(n, 0.0f, 1.0f);
    if (m_direction == Direction::RightToLeft || m_direction == Direction::TopToBottom) n = 1 - n;
    SetNormalizedValue(n);
}

void Slider::OnPointerDown(PointerEvent& e) {
    Selectable::OnPointerDown(e);
    if (e.button != InputButton::Left || !IsInteractable()) return;
    UpdateDrag(e);
}

void Slider::OnDrag(PointerEvent& e) {
    if (e.button != InputButton::Left || !IsInteractable()) return;
    UpdateDrag(e);
}

void Slider::OnEnable() {
    Selectable::OnEnable();
    m_value = Clamp(m_value);
    UpdateVisuals();
}

void Slider::ApplyFields(const FieldMap& f) {
    Selectable::ApplyFields(f);
    m_min = float(f.GetNumber("minValue", m_min));
    m_max = float(f.GetNumber("maxValue", m_max));
    m_whole = f.GetBool("wholeNumbers", m_whole);
    // Read after the range and wholeNumbers, because Clamp uses them.
    m_value = Clamp(float(f.GetNumber("value", m_value)));
    // Numbers outside the enum go to the nearest end, so 7 becomes TopToBottom.
    m_direction = Direction(std::clamp<int64_t>(f.GetInt("direction", int(m_direction)), 0, 3));
    m_fill.Read(f, "fillRect");
    m_handle.Read(f, "handleRect");
}

void Slider::WriteFields(FieldMap& f) const {
    Selectable::WriteFields(f);
    uifields::Put(f, "minValue", double(m_min));
    uifields::Put(f, "maxValue", double(m_max));
    uifields::Put(f, "wholeNumbers", m_whole);
    uifields::Put(f, "value", double(m_value));
    uifields::Put(f, "direction", int64_t(m_direction));
    m_fill.Write(f, "fillRect", sceneObject());
    m_handle.Write(f, "handleRect", sceneObject());
}

}  // namespace engine
