#pragma once
// A rectangle of a texture with a pivot, nine-slice border and scale. Coordinates are in texture
// pixels with the origin at the bottom-left corner (texture-coordinate convention, y up), while the
// texture's pixel rows are stored top first. The sprite keeps its texture alive.
#include <memory>
#include <string>

#include "engine/core/Math.h"
#include "engine/packs/Asset.h"
#include "engine/packs/Texture2D.h"

namespace engine {

struct SpriteBorder {
    float left = 0, bottom = 0, right = 0, top = 0;
    bool operator==(const SpriteBorder&) const = default;
};

class Sprite : public Asset {
public:
    static constexpr AssetType kType = AssetType::Sprite;
    static constexpr float kDefaultPixelsPerUnit = 100.0f;

    // Null (with `error`) when there is no texture, the rectangle is empty or leaves the texture,
    // the pivot is not finite, the border does not fit the rectangle or the scale is not positive.
    static std::shared_ptr<Sprite> Create(std::string name, std::shared_ptr<Texture2D> texture, Rect rect,
                                          Vector2 pivot = {0.5f, 0.5f}, float pixelsPerUnit = kDefaultPixelsPerUnit,
                                          SpriteBorder border = {}, std::string* error = nullptr);
    // The whole texture, centre pivot, default scale; named after the texture.
    static std::shared_ptr<Sprite> FromTexture(std::shared_ptr<Texture2D> texture);

    AssetType type() const override { return kType; }
    const std::shared_ptr<Texture2D>& texture() const { return m_texture; }
    const Rect& rect() const { return m_rect; }
    // Relative to the rectangle: (0, 0) bottom-left, (1, 1) top-right.
    Vector2 pivot() const { return m_pivot; }
    const SpriteBorder& border() const { return m_border; }
    float pixelsPerUnit() const { return m_pixelsPerUnit; }

    Sprite(std::string name, std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot, float pixelsPerUnit,
           SpriteBorder border);

private:
    std::shared_ptr<Texture2D> m_texture;
    Rect m_rect;
    Vector2 m_pivot;
    float m_pixelsPerUnit;
    SpriteBorder m_border;
};

}  // namespace engine
