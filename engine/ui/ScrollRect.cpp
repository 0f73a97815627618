/*
 * Scrolls by comparing two boxes in the view's local space: the view's own and the content's.
 * UpdateBounds measures both into members, so it has to run, on current layout, before
 * CalculateOffset reads them. The drag and wheel handlers and LateUpdate each work out an anchored
 * position and pass it to SetContentAnchoredPosition. LateUpdate also applies spring and inertia,
 * tracks velocity during a drag, and compares the result with the last snapshot to decide whether
 * onValueChanged fires.
 */
#include "engine/ui/ScrollRect.h"

#include <algorithm>
#include <cmath>

#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/UiMatrix.h"
#include "engine/ui/UiUpdate.h"

namespace engine {

namespace {
// Axis 0 is x and anything else is y, which lets the loops below treat both axes with one body.
float& At(Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }
float At(const Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }

// How far content dragged `overStretching` past an edge actually moves: less and less the further
// it goes, never more than the view's size.
float RubberDelta(float overStretching, float viewSize) {
    // Returning 0 avoids a division by zero and makes OnDrag hold the content at the edge.
    if (viewSize <= 0) return 0;
    // With 100 past the edge and a view of 200: 100 * 0.55 / 200 = 0.275, 1 - 1 / 1.275 is about
    // 0.216, so the content moves about 43. The sign follows overStretching.
    return (1 - 1 / (std::fabs(overStretching) * 0.55f / viewSize + 1)) * viewSize * (overStretching < 0 ? -1.0f : 1.0f);
}

// Critically damped approach of `current` to `target`; `velocity` carries between calls.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
    smoothTime = std::max(0.0001f, smoothTime);
    float omega = 2 / smoothTime;
    float x = omega * dt;
    // Approximates e^-x without overshooting on long frames: a smoothTime and dt of 0.1 give x = 2
    // and a factor of about 0.147, where e^-2 is 0.135.
    float exp = 1 / (1 + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * exp;
    float out = target + (change + temp) * exp;
    // True when the result has reached or passed the target from the side it started on. It then
    // snaps to the target, and the velocity comes out as 0.
    if ((target - current > 0) == (out > target)) {
        out = target;
        velocity = dt > 0 ? (out - target) / dt : 0;
    }
    return out;
}
}  // namespace

UiRect* ScrollRect::viewRect() const {
    if (UiRect* v = viewport()) return v;
    return sceneObject() ? sceneObject()->GetComponent<UiRect>() : nullptr;
}

// LocalCursor and SetContentAnchoredPosition use the view and the content without a null check, so
// the handlers and LateUpdate ask this first.
bool ScrollRect::Ready() { return isActiveAndEnabled() && content() && viewRect(); }

void ScrollRect::UpdateBounds() {
    UiRect* view = viewRect();
    UiRect* c = content();
    if (!view || !c) return;
    Rect vr = view->rect();
    m_viewBounds = {{vr.x, vr.y}, {vr.x + vr.width, vr.y + vr.height}};
    // Content corners in the view's space.
    UiMatrix toView = UiMatrix::LocalToWorld(view->sceneObject()).Inverse() * UiMatrix::LocalToWorld(c->sceneObject());
    auto corners = c->GetLocalCorners();
    // Starts inside out so that the first corner replaces both ends. Taking the extremes of the
    // corners gives an upright box even for rotated content.
    Vector2 mn{INFINITY, INFINITY}, mx{-INFINITY, -INFINITY};
    for (auto& p : corners) {
        Vector3 q = toView.MultiplyPoint(p);
        mn = {std::min(mn.x, q.x), std::min(mn.y, q.y)};
        mx = {std::max(mx.x, q.x), std::max(mx.y, q.y)};
    }
    // Content smaller than the view behaves as if it filled the view around its pivot, so short
    // lists stay where their pivot puts them.
    Vector2 pivot = c->pivot();
    for (int a = 0; a < 2; ++a) {
        // With a view of 300, content from 0 to 100 and a pivot of 1, the excess is 200 and the
        // box becomes -200 to 100: the top edge stays put and the box is as long as the view.
        float excess = At(m_viewBounds.max, a) - At(m_viewBounds.min, a) - (At(mx, a) - At(mn, a));
        if (excess > 0) {
            At(mn, a) -= excess * At(pivot, a);
            At(mx, a) += excess * (1 - At(pivot, a));
        }
    }
    m_contentBounds = {mn, mx};
}

// Returns the correction that brings the content back to the edge once it has moved by `delta`.
// With a view of 0 to 100 and content of -50 to 150, a delta of 70 puts the content's minimum at
// 20, so the offset is -20. UpdateBounds makes the content box at least as long as the view, so
// gaps do not open at both ends at once.
Vector2 ScrollRect::CalculateOffset(Vector2 delta) const {
    Vector2 offset{};
    if (movementType == MovementType::Unrestricted) return offset;
    Vector2 mn = m_contentBounds.min + delta, mx = m_contentBounds.max + delta;
    bool axes[2] = {horizontal, vertical};
    for (int a = 0; a < 2; ++a) {
        if (!axes[a]) continue;
        if (At(mn, a) > At(m_viewBounds.min, a))
            At(offset, a) = At(m_viewBounds.min, a) - At(mn, a);
        else if (At(mx, a) < At(m_viewBounds.max, a))
            At(offset, a) = At(m_viewBounds.max, a) - At(mx, a);
    }
    return offset;
}

void ScrollRect::SetContentAnchoredPosition(Vector2 p) {
    UiRect* c = content();
    Vector2 cur = c->anchoredPosition();
    // A disabled axis keeps its coordinate here, so callers can compute both axes freely.
    if (!horizontal) p.x = cur.x;
    if (!vertical) p.y = cur.y;
    if (!(p == cur)) {
        c->SetAnchoredPosition(p);
        // The move makes m_contentBounds stale; measuring again lets LateUpdate's change test see
        // the new box.
        UiUpdate::EnsureLayout();
        UpdateBounds();
    }
}

bool ScrollRect::LocalCursor(const PointerEvent& e, Vector2& out) const {
    UiRect* view = viewRect();
    // The inverse view matrix puts the cursor into the space the boxes are measured in. `out` is
    // written even when the result is false, so callers must drop the event then.
    Vector3 l = UiMatrix::LocalToWorld(view->sceneObject()).Inverse().MultiplyPoint(ScreenToUiWorld(view->sceneObject(), e.position));
    out = {l.x, l.y};
    return std::isfinite(l.x) && std::isfinite(l.y);
}

void ScrollRect::OnInitializePotentialDrag(PointerEvent& e) {
    if (e.button != InputButton::Left) return;
    // Velocity is cleared here and not in OnBeginDrag, so a glide stops even if no drag follows.
    m_velocity = {};
}

void ScrollRect::OnBeginDrag(PointerEvent& e) {
    if (e.button != InputButton::Left || !Ready()) return;
    UiUpdate::EnsureLayout();
    UpdateBounds();
    if (!LocalCursor(e, m_pointerStart)) return;
    m_contentStart = content()->anchoredPosition();
    // Set last, because OnDrag depends on both start points stored above.
    m_dragging = true;
}

void ScrollRect::OnDrag(PointerEvent& e) {
    if (!m_dragging || e.button != InputButton::Left || !Ready()) return;
    Vector2 cursor;
    if (!LocalCursor(e, cursor)) return;
    UpdateBounds();
    // Measured from the start of the drag, not summed from steps, so clamping and resistance do
    // not add up and the content meets the cursor again when it returns from past an edge.
    Vector2 position = m_contentStart + (cursor - m_pointerStart);
    Vector2 offset = CalculateOffset(position - content()->anchoredPosition());
    position = position + offset;
    if (movementType == MovementType::Elastic) {
        Vector2 viewSize = m_viewBounds.size();
        // `position` already sits at the edge; this lets part of the overshoot back out. An offset
        // of -100 in a view of 200 leaves the content about 43 past the edge.
        for (int a = 0; a < 2; ++a)
            if (At(offset, a) != 0) At(position, a) -= RubberDelta(At(offset, a), At(viewSize, a));
    }
    SetContentAnchoredPosition(position);
}

void ScrollRect::OnEndDrag(PointerEvent& e) {
    if (e.button != InputButton::Left) return;
    // There is no Ready check, so the drag ends even if the content has gone in the meantime.
    m_dragging = false;
}

void ScrollRect::OnScroll(PointerEvent& e) {
    if (!Ready()) return;
    UiUpdate::EnsureLayout();
    UpdateBounds();
    Vector2 delta = e.scrollDelta;
    delta.y = -delta.y;  // wheel up shows what lies above
    // A view that scrolls one way takes the stronger wheel axis. With only vertical on, a wheel
    // delta of (3, 1) becomes (3, -1) and then moves the content by 3 along y, times
    // scrollSensitivity.
    if (vertical && !horizontal && std::fabs(delta.x) > std::fabs(delta.y)) delta.y = delta.x;
    if (horizontal && !vertical && std::fabs(delta.y) > std::fabs(delta.x)) delta.x = delta.y;
    Vector2 position = content()->anchoredPosition() + delta * scrollSensitivity;
    // Elastic content may overshoot here; LateUpdate springs it back.
    if (movementType == MovementType::Clamped) position = position + CalculateOffset(position - content()->anchoredPosition());
    SetContentAnchoredPosition(position);
}

void ScrollRect::LateUpdate() {
    if (!Ready()) return;
    UiUpdate::EnsureLayout();
    UpdateBounds();
    float dt = Time::unscaledDeltaTime();
    Vector2 offset = CalculateOffset({});
    if (!m_dragging && dt > 0 && (!(offset == Vector2{}) || !(m_velocity == Vector2{}))) {
        Vector2 position = content()->anchoredPosition();
        for (int a = 0; a < 2; ++a) {
            // An axis outside its bounds is driven by the spring, even with inertia off; the other
            // axis can still glide in the same frame.
            if (movementType == MovementType::Elastic && At(offset, a) != 0) {
                float speed = At(m_velocity, a);
                At(position, a) = SmoothDamp(At(position, a), At(position, a) + At(offset, a), speed, elasticity, dt);
                if (std::fabs(speed) < 1) speed = 0;
                At(m_velocity, a) = speed;
            } else if (inertia) {
                // The power makes the decay independent of frame rate: at 0.135, a velocity of
                // 1000 is about 367 after half a second and 135 after a whole one, however the
                // time is sliced. Below 1 it is cut to 0 so that the glide ends.
                At(m_velocity, a) *= std::pow(decelerationRate, dt);
                if (std::fabs(At(m_velocity, a)) < 1) At(m_velocity, a) = 0;
                At(position, a) += At(m_velocity, a) * dt;
            } else {
                At(m_velocity, a) = 0;
            }
        }
        if (movementType == MovementType::Clamped) {
            Vector2 o = CalculateOffset(position - content()->anchoredPosition());
            position = position + o;
        }
        SetContentAnchoredPosition(position);
    }
    if (m_dragging && inertia && dt > 0) {
        // m_prevPosition still holds the last snapshot, so this must come before UpdatePrevData.
        // The blend evens out jerky frames: a dt of 0.02 moves the velocity a fifth of the way,
        // and 0.1 or more replaces it.
        Vector2 now = content()->anchoredPosition();
        Vector2 v{(now.x - m_prevPosition.x) / dt, (now.y - m_prevPosition.y) / dt};
        float k = std::min(1.0f, dt * 10);
        m_velocity = {m_velocity.x + (v.x - m_velocity.x) * k, m_velocity.y + (v.y - m_velocity.y) * k};
    }
    Vector2 now = content()->anchoredPosition();
    bool changed = !m_hasPrev || !(now == m_prevPosition) || !(m_viewBounds.min == m_prevViewBounds.min) ||
                   !(m_viewBounds.max == m_prevViewBounds.max) || !(m_contentBounds.min == m_prevContentBounds.min) ||
                   !(m_contentBounds.max == m_prevContentBounds.max);
    if (changed) {
        // The snapshot is stored before the listeners run, so content moved by a listener counts
        // as a change in the next LateUpdate.
        UpdatePrevData();
        onValueChanged.Invoke(normalizedPosition());
    }
}

void ScrollRect::UpdatePrevData() {
    if (UiRect* c = content()) m_prevPosition = c->anchoredPosition();
    m_prevViewBounds = m_viewBounds;
    m_prevContentBounds = m_contentBounds;
    m_hasPrev = true;
}

Vector2 ScrollRect::normalizedPosition() {
    if (!content() || !viewRect()) return {};
    UiUpdate::EnsureLayout();
    UpdateBounds();
    Vector2 out{};
    Vector2 pivot = content()->pivot();
    for (int a = 0; a < 2; ++a) {
        // The length that does not fit. Content of 500 in a view of 200 hides 300; with its
        // minimum 150 below the view's, the result is 150 / 300 = 0.5.
        float hidden = At(m_contentBounds.size(), a) - At(m_viewBounds.size(), a);
        // Content that fits the view cannot scroll along this axis: it reads as resting where its
        // pivot holds it (a list anchored at the top reads 1, at the left 0), however far a drag
        // has pulled it, rather than flipping between 0 and 1 on rounding noise.
        if (std::fabs(hidden) < 1e-4f)
            At(out, a) = std::clamp(At(pivot, a), 0.0f, 1.0f);
        else
            At(out, a) = (At(m_viewBounds.min, a) - At(m_contentBounds.min, a)) / hidden;
    }
    return out;
}

void ScrollRect::SetNormalizedPosition(Vector2 v) {
    SetNormalizedPositionAxis(v.x, 0);
    SetNormalizedPositionAxis(v.y, 1);
}

void ScrollRect::SetNormalizedPositionAxis(float value, int axis) {
    UiRect* c = content();
    if (!c || !viewRect() || !std::isfinite(value)) return;
    UiUpdate::EnsureLayout();
    UpdateBounds();
    float hidden = At(m_contentBounds.size(), axis) - At(m_viewBounds.size(), axis);
    // The inverse of normalizedPosition: with 300 hidden, a value of 0.25 wants the content's
    // minimum 75 below the view's. The anchored position then shifts by the difference from where
    // that minimum is now.
    float minPos = At(m_viewBounds.min, axis) - value * hidden;
    Vector2 p = c->anchoredPosition();
    float next = At(p, axis) + minPos - At(m_contentBounds.min, axis);
    // Differences up to 0.01 are ignored, so writing back a value just read does not cancel a
    // glide.
    if (std::fabs(next - At(p, axis)) > 0.01f) {
        At(p, axis) = next;
        c->SetAnchoredPosition(p);
        UiUpdate::EnsureLayout();
        UpdateBounds();
        m_velocity = {};
    }
}

void ScrollRect::OnEnable() { m_hasPrev = false; }
void ScrollRect::OnDisable() {
    m_dragging = false;
    m_velocity = {};
}

void ScrollRect::ApplyFields(const FieldMap& f) {
    horizontal = f.GetBool("horizontal", horizontal);
    vertical = f.GetBool("vertical", vertical);
    // Numbers outside the enum land on the nearest member: 7 becomes Clamped.
    movementType = MovementType(std::clamp<int64_t>(f.GetInt("movementType", int(movementType)), 0, 2));
    elasticity = float(f.GetNumber("elasticity", elasticity));
    inertia = f.GetBool("inertia", inertia);
    decelerationRate = float(std::clamp(f.GetNumber("decelerationRate", decelerationRate), 0.0, 1.0));
    scrollSensitivity = float(f.GetNumber("scrollSensitivity", scrollSensitivity));
    m_content.Read(f, "content");
    m_viewport.Read(f, "viewport");
}

void ScrollRect::WriteFields(FieldMap& f) const {
    uifields::Put(f, "horizontal", horizontal);
    uifields::Put(f, "vertical", vertical);
    uifields::Put(f, "movementType", int64_t(movementType));
    uifields::Put(f, "elasticity", double(elasticity));
    uifields::Put(f, "inertia", inertia);
    uifields::Put(f, "decelerationRate", double(decelerationRate));
    uifields::Put(f, "scrollSensitivity", double(scrollSensitivity));
    m_content.Write(f, "content", sceneObject());
    m_viewport.Write(f, "viewport", sceneObject());
}

}  // namespace engine
