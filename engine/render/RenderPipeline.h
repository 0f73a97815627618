#pragma once
// The render pipeline's extension points. Per camera and frame, every active feature is asked to
// enqueue passes (AddRenderPasses); the passes then run at their event's point of the camera's frame:
//
//   clear -> passes up to BeforeRenderingOpaques -> opaque renderers (queue < 2500, front to back)
//   -> passes up to BeforeRenderingTransparents -> transparent renderers (back to front)
//   -> passes up to AfterRenderingTransparents -> (no built-in post-processing)
//   -> passes up to AfterRenderingPostProcessing and later
//
// Passes with equal events run in the order they were enqueued. Each pass is configured
// (Configure) before the camera draws anything and cleaned up (FrameCleanup) after the camera is
// done; temporary targets still held by name at the end of the frame are released then.
// Main thread.
#include <memory>
#include <string>
#include <vector>

#include "engine/render/CommandBuffer.h"
#include "engine/render/RenderTexture.h"

namespace engine {

class Camera;
class RenderContext;

enum class RenderPassEvent : int {
    BeforeRenderingOpaques = 100,
    AfterRenderingOpaques = 200,
    BeforeRenderingTransparents = 300,
    AfterRenderingTransparents = 400,
    AfterRenderingPostProcessing = 500,
};

struct RenderingData {
    Camera* camera = nullptr;
    RenderTextureDescriptor cameraTargetDescriptor;
    bool isBaseCamera = true;
};

class RenderPass {
public:
    virtual ~RenderPass() = default;
    RenderPassEvent renderPassEvent = RenderPassEvent::AfterRenderingOpaques;
    std::string passName = "RenderPass";

    virtual void Configure(CommandBuffer& cmd, const RenderTextureDescriptor& cameraTextureDescriptor) {}
    virtual void Execute(RenderContext& context, RenderingData& renderingData) = 0;
    // `cmd` is never null when the pipeline calls it; a pass called with null should refuse it.
    virtual void FrameCleanup(CommandBuffer* cmd) {}

    // The pass's own blit: source to dest through `material`'s pass.
    void Blit(CommandBuffer& cmd, const RenderTargetIdentifier& source, const RenderTargetIdentifier& dest,
              std::shared_ptr<Material> material = {}, int pass = 0) {
        cmd.Blit(source, dest, std::move(material), pass);
    }
};

// What features see of the renderer drawing the current camera.
class CameraRenderer {
public:
    void EnqueuePass(RenderPass* pass) {
        if (pass) m_passes.push_back(pass);
    }
    RenderTargetIdentifier cameraColorTarget() const { return RenderTargetIdentifier::CameraTarget(); }
    // The camera target's depth-stencil buffer (attached to the colour target).
    RenderTargetIdentifier cameraDepthTarget() const { return RenderTargetIdentifier::CameraTarget(); }
    Camera* camera() const { return m_camera; }

    // Pipeline internals.
    void Begin(Camera* camera) {
        m_camera = camera;
        m_passes.clear();
    }
    std::vector<RenderPass*>& passes() { return m_passes; }

private:
    Camera* m_camera = nullptr;
    std::vector<RenderPass*> m_passes;
};

class RenderFeature {
public:
    virtual ~RenderFeature() = default;
    std::string name = "RenderFeature";
    bool isActive = true;
    // Once, when the feature is added to the pipeline.
    virtual void Create() {}
    // Every camera, every frame.
    virtual void AddRenderPasses(CameraRenderer& renderer, RenderingData& renderingData) = 0;
};

class RenderPipeline {
public:
    // Adds the feature and calls its Create. Features run in the order they were added.
    void AddFeature(std::shared_ptr<RenderFeature> feature);
    void RemoveFeature(const RenderFeature* feature);
    const std::vector<std::shared_ptr<RenderFeature>>& features() const { return m_features; }

private:
    std::vector<std::shared_ptr<RenderFeature>> m_features;
};

// Which renderers a DrawRenderers call draws.
struct FilteringSettings {
    int renderQueueMin = 0, renderQueueMax = 5000;  // inclusive
    uint32_t layerMask = 0xFFFFFFFFu;
    uint32_t renderingLayerMask = 0xFFFFFFFFu;
    static FilteringSettings Opaque() { return {0, 2500, 0xFFFFFFFFu, 0xFFFFFFFFu}; }
    static FilteringSettings Transparent() { return {2501, 5000, 0xFFFFFFFFu, 0xFFFFFFFFu}; }
};

enum class SortingCriteria { CommonOpaque, CommonTransparent };

struct DrawingSettings {
    // Shader pass tags to draw; a pass with an empty tag matches every list.
    std::vector<std::string> passTags;
    SortingCriteria sorting = SortingCriteria::CommonOpaque;
};

}  // namespace engine
