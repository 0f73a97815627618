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
    uint32_t cluster = 0; // index of the first code point (of the shaped text) it came from
    float advance = 0;    // pen advance, pixels
    float offsetX = 0, offsetY = 0;
};

struct GlyphBitmap {
    int width = 0, height = 0;
    int left = 0, top = 0;          // bitmap origin relative to the pen on the baseline (top up)
    std::vector<uint8_t> alpha;     // width * height coverage bytes, rows top first
};

class FontFace {
public:
    // Null (and `error` set) when the bytes are not a font FreeType can open. `faceIndex` picks a
    // face of a collection.
    static std::shared_ptr<FontFace> Open(std::shared_ptr<const std::string> bytes, std::string name,
                                          int faceIndex = 0, std::string* error = nullptr);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    const std::string& name() const { return m_name; }
    // A process-unique number for glyph-cache keys.
    uint32_t id() const { return m_id; }

    FaceMetrics Metrics(int pixelSize);
    bool HasCodepoint(char32_t codepoint);
    // Shapes `text` at `pixelSize` as one run (left to right; HarfBuzz guesses script and
    // language from the text).
    std::vector<ShapedGlyph> Shape(std::u32string_view text, int pixelSize);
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

}  // namespace engine
