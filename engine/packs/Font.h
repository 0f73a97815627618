#pragma once
// A font asset. Two kinds share the type, so every request for a font (a language's replacement
// font, a bitmap font chosen by name) is served by either:
// - an outline font: the font file (TrueType/OpenType) as stored; the text renderer opens it from
//   these bytes;
// - a bitmap font: a glyph table cut from one texture of the same pack, at one native size.
#include <memory>
#include <string>
#include <vector>

#include "engine/packs/Asset.h"
#include "engine/packs/Texture2D.h"

namespace engine {

// One glyph of a bitmap font, in pixels of its native size.
struct BitmapGlyphDesc {
    char32_t codepoint = 0;
    int x = 0, y = 0, width = 0, height = 0;  // in the texture, from its top-left corner, rows down
    float offsetX = 0, offsetY = 0;           // picture's top-left from the pen on the line's top, y down
    float advance = 0;
    bool operator==(const BitmapGlyphDesc&) const = default;
};

struct BitmapFontDesc {
    std::string texture;  // stored name of the texture entry
    int size = 0;         // native pixel size; other sizes scale the glyphs
    float lineHeight = 0;
    float ascender = 0;   // line top to baseline
    std::vector<BitmapGlyphDesc> glyphs;
    bool operator==(const BitmapFontDesc&) const = default;
};

class Font : public Asset {
public:
    static constexpr AssetType kType = AssetType::Font;
    Font(std::string name, std::shared_ptr<const std::string> bytes)
        : Asset(std::move(name)), m_bytes(bytes ? std::move(bytes) : std::make_shared<const std::string>()) {}
    Font(std::string name, std::shared_ptr<const BitmapFontDesc> bitmap, std::shared_ptr<Texture2D> texture)
        : Asset(std::move(name)), m_bytes(std::make_shared<const std::string>()), m_bitmap(std::move(bitmap)),
          m_texture(std::move(texture)) {}
    AssetType type() const override { return kType; }
    // The font file of an outline font; empty for a bitmap font.
    const std::shared_ptr<const std::string>& bytes() const { return m_bytes; }

    bool isBitmap() const { return m_bitmap != nullptr; }
    // A bitmap font's glyph table and texture; null for an outline font.
    const std::shared_ptr<const BitmapFontDesc>& bitmap() const { return m_bitmap; }
    const std::shared_ptr<Texture2D>& texture() const { return m_texture; }

private:
    std::shared_ptr<const std::string> m_bytes;
    std::shared_ptr<const BitmapFontDesc> m_bitmap;
    std::shared_ptr<Texture2D> m_texture;
};

}  // namespace engine
