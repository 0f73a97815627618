// The renderer's facade: what RenderSystem.h promises, put together from the pieces that do the
// work. Sections:
//   Impl               the pieces and what they share (one per RenderSystem)
//   Render context     what passes call back into
//   Lifetime           construction, Attach / Detach into the player's loop, sources
//   Frame              Render (the render step), Present (the end-of-frame step), Collect
//   Read-back          back buffer and render texture pixels, frame captures
//   Temporary targets  the pool behind GetTemporary / ReleaseTemporary
//   Globals and state  global shader properties, counters, GPU copies for RenderTexture
//
// Call flow of one frame:
//   Render()   -> RenderSource::PrepareFrame of every source (the pre-render step: the UI pass)
//              -> CameraLoop::RenderFrame            (CameraLoop.cpp: cameras by depth, stacks, final copy, overlays)
//                  -> FramePasses::RenderCamera      (FramePasses.cpp: features, passes, built-in draws)
//                      -> CollectVisible / DrawOrder (Culling.cpp: what the camera sees, in what order)
//                      -> DrawBatcher::Draw          (DrawBatcher.cpp: runs of small items merged)
//                          -> CommandExecutor        (CommandExecutor.cpp: passes, uniforms, targets, commands)
//                              -> GpuResources       (GpuResources.cpp: uploads of textures, meshes, programs)
//   Present()  -> captures, device present, named temporaries released, Collect (pool, Sweep)
#include "engine/render/RenderSystem.h"

#include <algorithm>
#include <cassert>

#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/render/BuiltinShaders.h"
#include "engine/render/CameraLoop.h"
#include "engine/render/CommandExecutor.h"
#include "engine/render/DrawBatcher.h"
#include "engine/render/FramePasses.h"
#include "engine/render/FrameState.h"
#include "engine/render/GpuResources.h"
#include "engine/core/WarnOnce.h"

namespace engine {
namespace {

RenderSystem* g_current = nullptr;

// Pool targets unused for this many frames are released.
constexpr int64_t kPoolKeepFrames = 3;

}  // namespace

// ---- Impl ----------------------------------------------------------------------------------------
struct RenderSystem::Impl {
    struct PoolEntry {
        std::shared_ptr<RenderTexture> texture;
        FilterMode filter;
        bool inUse;
        int64_t lastUsed;
    };

    // Declared in construction order: each piece takes the ones above it.
    WarnOnce warnings;
    detail::GpuResources gpu;
    detail::FrameState frame;
    std::vector<RenderSource*> sources;
    detail::CommandExecutor executor;
    detail::DrawBatcher batcher;
    detail::FramePasses passes;
    detail::CameraLoop cameras;

    std::vector<PoolEntry> pool;
    TemporaryPoolStats poolStats;
    std::vector<std::pair<int64_t, std::function<void(const std::vector<uint8_t>&, int, int)>>> captures;
    RenderFrameStats lastStats;
    int64_t frameCount = 0;

    Impl(RenderSystem& system, RenderDevice& device)
        : gpu(device, warnings),
          executor(system, device, gpu, frame, warnings),
          batcher(executor, frame),
          passes(system, device, gpu, frame, executor, batcher, warnings, sources),
          cameras(device, frame, passes, executor, batcher, sources) {}

    void ReleaseAll() {
        executor.DropNamed();
        pool.clear();
        cameras.ReleaseAll();
        gpu.ReleaseAll();
    }
};

// ---- Render context ------------------------------------------------------------------------------
void RenderContext::ExecuteCommandBuffer(CommandBuffer& buffer) { m_system.impl().executor.Execute(buffer); }

void RenderContext::DrawRenderers(RenderingData& data, const DrawingSettings& drawing, const FilteringSettings& filtering) {
    (void)data;
    m_system.impl().passes.DrawCollected(filtering, drawing.sorting, drawing.passTags);
}

// ---- Lifetime ------------------------------------------------------------------------------------
RenderSystem::RenderSystem(std::unique_ptr<RenderDevice> device) : m_device(std::move(device)) {
    assert(g_current == nullptr && "one render system at a time");
    g_current = this;
    // The executor finds the error and blit shaders by name.
    RegisterBuiltinShaders();
    m_impl = std::make_unique<Impl>(*this, *m_device);
}

RenderSystem::~RenderSystem() {
    Detach();
    m_impl->ReleaseAll();
    m_impl.reset();
    m_device.reset();
    g_current = nullptr;
}

RenderSystem* RenderSystem::Current() { return g_current; }

namespace {
struct Hooks {
    Player* player = nullptr;
    int render = 0, present = 0;
    uint64_t serial = 0;
};
Hooks g_hooks;
}  // namespace

void RenderSystem::Attach(Player& player) {
    Detach();
    g_hooks.player = &player;
    g_hooks.serial = player.serial();
    g_hooks.render = player.AddSystem(Phase::Render, [this] { Render(); });
    g_hooks.present = player.AddSystem(Phase::EndOfFrame, [this] { Present(); });
}

void RenderSystem::Detach() {
    // The player may be gone already (a test's player ended first): only touch the one we hooked.
    if (g_hooks.player && Player::TryCurrent() == g_hooks.player && g_hooks.player->serial() == g_hooks.serial) {
        g_hooks.player->RemoveSystem(g_hooks.render);
        g_hooks.player->RemoveSystem(g_hooks.present);
    }
    g_hooks = {};
}

void RenderSystem::AddSource(RenderSource* source) {
    if (source && std::find(m_impl->sources.begin(), m_impl->sources.end(), source) == m_impl->sources.end())
        m_impl->sources.push_back(source);
}

void RenderSystem::RemoveSource(RenderSource* source) { std::erase(m_impl->sources, source); }

// ---- Frame ---------------------------------------------------------------------------------------
void RenderSystem::Render() {
    Impl& i = *m_impl;
    i.frame.stats = {};
    m_device->BeginFrame();
    // The pre-render step: sources bring their geometry up to date before any camera collects.
    // Over a copy, so a source may add or remove sources while preparing; one removed meanwhile is
    // skipped.
    const std::vector<RenderSource*> sources = i.sources;
    for (RenderSource* s : sources)
        if (std::find(i.sources.begin(), i.sources.end(), s) != i.sources.end())
            s->PrepareFrame(m_device->backBufferWidth(), m_device->backBufferHeight());
    i.cameras.RenderFrame();
    i.lastStats = i.frame.stats;
}

void RenderSystem::Present() {
    Impl& i = *m_impl;
    if (!i.captures.empty()) {
        const int64_t frame = Player::TryCurrent() ? Player::TryCurrent()->timeState().frameCount : i.frameCount;
        for (auto it = i.captures.begin(); it != i.captures.end();) {
            if (it->first != frame) {
                ++it;
                continue;
            }
            std::vector<uint8_t> rgba;
            int w = 0, h = 0;
            if (!ReadBackBuffer(&rgba, &w, &h)) {
                Log::Error(std::string("render: the back buffer of frame ") + std::to_string(frame) +
                           " cannot be read on the " + m_device->backendName() + " backend");
                rgba.clear();
                w = h = 0;
            }
            auto capture = std::move(it->second);
            it = i.captures.erase(it);
            capture(rgba, w, h);
        }
    }
    m_device->Present();
    i.executor.ReleaseNamed();
    ++i.frameCount;
    Collect();
}

void RenderSystem::Collect() {
    Impl& i = *m_impl;
    // Pool targets unused for a few frames go first, so their GPU copies are swept below; then the
    // intermediates, since dropping one frees its render texture.
    std::erase_if(i.pool, [&](const Impl::PoolEntry& e) { return !e.inUse && i.frameCount - e.lastUsed > kPoolKeepFrames; });
    i.cameras.SweepIntermediates();
    i.gpu.Sweep();
}

// ---- Read-back -----------------------------------------------------------------------------------

bool RenderSystem::ReadBackBuffer(std::vector<uint8_t>* rgba, int* width, int* height) {
    const int w = m_device->backBufferWidth(), h = m_device->backBufferHeight();
    if (!m_device->ReadPixels(0, 0, 0, w, h, rgba)) return false;
    *width = w;
    *height = h;
    return true;
}

bool RenderSystem::ReadPixels(const std::shared_ptr<RenderTexture>& texture, std::vector<uint8_t>* rgba) {
    if (!texture || !m_impl->gpu.EnsureTarget(*texture)) return false;
    if (!m_device->ReadPixels(m_impl->gpu.Entry(*texture).target, 0, 0, texture->width(), texture->height(), rgba)) return false;
    if (texture->format() == TextureFormat::Alpha8)
        for (size_t p = 0; p + 3 < rgba->size(); p += 4) {
            (*rgba)[p + 3] = (*rgba)[p];
            (*rgba)[p] = (*rgba)[p + 1] = (*rgba)[p + 2] = 255;
        }
    return true;
}

void RenderSystem::CaptureFrame(int64_t frameCount, std::function<void(const std::vector<uint8_t>&, int, int)> capture) {
    m_impl->captures.emplace_back(frameCount, std::move(capture));
}

// ---- Temporary targets ---------------------------------------------------------------------------
std::shared_ptr<RenderTexture> RenderSystem::GetTemporary(const RenderTextureDescriptor& desc, FilterMode filter) {
    Impl& i = *m_impl;
    for (auto& e : i.pool) {
        if (e.inUse || e.filter != filter || e.texture->descriptor() != desc) continue;
        e.inUse = true;
        e.lastUsed = i.frameCount;
        ++i.poolStats.reused;
        return e.texture;
    }
    auto t = std::make_shared<RenderTexture>("temporary " + std::to_string(desc.width) + "x" + std::to_string(desc.height), desc);
    t->SetFilterMode(filter);
    i.pool.push_back({t, filter, true, i.frameCount});
    ++i.poolStats.created;
    return t;
}

void RenderSystem::ReleaseTemporary(const std::shared_ptr<RenderTexture>& texture) {
    for (auto& e : m_impl->pool)
        if (e.texture == texture) {
            e.inUse = false;
            e.lastUsed = m_impl->frameCount;
        }
}

TemporaryPoolStats RenderSystem::temporaryPoolStats() const {
    TemporaryPoolStats s = m_impl->poolStats;
    s.inUse = s.free = 0;
    for (const auto& e : m_impl->pool) (e.inUse ? s.inUse : s.free)++;
    return s;
}

// ---- Globals and state ---------------------------------------------------------------------------
void RenderSystem::SetGlobalTexture(const std::string& name, std::shared_ptr<Texture> texture) {
    m_impl->executor.SetGlobalTexture(name, std::move(texture));
}

void RenderSystem::SetGlobalVector(const std::string& name, Vector4 value) { m_impl->executor.SetGlobalVector(name, value); }

std::shared_ptr<Texture> RenderSystem::GetGlobalTexture(const std::string& name) const {
    return m_impl->executor.GetGlobalTexture(name);
}

const std::shared_ptr<Material>& RenderSystem::errorMaterial() const { return m_impl->executor.errorMaterial(); }
const RenderFrameStats& RenderSystem::lastFrameStats() const { return m_impl->lastStats; }
int64_t RenderSystem::framesRendered() const { return m_impl->frameCount; }

bool RenderSystem::CreateTarget(RenderTexture& texture) { return m_impl->gpu.EnsureTarget(texture); }

void RenderSystem::ReleaseGpu(const Object& object) { m_impl->gpu.Release(object); }

bool RenderSystem::HasGpu(const Object& object) const { return m_impl->gpu.Has(object); }

}  // namespace engine
