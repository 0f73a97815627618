/*
 * Checks bitmap fonts in two stages: a font's glyph table is decoded and re-encoded while its pack
 * is being filled, and its texture is checked once the pack's entries are known. BuildPack calls
 * both and carries the decoded table from the first to the second.
 */
#include "apps/content/FontSources.h"

#include <fstream>
#include <sstream>

#include "engine/packs/AssetEncoding.h"
#include "engine/packs/PackFormat.h"
#include "engine/packs/Texture2D.h"

bool PrepareFontSource(engine::AssetType type, bool mustBeBitmap, std::string* bytes, engine::BitmapFontDesc* font,
                       bool* isBitmap, std::string* error) {
    *isBitmap = false;
    if (type != engine::AssetType::Font) return true;
    if (!engine::AssetEncoding::IsBitmapFontSource(*bytes)) {
        if (mustBeBitmap) *error = "a glyph table must be a JSON object";
        // Any other font source passes with its bytes untouched and isBitmap false.
        return !mustBeBitmap;
    }
    if (!engine::AssetEncoding::DecodeBitmapFont(*bytes, font, error)) return false;
    *bytes = engine::AssetEncoding::EncodeBitmapFont(*font);
    *isBitmap = true;
    return true;
}

bool CheckBitmapFontTexture(const engine::BitmapFontDesc& font, const StoredEntries& entries, std::string* error) {
    // Rule 1 of the client's look-up: the full stored name, letter case ignored.
    auto it = entries.find(engine::PackFormat::FoldCase(font.texture));
    if (it == entries.end()) {
        *error = "texture '" + font.texture + "' is not in the pack";
        return false;
    }
    const auto& [type, file] = it->second;
    if (type != engine::AssetType::Texture2D) {
        *error = "'" + font.texture + "' is a " + engine::AssetTypeName(type) + ", not a Texture2D";
        return false;
    }
    // The entry map holds only the path, so the image is read again from its source file.
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    std::string why;
    auto texture = engine::Texture2D::Decode(content.str(), font.texture, &why);
    if (!texture) {
        *error = "its texture does not decode: " + why;
        return false;
    }
    // Needs the decoded size, because the glyph rectangles are measured against the real image.
    return engine::AssetEncoding::BitmapFontFitsTexture(font, texture->width(), texture->height(), error);
}
