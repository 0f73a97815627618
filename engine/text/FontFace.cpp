/*
 * Opens font bytes as a FreeType face and puts a HarfBuzz font on that same face, so shaping and
 * rendering work from one current size. Metrics, Shape and Render each pass through SetSize first,
 * so callers may mix sizes in any order. Both libraries give lengths in 1/64 pixel, which is why
 * results are divided by 64. Shape yields glyph indices, and Render takes them, not code points.
 */
#include "engine/text/FontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <atomic>

namespace engine {
namespace {

// Started on first use and kept for the life of the process. It stays null if FreeType cannot
// start, which Open reports.
FT_Library Library() {
    // One library for the process; faces are main-thread objects.
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        FT_Init_FreeType(&lib);
        return lib;
    }();
    return library;
}

std::atomic<uint32_t> g_nextFaceId{1};

}  // namespace

struct FontFace::Impl {
    // FreeType reads from this memory without copying it, so it must outlive the face. Members are
    // released after the destructor body, which gives that order.
    std::shared_ptr<const std::string> bytes;
    FT_Face face = nullptr;
    hb_font_t* font = nullptr;
    hb_buffer_t* buffer = nullptr;
    int pixelSize = 0;

    // Null checks are needed because Open can give up half way. The HarfBuzz font holds its own
    // reference to the face, and FT_Done_Face drops ours.
    ~Impl() {
        if (buffer) hb_buffer_destroy(buffer);
        if (font) hb_font_destroy(font);
        if (face) FT_Done_Face(face);
    }
};

std::shared_ptr<FontFace> FontFace::Open(std::shared_ptr<const std::string> bytes, std::string name, int faceIndex,
                                         std::string* error) {
    auto fail = [&](const std::string& why) -> std::shared_ptr<FontFace> {
        if (error) *error = why;
        return nullptr;
    };
    if (!bytes || bytes->empty()) return fail("font " + name + " has no bytes");
    if (!Library()) return fail("the font library could not start");
    auto impl = std::make_unique<Impl>();
    impl->bytes = std::move(bytes);
    if (FT_New_Memory_Face(Library(), reinterpret_cast<const FT_Byte*>(impl->bytes->data()),
                           static_cast<FT_Long>(impl->bytes->size()), faceIndex, &impl->face) != 0)
        return fail("font " + name + " is not a font file this client can read");
    // Render loads glyphs without embedded bitmaps, so a bitmap-only font would have nothing to
    // draw.
    if (!FT_IS_SCALABLE(impl->face)) return fail("font " + name + " has no outlines (only scalable fonts are used)");
    FT_Select_Charmap(impl->face, FT_ENCODING_UNICODE);
    // A size has to be set before the HarfBuzz font is created, since that takes its scale from
    // the face. pixelSize must match it, or SetSize would skip a needed change.
    FT_Set_Pixel_Sizes(impl->face, 0, 16);
    impl->pixelSize = 16;
    impl->font = hb_ft_font_create_referenced(impl->face);
    impl->buffer = hb_buffer_create();
    // The constructor is private, so make_shared cannot call it.
    return std::shared_ptr<FontFace>(new FontFace(std::move(impl), std::move(name)));
}

FontFace::FontFace(std::unique_ptr<Impl> impl, std::string name)
    : m_impl(std::move(impl)), m_name(std::move(name)), m_id(g_nextFaceId++) {}

FontFace::~FontFace() = default;

void FontFace::SetSize(int pixelSize) {
    pixelSize = std::clamp(pixelSize, 1, 1024);
    if (pixelSize == m_impl->pixelSize) return;
    FT_Set_Pixel_Sizes(m_impl->face, 0, static_cast<FT_UInt>(pixelSize));
    // HarfBuzz keeps its own scale; without this call, advances would still be those of the old
    // size.
    hb_ft_font_changed(m_impl->font);
    m_impl->pixelSize = pixelSize;
}

FaceMetrics FontFace::Metrics(int pixelSize) {
    SetSize(pixelSize);
    const FT_Size_Metrics& m = m_impl->face->size->metrics;
    FaceMetrics out;
    out.ascender = static_cast<float>(m.ascender) / 64.0f;
    // FreeType counts down as negative, so -320 becomes 5 pixels below the baseline.
    out.descender = -static_cast<float>(m.descender) / 64.0f;
    out.lineHeight = static_cast<float>(m.height) / 64.0f;
    if (out.lineHeight <= 0) out.lineHeight = out.ascender + out.descender;
    return out;
}

// Index 0 is the missing glyph. The answer does not depend on the current size.
bool FontFace::HasCodepoint(char32_t codepoint) { return FT_Get_Char_Index(m_impl->face, codepoint) != 0; }

std::vector<ShapedGlyph> FontFace::Shape(std::u32string_view text, int pixelSize) {
    SetSize(pixelSize);
    hb_buffer_t* buffer = m_impl->buffer;
    // The buffer is reused between calls; the reset clears old text and also its direction and
    // script.
    hb_buffer_reset(buffer);
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(text.data()), static_cast<int>(text.size()), 0,
                        static_cast<int>(text.size()));
    // Set before the guess, which fills in only what is unset, so the run stays left to right
    // whatever the script.
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buffer);
    // One picture per character: ligatures would merge characters that callers count one by one
    // (per-line glyph counts, character spacing).
    static const hb_feature_t kFeatures[] = {
        {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('d', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    };
    hb_shape(m_impl->font, buffer, kFeatures, 3);
    unsigned count = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    std::vector<ShapedGlyph> out(count);
    for (unsigned i = 0; i < count; ++i) {
        // After shaping, this field holds a glyph index and no longer a character. The count may
        // also differ from the text length.
        out[i].glyph = info[i].codepoint;
        out[i].cluster = info[i].cluster;
        out[i].advance = static_cast<float>(pos[i].x_advance) / 64.0f;
        out[i].offsetX = static_cast<float>(pos[i].x_offset) / 64.0f;
        out[i].offsetY = static_cast<float>(pos[i].y_offset) / 64.0f;
    }
    return out;
}

// A failed load or render gives an empty bitmap. A blank glyph such as a space also has no pixels.
GlyphBitmap FontFace::Render(uint32_t glyph, int pixelSize, bool bold, bool italic) {
    SetSize(pixelSize);
    GlyphBitmap out;
    FT_Face face = m_impl->face;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0) return out;
    if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        // Strength is in 1/64 pixel and at least one pixel: size 16 works out at 42 and is raised
        // to 64, while size 48 gives 128, or two pixels.
        if (bold) FT_Outline_Embolden(&face->glyph->outline, std::max<FT_Pos>(64, pixelSize * 64 / 24));
        if (italic) {
            // Moves x by about 0.21 of the height: a point 20 pixels up shifts about 4.25 right,
            // and the baseline stays put.
            FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};  // about 12 degrees
            FT_Outline_Transform(&face->glyph->outline, &shear);
        }
    }
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return out;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    out.width = static_cast<int>(bitmap.width);
    out.height = static_cast<int>(bitmap.rows);
    out.left = face->glyph->bitmap_left;
    out.top = face->glyph->bitmap_top;
    out.alpha.resize(static_cast<size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y) {
        // Source rows are pitch bytes apart, which can be more than the width; the copy packs them
        // tightly. Copying is needed because the next glyph load reuses this memory.
        const unsigned char* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
        std::copy(row, row + out.width, out.alpha.begin() + static_cast<ptrdiff_t>(y) * out.width);
    }
    return out;
}

}  // namespace engine
