/*
 * Turns canvas batches into draw items, reusing meshes, material copies and font textures from
 * earlier collects. Both collect calls make sure the UI pass has run, choose canvases through
 * DrawOrder and hand them to Emit, which refreshes stale meshes and gets the rest from MaterialFor
 * and TextureFor. Draw items carry raw pointers, many of them into this object's caches. The
 * overlay collect also does the cleanup: it drops entries of dead canvases, fonts and materials
 * and frees the property blocks of earlier draws, so those draws must be finished with by then.
 */
#include "engine/ui/UiRenderer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <tuple>

#include "engine/core/SceneObject.h"
#include "engine/packs/Shader.h"
#include "engine/render/Camera.h"
#include "engine/ui/Screen.h"
#include "engine/ui/UiUpdate.h"

namespace engine {

namespace {

Matrix4x4 ToMatrix(const UiMatrix& u) {
    Matrix4x4 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.at(r, c) = u.m[r][c];
    return m;
}

// Root canvases that `pick` accepts, by sort order, each followed by the canvases nested in it
// (depth first), then every canvas by its effective order: a nested canvas stays after its parent
// unless it sorts itself.
template <class Pick>
std::vector<Canvas*> DrawOrder(Pick pick) {
    std::vector<Canvas*> roots;
    for (Canvas* c : UiUpdate::Canvases())
        if (c->isRootCanvas() && pick(*c)) roots.push_back(c);
    // Stable, so roots with equal sorting orders keep the order in which UiUpdate lists them.
    std::stable_sort(roots.begin(), roots.end(), [](Canvas* a, Canvas* b) { return a->sortingOrder() < b->sortingOrder(); });
    std::vector<Canvas*> out;
    // A std::function because the lambda calls itself. A nested canvas that is not active is
    // skipped together with everything nested in it.
    std::function<void(Canvas*)> add = [&](Canvas* c) {
        out.push_back(c);
        for (Canvas* n : c->nestedCanvases())
            if (n->isActiveAndEnabled()) add(n);
    };
    for (Canvas* r : roots) add(r);
    // Stability keeps the depth-first order among equals. With root A at 0, its nested N at 5 and
    // root B at 1, the list A, N, B becomes A, B, N; with N at 0 it stays as it was.
    std::stable_sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) { return a->renderOrder() < b->renderOrder(); });
    return out;
}

}  // namespace

// Every batch property that MaterialFor writes into a copy has to be compared here, otherwise two
// batches with different states would share one material.
bool UiRenderer::VariantKey::operator<(const VariantKey& o) const {
    return std::tie(base, clip, stencil.test, stencil.ref, stencil.op, stencil.colorWrite) <
           std::tie(o.base, o.clip, o.stencil.test, o.stencil.ref, o.stencil.op, o.stencil.colorWrite);
}

// The system is held by reference and used again in the destructor, so it must outlive this
// object.
UiRenderer::UiRenderer(RenderSystem& system) : m_system(system) {
    m_default = std::make_shared<Material>("UI/Default", "UI/Default");
    m_system.AddSource(this);
}

UiRenderer::~UiRenderer() { m_system.RemoveSource(this); }

Material* UiRenderer::MaterialFor(const UiBatch& batch) {
    const std::shared_ptr<Material>& base = batch.material ? batch.material : m_default;
    // A batch with neither clip nor stencil test draws with the shared material itself, so no copy
    // is made.
    if (!batch.clip && !batch.stencil.test) return base.get();
    VariantKey key{base.get(), batch.clip, batch.stencil};
    auto it = m_variants.find(key);
    // The key holds a plain address, which a new material may reuse after the old one is freed.
    // Comparing the locked weak pointer with the current base rejects such a stale entry, and the
    // copy is then made again.
    if (it != m_variants.end() && it->second.first.lock() == base) return it->second.second.get();
    auto variant = base->Clone(base->name() + " (masked)");
    if (batch.clip) variant->EnableKeyword("CLIP_RECT");
    if (batch.stencil.test) {
        variant->SetFloat("_Stencil", float(batch.stencil.ref));
        // Drawing passes only where the stencil buffer already equals the batch's reference value;
        // the operation below then raises, lowers or keeps that value.
        variant->SetFloat("_StencilComp", float(CompareFunction::Equal));
        StencilOp op = batch.stencil.op == UiStencilOp::Increment   ? StencilOp::IncrementSaturate
                       : batch.stencil.op == UiStencilOp::Decrement ? StencilOp::DecrementSaturate
                                                                    : StencilOp::Keep;
        variant->SetFloat("_StencilOp", float(op));
        variant->SetFloat("_StencilReadMask", 255);
        variant->SetFloat("_StencilWriteMask", 255);
        // With colour writing off, the batch can still change the stencil buffer without showing
        // on screen.
        variant->SetFloat("_ColorMask", batch.stencil.colorWrite ? 15.0f : 0.0f);
    }
    m_variants[key] = {base, variant};
    return variant.get();
}

Texture* UiRenderer::TextureFor(const UiBatch& batch) {
    // A texture set on the batch wins over its font.
    if (batch.texture.texture) return batch.texture.texture.get();
    const std::shared_ptr<TextFont>& font = batch.texture.font;
    // The cast also gives null when the batch has no font, so plain coloured batches and fonts
    // that are not dynamic both leave through the next line.
    auto* dynamic = dynamic_cast<DynamicFont*>(font.get());
    if (!dynamic) return nullptr;  // white
    const GlyphAtlas& atlas = dynamic->atlas();
    auto& slot = m_atlases[font.get()];
    // True for a slot just created, for an address now used by another font, and when an earlier
    // texture creation gave nothing.
    if (slot.first.lock() != font || !slot.second) {
        slot.first = font;
        slot.second = Texture2D::CreateBlank(font->name() + " atlas", atlas.width(), atlas.height(), TextureFormat::Alpha8);
        m_atlasVersions[font.get()] = 0;
    }
    std::shared_ptr<Texture2D>& tex = slot.second;
    if (!tex) return nullptr;
    uint64_t& version = m_atlasVersions[font.get()];
    // Pixels are copied only when the atlas version moved. The whole atlas is sent, after resizing
    // the texture if the atlas changed its dimensions.
    if (version != atlas.pixelVersion()) {
        if (tex->width() != atlas.width() || tex->height() != atlas.height()) tex->Resize(atlas.width(), atlas.height());
        const auto& px = atlas.pixels();
        tex->SetPixels(0, 0, atlas.width(), atlas.height(),
                       std::string_view(reinterpret_cast<const char*>(px.data()), px.size()));
        version = atlas.pixelVersion();
    }
    return tex.get();
}

void UiRenderer::CollectOverlayDraws(int screenWidth, int screenHeight, std::vector<DrawItem>& out) {
    // A new size changes what canvases are laid out against, so the pass runs in full even if this
    // frame already had one.
    if (screenWidth != Screen::width() || screenHeight != Screen::height()) {
        Screen::SetSize(screenWidth, screenHeight);
        UiUpdate::PerformUpdate();
    } else {
        UiUpdate::PerformUpdateOnce();
    }
    // Reset here and not in CollectDraws, so the count adds up over the overlay collect and the
    // camera collects that follow it.
    m_meshesRebuilt = 0;
    m_blocks.clear();
    std::erase_if(m_canvases, [](const CanvasMeshes& c) { return !c.canvas; });
    // Atlas mirrors of fonts nobody uses any more go with them.
    for (auto it = m_atlases.begin(); it != m_atlases.end();)
        if (it->second.first.expired()) {
            // The version goes first because the iterator's key is gone once the atlas entry is
            // erased.
            m_atlasVersions.erase(it->first);
            it = m_atlases.erase(it);
        } else {
            ++it;
        }
    for (auto it = m_variants.begin(); it != m_variants.end();)
        it = it->second.first.expired() ? m_variants.erase(it) : std::next(it);
    Emit(DrawOrder([](const Canvas& c) { return !c.drawnByCamera(); }), out);
}

void UiRenderer::CollectDraws(const Camera& camera, std::vector<DrawItem>& out) {
    UiUpdate::PerformUpdateOnce();
    Emit(DrawOrder([&](const Canvas& c) {
             // World-space canvases are chosen by layer alone, whatever their own camera is. The &
             // 31 keeps the shift inside 32 bits: layer 5 tests bit 5, and layer 33 would test bit
             // 1.
             if (c.renderMode() == RenderMode::WorldSpace) return (camera.cullingMask & (1u << (c.sceneObject()->layer & 31))) != 0;
             return c.drawnByCamera() && c.worldCamera() == &camera;
         }),
         out);
}

void UiRenderer::Emit(const std::vector<Canvas*>& canvases, std::vector<DrawItem>& out) {
    for (Canvas* canvas : canvases) {
        auto found = std::find_if(m_canvases.begin(), m_canvases.end(), [&](const CanvasMeshes& c) { return c.canvas.get() == canvas; });
        if (found == m_canvases.end()) {
            m_canvases.push_back({Ref<Canvas>(canvas), 0, {}});
            // push_back may move the storage, so the iterator is taken again.
            found = m_canvases.end() - 1;
        }
        CanvasMeshes& cm = *found;
        const auto& batches = canvas->batches();
        // The size check also catches a new entry, whose version starts at 0 and could equal the
        // canvas's own.
        bool rebuild = cm.batchVersion != canvas->batchVersion() || cm.meshes.size() != batches.size();
        if (rebuild) {
            cm.batchVersion = canvas->batchVersion();
            // Existing meshes are kept and refilled; slots added by growth are null until the loop
            // below creates them.
            cm.meshes.resize(batches.size());
            // A nested canvas gets the extra channels its root asks for as well as its own.
            uint32_t channels = canvas->rootCanvas()->additionalShaderChannels() | canvas->additionalShaderChannels();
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
                mesh.Clear();
                mesh.SetVertices(std::move(pos));
                mesh.SetColors(std::move(col));
                mesh.SetUVs(0, std::move(uv0));
                // Copies one optional UV set through a member pointer, and leaves it out of the
                // mesh when its bit is not requested.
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
        // Read on every collect, outside the rebuild, so a canvas that only moved needs no new
        // meshes.
        Matrix4x4 toWorld = ToMatrix(canvas->canvasToWorld());
        for (size_t i = 0; i < batches.size(); ++i) {
            const UiBatch& b = batches[i];
            DrawItem item;
            item.mesh = cm.meshes[i].get();
            item.material = MaterialFor(b);
            item.localToWorld = toWorld;
            item.sortingOrder = b.sortingOrder;
            item.layer = canvas->sceneObject()->layer;
            item.mainTexture = TextureFor(b);
            if (b.clip) {
                auto block = std::make_unique<PropertyOverrides>();
                // The shader receives minimum and maximum corners, not a size: x 10, y 20, width
                // 100, height 50 gives (10, 20, 110, 70).
                block->SetVector("_ClipRect", {b.clipRect.x, b.clipRect.y, b.clipRect.x + b.clipRect.width,
                                               b.clipRect.y + b.clipRect.height});
                item.properties = block.get();
                // The item keeps only the raw pointer. Moving the unique_ptr into the list leaves
                // the block's address unchanged, even when the list grows.
                m_blocks.push_back(std::move(block));
            }
            out.push_back(item);
        }
    }
}

}  // namespace engine
