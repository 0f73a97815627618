/*
 * Runs stored bytes through the engine's decoders and keeps only whether they succeed, with the
 * reason left in `error`. CheckEntry judges an entry from its own bytes. CheckSpriteEntry also
 * looks up the textures a sprite or atlas names, decodes them from their files and tries to build
 * each sprite on them, stopping at the first failure.
 */
#include "apps/content/AssetChecks.h"

#include <fstream>
#include <sstream>

#include "engine/packs/AssetEncoding.h"
#include "engine/packs/PackFormat.h"
#include "engine/packs/Sprite.h"
#include "engine/packs/Texture2D.h"
#include "engine/text/FontFace.h"

namespace {

// The picture entry `name` of the pack, decoded.
std::shared_ptr<engine::Texture2D> PackPicture(const std::string& name, const StoredEntries& entries, std::string* error) {
    // The entries are keyed by folded name, so the lookup must fold too; a name differing only in
    // letter case is still found.
    auto it = entries.find(engine::PackFormat::FoldCase(name));
    if (it == entries.end()) {
        *error = "texture '" + name + "' is not in the pack";
        return nullptr;
    }
    const auto& [type, file] = it->second;
    if (type != engine::AssetType::Texture2D) {
        *error = "'" + name + "' is a " + engine::AssetTypeName(type) + ", not a Texture2D";
        return nullptr;
    }
    // A file that cannot be opened reaches Decode as empty bytes.
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return engine::Texture2D::Decode(content.str(), name, error);
}

bool CheckSprite(const engine::SpriteDesc& d, const std::shared_ptr<engine::Texture2D>& texture, std::string* error) {
    // A sprite without a rectangle covers the whole picture. The texture must not be null here;
    // both callers check that first.
    const engine::Rect rect = d.rect.value_or(engine::Rect{0, 0, float(texture->width()), float(texture->height())});
    return engine::Sprite::Create(d.name.empty() ? "sprite" : d.name, texture, rect, d.pivot, d.pixelsPerUnit, d.border, error) !=
           nullptr;
}

}  // namespace

bool CheckEntry(engine::AssetType type, bool isBitmapFont, const std::string& entry, const std::string& bytes,
                std::string* error) {
    if (type == engine::AssetType::Texture2D) return engine::Texture2D::Decode(bytes, entry, error) != nullptr;
    // A bitmap font falls through to the final return and passes.
    if (type == engine::AssetType::Font && !isBitmapFont) return engine::FontFace::Validate(bytes, error);
    return true;
}

bool CheckSpriteEntry(engine::AssetType type, const std::string& bytes, const StoredEntries& entries, std::string* error) {
    if (type == engine::AssetType::Sprite) {
        engine::SpriteDesc sprite;
        if (!engine::AssetEncoding::DecodeSprite(bytes, &sprite, error)) return false;
        auto texture = PackPicture(sprite.texture, entries, error);
        return texture && CheckSprite(sprite, texture, error);
    }
    if (type == engine::AssetType::SpriteAtlas) {
        engine::AtlasDesc atlas;
        if (!engine::AssetEncoding::DecodeAtlas(bytes, &atlas, error)) return false;
        // Kept in the order of atlas.textures, because each sprite refers to its texture by index.
        std::vector<std::shared_ptr<engine::Texture2D>> textures;
        for (const std::string& name : atlas.textures) {
            textures.push_back(PackPicture(name, entries, error));
            if (!textures.back()) return false;
        }
        for (const engine::SpriteDesc& sprite : atlas.sprites)
            if (!CheckSprite(sprite, textures[size_t(sprite.textureIndex)], error)) return false;
    }
    return true;
}
