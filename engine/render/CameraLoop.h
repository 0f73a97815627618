#pragma once
// Internal to engine/render. The frame's cameras, in the order the player sees them:
//
//   clear the back buffer black (what no camera covers never shows stale pixels)
//   -> every base camera by depth (stable): its frame into its target texture, or into an
//      intermediate colour target of the back buffer's size; then each overlay camera of its stack
//      (active, of overlay type) into the same target; then, for an intermediate, the copy of the
//      camera's pixel rectangle to the back buffer
//   -> the screen-overlay draws of the render sources, in the order given, in pixels
//
// A camera destroyed while its stack draws ends its part of the frame. Intermediates are kept per
// camera and remade when the back buffer changes size; SweepIntermediates drops those of cameras
// that are gone. Main thread.
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/core/Object.h"
#include "engine/render/CommandExecutor.h"
#include "engine/render/DrawBatcher.h"
#include "engine/render/FramePasses.h"
#include "engine/render/FrameState.h"

namespace engine::detail {

class CameraLoop {
public:
    CameraLoop(RenderDevice& device, FrameState& frame, FramePasses& passes, CommandExecutor& executor, DrawBatcher& batcher,
               const std::vector<RenderSource*>& sources)
        : m_device(device), m_frame(frame), m_passes(passes), m_executor(executor), m_batcher(batcher), m_sources(sources) {}
    CameraLoop(const CameraLoop&) = delete;
    CameraLoop& operator=(const CameraLoop&) = delete;

    void RenderFrame();
    void SweepIntermediates();
    void ReleaseAll() { m_intermediates.clear(); }

private:
    struct Intermediate {
        std::shared_ptr<ObjectLife> life;
        std::shared_ptr<RenderTexture> texture;
    };
    std::shared_ptr<RenderTexture> IntermediateFor(Camera& camera);
    void Overlays();

    RenderDevice& m_device;
    FrameState& m_frame;
    FramePasses& m_passes;
    CommandExecutor& m_executor;
    DrawBatcher& m_batcher;
    const std::vector<RenderSource*>& m_sources;
    std::unordered_map<const ObjectLife*, Intermediate> m_intermediates;
};

}  // namespace engine::detail
