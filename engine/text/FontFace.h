#pragma once
// One TrueType/OpenType face opened from font-file bytes (a font asset of a pack): shaping with
// HarfBuzz and glyph rasterising with FreeType. The library headers stay inside FontFace.cpp.
//
// Main thread only (FreeType faces are not shared between threads). The face keeps the bytes alive.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct FaceMetrics {
    float ascender = 0;   // above the baseline, positive
    float descender = 0;  // below the baseline, positive
    float lineHeight = 0; // baseline to baseline
};

struct ShapedGlyph {
    uint32_t glyph = 0;   // glyph index in the face; 0 is the face's missing-glyph box
    uint32_t cluster = 0; // index in ShapeRun::text of the first code point of the glyph's cluster
    float advance = 0;    // pen advance, pixels
    float offsetX = 0, offsetY = 0;
};

// One run to shape: `length` code points of `text` from `offset`, all in one direction, script and
// language. The code points around the run are context only (an Arabic word split between two
// fonts or styles still joins across the split); they are not shaped.
struct ShapeRun {
    std::u32string_view text;
    size_t offset = 0;
    size_t length = 0;
    int pixelSize = 16;
    bool rightToLeft = false;
    // ISO 15924 script as a four-letter tag ('Arab', 'Hani', ...; see ScriptTag); 0: guessed from
    // the text.
    uint32_t script = 0;
    // BCP 47 language ("ja", "zh-Hans", "ro"); it selects a font's localised forms. Empty: none.
    std::string_view language;
    // Standard and discretionary ligatures. Off, every character of a non-joining script keeps its
    // own picture; the forms a script requires (Arabic joining, lam-alef) always apply.
    bool ligatures = false;
};

struct GlyphBitmap {
    int width = 0, height = 0;
    int left = 0, top = 0;          // bitmap origin relative to the pen on the baseline (top up)
    std::vector<uint8_t> alpha;     // width * height coverage bytes, rows top first
};

class FontFace {
public:
    // Pixel sizes are clamped to 1..kMaxPixelSize: larger asks (a best fit gone wild, a huge
    // canvas scale) would rasterise glyphs bigger than any atlas.
    static constexpr int kMaxPixelSize = 1024;

    // Null (and `error` set) when the bytes are not a font FreeType can open. `faceIndex` picks a
    // face of a collection.
    static std::shared_ptr<FontFace> Open(std::shared_ptr<const std::string> bytes, std::string name,
                                          int faceIndex = 0, std::string* error = nullptr);
    // A thorough check for the content pipeline: the file's table directory lies inside the file
    // (a truncated download or copy fails here, where FreeType would open it and fail glyph by
    // glyph later), every face of a collection opens as a scalable font, and every glyph's outline
    // loads. False with a reason naming what is wrong.
    static bool Validate(std::string_view bytes, std::string* error);

    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    const std::string& name() const { return m_name; }
    // A process-unique number for glyph-cache keys.
    uint32_t id() const { return m_id; }

    FaceMetrics Metrics(int pixelSize);
    bool HasCodepoint(char32_t codepoint);
    // Glyphs of the run in visual order (left to right; a right-to-left run comes out reversed).
    std::vector<ShapedGlyph> Shape(const ShapeRun& run);
    // Coverage bitmap of a glyph. `bold` thickens the outline, `italic` slants it, for faces that
    // have no bold or italic of their own.
    GlyphBitmap Render(uint32_t glyph, int pixelSize, bool bold, bool italic);

private:
    struct Impl;
    FontFace(std::unique_ptr<Impl> impl, std::string name);
    void SetSize(int pixelSize);

    std::unique_ptr<Impl> m_impl;
    std::string m_name;
    uint32_t m_id;
};

// Extra advance synthetic bold adds to each glyph at `pixelSize` (the outline grows by as much).
float SyntheticBoldExtra(int pixelSize);

// "Arab" -> the script tag ShapeRun::script takes.
constexpr uint32_t ScriptTag(const char (&name)[5]) {
    return (uint32_t(uint8_t(name[0])) << 24) | (uint32_t(uint8_t(name[1])) << 16) | (uint32_t(uint8_t(name[2])) << 8) |
           uint32_t(uint8_t(name[3]));
}

}  // namespace engine
