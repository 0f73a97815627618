#pragma once
// A texture the GPU draws into: colour (RGBA8 or alpha-only) with an optional depth-stencil buffer.
// The object is a description; the GPU target is made by the renderer on first use (or by Create)
// and released by Release, by destruction, or when the object is freed. Temporary targets come from
// the renderer's pool (GetTemporary / ReleaseTemporary) and are reused by size and format.
// Held by std::shared_ptr. Main thread.
#include <memory>
#include <string>

#include "engine/packs/Texture.h"

namespace engine {

struct RenderTextureDescriptor {
    int width = 0, height = 0;
    TextureFormat format = TextureFormat::RGBA8;
    int depthBufferBits = 0;  // 0, or 24 (with 8 stencil bits)
    int msaaSamples = 1;      // samples per pixel: 1 (none), 2, 4 or 8
    bool operator==(const RenderTextureDescriptor&) const = default;
};

class RenderTexture : public Texture {
public:
    static constexpr AssetType kType = AssetType::RenderTexture;
    static constexpr int kMaxSide = 16384;

    RenderTexture(std::string name, RenderTextureDescriptor desc);
    // Null, with `error`, when a side is not within 1..kMaxSide.
    static std::shared_ptr<RenderTexture> Make(std::string name, int width, int height, int depthBufferBits = 0,
                                               TextureFormat format = TextureFormat::RGBA8, std::string* error = nullptr);
    AssetType type() const override { return kType; }

    int width() const override { return m_desc.width; }
    int height() const override { return m_desc.height; }
    TextureFormat format() const override { return m_desc.format; }
    int depth() const { return m_desc.depthBufferBits; }
    // Anti-aliasing: samples per pixel the GPU target draws with (1, 2, 4 or 8; the backend may give
    // fewer), resolved into the texture before it is sampled or read. Changing it releases the GPU
    // target, which the next use makes again. 0 counts as 1; other values are refused (false, with
    // `error`).
    int antiAliasing() const { return m_desc.msaaSamples; }
    bool SetAntiAliasing(int samples, std::string* error = nullptr);
    const RenderTextureDescriptor& descriptor() const { return m_desc; }

    // Makes the GPU target now (when a renderer is running); false when it cannot be made.
    bool Create();
    // Frees the GPU target; the next use makes a new, uncleared one.
    void Release();
    bool IsCreated() const;

    // From the current renderer's pool; without a renderer, a new target each time.
    static std::shared_ptr<RenderTexture> GetTemporary(const RenderTextureDescriptor& desc,
                                                       FilterMode filter = FilterMode::Bilinear);
    static std::shared_ptr<RenderTexture> GetTemporary(int width, int height, int depthBufferBits = 0,
                                                       TextureFormat format = TextureFormat::RGBA8);
    static void ReleaseTemporary(const std::shared_ptr<RenderTexture>& texture);

protected:
    void DestroyNow() override;

private:
    RenderTextureDescriptor m_desc;
};

}  // namespace engine
