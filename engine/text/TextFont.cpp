/*
 * Turns shaping runs into glyphs and glyphs into texture rectangles for a rasterising font and for
 * a font cut from a ready texture. A caller shapes first and then passes the glyph ids it got,
 * with the same size, style and face, to Picture. In the dynamic font those ids belong to a face,
 * and pictures are rendered once, packed into the atlas and cached. In the bitmap font the id is
 * the code point itself, and size is only a scale on native pixels.
 */
#include "engine/text/TextFont.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

bool IsBold(FontStyle s) { return s == FontStyle::Bold || s == FontStyle::BoldAndItalic; }
bool IsItalic(FontStyle s) { return s == FontStyle::Italic || s == FontStyle::BoldAndItalic; }

// A hollow box for faces whose missing glyph has no outline: a character the font lacks must still
// be seen as missing, never silently dropped. Half an em wide, two thirds tall, a tenth in from the
// pen; never smaller than 3 x 4 pixels, so it stays a visible box at tiny sizes.
GlyphBitmap MissingBox(int pixelSize) {
    GlyphBitmap box;
    // At 30 pixels the box is 15 x 20 and 3 from the pen; at 5 the minimums give 3 x 4 and 1.
    box.width = std::max(3, pixelSize / 2);
    box.height = std::max(4, pixelSize * 2 / 3);
    box.left = std::max(1, pixelSize / 10);
    // Top equal to height makes the box stand on the baseline.
    box.top = box.height;
    box.alpha.assign(static_cast<size_t>(box.width) * box.height, 0);
    for (int y = 0; y < box.height; ++y)
        for (int x = 0; x < box.width; ++x)
            if (x == 0 || y == 0 || x == box.width - 1 || y == box.height - 1) box.alpha[y * box.width + x] = 255;
    return box;
}

}  // namespace

// The base class is initialised before the members, so the name is read from the face before it is
// moved into m_face.
DynamicFont::DynamicFont(std::shared_ptr<FontFace> face, int atlasSize, int atlasMaxSize)
    : TextFont(face ? face->name() : std::string()), m_face(std::move(face)), m_atlas(atlasSize, atlasMaxSize) {}

std::shared_ptr<DynamicFont> DynamicFont::FromBytes(std::shared_ptr<const std::string> bytes, std::string name,
                                                    std::string* error, int faceIndex) {
    auto face = FontFace::Open(std::move(bytes), std::move(name), faceIndex, error);
    return face ? std::make_shared<DynamicFont>(std::move(face)) : nullptr;
}

std::vector<ShapedGlyph> DynamicFont::Shape(const ShapeRun& run, FontStyle style, FontFace* face) {
    std::vector<ShapedGlyph> glyphs = (face ? face : m_face.get())->Shape(run);
    if (IsBold(style)) {
        // Synthetic bold widens every glyph by the emboldening strength.
        const float extra = SyntheticBoldExtra(run.pixelSize);
        // Glyphs with no advance, such as marks placed over a base, keep zero so that they don't
        // push the pen on.
        for (auto& g : glyphs)
            if (g.advance > 0) g.advance += extra;
    }
    return glyphs;
}

bool DynamicFont::Picture(uint32_t glyph, int pixelSize, FontStyle style, FontFace* face, GlyphPicture& out) {
    FontFace& from = face ? *face : *m_face;
    // Glyph ids are only unique within a face, so the face id keeps fallback glyphs apart from the
    // font's own.
    const auto key = std::make_tuple(from.id(), glyph, pixelSize, static_cast<int>(style));
    auto it = m_cache.find(key);
    if (it != m_cache.end()) {
        out = it->second;
        // An entry of zero width records a glyph that draws nothing, such as a space, and spares
        // rendering it again.
        return out.texWidth > 0;
    }
    GlyphBitmap bitmap = from.Render(glyph, pixelSize, IsBold(style), IsItalic(style));
    if (glyph == 0 && bitmap.alpha.empty()) bitmap = MissingBox(pixelSize);
    GlyphPicture picture;
    if (bitmap.width > 0 && bitmap.height > 0) {
        auto slot = m_atlas.Add(bitmap.width, bitmap.height, bitmap.alpha.data());
        // Nothing is cached here, so a later call tries this glyph again.
        if (!slot) return false;
        // A cleared atlas took every cached picture with it (growth keeps them: they are in pixels).
        if (m_atlas.clearCount() != m_atlasClears) {
            // This has to come before the emplace below, or the picture just added would be
            // dropped with the old ones.
            m_cache.clear();
            m_atlasClears = m_atlas.clearCount();
        }
        picture.texX = slot->x;
        picture.texY = slot->y;
        picture.texWidth = slot->width;
        picture.texHeight = slot->height;
        picture.left = static_cast<float>(bitmap.left);
        picture.top = static_cast<float>(bitmap.top);
        picture.right = picture.left + static_cast<float>(bitmap.width);
        picture.bottom = picture.top - static_cast<float>(bitmap.height);
    }
    m_cache.emplace(key, picture);
    out = picture;
    return picture.texWidth > 0;
}

BitmapFont::BitmapFont(std::string name, int textureWidth, int textureHeight, int nativeSize, float lineHeight,
                       float ascender, std::vector<Glyph> glyphs)
    : TextFont(std::move(name)), m_textureWidth(textureWidth), m_textureHeight(textureHeight), m_nativeSize(nativeSize),
      m_lineHeight(lineHeight), m_ascender(ascender) {
    // When a code point is listed twice, the later glyph wins.
    for (auto& g : glyphs) m_glyphs[g.codepoint] = g;
}

FaceMetrics BitmapFont::Metrics(int pixelSize) {
    const float s = Scale(pixelSize);
    // With native size 20, line height 24 and ascender 18, size 40 gives 36, 12 and 48.
    return {m_ascender * s, std::max(0.0f, m_lineHeight - m_ascender) * s, m_lineHeight * s};
}

std::vector<ShapedGlyph> BitmapFont::Shape(const ShapeRun& run, FontStyle, FontFace* face) {
    // Subtracting after the first check avoids the overflow that offset plus length could have.
    if (face || run.offset > run.text.size() || run.text.size() - run.offset < run.length) return {};
    const float s = Scale(run.pixelSize);
    std::vector<ShapedGlyph> out;
    out.reserve(run.length);
    for (size_t k = 0; k < run.length; ++k) {
        // Offset 2 and length 3 visit 2, 3, 4, or 4, 3, 2 when right to left; the cluster stays
        // the text index either way.
        const size_t i = run.rightToLeft ? run.offset + run.length - 1 - k : run.offset + k;
        auto it = m_glyphs.find(run.text[i]);
        ShapedGlyph g;
        g.cluster = static_cast<uint32_t>(i);
        // Id 0 marks a character the font lacks: it has no advance and Picture refuses it.
        g.glyph = it != m_glyphs.end() ? static_cast<uint32_t>(run.text[i]) : 0;
        g.advance = it != m_glyphs.end() ? it->second.advance * s : 0;
        out.push_back(g);
    }
    return out;
}

bool BitmapFont::Picture(uint32_t glyph, int pixelSize, FontStyle, FontFace* face, GlyphPicture& out) {
    auto it = m_glyphs.find(static_cast<char32_t>(glyph));
    if (face || glyph == 0 || it == m_glyphs.end() || it->second.width <= 0 || it->second.height <= 0) return false;
    const Glyph& g = it->second;
    const float s = Scale(pixelSize);
    out.texX = g.x;
    out.texY = g.y;
    // The texture rectangle stays in native pixels; only the quad is scaled.
    out.texWidth = g.width;
    out.texHeight = g.height;
    out.left = g.offsetX * s;
    out.right = (g.offsetX + static_cast<float>(g.width)) * s;
    // Flips offsetY, measured down from the line's top, to y up from the baseline: ascender 18,
    // offset 4, height 10 and scale 2 give top 28 and bottom 8.
    out.top = (m_ascender - g.offsetY) * s;
    out.bottom = out.top - static_cast<float>(g.height) * s;
    return true;
}

}  // namespace engine
