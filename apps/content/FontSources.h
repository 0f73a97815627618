#pragma once
// The build side of bitmap fonts. A `.fontsettings` source is a font entry holding a glyph table
// (JSON, docs/formats/qpak.md): it is decoded exactly as the client will decode it, checked against
// its texture, which must be a texture entry of the same pack holding every glyph rectangle, and
// written in its normalised form. A fault fails the build naming the file instead of failing on a
// device. Font files (TrueType/OpenType) pass unchanged.
#include <filesystem>
#include <map>
#include <string>

#include "engine/packs/Asset.h"
#include "engine/packs/Font.h"

// One pack's entries as the build stores them, keyed by entry name folded to lower case.
using StoredEntries = std::map<std::string, std::pair<engine::AssetType, std::filesystem::path>>;

// Normalises the bytes of a Font source that holds a bitmap font and returns its table in `font`
// (`isBitmap` set); other sources pass unchanged. False with `error` when the table does not decode,
// or when `mustBeBitmap` (a `.fontsettings` file) and the source is no glyph table.
bool PrepareFontSource(engine::AssetType type, bool mustBeBitmap, std::string* bytes, engine::BitmapFontDesc* font,
                       bool* isBitmap, std::string* error);

// True when `font`'s texture is a texture entry among `entries` that decodes and holds every glyph.
bool CheckBitmapFontTexture(const engine::BitmapFontDesc& font, const StoredEntries& entries, std::string* error);
