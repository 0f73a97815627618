/*
 * Keeps an image as a shared, constant block of bytes and guards every change of its size or
 * pixels. Decode and CreateBlank check the dimensions against the limits before they allocate,
 * then hand a finished buffer to the constructor. SetPixels and Resize build a new buffer, swap it
 * in and raise m_contentVersion, so a holder of the old pointer still sees the old picture.
 * SetPixels also logs its block under the new version, and ChangedSince joins the logged blocks
 * for a reader that remembers the version it last copied.
 */
#include "engine/packs/Texture2D.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

namespace engine {

namespace {
std::string SizeText(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// Empty when a w x h texture is allowed; otherwise what is wrong, naming the limit that refuses it
// (a side, or the pixel count of a texture whose sides are each within theirs).
std::string SizeProblem(int w, int h) {
    if (w <= 0 || h <= 0) return "image is " + SizeText(w, h) + ": it has no pixels";
    if (w > Texture2D::kMaxSide || h > Texture2D::kMaxSide)
        return "image size " + SizeText(w, h) + " is over the limit of " + std::to_string(Texture2D::kMaxSide) +
               " pixels per side";
    // Both sides can be within their limit and the product still too large: 16384 x 4096 is
    // exactly 67108864 pixels and passes, 16384 x 4097 is refused.
    if (int64_t{w} * h > Texture2D::kMaxPixels)
        return "image size " + SizeText(w, h) + " is " + std::to_string(int64_t{w} * h) + " pixels, over the limit of " +
               std::to_string(Texture2D::kMaxPixels) + " pixels in all";
    return {};
}

// Width and height from a PNG's header, when the bytes start like a PNG: the decoder refuses a 0x0
// picture without saying so.
std::optional<std::pair<uint32_t, uint32_t>> PngHeaderSize(std::string_view bytes) {
    static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
    // The 24 bytes are the 8-byte signature, the chunk's length and type (4 each), then width at
    // 16 and height at 20. The size test comes first, so the reads below stay inside the data.
    if (bytes.size() < 24 || bytes.substr(0, 8) != kSignature || bytes.substr(12, 4) != "IHDR") return std::nullopt;
    // PNG stores numbers high byte first. The cast to uint8_t keeps a byte of 0x80 or more from
    // being sign-extended and flooding the higher bits.
    auto read = [&](size_t at) {
        return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
               (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
    };
    return std::make_pair(read(16), read(20));
}
}  // namespace

Texture2D::Texture2D(std::string name, int width, int height, std::shared_ptr<const std::vector<uint8_t>> pixels,
                     TextureFormat format)
    : Texture(std::move(name)), m_width(width), m_height(height), m_format(format), m_pixels(std::move(pixels)) {}

std::shared_ptr<Texture2D> Texture2D::CreateBlank(std::string name, int width, int height, TextureFormat format,
                                                  std::string* error) {
    if (std::string problem = SizeProblem(width, height); !problem.empty()) {
        if (error) *error = "texture '" + name + "': " + problem;
        return nullptr;
    }
    // The vector fills itself with zeros. Casting the width first makes the whole product a size_t
    // calculation.
    auto pixels = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(width) * height * BytesPerPixel(format));
    return std::make_shared<Texture2D>(std::move(name), width, height, std::move(pixels), format);
}

bool Texture2D::SetPixels(int x, int y, int w, int h, std::string_view bytes, std::string* error) {
    const int bpp = BytesPerPixel(m_format);
    // Written as x > m_width - w because x + w could overflow for huge arguments. In a
    // 100-pixel-wide texture a 30-pixel block may start at column 70 at most.
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x > m_width - w || y > m_height - h) {
        if (error) *error = "texture '" + name() + "': block " + SizeText(w, h) + " at " + std::to_string(x) + "," +
                            std::to_string(y) + " leaves the " + SizeText(m_width, m_height) + " texture";
        return false;
    }
    // Only too few bytes are refused; extra bytes after the block are ignored.
    if (bytes.size() < static_cast<size_t>(w) * h * bpp) {
        if (error) *error = "texture '" + name() + "': " + std::to_string(bytes.size()) + " bytes for a " +
                            SizeText(w, h) + " block";
        return false;
    }
    // The whole image is copied even for a small block, because a reader may still hold the
    // current buffer. Many small writes to a large texture are therefore costly.
    auto next = std::make_shared<std::vector<uint8_t>>(*m_pixels);
    // Source rows are packed at w pixels, target rows are m_width pixels apart. In an RGBA8
    // texture 8 wide, column 3 of row 2 starts at byte (2 * 8 + 3) * 4 = 76.
    for (int row = 0; row < h; ++row)
        std::memcpy(next->data() + (static_cast<size_t>(y + row) * m_width + x) * bpp,
                    bytes.data() + static_cast<size_t>(row) * w * bpp, static_cast<size_t>(w) * bpp);
    m_pixels = std::move(next);
    ++m_contentVersion;
    m_changes.emplace_back(m_contentVersion, Block{x, y, w, h});
    // Dropping the oldest block moves the start of the history to its version. After 65 writes
    // from version 0, block 1 is gone and m_changesFrom is 1, so ChangedSince(0) fails while
    // ChangedSince(1) still has blocks 2 to 65.
    if (m_changes.size() > kKeptChanges) {
        m_changesFrom = m_changes.front().first;
        m_changes.erase(m_changes.begin());
    }
    return true;
}

bool Texture2D::ChangedSince(uint64_t version, Block* changed) const {
    if (version < m_changesFrom || version > m_contentVersion) return false;
    // The box starts inside out, so the first newer block sets all four edges. If no block is
    // newer it stays so, and the result is an empty Block with true: nothing to copy. The union
    // may cover unwritten pixels: 4 x 4 at 0,0 and 2 x 2 at 10,10 give 12 x 12 at 0,0.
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
    if (std::string problem = SizeProblem(width, height); !problem.empty()) {
        if (error) *error = "texture '" + name() + "': " + problem;
        return false;
    }
    const int bpp = BytesPerPixel(m_format);
    auto next = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(width) * height * bpp);
    const int keepW = std::min(width, m_width), keepH = std::min(height, m_height);
    // Rows go one by one because their spacing differs between the two buffers. When a side
    // shrinks, the pixels beyond it are cut off.
    for (int row = 0; row < keepH; ++row)
        std::memcpy(next->data() + static_cast<size_t>(row) * width * bpp,
                    m_pixels->data() + static_cast<size_t>(row) * m_width * bpp, static_cast<size_t>(keepW) * bpp);
    m_pixels = std::move(next);
    m_width = width;
    m_height = height;
    ++m_contentVersion;
    // Logged blocks refer to the old size. With the history starting at the new version, a reader
    // with an older one is told to take the whole image.
    m_changes.clear();
    m_changesFrom = m_contentVersion;
    return true;
}

std::shared_ptr<Texture2D> Texture2D::Decode(std::string_view fileBytes, std::string name, std::string* error) {
    // Reads name by reference, so name may be moved from only after the last possible failure.
    auto fail = [&](std::string why) -> std::shared_ptr<Texture2D> {
        if (error) *error = "texture '" + name + "': " + why;
        return nullptr;
    };
    if (fileBytes.empty()) return fail("no image data");
    // stb_image takes the length as an int.
    if (fileBytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return fail("image file too large");
    const auto* data = reinterpret_cast<const stbi_uc*>(fileBytes.data());
    const int length = static_cast<int>(fileBytes.size());
    int w = 0, h = 0, channels = 0;
    // Dimensions first, so an absurd header never becomes an absurd allocation.
    if (!stbi_info_from_memory(data, length, &w, &h, &channels)) {
        if (auto size = PngHeaderSize(fileBytes); size && (size->first == 0 || size->second == 0))
            return fail("image is " + std::to_string(size->first) + "x" + std::to_string(size->second) + ": it has no pixels");
        return fail(std::string("not a decodable PNG or JPEG (") + stbi_failure_reason() + ")");
    }
    if (std::string problem = SizeProblem(w, h); !problem.empty()) return fail(problem);
    // The last argument asks for 4 channels whatever the file has; channels still reports the
    // file's own count and must not be used to size the result.
    stbi_uc* decoded = stbi_load_from_memory(data, length, &w, &h, &channels, 4);
    if (!decoded) {
        const char* reason = stbi_failure_reason();
        return fail(std::string("decoding failed: the picture data is truncated or damaged") +
                    (reason && *reason ? std::string(" (") + reason + ")" : std::string()));
    }
    // The pixels move into a vector because stb_image's buffer has to be released with
    // stbi_image_free.
    auto pixels = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(w) * h * 4);
    std::memcpy(pixels->data(), decoded, pixels->size());
    stbi_image_free(decoded);
    return std::make_shared<Texture2D>(std::move(name), w, h, std::move(pixels));
}

// Does no range check; a column past the right edge would read from the next row, or beyond the
// buffer on the last one.
std::array<uint8_t, 4> Texture2D::GetPixel(int x, int y) const {
    if (m_format == TextureFormat::Alpha8) return {255, 255, 255, (*m_pixels)[static_cast<size_t>(y) * m_width + x]};
    const uint8_t* p = m_pixels->data() + (static_cast<size_t>(y) * m_width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace engine
