#pragma once
// Internal to engine/render. One camera's frame into one colour target:
//
//   features enqueue passes -> passes sorted by event (stable) -> Configure of each into one buffer
//   -> bind and clear the camera's target -> collect the camera's draws
//   -> passes before kOpaqueDrawPoint -> opaque draws (queue <= kOpaqueQueueMax, front to back)
//   -> passes before kTransparentDrawPoint -> transparent draws (back to front)
//   -> the remaining passes -> FrameCleanup of each into one buffer
//
// After every group of passes the camera's matrices and target are bound again, so a pass that
// rebinds cannot misdirect the built-in draws. Also serves RenderContext::DrawRenderers, which
// draws the current camera's collected items with a pass's own filter and tags.
// Main thread.
#include <memory>
#include <string>
#include <vector>

#include "engine/render/CommandExecutor.h"
#include "engine/render/DrawBatcher.h"
#include "engine/render/FrameState.h"
#include "engine/render/GpuResources.h"
#include "engine/render/RenderPipeline.h"
#include "engine/core/WarnOnce.h"

namespace engine {
class Camera;
class RenderSystem;
class RenderSource;
}  // namespace engine

namespace engine::detail {

class FramePasses {
public:
    // Queue at or below which geometry counts as opaque.
    static constexpr int kOpaqueQueueMax = 2500;
    // The highest render queue the built-in transparent draw takes (the top of the queue range
    // materials use; FilteringSettings' default ceiling).
    static constexpr int kTransparentQueueMax = 5000;
    // Points of the camera frame between pass events where the built-in draws happen: after
    // BeforeRenderingOpaques (100), before AfterRenderingOpaques (200); after
    // BeforeRenderingTransparents (300), before AfterRenderingTransparents (400).
    static constexpr int kOpaqueDrawPoint = 150;
    static constexpr int kTransparentDrawPoint = 350;
    // The point past every pass event: features may schedule passes after the last named event
    // (AfterRenderingPostProcessing + n) and rely on them still running in the frame.
    static constexpr int kPastEveryPass = 1 << 30;

    FramePasses(RenderSystem& system, RenderDevice& device, GpuResources& gpu, FrameState& frame, CommandExecutor& executor,
                DrawBatcher& batcher, WarnOnce& warnings, const std::vector<RenderSource*>& sources);
    FramePasses(const FramePasses&) = delete;
    FramePasses& operator=(const FramePasses&) = delete;

    // Draws `camera` into `color`; `base` clears by the camera's flags, an overlay only its depth
    // when asked. A target that cannot be made draws nothing (one warning per camera).
    void RenderCamera(Camera& camera, const std::shared_ptr<RenderTexture>& color, bool base);
    // The current camera's collected items that pass `filter`, sorted by `sorting`; nothing between
    // cameras.
    void DrawCollected(const FilteringSettings& filter, SortingCriteria sorting, const std::vector<std::string>& tags);

private:
    RenderSystem& m_system;
    RenderDevice& m_device;
    GpuResources& m_gpu;
    FrameState& m_frame;
    CommandExecutor& m_executor;
    DrawBatcher& m_batcher;
    WarnOnce& m_warnings;
    const std::vector<RenderSource*>& m_sources;
    CameraRenderer m_cameraRenderer;
};

}  // namespace engine::detail
