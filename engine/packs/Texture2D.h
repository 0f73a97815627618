#pragma once
// A decoded 2-D texture: RGBA8 pixels, rows top first, 4 bytes per pixel, no padding.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/packs/Asset.h"

namespace engine {

class Texture2D : public Asset {
public:
    static constexpr AssetType kType = AssetType::Texture2D;
    // Refuses images wider or taller than this, and more than kMaxPixels in all.
    static constexpr int kMaxSide = 16384;
    static constexpr int64_t kMaxPixels = int64_t{64} << 20;

    // `rgba` must hold width * height * 4 bytes.
    Texture2D(std::string name, int width, int height, std::shared_ptr<const std::vector<uint8_t>> rgba);
    AssetType type() const override { return kType; }

    // Decodes a PNG or JPEG file. Any thread. Null on failure, with `error` saying why.
    static std::shared_ptr<Texture2D> Decode(std::string_view fileBytes, std::string name, std::string* error = nullptr);

    int width() const { return m_width; }
    int height() const { return m_height; }
    const std::shared_ptr<const std::vector<uint8_t>>& pixels() const { return m_pixels; }
    // RGBA of the pixel in column x of row y (row 0 is the top row). Both must be in range.
    std::array<uint8_t, 4> GetPixel(int x, int y) const;

private:
    int m_width;
    int m_height;
    std::shared_ptr<const std::vector<uint8_t>> m_pixels;
};

}  // namespace engine
