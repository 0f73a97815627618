#pragma once
// A 2-D image held in memory: RGBA8 (4 bytes per pixel) or alpha-only (1 byte per pixel), rows top
// first, no padding. Pack textures are decoded once and shared; textures made at run time (glyph
// atlases) may be written and resized, and each change bumps `contentVersion()` so the renderer
// uploads the new pixels before the next draw. Main thread for writes; the pixel buffer itself is
// immutable once published (writes replace it), so readers on other threads keep a valid copy.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/packs/Texture.h"

namespace engine {

class Texture2D : public Texture {
public:
    static constexpr AssetType kType = AssetType::Texture2D;
    // Refuses images wider or taller than this, and more than kMaxPixels in all.
    static constexpr int kMaxSide = 16384;
    static constexpr int64_t kMaxPixels = int64_t{64} << 20;

    // `pixels` must hold width * height * BytesPerPixel(format) bytes.
    Texture2D(std::string name, int width, int height, std::shared_ptr<const std::vector<uint8_t>> pixels,
              TextureFormat format = TextureFormat::RGBA8);
    // A blank (all zero) texture; null with `error` when the size is not within the limits.
    static std::shared_ptr<Texture2D> CreateBlank(std::string name, int width, int height, TextureFormat format,
                                                  std::string* error = nullptr);
    AssetType type() const override { return kType; }

    // Decodes a PNG or JPEG file into RGBA8. Any thread. Null on failure, with `error` saying why.
    static std::shared_ptr<Texture2D> Decode(std::string_view fileBytes, std::string name, std::string* error = nullptr);

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    TextureFormat format() const override { return m_format; }
    const std::shared_ptr<const std::vector<uint8_t>>& pixels() const { return m_pixels; }
    // RGBA of the pixel in column x of row y (row 0 is the top row); alpha-only textures read as
    // (255, 255, 255, a). Both must be in range.
    std::array<uint8_t, 4> GetPixel(int x, int y) const;

    // Writes a block of `w` x `h` pixels (rows top first, the texture's format) whose top-left pixel is
    // column x of row y. False, changing nothing, when the block leaves the texture or `bytes` is short.
    bool SetPixels(int x, int y, int w, int h, std::string_view bytes, std::string* error = nullptr);
    // Changes the size; the old pixels are kept at the top-left corner and new ones are zero (a glyph
    // atlas grows this way). False, changing nothing, when the size is out of the limits.
    bool Resize(int width, int height, std::string* error = nullptr);
    uint64_t contentVersion() const { return m_contentVersion; }

    struct Block {
        int x = 0, y = 0, w = 0, h = 0;  // top-left pixel, rows top first
    };
    // The union of the blocks written since `version` (a contentVersion() seen before), so a reader
    // can copy only what changed. False when that history is no longer kept (or the size changed):
    // the reader then takes the whole image.
    bool ChangedSince(uint64_t version, Block* changed) const;

private:
    static constexpr size_t kKeptChanges = 64;
    int m_width;
    int m_height;
    TextureFormat m_format;
    std::shared_ptr<const std::vector<uint8_t>> m_pixels;
    uint64_t m_contentVersion = 0;
    // Blocks written, by the version they produced; cleared by Resize.
    std::vector<std::pair<uint64_t, Block>> m_changes;
    uint64_t m_changesFrom = 0;  // versions after this one are all in m_changes
};

}  // namespace engine
