/*
 * Turns the batches of the UI canvases into draw items. PrepareFrame does the work: it brings the
 * UI pass up to date, empties the previous frame's items, prunes the caches, then walks the
 * canvases in draw order and stores one item per batch. The two collect methods later pick from
 * that stored list, so they depend on PrepareFrame having run. Meshes, masked material copies and
 * atlas textures are cached across frames, while clip blocks and held references last for one
 * frame.
 */
#include "engine/ui/UiRenderer.h"

#include <algorithm>
#include <functional>
#include <tuple>

#include "engine/core/SceneObject.h"
#include "engine/packs/Shader.h"
#include "engine/render/Camera.h"
#include "engine/text/GlyphAtlas.h"
#include "engine/ui/Screen.h"
#include "engine/ui/UiUpdate.h"

namespace engine {

namespace {

// Copies by row and column index, so the result does not depend on how either type lays out its
// elements.
Matrix4x4 ToMatrix(const UiMatrix& u) {
    Matrix4x4 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.at(r, c) = u.m[r][c];
    return m;
}

struct Ordered {
    Canvas* canvas;
    Canvas* root;  // decides which cameras (or the overlay) draw it
};

// Root canvases by sort order, each followed by the canvases nested in it (depth first), then every
// canvas by its effective order: a nested canvas stays after its parent unless it sorts itself.
std::vector<Ordered> DrawOrder() {
    std::vector<Canvas*> roots;
    for (Canvas* c : UiUpdate::Canvases())
        if (c->isRootCanvas()) roots.push_back(c);
    std::stable_sort(roots.begin(), roots.end(), [](Canvas* a, Canvas* b) { return a->sortingOrder() < b->sortingOrder(); });
    std::vector<Ordered> out;
    // A std::function because the lambda calls itself. A disabled nested canvas is not entered, so
    // everything nested below it is left out too.
    std::function<void(Canvas*, Canvas*)> add = [&](Canvas* c, Canvas* root) {
        out.push_back({c, root});
        for (Canvas* n : c->nestedCanvases())
            if (n->isActiveAndEnabled()) add(n, root);
    };
    for (Canvas* r : roots) add(r, r);
    // Stability keeps a nested canvas behind its parent when their render orders are equal. With A
    // (0), its nested A1 (0) and A2 (5), then B (1), the result is A, A1, B, A2.
    std::stable_sort(out.begin(), out.end(),
                     [](const Ordered& a, const Ordered& b) { return a.canvas->renderOrder() < b.canvas->renderOrder(); });
    return out;
}

}  // namespace

// The key has to cover each batch state that MaterialFor writes into a copy; a state left out
// would let two different masks share one material.
bool UiRenderer::VariantKey::operator<(const VariantKey& o) const {
    return std::tie(base, clip, stencil.test, stencil.ref, stencil.op, stencil.colorWrite) <
           std::tie(o.base, o.clip, o.stencil.test, o.stencil.ref, o.stencil.op, o.stencil.colorWrite);
}

UiRenderer::UiRenderer(RenderSystem& system) : m_system(system) {
    m_default = std::make_shared<Material>("UI/Default", "UI/Default");
    m_system.AddSource(this);
    // The callback captures this, so the destructor has to withdraw it. ClearSurface ignores a
    // caller that is not the current owner, so a surface installed later by another renderer
    // survives.
    UiUpdate::SetSurface(this, [this](int* w, int* h) {
        *w = m_system.device().backBufferWidth();
        *h = m_system.device().backBufferHeight();
    });
}

UiRenderer::~UiRenderer() {
    UiUpdate::ClearSurface(this);
    m_system.RemoveSource(this);
}

// Batches with neither clip nor stencil test draw with the base material itself. Others get a
// cached copy, one per base and mask state, so the base is never altered.
Material* UiRenderer::MaterialFor(const UiBatch& batch) {
    const std::shared_ptr<Material>& base = batch.material ? batch.material : m_default;
    if (!batch.clip && !batch.stencil.test) return base.get();
    VariantKey key{base.get(), batch.clip, batch.stencil};
    auto it = m_variants.find(key);
    // The key holds a raw address, which a new material may reuse after the old one is freed.
    // Comparing the locked weak pointer with the base catches that, and the stale entry is then
    // overwritten below.
    if (it != m_variants.end() && it->second.first.lock() == base) return it->second.second.get();
    auto variant = base->Clone(base->name() + " (masked)");
    if (batch.clip) variant->EnableKeyword("CLIP_RECT");
    if (batch.stencil.test) {
        variant->SetFloat("_Stencil", float(batch.stencil.ref));
        variant->SetFloat("_StencilComp", float(CompareFunction::Equal));
        StencilOp op = batch.stencil.op == UiStencilOp::Increment   ? StencilOp::IncrementSaturate
                       : batch.stencil.op == UiStencilOp::Decrement ? StencilOp::DecrementSaturate
                                                                    : StencilOp::Keep;
        variant->SetFloat("_StencilOp", float(op));
        variant->SetFloat("_StencilReadMask", 255);
        variant->SetFloat("_StencilWriteMask", 255);
        // With colour writes off the mask is 0, so the batch can update the stencil while leaving
        // the colours untouched.
        variant->SetFloat("_ColorMask", batch.stencil.colorWrite ? 15.0f : 0.0f);
    }
    m_variants[key] = {base, variant};
    return variant.get();
}

// A texture set on the batch wins over a font. The atlas mirror is created on first use, then
// refreshed only when the atlas reports newer pixels than those last uploaded.
Texture* UiRenderer::TextureFor(const UiBatch& batch) {
    if (batch.texture.texture) return batch.texture.texture.get();
    const std::shared_ptr<TextFont>& font = batch.texture.font;
    const GlyphAtlas* atlas = font ? font->glyphAtlas() : nullptr;
    if (!atlas) return nullptr;  // white
    AtlasMirror& mirror = m_atlases[font.get()];
    // A new entry has an empty weak pointer and so fails this test, as does an entry left by a
    // freed font whose address was reused.
    if (mirror.font.lock() != font || !mirror.texture) {
        mirror.font = font;
        mirror.texture = Texture2D::CreateBlank(font->name() + " atlas", atlas->width(), atlas->height(), TextureFormat::Alpha8);
        mirror.uploadedVersion = 0;
    }
    if (!mirror.texture) return nullptr;
    if (atlas->NeedsUpload(mirror.uploadedVersion)) {
        Texture2D& tex = *mirror.texture;
        // The atlas may have changed size since the last upload; the texture must match before the
        // full rectangle is written.
        if (tex.width() != atlas->width() || tex.height() != atlas->height()) tex.Resize(atlas->width(), atlas->height());
        const auto& px = atlas->pixels();
        tex.SetPixels(0, 0, atlas->width(), atlas->height(), std::string_view(reinterpret_cast<const char*>(px.data()), px.size()));
        mirror.uploadedVersion = atlas->pixelVersion();
    }
    return mirror.texture.get();
}

// Mirrors of fonts, variants of materials and meshes of canvases that nobody uses any more go.
void UiRenderer::DropUnused() {
    std::erase_if(m_canvases, [](const CanvasMeshes& c) { return !c.canvas; });
    std::erase_if(m_atlases, [](const auto& entry) { return entry.second.font.expired(); });
    std::erase_if(m_variants, [](const auto& entry) { return entry.second.first.expired(); });
}

void UiRenderer::PrepareFrame(int screenWidth, int screenHeight) {
    // The pass sizes the Screen to this renderer's back buffer itself (the surface installed
    // above), so whether the player's UI step ran it already or not, it runs once this frame.
    UiUpdate::PerformUpdateOnce();
    if (screenWidth != Screen::width() || screenHeight != Screen::height()) {
        // Asked for another size than the surface's (a second UI renderer took the surface over):
        // lay out again for what this frame is drawn at.
        Screen::SetSize(screenWidth, screenHeight);
        UiUpdate::PerformUpdate();
    }
    m_meshesRebuilt = 0;
    // The old items and held references go before DropUnused runs: items point into the caches it
    // prunes, and a material kept alive only by m_held must expire first for its variants to go in
    // the same call.
    m_blocks.clear();
    m_held.clear();
    m_prepared.clear();
    DropUnused();
    for (const Ordered& o : DrawOrder()) {
        Prepared p;
        // The camera, mode and layer come from the root, so nested canvases are seen wherever
        // their root is.
        p.canvas = Ref<Canvas>(o.canvas);
        p.drawnByCamera = o.root->drawnByCamera();
        p.worldSpace = o.root->renderMode() == RenderMode::WorldSpace;
        p.worldCamera = o.root->worldCamera();
        p.layer = o.root->sceneObject()->layer;
        PrepareItems(p, *o.canvas);
        m_prepared.push_back(std::move(p));
    }
}

void UiRenderer::CollectOverlayDraws(int screenWidth, int screenHeight, std::vector<DrawItem>& out) {
    (void)screenWidth;
    (void)screenHeight;
    // The reference is tested again because a canvas can be destroyed between preparing and
    // collecting.
    for (const Prepared& p : m_prepared)
        if (p.canvas && !p.drawnByCamera) out.insert(out.end(), p.items.begin(), p.items.end());
}

void UiRenderer::CollectDraws(const Camera& camera, std::vector<DrawItem>& out) {
    for (const Prepared& p : m_prepared) {
        if (!p.canvas) continue;
        // World-space canvases are chosen by layer bit: layer 5 tests bit value 32. Masking with
        // 31 keeps the shift within the 32-bit range.
        const bool seen = p.worldSpace ? (camera.cullingMask & (1u << (p.layer & 31))) != 0
                                       : p.drawnByCamera && p.worldCamera == &camera;
        if (seen) out.insert(out.end(), p.items.begin(), p.items.end());
    }
}

// The returned reference points into a vector, so it holds only until the next canvas is added.
// The meshes are held by pointer and do not move when the vector grows.
UiRenderer::CanvasMeshes& UiRenderer::MeshesFor(Canvas* canvas) {
    auto found = std::find_if(m_canvases.begin(), m_canvases.end(), [&](const CanvasMeshes& c) { return c.canvas.get() == canvas; });
    if (found != m_canvases.end()) return *found;
    m_canvases.push_back({Ref<Canvas>(canvas), 0, {}});
    return m_canvases.back();
}

void UiRenderer::RebuildMeshes(CanvasMeshes& cm, Canvas& canvas) {
    const auto& batches = canvas.batches();
    cm.batchVersion = canvas.batchVersion();
    // Existing meshes are reused by index, and surplus ones are released when there are fewer
    // batches.
    cm.meshes.resize(batches.size());
    // A channel is filled if either the root or this canvas asks for it.
    const uint32_t channels = canvas.rootCanvas()->additionalShaderChannels() | canvas.additionalShaderChannels();
    for (size_t i = 0; i < batches.size(); ++i) {
        const UiBatch& b = batches[i];
        if (!cm.meshes[i]) cm.meshes[i] = std::make_shared<Mesh>("UI batch");
        Mesh& mesh = *cm.meshes[i];
        size_t n = b.vertices.size();
        std::vector<Vector3> pos(n);
        std::vector<Color32> col(n);
        std::vector<Vector2> uv0(n);
        for (size_t k = 0; k < n; ++k) {
            pos[k] = b.vertices[k].position;
            col[k] = Color32::From(b.vertices[k].color);
            uv0[k] = b.vertices[k].uv0;
        }
        // Clearing first keeps old triangles and channels no longer requested from outliving the
        // vertices they belonged to.
        mesh.Clear();
        mesh.SetVertices(std::move(pos));
        mesh.SetColors(std::move(col));
        mesh.SetUVs(0, std::move(uv0));
        auto channel = [&](uint32_t bit, int uv, Vector2 UiVertex::*field) {
            if (!(channels & bit)) return;
            std::vector<Vector2> v(n);
            for (size_t k = 0; k < n; ++k) v[k] = b.vertices[k].*field;
            mesh.SetUVs(uv, std::move(v));
        };
        channel(kChannelTexCoord1, 1, &UiVertex::uv1);
        channel(kChannelTexCoord2, 2, &UiVertex::uv2);
        channel(kChannelTexCoord3, 3, &UiVertex::uv3);
        if (channels & kChannelNormal) {
            std::vector<Vector3> v(n);
            for (size_t k = 0; k < n; ++k) v[k] = b.vertices[k].normal;
            mesh.SetNormals(std::move(v));
        }
        if (channels & kChannelTangent) {
            std::vector<Vector4> v(n);
            for (size_t k = 0; k < n; ++k) {
                auto& t = b.vertices[k].tangent;
                v[k] = {t[0], t[1], t[2], t[3]};
            }
            mesh.SetTangents(std::move(v));
        }
        mesh.SetTriangles(b.indices);
        ++m_meshesRebuilt;
    }
}

void UiRenderer::PrepareItems(Prepared& prepared, Canvas& canvas) {
    CanvasMeshes& cm = MeshesFor(&canvas);
    const auto& batches = canvas.batches();
    // The size test also covers a new cache entry, whose version 0 could equal that of the canvas
    // while it has no meshes yet.
    if (cm.batchVersion != canvas.batchVersion() || cm.meshes.size() != batches.size()) RebuildMeshes(cm, canvas);
    // Read every frame and kept out of the meshes, so moving a canvas alone needs no rebuild.
    const Matrix4x4 toWorld = ToMatrix(canvas.canvasToWorld());
    prepared.items.reserve(batches.size());
    for (size_t i = 0; i < batches.size(); ++i) {
        const UiBatch& b = batches[i];
        DrawItem item;
        item.mesh = cm.meshes[i].get();
        item.material = MaterialFor(b);
        item.localToWorld = toWorld;
        item.sortingOrder = b.sortingOrder;
        item.layer = canvas.sceneObject()->layer;
        item.mainTexture = TextureFor(b);
        // The default material, masked copies and atlas mirrors need no entry here, as other
        // members own them.
        if (b.material) m_held.push_back(b.material);
        if (b.texture.texture) m_held.push_back(b.texture.texture);
        if (b.clip) {
            auto block = std::make_unique<PropertyOverrides>();
            // Stored as two corners: x 10, y 20, width 100, height 50 becomes (10, 20, 110, 70).
            // Keeping the rectangle out of the material lets batches with different rectangles
            // share one variant.
            block->SetVector("_ClipRect", {b.clipRect.x, b.clipRect.y, b.clipRect.x + b.clipRect.width,
                                           b.clipRect.y + b.clipRect.height});
            // The raw pointer stays valid after the move, since moving a unique_ptr does not
            // relocate the block.
            item.properties = block.get();
            m_blocks.push_back(std::move(block));
        }
        prepared.items.push_back(item);
    }
}

}  // namespace engine
