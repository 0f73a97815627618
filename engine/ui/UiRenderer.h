#pragma once
// Draws the canvases through the renderer: a render source whose overlay draws are the batches of
// every screen-space canvas, back to front by sort order (nested canvases after their parents
// unless they sort themselves), and whose camera draws are the camera-mode canvases facing that
// camera and the world-space canvases on its layers. Each batch becomes a mesh (rebuilt only when
// the canvas rebuilt its batches), the batch's material or the default "UI/Default" one, its
// texture (a font's glyph atlas is mirrored into an alpha texture when it needs upload), the clip
// rectangle ("_ClipRect" with the CLIP_RECT keyword) and the stencil state of masks ("_Stencil",
// "_StencilComp", "_StencilOp", "_ColorMask" on a per-state copy of the material).
//
// Frame: the UI pass sizes the Screen to the back buffer (this renderer installs itself as the
// pass's surface). PrepareFrame (the renderer's pre-render step) runs the pass unless the player's
// UI step already ran it this frame, then builds every canvas's draw items; the collects that
// follow only copy those items. So the pass runs once a frame, a frame never shows the previous
// frame's layout, and which collect runs first changes nothing.
//
// Ownership: the meshes, material variants, atlas mirrors and "_ClipRect" property blocks the items
// point to belong to this renderer and stay valid until its next PrepareFrame (or its
// destruction). Main thread; one per RenderSystem.
#include <map>
#include <memory>
#include <vector>

#include "engine/render/RenderSystem.h"
#include "engine/ui/Canvas.h"

namespace engine {

class GlyphAtlas;

class UiRenderer : public RenderSource {
public:
    explicit UiRenderer(RenderSystem& system);
    ~UiRenderer() override;
    UiRenderer(const UiRenderer&) = delete;
    UiRenderer& operator=(const UiRenderer&) = delete;

    void PrepareFrame(int screenWidth, int screenHeight) override;
    void CollectOverlayDraws(int screenWidth, int screenHeight, std::vector<DrawItem>& out) override;
    void CollectDraws(const Camera& camera, std::vector<DrawItem>& out) override;

    // The default material batches without one draw with.
    const std::shared_ptr<Material>& defaultMaterial() const { return m_default; }
    // Meshes uploaded (rebuilt) in the last pre-render step: 0 on a frame where nothing changed.
    int meshesRebuilt() const { return m_meshesRebuilt; }

private:
    // One canvas's GPU-side copy: a mesh per batch, rebuilt when the batches' version moves.
    struct CanvasMeshes {
        Ref<Canvas> canvas;
        uint64_t batchVersion = 0;
        std::vector<std::shared_ptr<Mesh>> meshes;
    };
    // One canvas's items of this frame and what picks the cameras that draw it (its root's mode).
    struct Prepared {
        Ref<Canvas> canvas;
        bool drawnByCamera = false;
        bool worldSpace = false;
        const Camera* worldCamera = nullptr;  // compared, never dereferenced
        int layer = 0;
        std::vector<DrawItem> items;
    };
    // A font's glyph atlas mirrored into an alpha texture.
    struct AtlasMirror {
        std::weak_ptr<TextFont> font;
        std::shared_ptr<Texture2D> texture;
        uint64_t uploadedVersion = 0;
    };

    void DropUnused();
    CanvasMeshes& MeshesFor(Canvas* canvas);
    void RebuildMeshes(CanvasMeshes& meshes, Canvas& canvas);
    void PrepareItems(Prepared& prepared, Canvas& canvas);
    Material* MaterialFor(const UiBatch& batch);
    Texture* TextureFor(const UiBatch& batch);

    RenderSystem& m_system;
    std::shared_ptr<Material> m_default;
    std::vector<CanvasMeshes> m_canvases;
    // Every canvas in draw order, as the last pre-render step found it.
    std::vector<Prepared> m_prepared;
    struct VariantKey {
        const Material* base;
        bool clip;
        UiStencil stencil;
        bool operator<(const VariantKey& o) const;
    };
    std::map<VariantKey, std::pair<std::weak_ptr<Material>, std::shared_ptr<Material>>> m_variants;
    std::map<const TextFont*, AtlasMirror> m_atlases;
    // This frame's "_ClipRect" blocks, and the batch materials and textures the items point to (a
    // canvas rebuilding its batches before the frame is drawn must not free them).
    std::vector<std::unique_ptr<PropertyOverrides>> m_blocks;
    std::vector<std::shared_ptr<const Object>> m_held;
    int m_meshesRebuilt = 0;
};

}  // namespace engine
