#pragma once
// The rectangle transform of a UI object: where the object sits inside its parent's rectangle and
// how big it is, from anchors (fractions of the parent's rectangle), a pivot (fraction of its own
// rectangle), a size delta (size beyond what the anchors span) and an anchored position (pivot
// offset from the anchor reference point). Rotation and scale are the scene object's.
//
// Setters only mark the rectangle dirty; the layout is rebuilt once per frame before rendering (or
// earlier, on demand, by any reader below), writing the scene object's local position and telling
// the object's components whose rectangle size changed. Main thread only.
#include <array>
#include <cstdint>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/ui/UiFields.h"

namespace engine {

enum class RectAxis { Horizontal = 0, Vertical = 1 };

// Components told when the rectangle of their object changed size or pivot.
class IRectChangeListener {
public:
    virtual ~IRectChangeListener() = default;
    virtual void OnRectChanged() = 0;
};

class UiRect : public Component {
    KELVO_COMPONENT(UiRect)
public:
    Vector2 anchorMin() const { return m_anchorMin; }
    Vector2 anchorMax() const { return m_anchorMax; }
    Vector2 pivot() const { return m_pivot; }
    Vector2 sizeDelta() const { return m_sizeDelta; }
    Vector2 anchoredPosition() const { return m_anchoredPosition; }
    void SetAnchorMin(Vector2 v);
    void SetAnchorMax(Vector2 v);
    void SetAnchors(Vector2 min, Vector2 max);
    void SetPivot(Vector2 v);
    void SetSizeDelta(Vector2 v);
    void SetAnchoredPosition(Vector2 v);
    // Sets the size along one axis keeping the anchors (adjusts the size delta).
    void SetSizeWithCurrentAnchors(RectAxis axis, float size);

    // The rectangle in local units, relative to the pivot (x, y is its bottom-left corner).
    Rect rect() const;
    Vector2 size() const {
        Rect r = rect();
        return {r.width, r.height};
    }
    // Corners in local space / world space: bottom-left, top-left, top-right, bottom-right.
    std::array<Vector3, 4> GetLocalCorners() const;
    std::array<Vector3, 4> GetWorldCorners() const;
    // Bumped whenever the rectangle's size or pivot changes.
    uint64_t rectVersion() const { return m_rectVersion; }

    void ApplyFields(const FieldMap& fields) override;
    void WriteFields(FieldMap& fields) const override;

    void Awake() override;
    void OnEnable() override;
    uint32_t WantedCallbacks() const override { return 0; }

    // Layout pass internals: recomputes this rectangle from its parent's and, when it changed,
    // the children's.
    void RebuildLayout();
    bool layoutDirty() const { return m_dirty; }
    void MarkDirty();
    // True when the object was moved under another parent since its last layout (the canvas walk
    // checks, so re-parented rectangles are laid out again without anyone having to ask).
    bool parentChanged() const;

private:
    void Recalculate(bool force);

    Vector2 m_anchorMin{0.5f, 0.5f}, m_anchorMax{0.5f, 0.5f}, m_pivot{0.5f, 0.5f};
    Vector2 m_sizeDelta{100, 100}, m_anchoredPosition{};
    Rect m_rect{-50, -50, 100, 100};
    uint64_t m_rectVersion = 1;
    bool m_dirty = false;
    const SceneObject* m_layoutParent = nullptr;
};

}  // namespace engine
