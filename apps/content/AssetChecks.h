#pragma once
// What the build decodes before it packs, so an unusable picture, font or atlas fails the build
// naming the file and the reason instead of failing in the running game. Each check uses the
// decoder the client uses, with the client's limits:
// - a picture (Texture2D entry) must decode as PNG or JPEG, have pixels, and stay within the
//   texture size limits (per side and in all);
// - an outline font must be whole (a truncated file, bytes that are no font) and every glyph must load;
// - a sprite or atlas must decode and each of its sprites must fit a picture of the same pack.
// Bitmap fonts are checked against their texture by FontSources.
#include <string>

#include "apps/content/FontSources.h"
#include "engine/packs/Asset.h"

// One entry on its own (pictures and outline fonts; other types pass). `bytes` as stored.
bool CheckEntry(engine::AssetType type, bool isBitmapFont, const std::string& entry, const std::string& bytes,
                std::string* error);

// A sprite or atlas entry against the pictures of its pack (other types pass).
bool CheckSpriteEntry(engine::AssetType type, const std::string& bytes, const StoredEntries& entries, std::string* error);
