#include "engine/packs/Texture2D.h"

#include <stb/stb_image.h>

#include <cstring>
#include <limits>

namespace engine {

Texture2D::Texture2D(std::string name, int width, int height, std::shared_ptr<const std::vector<uint8_t>> rgba)
    : Asset(std::move(name)), m_width(width), m_height(height), m_pixels(std::move(rgba)) {}

std::shared_ptr<Texture2D> Texture2D::Decode(std::string_view fileBytes, std::string name, std::string* error) {
    auto fail = [&](std::string why) -> std::shared_ptr<Texture2D> {
        if (error) *error = "texture '" + name + "': " + why;
        return nullptr;
    };
    if (fileBytes.empty()) return fail("no image data");
    if (fileBytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return fail("image file too large");
    const auto* data = reinterpret_cast<const stbi_uc*>(fileBytes.data());
    const int length = static_cast<int>(fileBytes.size());
    int w = 0, h = 0, channels = 0;
    // Dimensions first, so an absurd header never becomes an absurd allocation.
    if (!stbi_info_from_memory(data, length, &w, &h, &channels))
        return fail(std::string("not a decodable PNG or JPEG (") + stbi_failure_reason() + ")");
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || int64_t{w} * h > kMaxPixels)
        return fail("image size " + std::to_string(w) + "x" + std::to_string(h) + " is beyond the " +
                    std::to_string(kMaxSide) + " pixel limit");
    stbi_uc* decoded = stbi_load_from_memory(data, length, &w, &h, &channels, 4);
    if (!decoded) return fail(std::string("decoding failed (") + stbi_failure_reason() + ")");
    auto pixels = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(w) * h * 4);
    std::memcpy(pixels->data(), decoded, pixels->size());
    stbi_image_free(decoded);
    return std::make_shared<Texture2D>(std::move(name), w, h, std::move(pixels));
}

std::array<uint8_t, 4> Texture2D::GetPixel(int x, int y) const {
    const uint8_t* p = m_pixels->data() + (static_cast<size_t>(y) * m_width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace engine
