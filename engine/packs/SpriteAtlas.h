#pragma once
// Named sprites cut from one or more textures. Destroying the atlas destroys its sprites too.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/packs/Asset.h"
#include "engine/packs/Sprite.h"

namespace engine {

class SpriteAtlas : public Asset {
public:
    static constexpr AssetType kType = AssetType::SpriteAtlas;
    // Sprite names should be unique; with duplicates GetSprite finds the first.
    SpriteAtlas(std::string name, std::vector<std::shared_ptr<Texture2D>> textures,
                std::vector<std::shared_ptr<Sprite>> sprites);
    AssetType type() const override { return kType; }

    // Exact (case-sensitive) sprite name; null when the atlas has no such sprite or is destroyed.
    std::shared_ptr<Sprite> GetSprite(const std::string& spriteName) const;
    int spriteCount() const { return static_cast<int>(m_sprites.size()); }
    const std::vector<std::shared_ptr<Sprite>>& sprites() const { return m_sprites; }
    const std::vector<std::shared_ptr<Texture2D>>& textures() const { return m_textures; }

protected:
    void DestroyNow() override;

private:
    std::vector<std::shared_ptr<Texture2D>> m_textures;
    std::vector<std::shared_ptr<Sprite>> m_sprites;
    std::unordered_map<std::string, size_t> m_byName;
};

}  // namespace engine
