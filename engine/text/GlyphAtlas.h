#pragma once
// A single-channel (coverage) texture that rasterised glyphs are packed into, in shelves. It starts
// small and doubles when full; growing changes every glyph's texture coordinates, so meshes built
// from it are rebuilt when `layoutVersion` changes. At its largest size a full atlas is cleared and
// refilled by whoever needs glyphs next.
//
// Main thread only. The pixels are what the renderer uploads when `pixelVersion` changes.
#include <cstdint>
#include <optional>
#include <vector>

namespace engine {

class GlyphAtlas {
public:
    struct Slot {
        int x = 0, y = 0, width = 0, height = 0;
    };

    explicit GlyphAtlas(int initialSize = 256, int maxSize = 4096);

    // Packs a width × height bitmap (rows top first). Nothing when it does not fit even in an
    // empty atlas of the largest size; a full largest atlas is cleared first (layoutVersion moves).
    std::optional<Slot> Add(int width, int height, const uint8_t* alpha);
    void Clear();

    int width() const { return m_width; }
    int height() const { return m_height; }
    const std::vector<uint8_t>& pixels() const { return m_pixels; }
    // Changes whenever texture coordinates of packed glyphs change (growth, clear).
    uint64_t layoutVersion() const { return m_layoutVersion; }
    // Changes whenever pixels change.
    uint64_t pixelVersion() const { return m_pixelVersion; }
    // True when a copy of the pixels taken at `uploadedVersion` (a pixelVersion read then; 0 for no
    // copy yet) no longer matches them.
    bool NeedsUpload(uint64_t uploadedVersion) const { return uploadedVersion != m_pixelVersion; }
    // How often the atlas was emptied: every slot handed out before is gone.
    uint64_t clearCount() const { return m_clearCount; }

private:
    struct Shelf {
        int y, height, x;
    };
    std::optional<Slot> Place(int w, int h);
    bool Grow();

    int m_width, m_height, m_maxSize;
    std::vector<uint8_t> m_pixels;
    std::vector<Shelf> m_shelves;
    int m_nextY = 0;
    uint64_t m_layoutVersion = 1;
    uint64_t m_pixelVersion = 1;
    uint64_t m_clearCount = 0;
};

}  // namespace engine
