#pragma once
// Base of every sampled image: decoded pack textures (Texture2D) and render targets (RenderTexture,
// engine/render). Holds what a renderer needs to know to create and sample it; the GPU copy is the
// renderer's, keyed by this object's lifetime, and is released once the object is destroyed or freed.
// Main thread.
#include <cstdint>

#include "engine/packs/Asset.h"

namespace engine {

enum class TextureFormat : uint8_t {
    RGBA8,   // 4 bytes per pixel
    Alpha8,  // 1 byte per pixel; sampled as (1, 1, 1, a), the form glyph atlases use
};

constexpr int BytesPerPixel(TextureFormat format) { return format == TextureFormat::Alpha8 ? 1 : 4; }

enum class FilterMode : uint8_t { Point, Bilinear };
enum class WrapMode : uint8_t { Clamp, Repeat };

class Texture : public Asset {
public:
    using Asset::Asset;

    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual TextureFormat format() const = 0;

    FilterMode filterMode() const { return m_filter; }
    WrapMode wrapMode() const { return m_wrap; }
    void SetFilterMode(FilterMode mode) {
        m_filter = mode;
        ++m_samplerVersion;
    }
    void SetWrapMode(WrapMode mode) {
        m_wrap = mode;
        ++m_samplerVersion;
    }
    // Changes whenever the sampler state changes, so a renderer knows when to re-apply it.
    uint64_t samplerVersion() const { return m_samplerVersion; }

private:
    FilterMode m_filter = FilterMode::Bilinear;
    WrapMode m_wrap = WrapMode::Clamp;
    uint64_t m_samplerVersion = 0;
};

}  // namespace engine
