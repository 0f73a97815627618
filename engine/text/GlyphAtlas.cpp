#include "engine/text/GlyphAtlas.h"

#include <algorithm>
#include <cstring>

namespace engine {
namespace {
constexpr int kPadding = 1;  // keeps bilinear sampling of one glyph from reaching its neighbours
// A glyph goes on an existing shelf at most this many times its height; a smaller glyph opens a
// shelf of its own while there is room, so small sizes do not waste the rows of large ones.
constexpr int kShelfSlack = 2;
// The smallest atlas side; a smaller request is raised to it.
constexpr int kMinSide = 16;
}

GlyphAtlas::GlyphAtlas(int initialSize, int maxSize)
    : m_width(std::max(kMinSide, initialSize)), m_height(std::max(kMinSide, initialSize)), m_maxSize(std::max(maxSize, initialSize)),
      m_pixels(static_cast<size_t>(m_width) * m_height, 0) {}

std::optional<GlyphAtlas::Slot> GlyphAtlas::Add(int width, int height, const uint8_t* alpha) {
    if (width < 0 || height < 0) return std::nullopt;
    const int w = width + kPadding, h = height + kPadding;
    if (w > m_maxSize || h > m_maxSize) return std::nullopt;
    std::optional<Slot> slot;
    // Ends because a request that passed the size check fits an empty atlas of the largest size,
    // so one Clear is enough; the test for empty shelves rules out clearing again and again.
    while (!(slot = Place(w, h))) {
        if (Grow()) continue;
        if (m_shelves.empty()) return std::nullopt;
        Clear();  // the largest atlas is full of glyphs of earlier texts: start again
    }
    // The slot reports the size without padding, which remains as a blank column on the right and
    // a blank row below.
    slot->width = width;
    slot->height = height;
    for (int y = 0; y < height; ++y)
        std::memcpy(&m_pixels[static_cast<size_t>(slot->y + y) * m_width + slot->x], alpha + static_cast<size_t>(y) * width,
                    static_cast<size_t>(width));
    ++m_pixelVersion;
    return slot;
}

std::optional<GlyphAtlas::Slot> GlyphAtlas::Place(int w, int h) {
    // The lowest shelf that is tall enough and not much taller keeps rows of one size together.
    Shelf* best = nullptr;
    for (Shelf& s : m_shelves)
        if (s.height >= h && s.x + w <= m_width && (!best || s.height < best->height)) best = &s;
    if (best && best->height <= h * kShelfSlack) {
        Slot slot{best->x, best->y, w, h};
        best->x += w;
        return slot;
    }
    if (m_nextY + h <= m_height && w <= m_width) {
        m_shelves.push_back({m_nextY, h, w});
        Slot slot{0, m_nextY, w, h};
        m_nextY += h;
        return slot;
    }
    if (best) {
        Slot slot{best->x, best->y, w, h};
        best->x += w;
        return slot;
    }
    return std::nullopt;
}

bool GlyphAtlas::Grow() {
    if (m_width >= m_maxSize && m_height >= m_maxSize) return false;
    int newWidth = m_width, newHeight = m_height;
    // The sides double in turn: 256 × 256 becomes 512 × 256, then 512 × 512.
    if (m_width <= m_height && m_width < m_maxSize)
        newWidth = std::min(m_maxSize, m_width * 2);
    else
        newHeight = std::min(m_maxSize, m_height * 2);
    std::vector<uint8_t> grown(static_cast<size_t>(newWidth) * newHeight, 0);
    for (int y = 0; y < m_height; ++y)
        std::memcpy(&grown[static_cast<size_t>(y) * newWidth], &m_pixels[static_cast<size_t>(y) * m_width],
                    static_cast<size_t>(m_width));
    m_pixels = std::move(grown);
    m_width = newWidth;
    m_height = newHeight;
    ++m_layoutVersion;
    ++m_pixelVersion;
    return true;
}

void GlyphAtlas::Clear() {
    std::fill(m_pixels.begin(), m_pixels.end(), 0);
    m_shelves.clear();
    m_nextY = 0;
    ++m_clearCount;
    ++m_layoutVersion;
    ++m_pixelVersion;
}

}  // namespace engine
