#pragma once
// A sprite drawn in the rectangle: simple (optionally keeping the sprite's aspect), sliced by the
// sprite's border (the centre optional), or filled horizontally, vertically or radially (90, 180,
// 360 degrees around a corner, an edge's middle or the centre) by a fill amount. Without a sprite it
// draws its colour over the rectangle; with a sprite path that resolves to nothing it draws nothing.
#include <memory>
#include <string>

#include "engine/packs/Sprite.h"
#include "engine/ui/Graphic.h"

namespace engine {

class Image : public Graphic {
    KELVO_COMPONENT(Image)
public:
    enum class Type : int { Simple = 0, Sliced = 1, Filled = 3 };
    enum class FillMethod : int { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };
    // Horizontal: 0 left, 1 right. Vertical: 0 bottom, 1 top. Radial90: 0 bottom-left, 1 top-left,
    // 2 top-right, 3 bottom-right. Radial180 and Radial360: 0 bottom, 1 left, 2 top, 3 right.

    const std::shared_ptr<Sprite>& sprite() const { return m_sprite; }
    // The sprite, after loading the one named by the authored path when that has not happened yet
    // (the first draw would): code that reads the sprite before anything was drawn sees it.
    const std::shared_ptr<Sprite>& EnsureSprite();
    void SetSprite(std::shared_ptr<Sprite> sprite);
    Type type() const { return m_type; }
    void SetType(Type type);
    FillMethod fillMethod() const { return m_fillMethod; }
    void SetFillMethod(FillMethod method);
    float fillAmount() const { return m_fillAmount; }
    // Clamped to 0..1; NaN is refused.
    void SetFillAmount(float amount);
    int fillOrigin() const { return m_fillOrigin; }
    void SetFillOrigin(int origin);
    bool fillClockwise() const { return m_fillClockwise; }
    void SetFillClockwise(bool on);
    bool fillCenter() const { return m_fillCenter; }
    void SetFillCenter(bool on);
    bool preserveAspect() const { return m_preserveAspect; }
    void SetPreserveAspect(bool on);
    float pixelsPerUnitMultiplier() const { return m_ppuMultiplier; }
    void SetPixelsPerUnitMultiplier(float m);

    // Sprite pixels per local unit (the sprite's own scale over the canvas's reference).
    float pixelsPerUnit() const;
    UiTexture mainTexture() const override;
    void SetNativeSize() override;
    bool RaycastLocal(Vector2 localPoint) const override;

    void ApplyFields(const FieldMap& fields) override;
    void WriteFields(FieldMap& fields) const override;
    void CopyRuntimeFrom(const Component& original) override;

protected:
    void OnPopulateMesh(VertexHelper& vh) override;
    bool PrepareAssets() override;

private:
    void Simple(VertexHelper& vh, Rect r, Rect uv);
    void Sliced(VertexHelper& vh, Rect r, Rect outer);
    void Filled(VertexHelper& vh, Rect r, Rect uv);
    Rect DrawingRect() const;

    std::shared_ptr<Sprite> m_sprite;
    std::string m_spritePath;
    bool m_spriteMissing = false;
    Type m_type = Type::Simple;
    FillMethod m_fillMethod = FillMethod::Radial360;
    float m_fillAmount = 1;
    int m_fillOrigin = 0;
    bool m_fillClockwise = true;
    bool m_fillCenter = true;
    bool m_preserveAspect = false;
    float m_ppuMultiplier = 1;
};

}  // namespace engine
