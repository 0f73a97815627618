/*
 * Runs one camera from pass setup to cleanup, interleaving passes with the built-in opaque and
 * transparent draws. RenderCamera publishes the camera, matrices and viewport in the shared frame
 * state, which the executor, the batcher and DrawCollected then work from. Items are collected
 * once per camera and filtered anew for each draw, so passes and built-in draws see the same set.
 */
#include "engine/render/FramePasses.h"

#include <algorithm>

#include "engine/core/SceneObject.h"
#include "engine/render/Camera.h"
#include "engine/render/Culling.h"
#include "engine/render/RenderSystem.h"

namespace engine::detail {

FramePasses::FramePasses(RenderSystem& system, RenderDevice& device, GpuResources& gpu, FrameState& frame,
                         CommandExecutor& executor, DrawBatcher& batcher, WarnOnce& warnings,
                         const std::vector<RenderSource*>& sources)
    : m_system(system), m_device(device), m_gpu(gpu), m_frame(frame), m_executor(executor), m_batcher(batcher),
      m_warnings(warnings), m_sources(sources) {}

void FramePasses::DrawCollected(const FilteringSettings& filter, SortingCriteria sorting, const std::vector<std::string>& tags) {
    // Between cameras the items still belong to the previous one, so they must not be drawn.
    if (!m_frame.camera) return;
    m_batcher.Draw(DrawOrder(m_frame.items, filter, sorting, m_frame.view), tags);
}

void FramePasses::RenderCamera(Camera& camera, const std::shared_ptr<RenderTexture>& color, bool base) {
    if (!m_warnings.Expect(color && m_gpu.EnsureTarget(*color), [&] {
            return WarnOnce::Warning{
                "camtarget:" + std::to_string(camera.GetInstanceID()),
                "render: camera '" + camera.sceneObject()->name() + "' has a target that cannot be made (" +
                    (color ? std::to_string(color->width()) + "x" + std::to_string(color->height()) : std::string("none")) +
                    "); it draws nothing"};
        }))
        return;
    ++m_frame.stats.cameras;
    m_device.PushMarker("camera " + camera.sceneObject()->name());
    m_frame.camera = &camera;
    m_frame.cameraColor = color;
    m_frame.cameraViewport = camera.pixelRect();
    m_frame.view = camera.worldToCameraMatrix();
    m_frame.projection = camera.projectionMatrix();
    RenderingData data;
    data.camera = &camera;
    data.cameraTargetDescriptor = color->descriptor();
    data.isBaseCamera = base;

    m_cameraRenderer.Begin(&camera);
    for (const auto& feature : m_system.pipeline().features())
        if (feature && feature->isActive) feature->AddRenderPasses(m_cameraRenderer, data);
    // Sorts a copy, leaving the camera renderer's own list in enqueue order. The pointers are used
    // until FrameCleanup, so the passes must live that long.
    std::vector<RenderPass*> passes = m_cameraRenderer.passes();
    std::stable_sort(passes.begin(), passes.end(), [](RenderPass* a, RenderPass* b) {
        return static_cast<int>(a->renderPassEvent) < static_cast<int>(b->renderPassEvent);
    });
    {
        // Runs before the camera's target is bound, so a target bound by a Configure command does
        // not stay bound for the clear below.
        CommandBuffer configure("configure");
        for (RenderPass* p : passes) p->Configure(configure, data.cameraTargetDescriptor);
        m_executor.Execute(configure);
    }
    // EnsureTarget succeeded above, so the binding can be marked ok without going through BindOf.
    const CommandExecutor::Bound target{m_gpu.Entry(*color).target, color->width(), color->height(), color, true};
    m_executor.SetTarget(target, m_frame.cameraViewport);
    // A base camera with other clear flags, or an overlay without clearDepth, keeps what the
    // target already holds.
    ClearMask clear = ClearMask::None;
    if (base) {
        if (camera.clearFlags == CameraClearFlags::SolidColor) clear = ClearMask::All;
        else if (camera.clearFlags == CameraClearFlags::Depth) clear = ClearMask::Depth | ClearMask::Stencil;
    } else if (camera.clearDepth) {
        clear = ClearMask::Depth | ClearMask::Stencil;
    }
    if (clear != ClearMask::None) m_device.Clear(clear, camera.backgroundColor, 1.0f, 0);

    CollectVisible(camera, m_sources, m_frame.items);
    m_frame.stats.drawItems += static_cast<int>(m_frame.items.size());
    // Shared by the three runUpTo calls, so each continues where the last one stopped and no pass
    // runs twice.
    size_t next = 0;
    auto runUpTo = [&](int point) {
        // The comparison is strict. With events 100, 300 and 550, the first call runs 100, the
        // second 300 and the last 550; an event of exactly 150 waits until after the opaque draws.
        while (next < passes.size() && static_cast<int>(passes[next]->renderPassEvent) < point) {
            RenderPass* p = passes[next++];
            m_device.PushMarker("pass " + p->passName);
            RenderContext ctx(m_system);
            p->Execute(ctx, data);
            m_device.PopMarker();
        }
        // Whatever a pass bound, the camera's own draws go to the camera's target.
        m_frame.view = camera.worldToCameraMatrix();
        m_frame.projection = camera.projectionMatrix();
        m_executor.SetTarget(target, m_frame.cameraViewport);
    };
    runUpTo(kOpaqueDrawPoint);
    DrawCollected(FilteringSettings{0, kOpaqueQueueMax}, SortingCriteria::CommonOpaque, DefaultPassTags());
    runUpTo(kTransparentDrawPoint);
    DrawCollected(FilteringSettings{kOpaqueQueueMax + 1, kTransparentQueueMax}, SortingCriteria::CommonTransparent,
                  DefaultPassTags());
    runUpTo(kPastEveryPass);
    {
        // The camera is still set and its target bound while cleanup commands run.
        CommandBuffer cleanup("cleanup");
        for (RenderPass* p : passes) p->FrameCleanup(&cleanup);
        m_executor.Execute(cleanup);
    }
    m_device.PopMarker();
    // From here DrawCollected does nothing until another camera begins.
    m_frame.camera = nullptr;
}

}  // namespace engine::detail
