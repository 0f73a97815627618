/*
 * Implements a texture that is only a descriptor on the CPU side and leaves its GPU target to the
 * current renderer. Creating, releasing and querying the target all look up
 * RenderSystem::Current() at the time of the call, so without a renderer Create and IsCreated
 * answer false and Release does nothing. Make checks sizes and builds lasting textures, while
 * GetTemporary borrows from the renderer's pool.
 */
#include "engine/render/RenderTexture.h"

#include "engine/render/RenderSystem.h"

namespace engine {

RenderTexture::RenderTexture(std::string name, RenderTextureDescriptor desc) : Texture(std::move(name)), m_desc(desc) {}

std::shared_ptr<RenderTexture> RenderTexture::Make(std::string name, int width, int height, int depthBufferBits,
                                                   TextureFormat format, std::string* error) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        if (error)
            *error = "render texture '" + name + "': size " + std::to_string(width) + "x" + std::to_string(height) +
                     " is not within 1.." + std::to_string(kMaxSide);
        return nullptr;
    }
    RenderTextureDescriptor d;
    d.width = width;
    d.height = height;
    // A positive request becomes 24 bits, so 16 gives 24; zero or a negative value gives no depth
    // buffer.
    d.depthBufferBits = depthBufferBits > 0 ? 24 : 0;
    d.format = format;
    return std::make_shared<RenderTexture>(std::move(name), d);
}

bool RenderTexture::SetAntiAliasing(int samples, std::string* error) {
    if (samples == 0) samples = 1;
    if (samples != 1 && samples != 2 && samples != 4 && samples != 8) {
        if (error) *error = "render texture '" + name() + "': anti-aliasing must be 1, 2, 4 or 8 samples, not " + std::to_string(samples);
        return false;
    }
    if (samples == m_desc.msaaSamples) return true;
    // Released while the descriptor still holds the old sample count, so the renderer sees the
    // target as it was made. An unchanged count returned above and keeps its target.
    Release();
    m_desc.msaaSamples = samples;
    return true;
}

bool RenderTexture::Create() {
    RenderSystem* r = RenderSystem::Current();
    return r && !IsDestroyed() && r->CreateTarget(*this);
}

void RenderTexture::Release() {
    if (RenderSystem* r = RenderSystem::Current()) r->ReleaseGpu(*this);
}

bool RenderTexture::IsCreated() const {
    RenderSystem* r = RenderSystem::Current();
    return r && r->HasGpu(*this);
}

void RenderTexture::DestroyNow() {
    // The GPU target goes first, while the base texture is still intact.
    Release();
    Texture::DestroyNow();
}

std::shared_ptr<RenderTexture> RenderTexture::GetTemporary(const RenderTextureDescriptor& desc, FilterMode filter) {
    if (RenderSystem* r = RenderSystem::Current()) return r->GetTemporary(desc, filter);
    // With no pool to borrow from, the caller's pointer owns this texture, and ReleaseTemporary
    // has nothing to do for it.
    auto t = std::make_shared<RenderTexture>("temporary", desc);
    t->SetFilterMode(filter);
    return t;
}

std::shared_ptr<RenderTexture> RenderTexture::GetTemporary(int width, int height, int depthBufferBits, TextureFormat format) {
    RenderTextureDescriptor d;
    d.width = width;
    d.height = height;
    d.depthBufferBits = depthBufferBits > 0 ? 24 : 0;
    d.format = format;
    return GetTemporary(d, FilterMode::Bilinear);
}

void RenderTexture::ReleaseTemporary(const std::shared_ptr<RenderTexture>& texture) {
    if (RenderSystem* r = RenderSystem::Current()) r->ReleaseTemporary(texture);
}

}  // namespace engine
