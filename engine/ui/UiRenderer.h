#pragma once
// Draws the canvases through the renderer: a render source whose overlay draws are the batches of
// every screen-space canvas, back to front by sort order (nested canvases after their parents
// unless they sort themselves). Each batch becomes a mesh (rebuilt only when the canvas rebuilt its
// batches), the batch's material or the default "UI/Default" one, its texture (glyph atlases are
// mirrored into alpha textures when their pixels change), the clip rectangle ("_ClipRect" with the
// CLIP_RECT keyword) and the stencil state of masks ("_Stencil", "_StencilComp", "_StencilOp",
// "_ColorMask" on a per-state copy of the material).
//
// The UI pass runs first whenever the renderer collects before the player's UI step, so a frame
// never shows the previous frame's layout. Main thread; one per RenderSystem.
#include <map>
#include <memory>
#include <vector>

#include "engine/render/RenderSystem.h"
#include "engine/ui/Canvas.h"

namespace engine {

class UiRenderer : public RenderSource {
public:
    explicit UiRenderer(RenderSystem& system);
    ~UiRenderer() override;
    UiRenderer(const UiRenderer&) = delete;
    UiRenderer& operator=(const UiRenderer&) = delete;

    void CollectOverlayDraws(int screenWidth, int screenHeight, std::vector<DrawItem>& out) override;
    // Camera-mode canvases facing this camera and world-space canvases on its layers.
    void CollectDraws(const Camera& camera, std::vector<DrawItem>& out) override;

    // The default material batches without one draw with.
    const std::shared_ptr<Material>& defaultMaterial() const { return m_default; }
    // Meshes uploaded (rebuilt) in the last collect: 0 on a frame where nothing changed.
    int meshesRebuilt() const { return m_meshesRebuilt; }

private:
    struct CanvasMeshes {
        Ref<Canvas> canvas;
        uint64_t batchVersion = 0;
        std::vector<std::shared_ptr<Mesh>> meshes;
    };
    void Emit(const std::vector<Canvas*>& canvases, std::vector<DrawItem>& out);
    Material* MaterialFor(const UiBatch& batch);
    Texture* TextureFor(const UiBatch& batch);

    RenderSystem& m_system;
    std::shared_ptr<Material> m_default;
    std::vector<CanvasMeshes> m_canvases;
    struct VariantKey {
        const Material* base;
        bool clip;
        UiStencil stencil;
        bool operator<(const VariantKey& o) const;
    };
    std::map<VariantKey, std::pair<std::weak_ptr<Material>, std::shared_ptr<Material>>> m_variants;
    std::map<const TextFont*, std::pair<std::weak_ptr<TextFont>, std::shared_ptr<Texture2D>>> m_atlases;
    std::map<const TextFont*, uint64_t> m_atlasVersions;
    std::vector<std::unique_ptr<PropertyOverrides>> m_blocks;
    int m_meshesRebuilt = 0;
};

}  // namespace engine
