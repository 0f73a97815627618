#pragma once
// Internal to engine/render. What the pieces of one frame share: the camera being drawn, the bound
// target and the matrices draws use, the camera's collected draw items and the frame's counters.
//
// Validity: `camera` and `cameraColor` are set by FramePasses for the span of one camera's frame and
// cleared after it (the camera loop sets `cameraColor` alone for the final copy); the target and
// matrices are whatever the last SetTarget / command bound; `items` hold the current camera's
// collected draws until the next camera is collected (their pointers follow DrawItem's contract).
// Main thread.
#include <memory>
#include <string>
#include <vector>

#include "engine/render/RenderDevice.h"
#include "engine/render/RenderMath.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/RenderTexture.h"

namespace engine {
class Camera;
}

namespace engine::detail {

struct FrameState {
    Camera* camera = nullptr;
    std::shared_ptr<RenderTexture> cameraColor;
    GpuHandle target = 0;
    int targetW = 0, targetH = 0;
    Rect viewport;
    Rect cameraViewport;
    Matrix4x4 view, projection;
    std::vector<DrawItem> items;
    // Counters of the frame being drawn (RenderSystem::lastFrameStats shows the last whole one).
    RenderFrameStats stats;
};

// The shader pass tags the built-in draws select.
const std::vector<std::string>& DefaultPassTags();

}  // namespace engine::detail
