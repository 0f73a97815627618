/*
 * Makes sprites, either from a caller's rectangle or from a whole texture. Create tests its
 * arguments in order and stops at the first that fails, so one reason reaches the error string;
 * the constructor stores what it is given without testing. FromTexture goes straight to that
 * constructor, with values it derives from the texture or takes from defaults.
 */
#include "engine/packs/Sprite.h"

#include <cmath>

namespace engine {

Sprite::Sprite(std::string name, std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot, float pixelsPerUnit,
               SpriteBorder border)
    : Asset(std::move(name)),
      m_texture(std::move(texture)),
      m_rect(rect),
      m_pivot(pivot),
      m_pixelsPerUnit(pixelsPerUnit),
      m_border(border) {}

std::shared_ptr<Sprite> Sprite::Create(std::string name, std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot,
                                       float pixelsPerUnit, SpriteBorder border, std::string* error) {
    // Captures `name` by reference, so `name` may be moved only after the last check.
    auto fail = [&](const std::string& why) -> std::shared_ptr<Sprite> {
        if (error) *error = "sprite '" + name + "': " + why;
        return nullptr;
    };
    if (!texture) return fail("no texture");
    auto finite = [](float v) { return std::isfinite(v); };
    // Comes before the range checks, because ordered comparisons with NaN are false and a NaN
    // would pass them.
    if (!finite(rect.x) || !finite(rect.y) || !finite(rect.width) || !finite(rect.height))
        return fail("rectangle is not finite");
    if (rect.width <= 0 || rect.height <= 0) return fail("rectangle is empty");
    if (rect.x < 0 || rect.y < 0 || rect.x + rect.width > static_cast<float>(texture->width()) ||
        rect.y + rect.height > static_cast<float>(texture->height()))
        return fail("rectangle leaves the " + std::to_string(texture->width()) + "x" +
                    std::to_string(texture->height()) + " texture '" + texture->name() + "'");
    if (!finite(pivot.x) || !finite(pivot.y)) return fail("pivot is not finite");
    if (!finite(pixelsPerUnit) || pixelsPerUnit <= 0) return fail("pixels per unit must be positive");
    // Opposite borders may meet but not overlap: on a 64 wide rectangle 32 + 32 passes and 40 + 30
    // is refused.
    if (!finite(border.left) || !finite(border.right) || !finite(border.bottom) || !finite(border.top) ||
        border.left < 0 || border.right < 0 || border.bottom < 0 || border.top < 0 ||
        border.left + border.right > rect.width || border.bottom + border.top > rect.height)
        return fail("border does not fit the rectangle");
    return std::make_shared<Sprite>(std::move(name), std::move(texture), rect, pivot, pixelsPerUnit, border);
}

std::shared_ptr<Sprite> Sprite::FromTexture(std::shared_ptr<Texture2D> texture) {
    if (!texture) return nullptr;
    Rect rect{0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())};
    // Copied out first, as `texture` is moved away in the call below.
    std::string name = texture->name();
    return std::make_shared<Sprite>(std::move(name), std::move(texture), rect, Vector2{0.5f, 0.5f},
                                    kDefaultPixelsPerUnit, SpriteBorder{});
}

}  // namespace engine
