#pragma once
// The fonts the text generator draws with: a dynamic font (an outline face rasterised on demand
// into a glyph atlas that grows) or a bitmap font (glyphs cut from one texture). Both answer the
// same questions: metrics at a size, shaping a run, and where a glyph's picture is.
//
// A dynamic font also draws glyphs of other faces (the fallback fonts of a text's language) into
// its own atlas, so a text whose characters come from several faces is still one texture and one
// batch. A bitmap font cannot: its texture is a picture, not coverage.
//
// Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/text/FontFace.h"
#include "engine/text/GlyphAtlas.h"

namespace engine {

enum class FontStyle : int { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };

// A glyph's picture: the quad relative to the pen on the baseline (y up, pixels at the shaped size)
// and its rectangle in the font's texture (pixels, row 0 at the top).
struct GlyphPicture {
    float left = 0, bottom = 0, right = 0, top = 0;
    int texX = 0, texY = 0, texWidth = 0, texHeight = 0;
};

class TextFont {
public:
    virtual ~TextFont() = default;
    const std::string& name() const { return m_name; }

    virtual FaceMetrics Metrics(int pixelSize) = 0;
    // Shapes with the font's own face, or with `face` (a fallback face) when the font draws other
    // faces; glyphs of a face it cannot draw are none.
    virtual std::vector<ShapedGlyph> Shape(const ShapeRun& run, FontStyle style, FontFace* face) = 0;
    // False when the glyph has no picture (it is then drawn as nothing). `face` as for Shape.
    virtual bool Picture(uint32_t glyph, int pixelSize, FontStyle style, FontFace* face, GlyphPicture& out) = 0;
    virtual bool HasCodepoint(char32_t codepoint) = 0;
    // Whether Shape and Picture take other faces (fallback fonts).
    virtual bool drawsOtherFaces() const { return false; }

    // The texture glyph pictures live in.
    virtual int textureWidth() const = 0;
    virtual int textureHeight() const = 0;
    // Changes whenever earlier pictures moved in the texture (meshes built before must be rebuilt).
    virtual uint64_t layoutVersion() const = 0;
    // Whether the texture holds coverage only (dynamic fonts) or colour (bitmap fonts).
    virtual bool alphaOnly() const = 0;
    // The coverage atlas a renderer mirrors into an alpha texture, for fonts that rasterise their
    // pictures at run time (GlyphAtlas::NeedsUpload says when the mirror is stale); null for fonts
    // that draw from a texture of their own, which their graphic supplies.
    virtual const GlyphAtlas* glyphAtlas() const { return nullptr; }

protected:
    explicit TextFont(std::string name) : m_name(std::move(name)) {}

private:
    std::string m_name;
};

class DynamicFont : public TextFont {
public:
    // A new atlas is small (most texts need few glyphs) and may double up to the largest size the
    // texture limits of phones comfortably allow.
    static constexpr int kAtlasInitialSize = 256;
    static constexpr int kAtlasMaxSize = 4096;

    DynamicFont(std::shared_ptr<FontFace> face, int atlasSize = kAtlasInitialSize, int atlasMaxSize = kAtlasMaxSize);
    // Null with `error` set when the bytes are no font.
    static std::shared_ptr<DynamicFont> FromBytes(std::shared_ptr<const std::string> bytes, std::string name,
                                                  std::string* error = nullptr, int faceIndex = 0);

    FaceMetrics Metrics(int pixelSize) override { return m_face->Metrics(pixelSize); }
    std::vector<ShapedGlyph> Shape(const ShapeRun& run, FontStyle style, FontFace* face) override;
    bool Picture(uint32_t glyph, int pixelSize, FontStyle style, FontFace* face, GlyphPicture& out) override;
    bool HasCodepoint(char32_t codepoint) override { return m_face->HasCodepoint(codepoint); }
    bool drawsOtherFaces() const override { return true; }
    int textureWidth() const override { return m_atlas.width(); }
    int textureHeight() const override { return m_atlas.height(); }
    uint64_t layoutVersion() const override { return m_atlas.layoutVersion(); }
    bool alphaOnly() const override { return true; }
    const GlyphAtlas* glyphAtlas() const override { return &m_atlas; }

    const GlyphAtlas& atlas() const { return m_atlas; }
    const FontFace& face() const { return *m_face; }

private:
    std::shared_ptr<FontFace> m_face;
    GlyphAtlas m_atlas;
    // (face id, glyph, size, style) -> picture; dropped when the atlas is cleared.
    std::map<std::tuple<uint32_t, uint32_t, int, int>, GlyphPicture> m_cache;
    uint64_t m_atlasClears = 0;
};

// Glyphs cut from one texture, at one native size; other sizes scale them.
class BitmapFont : public TextFont {
public:
    struct Glyph {
        char32_t codepoint = 0;
        int x = 0, y = 0, width = 0, height = 0;  // in the texture, row 0 at the top
        float offsetX = 0, offsetY = 0;           // picture's top-left relative to the pen (y down from the top of the line)
        float advance = 0;
    };
    BitmapFont(std::string name, int textureWidth, int textureHeight, int nativeSize, float lineHeight, float ascender,
               std::vector<Glyph> glyphs);

    FaceMetrics Metrics(int pixelSize) override;
    // One glyph per code point, left to right (a right-to-left run reversed); no shaping.
    std::vector<ShapedGlyph> Shape(const ShapeRun& run, FontStyle style, FontFace* face) override;
    bool Picture(uint32_t glyph, int pixelSize, FontStyle style, FontFace* face, GlyphPicture& out) override;
    bool HasCodepoint(char32_t codepoint) override { return m_glyphs.count(codepoint) > 0; }
    int textureWidth() const override { return m_textureWidth; }
    int textureHeight() const override { return m_textureHeight; }
    uint64_t layoutVersion() const override { return 1; }
    bool alphaOnly() const override { return false; }

private:
    float Scale(int pixelSize) const { return m_nativeSize > 0 ? float(pixelSize) / float(m_nativeSize) : 1.0f; }

    int m_textureWidth, m_textureHeight, m_nativeSize;
    float m_lineHeight, m_ascender;
    std::map<char32_t, Glyph> m_glyphs;
};

}  // namespace engine
