#pragma once
// A scroll view: dragging moves `content` inside `viewport` (the own rectangle when none is set)
// along the enabled axes. Movement past the edges is free (unrestricted), springs back (elastic,
// with a rubber-band resistance while dragging) or is stopped (clamped). After a drag the content
// keeps its velocity and slows by `decelerationRate` per second (inertia). Time is the player's
// unscaled frame time, so tests drive it with the manual clock. `onValueChanged` hears the
// normalized position whenever the content moved or its bounds changed.
//
// The drag handlers may be called by other components (nested scroll routing); a disabled scroll
// view ignores them.
#include "engine/ui/EventHandlers.h"
#include "engine/ui/UiEvent.h"
#include "engine/ui/UiFields.h"
#include "engine/ui/UiRect.h"

namespace engine {

class ScrollRect : public Component,
                   public IInitializePotentialDragHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler,
                   public IScrollHandler {
    KELVO_COMPONENT(ScrollRect)
public:
    enum class MovementType : int { Unrestricted = 0, Elastic = 1, Clamped = 2 };

    bool horizontal = true;
    bool vertical = true;
    MovementType movementType = MovementType::Elastic;
    float elasticity = 0.1f;  // seconds to spring back, roughly
    bool inertia = true;
    float decelerationRate = 0.135f;  // fraction of the velocity left after one second
    float scrollSensitivity = 1;
    UiEvent<Vector2> onValueChanged;

    UiRect* content() const { return m_content.Get(sceneObject()); }
    void SetContent(UiRect* r) { m_content.Set(r); }
    UiRect* viewport() const { return m_viewport.Get(sceneObject()); }
    void SetViewport(UiRect* r) { m_viewport.Set(r); }
    // Viewport, else the own rectangle.
    UiRect* viewRect() const;

    Vector2 velocity() const { return m_velocity; }
    void SetVelocity(Vector2 v) { m_velocity = v; }
    void StopMovement() { m_velocity = {}; }
    bool dragging() const { return m_dragging; }

    // 0 shows the content's left/bottom edge, 1 its right/top edge. Along an axis where the content
    // fits the view, the content's pivot (clamped to 0..1) is read, and any write puts the content
    // back where it rests. Values that are not finite are refused.
    Vector2 normalizedPosition();
    void SetNormalizedPosition(Vector2 v);
    float horizontalNormalizedPosition() { return normalizedPosition().x; }
    float verticalNormalizedPosition() { return normalizedPosition().y; }
    void SetHorizontalNormalizedPosition(float v) { SetNormalizedPositionAxis(v, 0); }
    void SetVerticalNormalizedPosition(float v) { SetNormalizedPositionAxis(v, 1); }

    void OnInitializePotentialDrag(PointerEvent& e) override;
    void OnBeginDrag(PointerEvent& e) override;
    void OnDrag(PointerEvent& e) override;
    void OnEndDrag(PointerEvent& e) override;
    void OnScroll(PointerEvent& e) override;

    void LateUpdate() override;
    void OnEnable() override;
    void OnDisable() override;
    uint32_t WantedCallbacks() const override { return kLateUpdate; }

    void ApplyFields(const FieldMap& fields) override;
    void WriteFields(FieldMap& fields) const override;

private:
    struct Bounds {
        Vector2 min, max;
        Vector2 size() const { return {max.x - min.x, max.y - min.y}; }
    };
    bool Ready();
    void UpdateBounds();
    Vector2 CalculateOffset(Vector2 delta) const;
    void SetContentAnchoredPosition(Vector2 p);
    void SetNormalizedPositionAxis(float v, int axis);
    bool LocalCursor(const PointerEvent& e, Vector2& out) const;
    void UpdatePrevData();

    ObjectField<UiRect> m_content, m_viewport;
    Vector2 m_velocity{};
    bool m_dragging = false;
    Vector2 m_pointerStart{}, m_contentStart{};
    Bounds m_viewBounds, m_contentBounds, m_prevViewBounds, m_prevContentBounds;
    Vector2 m_prevPosition{};
    bool m_hasPrev = false;
};

}  // namespace engine
