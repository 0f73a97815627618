/*
 * Looks sprites up by name through a map of indices into the sprite list, and destroys the sprites
 * along with the atlas.
 */
#include "engine/packs/SpriteAtlas.h"

namespace engine {

SpriteAtlas::SpriteAtlas(std::string name, std::vector<std::shared_ptr<Texture2D>> textures,
                         std::vector<std::shared_ptr<Sprite>> sprites)
    : Asset(std::move(name)), m_textures(std::move(textures)), m_sprites(std::move(sprites)) {
    // emplace leaves an existing key alone, so the first of two equal names stays; entries must
    // not be null.
    for (size_t i = 0; i < m_sprites.size(); ++i) m_byName.emplace(m_sprites[i]->name(), i);
}

std::shared_ptr<Sprite> SpriteAtlas::GetSprite(const std::string& spriteName) const {
    if (IsDestroyed()) return nullptr;
    auto it = m_byName.find(spriteName);
    return it == m_byName.end() ? nullptr : m_sprites[it->second];
}

void SpriteAtlas::DestroyNow() {
    // This loop covers the sprites only, not the textures.
    for (const auto& sprite : m_sprites) Object::DestroyImmediate(sprite.get());
    Asset::DestroyNow();
}

}  // namespace engine
