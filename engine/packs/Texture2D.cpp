/*
 * Makes, decodes and edits images in memory. SetPixels and Resize fill a new buffer and then swap
 * it in, so a holder of the old one still sees whole, unchanged pixels. Both raise the content
 * version; SetPixels also records its block, and ChangedSince joins those blocks for a reader that
 * knows which version it last saw. Resize drops the records, which sends such a reader back to the
 * whole image.
 */
#include "engine/packs/Texture2D.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace engine {

namespace {
// The product is taken in 64 bits, and the area limit can refuse sides that are in range:
// 8192x8192 is exactly kMaxPixels and passes, 16384x16384 is four times too large.
bool SizeOk(int w, int h) {
    return w > 0 && h > 0 && w <= Texture2D::kMaxSide && h <= Texture2D::kMaxSide && int64_t{w} * h <= Texture2D::kMaxPixels;
}
std::string SizeText(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }
}  // namespace

Texture2D::Texture2D(std::string name, int width, int height, std::shared_ptr<const std::vector<uint8_t>> pixels,
                     TextureFormat format)
    : Texture(std::move(name)), m_width(width), m_height(height), m_format(format), m_pixels(std::move(pixels)) {}

std::shared_ptr<Texture2D> Texture2D::CreateBlank(std::string name, int width, int height, TextureFormat format,
                                                  std::string* error) {
    if (!SizeOk(width, height)) {
        if (error) *error = "texture '" + name + "': size " + SizeText(width, height) + " is out of the limits";
        return nullptr;
    }
    auto pixels = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(width) * height * BytesPerPixel(format));
    return std::make_shared<Texture2D>(std::move(name), width, height, std::move(pixels), format);
}

bool Texture2D::SetPixels(int x, int y, int w, int h, std::string_view bytes, std::string* error) {
    const int bpp = BytesPerPixel(m_format);
    // Subtracting from the texture size rather than adding x + w keeps a huge x from overflowing
    // int; w and h are known to be positive by then.
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x > m_width - w || y > m_height - h) {
        if (error) *error = "texture '" + name() + "': block " + SizeText(w, h) + " at " + std::to_string(x) + "," +
                            std::to_string(y) + " leaves the " + SizeText(m_width, m_height) + " texture";
        return false;
    }
    if (bytes.size() < static_cast<size_t>(w) * h * bpp) {
        if (error) *error = "texture '" + name() + "': " + std::to_string(bytes.size()) + " bytes for a " +
                            SizeText(w, h) + " block";
        return false;
    }
    // Even a one-pixel write copies the whole buffer, since others may hold the current one.
    auto next = std::make_shared<std::vector<uint8_t>>(*m_pixels);
    for (int row = 0; row < h; ++row)
        std::memcpy(next->data() + (static_cast<size_t>(y + row) * m_width + x) * bpp,
                    bytes.data() + static_cast<size_t>(row) * w * bpp, static_cast<size_t>(w) * bpp);
    m_pixels = std::move(next);
    ++m_contentVersion;
    m_changes.emplace_back(m_contentVersion, Block{x, y, w, h});
    // Once 65 blocks are listed the oldest goes, and its version becomes the new floor: after 65
    // writes to a new texture m_changesFrom is 1, so ChangedSince(0) fails while ChangedSince(1)
    // still covers versions 2 to 65.
    if (m_changes.size() > kKeptChanges) {
        m_changesFrom = m_changes.front().first;
        m_changes.erase(m_changes.begin());
    }
    return true;
}

bool Texture2D::ChangedSince(uint64_t version, Block* changed) const {
    if (version < m_changesFrom || version > m_contentVersion) return false;
    // Starts as an inside-out box, which stays so if no block is newer and then gives an empty
    // Block. Blocks {0,0,4,4} and {10,2,4,4} join to {0,0,14,6}, including pixels between them
    // that were not written.
    int x0 = m_width, y0 = m_height, x1 = 0, y1 = 0;
    for (const auto& [v, b] : m_changes) {
        if (v <= version) continue;
        x0 = std::min(x0, b.x);
        y0 = std::min(y0, b.y);
        x1 = std::max(x1, b.x + b.w);
        y1 = std::max(y1, b.y + b.h);
    }
    *changed = x1 > x0 && y1 > y0 ? Block{x0, y0, x1 - x0, y1 - y0} : Block{};
    return true;
}

bool Texture2D::Resize(int width, int height, std::string* error) {
    if (!SizeOk(width, height)) {
        if (error) *error = "texture '" + name() + "': size " + SizeText(width, height) + " is out of the limits";
        return false;
    }
    const int bpp = BytesPerPixel(m_format);
    auto next = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(width) * height * bpp);
    const int keepW = std::min(width, m_width), keepH = std::min(height, m_height);
    // Row by row, as the row length changes: going from 4 to 8 pixels wide moves row 1 from pixel
    // 4 to pixel 8.
    for (int row = 0; row < keepH; ++row)
        std::memcpy(next->data() + static_cast<size_t>(row) * width * bpp,
                    m_pixels->data() + static_cast<size_t>(row) * m_width * bpp, static_cast<size_t>(keepW) * bpp);
    m_pixels = std::move(next);
    m_width = width;
    m_height = height;
    ++m_contentVersion;
    m_changes.clear();
    // Readers of an earlier version now fall below the floor and get false; one already at this
    // version gets an empty block.
    m_changesFrom = m_contentVersion;
    return true;
}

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
    // The 4 asks for RGBA whatever the file holds; `channels` still reports the file's own count.
    stbi_uc* decoded = stbi_load_from_memory(data, length, &w, &h, &channels, 4);
    if (!decoded) return fail(std::string("decoding failed (") + stbi_failure_reason() + ")");
    auto pixels = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(w) * h * 4);
    std::memcpy(pixels->data(), decoded, pixels->size());
    stbi_image_free(decoded);
    return std::make_shared<Texture2D>(std::move(name), w, h, std::move(pixels));
}

std::array<uint8_t, 4> Texture2D::GetPixel(int x, int y) const {
    if (m_format == TextureFormat::Alpha8) return {255, 255, 255, (*m_pixels)[static_cast<size_t>(y) * m_width + x]};
    const uint8_t* p = m_pixels->data() + (static_cast<size_t>(y) * m_width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace engine
