/*
 * Draws one frame: it clears the back buffer, renders the base cameras by depth with their overlay
 * stacks, copies each result that has no texture of its own to the back buffer, and draws the
 * screen overlays last, on top of everything. A base camera and its stack share one colour target.
 * Intermediate targets are kept from frame to frame until a sweep finds their camera dead.
 */
#include "engine/render/CameraLoop.h"

#include <algorithm>

#include "engine/core/SceneObject.h"
#include "engine/render/Camera.h"

namespace engine::detail {

std::shared_ptr<RenderTexture> CameraLoop::IntermediateFor(Camera& camera) {
    Intermediate& e = m_intermediates[camera.life().get()];
    // The entry holds on to the life record, so the sweep can still read its alive flag after the
    // camera is gone.
    if (!e.life) e.life = camera.life();
    const int w = m_device.backBufferWidth(), h = m_device.backBufferHeight();
    // A changed back buffer size replaces the texture on the camera's next frame.
    if (!e.texture || e.texture->width() != w || e.texture->height() != h) {
        RenderTextureDescriptor d;
        d.width = w;
        d.height = h;
        d.depthBufferBits = 24;
        e.texture = std::make_shared<RenderTexture>(camera.sceneObject()->name() + " color", d);
    }
    return e.texture;
}

void CameraLoop::RenderFrame() {
    std::vector<Camera*> bases;
    for (Camera* c : Camera::allCameras())
        if (c->renderType == CameraRenderType::Base && c->sceneObject()) bases.push_back(c);
    // The stable sort keeps cameras of equal depth in the order they were enabled.
    std::stable_sort(bases.begin(), bases.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
    // What no camera covers shows black, never the last frame's or undefined pixels.
    m_device.SetTarget(0, Rect{0, 0, static_cast<float>(m_device.backBufferWidth()), static_cast<float>(m_device.backBufferHeight())});
    m_device.Clear(ClearMask::All, Color{0, 0, 0, 1}, 1.0f, 0);
    for (Camera* base : bases) {
        Ref<Camera> keep(base);
        // A destroyed target texture counts as none, so the camera then draws through an
        // intermediate to the back buffer.
        const bool toTexture = base->targetTexture && !base->targetTexture->IsDestroyed();
        std::shared_ptr<RenderTexture> color = toTexture ? base->targetTexture : IntermediateFor(*base);
        m_passes.RenderCamera(*base, color, true);
        for (const Ref<Camera>& ref : base->cameraStack) {
            Camera* overlay = ref.get();
            // Rendering may destroy the base camera; keep then turns empty, the rest of the stack
            // is skipped and so is the final copy.
            if (!overlay || !keep || !overlay->isActiveAndEnabled() || overlay->renderType != CameraRenderType::Overlay) continue;
            m_passes.RenderCamera(*overlay, color, false);
        }
        if (!keep) continue;
        if (!toTexture) {
            // The final copy of the camera's rectangle to the back buffer.
            const Rect r = base->pixelRect();
            const float w = static_cast<float>(color->width()), h = static_cast<float>(color->height());
            m_frame.cameraColor = color;
            m_device.PushMarker("final blit " + base->sceneObject()->name());
            // The vector holds the scale and offset that pick the camera's part of the source. For
            // the right half of an 800 x 600 target the rectangle is (400, 0, 400, 600), giving
            // scale (0.5, 1) and offset (0.5, 0).
            m_executor.Blit(RenderTargetIdentifier(color), RenderTargetIdentifier::BackBuffer(), nullptr, 0, "final blit",
                            Vector4{r.width / w, r.height / h, r.x / w, r.y / h}, &r);
            m_device.PopMarker();
        }
    }
    // Lets go of the last camera's target so that the frame state does not keep it alive.
    m_frame.cameraColor.reset();
    Overlays();
}

void CameraLoop::Overlays() {
    if (m_sources.empty()) return;
    const int w = m_device.backBufferWidth(), h = m_device.backBufferHeight();
    std::vector<DrawItem> items;
    for (RenderSource* s : m_sources) s->CollectOverlayDraws(w, h, items);
    // Filtering comes before the pointers into items are taken below, since erasing moves
    // elements.
    std::erase_if(items, [](const DrawItem& i) { return !i.mesh || !i.material; });
    if (items.empty()) return;
    m_device.PushMarker("screen overlay");
    m_frame.cameraColor.reset();
    m_executor.SetTarget(CommandExecutor::Bound{0, w, h, nullptr, true}, Rect{0, 0, static_cast<float>(w), static_cast<float>(h)});
    m_frame.view = Matrix4x4{};
    // One unit is one pixel, with the origin at the bottom-left corner, and the view is the
    // identity, so sources give positions directly in pixels.
    m_frame.projection = Matrix4x4::Ortho(0, static_cast<float>(w), 0, static_cast<float>(h), -1000, 1000);
    std::vector<const DrawItem*> order;
    for (const auto& i : items) order.push_back(&i);
    m_frame.stats.drawItems += static_cast<int>(items.size());
    m_batcher.Draw(order, DefaultPassTags());
    m_device.PopMarker();
}

void CameraLoop::SweepIntermediates() {
    for (auto it = m_intermediates.begin(); it != m_intermediates.end();) {
        // erase returns the next entry, so the iterator advances by itself only when nothing was
        // removed.
        if (!it->second.life->alive) it = m_intermediates.erase(it);
        else ++it;
    }
}

}  // namespace engine::detail
