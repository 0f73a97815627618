/*
 * Opens font files through FreeType, turns text runs into positioned glyphs through HarfBuzz, and
 * rasterises single glyphs into coverage bitmaps. The HarfBuzz font wraps the same FreeType face,
 * so the glyph indexes that Shape returns are the ones Render takes. The face has one current
 * pixel size, shared by metrics, shaping and rendering; each of these sets it through SetSize
 * before touching the face. Validate stands apart: it works on raw bytes, opens temporary faces of
 * its own and closes them again.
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

// Synthetic bold grows outlines by 1/kBoldDivisor of the pixel size (at least one pixel); synthetic
// italic shears by about 12 degrees (tan 12° in 16.16 fixed point).
constexpr int kBoldDivisor = 24;
// 0x366A is 13930, and 13930 / 65536 is about 0.2126: a point 100 units above the baseline moves
// about 21 units to the right.
constexpr FT_Fixed kItalicShear = 0x0366A;
// The size a face is set to when it opens; any size is set again before use.
constexpr int kInitialPixelSize = 16;

FT_Library Library() {
    // One library for the process; faces are main-thread objects.
    static FT_Library library = [] {
        // Starting from null lets Open and Validate recognise a failed start by testing the
        // returned handle. The static initialiser runs once, so a failure is not retried.
        FT_Library lib = nullptr;
        FT_Init_FreeType(&lib);
        return lib;
    }();
    return library;
}

// Ids start at 1, so 0 is not handed out unless the counter wraps.
std::atomic<uint32_t> g_nextFaceId{1};

// Big-endian, as sfnt files store numbers. Each byte goes through uint8_t first, because a signed
// char of 0xFF would otherwise widen to 0xFFFFFFFF and overwrite the higher bytes. The caller must
// have checked that at + 4 bytes exist.
uint32_t ReadU32(std::string_view b, size_t at) {
    return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) | (uint32_t(uint8_t(b[at + 2])) << 8) |
           uint32_t(uint8_t(b[at + 3]));
}
uint16_t ReadU16(std::string_view b, size_t at) { return uint16_t((uint8_t(b[at]) << 8) | uint8_t(b[at + 1])); }

// Unprintable bytes become '?' so that a damaged tag still gives a readable message; 0x676C7966
// gives "glyf".
std::string TagText(uint32_t tag) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const char c = char((tag >> (24 - 8 * i)) & 0xFF);
        s[size_t(i)] = (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return s;
}

// The sfnt table directory at `at`: every table must lie inside the file.
bool CheckTableDirectory(std::string_view bytes, size_t at, std::string* error) {
    // The position is compared first because the subtraction is unsigned and would wrap for a
    // position past the end. The 12 bytes are the fixed header before the table records.
    if (at > bytes.size() || bytes.size() - at < 12) {
        *error = "truncated: the table directory at byte " + std::to_string(at) + " is cut off";
        return false;
    }
    const uint16_t tables = ReadU16(bytes, at + 4);
    if (tables == 0) {
        *error = "not a font: the table directory lists no tables";
        return false;
    }
    // Counts the whole 16-byte records that fit after the header: a 100-byte file with its
    // directory at 0 has room for (100 - 12) / 16 = 5, so a count of 6 is refused. This bound
    // keeps the reads in the loop below inside the file.
    if ((bytes.size() - at - 12) / 16 < tables) {
        *error = "truncated: the table directory lists " + std::to_string(tables) + " tables but the file ends inside it";
        return false;
    }
    for (uint16_t i = 0; i < tables; ++i) {
        const size_t record = at + 12 + size_t(i) * 16;
        // Held in 64 bits so that the sum below cannot wrap: 0xFFFFFFF0 + 0x20 would be 0x10 in 32
        // bits and pass. Offsets count from the start of the file, also inside a collection, so
        // `at` is not added.
        const uint64_t offset = ReadU32(bytes, record + 8), length = ReadU32(bytes, record + 12);
        if (offset + length > bytes.size()) {
            *error = "truncated: table '" + TagText(ReadU32(bytes, record)) + "' ends at byte " +
                     std::to_string(offset + length) + " of a " + std::to_string(bytes.size()) + "-byte file";
            return false;
        }
    }
    return true;
}

}  // namespace

// At 48 pixels this gives 48 / 24 = 2; at 16 the quotient is below one and is raised to 1.
float SyntheticBoldExtra(int pixelSize) { return std::max(1.0f, float(pixelSize) / float(kBoldDivisor)); }

struct FontFace::Impl {
    // FreeType reads from this memory for as long as the face is open, without copying it.
    std::shared_ptr<const std::string> bytes;
    FT_Face face = nullptr;
    hb_font_t* font = nullptr;
    hb_buffer_t* buffer = nullptr;
    int pixelSize = 0;

    // The HarfBuzz font holds its own reference to the face, so it is released before the face.
    // `bytes` is a member and goes after this body, so the memory is still there when FT_Done_Face
    // runs.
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
    // From here on the parameter is empty; the data is reached through impl. An early return
    // destroys impl, which releases whatever handles exist so far.
    impl->bytes = std::move(bytes);
    if (FT_New_Memory_Face(Library(), reinterpret_cast<const FT_Byte*>(impl->bytes->data()),
                           static_cast<FT_Long>(impl->bytes->size()), faceIndex, &impl->face) != 0)
        return fail("font " + name + " is not a font file this client can read");
    if (!FT_IS_SCALABLE(impl->face)) return fail("font " + name + " has no outlines (only scalable fonts are used)");
    FT_Select_Charmap(impl->face, FT_ENCODING_UNICODE);
    // A size must be set before the HarfBuzz font is created, since that takes its scale from the
    // face's current size.
    FT_Set_Pixel_Sizes(impl->face, 0, kInitialPixelSize);
    impl->pixelSize = kInitialPixelSize;
    impl->font = hb_ft_font_create_referenced(impl->face);
    impl->buffer = hb_buffer_create();
    // The constructor is private, which std::make_shared could not call.
    return std::shared_ptr<FontFace>(new FontFace(std::move(impl), std::move(name)));
}

bool FontFace::Validate(std::string_view bytes, std::string* error) {
    std::string why;
    auto fail = [&](std::string reason) {
        if (error) *error = std::move(reason);
        return false;
    };
    // Twelve bytes cover the signature at 0 and the collection's font count at 8, both read below
    // without further checks.
    if (bytes.size() < 12) return fail(bytes.empty() ? "empty: the file has no bytes" : "truncated: " + std::to_string(bytes.size()) + " bytes are too few for a font");
    const uint32_t tag = ReadU32(bytes, 0);
    std::vector<size_t> directories;
    size_t faces = 0;
    if (tag == ScriptTag("ttcf")) {
        const uint32_t count = ReadU32(bytes, 8);
        if (count == 0) return fail("not a font: the collection holds no fonts");
        // Checked before the loop, so a damaged count can neither read past the end nor fill the
        // vector beyond what the file could list.
        if ((bytes.size() - 12) / 4 < count) return fail("truncated: the collection's font list is cut off");
        for (uint32_t i = 0; i < count; ++i) directories.push_back(ReadU32(bytes, 12 + size_t(i) * 4));
    } else if (tag == 0x00010000 || tag == ScriptTag("OTTO") || tag == ScriptTag("true")) {
        directories.push_back(0);
    } else if (tag == ScriptTag("wOFF") || tag == ScriptTag("wOF2")) {
        // Compressed web fonts: FreeType unpacks them and finds truncation while doing so.
        faces = 1;
    } else {
        return fail("not a font: the file starts with none of the TrueType, OpenType or collection signatures");
    }
    for (size_t at : directories)
        if (!CheckTableDirectory(bytes, at, &why)) return fail(why);
    // For compressed fonts the list is empty and the count stays at 1.
    if (!directories.empty()) faces = directories.size();
    if (!Library()) return fail("the font library could not start");
    for (size_t index = 0; index < faces; ++index) {
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(Library(), reinterpret_cast<const FT_Byte*>(bytes.data()), static_cast<FT_Long>(bytes.size()),
                               static_cast<FT_Long>(index), &face) != 0)
            return fail("not a font: FreeType cannot open face " + std::to_string(index));
        // Problems are collected here instead of returned at once, so that the face is closed on
        // each path out of the loop body.
        std::string problem;
        if (!FT_IS_SCALABLE(face)) {
            problem = "not usable: face " + std::to_string(index) + " has no outlines (only scalable fonts are drawn)";
        } else if (face->num_glyphs <= 0) {
            problem = "not usable: face " + std::to_string(index) + " has no glyphs";
        } else {
            // FT_LOAD_NO_SCALE loads outlines in font units, so no pixel size has to be set on
            // this temporary face.
            for (FT_Long g = 0; g < face->num_glyphs; ++g)
                if (FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
                    problem = "damaged: glyph " + std::to_string(g) + " of face " + std::to_string(index) + " does not load";
                    break;
                }
        }
        FT_Done_Face(face);
        if (!problem.empty()) return fail(problem);
    }
    return true;
}

FontFace::FontFace(std::unique_ptr<Impl> impl, std::string name)
    : m_impl(std::move(impl)), m_name(std::move(name)), m_id(g_nextFaceId++) {}

FontFace::~FontFace() = default;

// HarfBuzz keeps values derived from the face's size, so hb_ft_font_changed has to follow each
// change; without it, advances would stay those of the old size. The comparison uses the clamped
// value, so 5000 after 1024 changes nothing.
void FontFace::SetSize(int pixelSize) {
    pixelSize = std::clamp(pixelSize, 1, kMaxPixelSize);
    if (pixelSize == m_impl->pixelSize) return;
    FT_Set_Pixel_Sizes(m_impl->face, 0, static_cast<FT_UInt>(pixelSize));
    hb_ft_font_changed(m_impl->font);
    m_impl->pixelSize = pixelSize;
}

FaceMetrics FontFace::Metrics(int pixelSize) {
    SetSize(pixelSize);
    const FT_Size_Metrics& m = m_impl->face->size->metrics;
    FaceMetrics out;
    // FreeType gives these in 1/64 pixel, with the descender negative below the baseline: -256
    // becomes 4.
    out.ascender = static_cast<float>(m.ascender) / 64.0f;
    out.descender = -static_cast<float>(m.descender) / 64.0f;
    out.lineHeight = static_cast<float>(m.height) / 64.0f;
    if (out.lineHeight <= 0) out.lineHeight = out.ascender + out.descender;
    return out;
}

bool FontFace::HasCodepoint(char32_t codepoint) { return FT_Get_Char_Index(m_impl->face, codepoint) != 0; }

std::vector<ShapedGlyph> FontFace::Shape(const ShapeRun& run) {
    // Written as a subtraction because offset + length could wrap and pass the test.
    if (run.length == 0 || run.offset > run.text.size() || run.text.size() - run.offset < run.length) return {};
    SetSize(run.pixelSize);
    hb_buffer_t* buffer = m_impl->buffer;
    // The buffer is reused between runs; the reset also drops the previous run's direction, script
    // and language.
    hb_buffer_reset(buffer);
    // The whole text goes in so that HarfBuzz sees the context around the run. Clusters therefore
    // count from the start of the text: a run at offset 4 has clusters from 4 up, not from 0.
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(run.text.data()), static_cast<int>(run.text.size()),
                        static_cast<unsigned>(run.offset), static_cast<int>(run.length));
    hb_buffer_set_direction(buffer, run.rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    if (run.script != 0) hb_buffer_set_script(buffer, static_cast<hb_script_t>(run.script));
    if (!run.language.empty())
        hb_buffer_set_language(buffer, hb_language_from_string(run.language.data(), static_cast<int>(run.language.size())));
    // Fills in what is still unset (script, language) and keeps what was set.
    hb_buffer_guess_segment_properties(buffer);
    static const hb_feature_t kNoLigatures[] = {
        {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('d', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    };
    hb_shape(m_impl->font, buffer, run.ligatures ? nullptr : kNoLigatures, run.ligatures ? 0 : 3);
    // The count can differ from run.length, because a ligature merges characters and one character
    // may need several glyphs.
    unsigned count = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    std::vector<ShapedGlyph> out(count);
    for (unsigned i = 0; i < count; ++i) {
        out[i].glyph = info[i].codepoint;
        out[i].cluster = info[i].cluster;
        out[i].advance = static_cast<float>(pos[i].x_advance) / 64.0f;
        out[i].offsetX = static_cast<float>(pos[i].x_offset) / 64.0f;
        out[i].offsetY = static_cast<float>(pos[i].y_offset) / 64.0f;
    }
    return out;
}

GlyphBitmap FontFace::Render(uint32_t glyph, int pixelSize, bool bold, bool italic) {
    SetSize(pixelSize);
    GlyphBitmap out;
    FT_Face face = m_impl->face;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0) return out;
    if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        // Outline units are 1/64 pixel: at 48 pixels the strength is 2 * 64 = 128. Both effects
        // must come before FT_Render_Glyph, which rasterises the outline as it then stands.
        if (bold) FT_Outline_Embolden(&face->glyph->outline, static_cast<FT_Pos>(SyntheticBoldExtra(pixelSize) * 64.0f));
        if (italic) {
            FT_Matrix shear{0x10000, kItalicShear, 0, 0x10000};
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
        // The pitch is the signed distance in bytes between rows and may differ from the width, so
        // rows are copied one by one into the tightly packed result.
        const unsigned char* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
        std::copy(row, row + out.width, out.alpha.begin() + static_cast<ptrdiff_t>(y) * out.width);
    }
    return out;
}

}  // namespace engine
