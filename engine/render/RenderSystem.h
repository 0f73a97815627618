#pragma once
// The renderer: owns the device, the GPU copies of engine objects (textures, meshes, compiled shader
// passes, targets) and the temporary target pool, and draws one frame per player frame.
//
// Frame: Attach registers the render step (the player's render phase: every base camera by depth
// with its overlay stack, features and passes, the final copy to the back buffer, then the screen
// overlay sources) and the present step (end of frame: the frame's screenshot, if one was asked
// for, then the swap and the release of GPU copies whose objects are gone).
//
// Lifetime: GPU copies are keyed by their object's lifetime; once an object is destroyed or freed
// its GPU resources are released at the next present (or Collect). Destroying the RenderSystem
// releases everything it made. One RenderSystem at a time. Main thread.
//
// Failures: a shader pass that does not compile or link is logged once (as an error with the
// shader's name, pass and the compiler's log) and drawn with the error shader (magenta); a material
// without a known shader is drawn the same way (one warning); a missing texture binds white (one
// warning per path); a mesh that does not validate is skipped (one warning).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/CommandBuffer.h"
#include "engine/render/RenderDevice.h"
#include "engine/render/RenderPipeline.h"

namespace engine {

class Camera;
class Player;
class RenderSystem;
namespace detail {
class FramePasses;
}

// One thing to draw, made by the renderer from a Renderer component or by a render source.
// Every pointer is borrowed: the item owns nothing, and what it points to must stay valid until the
// frame that collected it has been drawn (the render step's end).
struct DrawItem {
    // Owned by the renderer component or the source. Required: items without one are dropped.
    const Mesh* mesh = nullptr;
    int subMesh = 0;
    // Owned by the component or the source. Required, like the mesh.
    Material* material = nullptr;
    int pass = -1;  // -1: every pass whose tag the draw selects
    Matrix4x4 localToWorld;
    int layer = 0;
    uint32_t renderingLayerMask = 1;
    int sortingOrder = 0;
    int renderQueue = -1;               // -1: the material's
    Texture* mainTexture = nullptr;     // overrides "_MainTex"; owned by whoever made the item
    // Per-item uniform overrides ("_ClipRect" of a clipped UI batch); null for none. Owned by the
    // source that made the item, which keeps it from its PrepareFrame until its next one; an item
    // with overrides is never merged into a batch.
    const PropertyOverrides* properties = nullptr;
    bool batchable = false;
};

// Geometry that is not a Renderer component (UI canvases). Each frame the renderer first calls
// PrepareFrame on every source (the pre-render step, before any camera: bring the geometry up to
// date here), then CollectDraws once per camera that draws and CollectOverlayDraws once; collects
// only read what PrepareFrame made, so their number and order change nothing. Camera draws are
// culled and sorted with the renderers; overlay draws go straight onto the back buffer after every
// camera, in the order given, with a pixel projection (0,0 bottom-left to width,height top-right).
// A source is added with RenderSystem::AddSource and must be removed before it is destroyed.
class RenderSource {
public:
    virtual ~RenderSource() = default;
    virtual void PrepareFrame(int screenWidth, int screenHeight) {}
    virtual void CollectDraws(const Camera& camera, std::vector<DrawItem>& out) {}
    virtual void CollectOverlayDraws(int screenWidth, int screenHeight, std::vector<DrawItem>& out) {}
};

// What passes use to draw. Valid during Execute.
class RenderContext {
public:
    void ExecuteCommandBuffer(CommandBuffer& buffer);
    // Draws the current camera's renderers that pass `filtering`, with the passes `drawing` selects.
    void DrawRenderers(RenderingData& data, const DrawingSettings& drawing, const FilteringSettings& filtering);
    void Submit() {}

private:
    friend class detail::FramePasses;
    explicit RenderContext(RenderSystem& system) : m_system(system) {}
    RenderSystem& m_system;
};

struct RenderFrameStats {
    int cameras = 0;
    int drawItems = 0;     // items considered after culling
    int drawCalls = 0;     // device draws
    int batchedItems = 0;  // items merged into batches
};

struct TemporaryPoolStats {
    int created = 0, reused = 0, inUse = 0, free = 0;
};

class RenderSystem {
public:
    explicit RenderSystem(std::unique_ptr<RenderDevice> device);
    ~RenderSystem();
    RenderSystem(const RenderSystem&) = delete;
    RenderSystem& operator=(const RenderSystem&) = delete;

    static RenderSystem* Current();

    // Hooks the render and present steps into the player's loop (until Detach or destruction).
    void Attach(Player& player);
    void Detach();

    RenderDevice& device() { return *m_device; }
    RenderPipeline& pipeline() { return m_pipeline; }

    void AddSource(RenderSource* source);
    void RemoveSource(RenderSource* source);

    // The render step and the present step (what Attach runs each frame).
    void Render();
    void Present();
    // Releases GPU copies of destroyed or freed objects and pool targets unused for a few frames.
    void Collect();

    // After the render step and before the present: the back buffer as RGBA8 rows top first.
    bool ReadBackBuffer(std::vector<uint8_t>* rgba, int* width, int* height);
    // A render texture's pixels, rows top first (RGBA8; alpha-only as 255,255,255,a). False on null.
    bool ReadPixels(const std::shared_ptr<RenderTexture>& texture, std::vector<uint8_t>* rgba);
    // Runs `capture` with the back buffer at the present of frame `frameCount` (Time frame count).
    void CaptureFrame(int64_t frameCount, std::function<void(const std::vector<uint8_t>& rgba, int w, int h)> capture);

    std::shared_ptr<RenderTexture> GetTemporary(const RenderTextureDescriptor& desc, FilterMode filter);
    void ReleaseTemporary(const std::shared_ptr<RenderTexture>& texture);
    TemporaryPoolStats temporaryPoolStats() const;

    void SetGlobalTexture(const std::string& name, std::shared_ptr<Texture> texture);
    void SetGlobalVector(const std::string& name, Vector4 value);
    void SetGlobalFloat(const std::string& name, float value) { SetGlobalVector(name, {value, 0, 0, 0}); }
    std::shared_ptr<Texture> GetGlobalTexture(const std::string& name) const;

    // The magenta material drawn in place of broken ones.
    const std::shared_ptr<Material>& errorMaterial() const;
    const RenderFrameStats& lastFrameStats() const;
    int64_t framesRendered() const;

    // Renderer internals used by RenderTexture and the context.
    bool CreateTarget(RenderTexture& texture);
    void ReleaseGpu(const Object& object);
    bool HasGpu(const Object& object) const;
    struct Impl;
    Impl& impl() { return *m_impl; }

private:
    std::unique_ptr<RenderDevice> m_device;
    RenderPipeline m_pipeline;
    std::unique_ptr<Impl> m_impl;
};

// Writes RGBA8 rows (top first) as a PNG file. False with `error` on failure.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba, std::string* error);

}  // namespace engine
