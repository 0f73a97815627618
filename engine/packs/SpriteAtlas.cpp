#include "engine/packs/SpriteAtlas.h"

namespace engine {

std::shared_ptr<Sprite> SpriteAtlas::GetSprite(const std::string& spriteName) const {
    if (IsDestroyed()) return nullptr;
    for (const auto& sprite : m_sprites)
        if (sprite->name() == spriteName) return sprite;
    return nullptr;
}

void SpriteAtlas::DestroyNow() {
    for (const auto& sprite : m_sprites) Object::DestroyImmediate(sprite.get());
    Asset::DestroyNow();
}

}  // namespace engine
