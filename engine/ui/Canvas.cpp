/*
 * Turns a UI subtree into draw batches in two stages that share m_entries. CollectEntries brings
 * layout up to date and walks the hierarchy, recording placement, alpha, clip and stencil per
 * graphic; BuildBatches reduces each entry to a key, compares the keys with those of the last
 * build and regenerates the batches only on a difference. BuildBatches(false) works on whatever
 * entries are there, so CollectEntries must have run just before. UpdateRootRect separately fits a
 * screen-bound root canvas to the screen or its camera.
 */
#include "engine/ui/Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/SceneObject.h"
#include "engine/render/Camera.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Mask.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/Screen.h"
#include "engine/ui/UiUpdate.h"

namespace engine {

// Passed by value down the recursion, so what an object changes reaches its own subtree but not
// its siblings. clipRect comes from rectangular masks and is used for drawing; hitClipRect narrows
// with both kinds of mask and is used for ray casts.
struct Canvas::WalkState {
    float alpha = 1;
    bool blocks = true;
    bool clip = false;
    Rect clipRect;
    bool hitClip = false;
    Rect hitClipRect;
    int stencilDepth = 0;
};

namespace {

// Axis-aligned box around the four transformed corners, with z dropped. A rotated rectangle
// therefore grows: a 1 x 1 square turned by 45 degrees gives a box about 1.41 wide.
Rect Bounds(const UiMatrix& m, Rect r) {
    Vector3 c[4] = {m.MultiplyPoint({r.x, r.y, 0}), m.MultiplyPoint({r.x, r.y + r.height, 0}),
                    m.MultiplyPoint({r.x + r.width, r.y + r.height, 0}), m.MultiplyPoint({r.x + r.width, r.y, 0})};
    float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (auto& p : c) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// Disjoint rectangles give a zero size rather than a negative one: x ranges 0..10 and 20..30 yield
// x = 20, width = 0.
Rect Intersect(Rect a, Rect b) {
    float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// Edges count as overlapping, so rectangles that merely touch, or have no area, are kept by the
// culling test.
bool Overlaps(Rect a, Rect b) {
    return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

Color Multiply(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

}  // namespace

// Matrices are compared byte by byte, so a change from 0 to -0 counts as a difference and merely
// costs a rebuild. The clip rectangle matters only while clipping is on. The texture layout
// version catches a font moving its glyphs within an otherwise unchanged texture.
bool Canvas::Key::operator==(const Key& o) const {
    return graphic == o.graphic && meshVersion == o.meshVersion && std::memcmp(matrix, o.matrix, sizeof matrix) == 0 &&
           color == o.color && clip == o.clip && (!clip || clipRect == o.clipRect) && stencil == o.stencil &&
           material == o.material && texture == o.texture && textureLayout == o.textureLayout;
}

// UpdateRootRect divides by the factor, so a refused value leaves the previous one in place.
void Canvas::SetScaleFactor(float factor) {
    if (std::isfinite(factor) && factor > 0) m_scaleFactor = factor;
}

// Disabled canvases among the ancestors are ignored: a canvas whose only parent canvas is switched
// off becomes a root itself.
bool Canvas::isRootCanvas() const {
    for (const SceneObject* o = sceneObject() ? sceneObject()->parent() : nullptr; o; o = o->parent())
        if (auto* c = o->GetComponent<Canvas>(); c && c->enabled()) return false;
    return true;
}

// Keeps overwriting the result on the way up, so the outermost enabled canvas wins.
Canvas* Canvas::rootCanvas() {
    Canvas* root = this;
    for (const SceneObject* o = sceneObject() ? sceneObject()->parent() : nullptr; o; o = o->parent())
        if (auto* c = o->GetComponent<Canvas>(); c && c->enabled()) root = c;
    return root;
}

// Recurses through the nearest enabled ancestor canvas until one is a root or overrides. With a
// root at 5, a nested canvas at 9 without override draws at 5, and one overriding with 9 draws at
// 9.
int Canvas::renderOrder() const {
    if (isRootCanvas() || m_overrideSorting) return m_sortingOrder;
    for (const SceneObject* o = sceneObject()->parent(); o; o = o->parent())
        if (auto* c = o->GetComponent<Canvas>(); c && c->enabled()) return c->renderOrder();
    return m_sortingOrder;
}

UiMatrix Canvas::canvasToWorld() const { return UiMatrix::LocalToWorld(sceneObject()); }

Camera* Canvas::worldCamera() const { return m_worldCamera.Get(sceneObject()); }
void Canvas::SetWorldCamera(Camera* camera) { m_worldCamera.Set(camera); }

// A camera-mode canvas whose camera is absent or inactive answers false, and UpdateRootRect then
// lays it out like an overlay.
bool Canvas::drawnByCamera() const {
    if (m_renderMode == RenderMode::WorldSpace) return true;
    if (m_renderMode != RenderMode::ScreenSpaceCamera) return false;
    Camera* cam = worldCamera();
    return cam && cam->isActiveAndEnabled();
}

// World-space canvases are seen through the main camera, not their own worldCamera field. The
// plain (x, y, 0) result also serves when there is no usable camera or the ray runs parallel to
// the canvas plane.
Vector3 ScreenToUiWorld(const SceneObject* uiObject, Vector2 screen) {
    Canvas* root = nullptr;
    for (const SceneObject* o = uiObject; o; o = o->parent())
        if (auto* c = o->GetComponent<Canvas>(); c && c->enabled()) root = c;
    if (root && root->renderMode() == RenderMode::ScreenSpaceCamera && root->drawnByCamera())
        return root->worldCamera()->ScreenToWorldPoint({screen.x, screen.y, root->planeDistance()});
    if (root && root->renderMode() == RenderMode::WorldSpace)
        if (Camera* cam = Camera::main()) {
            // The canvas plane hit by the ray through the point.
            UiMatrix toWorld = root->canvasToWorld();
            Vector3 origin = toWorld.MultiplyPoint({0, 0, 0});
            Vector3 normal = toWorld.MultiplyVector({0, 0, 1});
            Vector3 nearP = cam->ScreenToWorldPoint({screen.x, screen.y, cam->nearClipPlane});
            Vector3 farP = cam->ScreenToWorldPoint({screen.x, screen.y, cam->farClipPlane});
            Vector3 dir = farP - nearP;
            float denom = dir.x * normal.x + dir.y * normal.y + dir.z * normal.z;
            if (std::fabs(denom) > 1e-9f) {
                Vector3 d = origin - nearP;
                // Fraction of the near-to-far segment at which the plane is met: with the near
                // point at z = 0, the far point at z = 100 and a plane facing z at 10, t = 10 /
                // 100 = 0.1. It is not clamped to 0..1.
                float t = (d.x * normal.x + d.y * normal.y + d.z * normal.z) / denom;
                return nearP + dir * t;
            }
        }
    return {screen.x, screen.y, 0};
}

// World-space and nested canvases keep their own placement. The scaler runs first because it is
// handed this canvas and the sizes below divide by the scale factor.
void Canvas::UpdateRootRect() {
    SceneObject* o = sceneObject();
    if (!o || m_renderMode == RenderMode::WorldSpace || !isRootCanvas()) return;
    if (auto* scaler = o->GetComponent<CanvasScaler>()) scaler->Apply(*this);
    auto* rt = o->GetComponent<UiRect>();
    if (!rt) rt = o->AddComponent<UiRect>();
    float w = float(Screen::width()), h = float(Screen::height());
    if (m_renderMode == RenderMode::ScreenSpaceCamera && drawnByCamera()) {
        // Facing the camera at the plane distance, one canvas pixel per screen pixel of the camera.
        Camera* cam = worldCamera();
        w = float(std::max(1, cam->pixelWidth()));
        h = float(std::max(1, cam->pixelHeight()));
        // Height of the view at the canvas plane divided by its pixels. The factor pi / 360 turns
        // the field of view in degrees into half the angle in radians. An orthographic size of 5
        // over 1000 pixels gives 0.01 units per pixel.
        float worldPerPixel = cam->orthographic
                                  ? 2 * cam->orthographicSize / h
                                  : 2 * m_planeDistance * std::tan(cam->fieldOfView * 3.14159265f / 360.0f) / h;
        rt->SetAnchors({0, 0}, {0, 0});
        rt->SetPivot({0.5f, 0.5f});
        rt->SetSizeDelta({w / m_scaleFactor, h / m_scaleFactor});
        SceneObject* camObject = cam->sceneObject();
        Quaternion rot = camObject->rotation();
        Vector3 centre = camObject->position() + rot.Rotate({0, 0, m_planeDistance});
        // The centre is a world position, so it can be written as a local one only on an object
        // without a parent. The anchored position carries just x and y; the full centre with its z
        // is written after layout has been brought up to date.
        if (!o->parent()) {
            rt->SetAnchoredPosition({centre.x, centre.y});
            UiUpdate::EnsureLayout();
            o->localPosition = centre;
            o->localRotation = rot;
        }
        // The rectangle was divided by the scale factor, so the scale multiplies it back: 1000
        // pixels at factor 2 make 500 canvas units, and 500 x 0.02 spans the 10 world units of the
        // view.
        float s = worldPerPixel * m_scaleFactor;
        o->localScale = {s, s, s};
        return;
    }
    // Anchoring at the parent's bottom-left with a centred pivot puts the middle at half the
    // screen. At 1920 pixels and factor 2 the rectangle is 960 wide, scaled by 2 and centred on x
    // = 960.
    rt->SetAnchors({0, 0}, {0, 0});
    rt->SetPivot({0.5f, 0.5f});
    rt->SetSizeDelta({w / m_scaleFactor, h / m_scaleFactor});
    rt->SetAnchoredPosition({w * 0.5f, h * 0.5f});
    o->localScale = {m_scaleFactor, m_scaleFactor, 1};
    o->localRotation = {};
    o->localPosition.z = 0;
}

// The returned list is reused by the next call. It comes out empty when the canvas is inactive or
// disabled.
const std::vector<Canvas::Entry>& Canvas::CollectEntries() {
    // A walk that finds re-parented rectangles lays them out and walks again (at most once more).
    for (int pass = 0; pass < 2; ++pass) {
        UiUpdate::EnsureLayout();
        m_entries.clear();
        m_nested.clear();
        m_relayout = false;
        if (sceneObject() && isActiveAndEnabled()) Walk(sceneObject(), UiMatrix::Identity(), WalkState{}, true);
        if (!m_relayout) break;
    }
    return m_entries;
}

// Depth first, each object before its children, so the entry order is the draw order.
void Canvas::Walk(SceneObject* object, const UiMatrix& parentToCanvas, WalkState state, bool isSelf) {
    if (!object->activeInHierarchy() || object->IsDestroyed()) return;
    // Entries are relative to the canvas, so its own transform is left out here; canvasToWorld
    // supplies it.
    UiMatrix toCanvas = isSelf ? UiMatrix::Identity()
                               : parentToCanvas * UiMatrix::TRS(object->localPosition, object->localRotation,
                                                                object->localScale);
    Graphic* graphic = nullptr;
    bool hasRectMask = false;
    Mask* mask = nullptr;
    for (auto& c : object->components()) {
        Component* comp = c.get();
        if (comp->IsDestroyed() || !comp->enabled()) continue;
        // An enabled nested canvas ends the walk at its object, and nothing of that subtree is
        // recorded here. A disabled one was skipped above, so its graphics are drawn by this
        // canvas.
        if (!isSelf)
            if (auto* nested = dynamic_cast<Canvas*>(comp)) {
                m_nested.push_back(nested);
                return;
            }
        // Groups combine by product and by "and": 0.5 inside 0.5 gives 0.25. One that ignores its
        // parents starts afresh from its own values.
        if (auto* g = dynamic_cast<CanvasGroup*>(comp)) {
            if (g->ignoreParentGroups) {
                state.alpha = g->alpha;
                state.blocks = g->blocksRaycasts;
            } else {
                state.alpha *= g->alpha;
                state.blocks = state.blocks && g->blocksRaycasts;
            }
        } else if (dynamic_cast<RectMask*>(comp)) {
            hasRectMask = true;
        } else if (auto* m = dynamic_cast<Mask*>(comp)) {
            mask = m;
        } else if (auto* gr = dynamic_cast<Graphic*>(comp); gr && !graphic) {
            graphic = gr;
        }
    }
    UiRect* rt = object->GetComponent<UiRect>();
    // The rectangle was laid out for a former parent, so this pass used stale placement; the flag
    // makes CollectEntries lay out and walk again.
    if (rt && rt->parentChanged()) {
        rt->MarkDirty();
        m_relayout = true;
    }
    // Done before the entry is recorded, so the object's own graphic is clipped as well as its
    // children.
    if (hasRectMask && rt) {
        Rect r = Bounds(toCanvas, rt->rect());
        state.clipRect = state.clip ? Intersect(state.clipRect, r) : r;
        state.clip = true;
        state.hitClipRect = state.hitClip ? Intersect(state.hitClipRect, r) : r;
        state.hitClip = true;
    }
    if (mask && !graphic) mask = nullptr;  // a stencil mask needs a graphic to write the stencil
    if (graphic) {
        Entry e;
        e.graphic = graphic;
        e.ref = Ref<Graphic>(graphic);
        e.toCanvas = toCanvas;
        e.alpha = state.alpha;
        e.blocksRaycasts = state.blocks;
        e.clip = state.clip;
        e.clipRect = state.clipRect;
        // An outermost mask draws where the stencil is 0 and raises it to 1, its children draw
        // where it is 1, and the closing entry tests 1 and lowers it to 0. The mask's own line
        // replaces the plain test since it must change the buffer.
        if (state.stencilDepth > 0) e.stencil = {true, state.stencilDepth, UiStencilOp::Keep, true};
        if (mask) e.stencil = {true, state.stencilDepth, UiStencilOp::Increment, mask->showMaskGraphic};
        m_entries.push_back(std::move(e));
    }
    // Done after the entry is recorded, so the mask's graphic stays at the outer level and only
    // the children move one level deeper.
    if (mask && rt) {
        Rect r = Bounds(toCanvas, rt->rect());
        state.hitClipRect = state.hitClip ? Intersect(state.hitClipRect, r) : r;
        state.hitClip = true;
        ++state.stencilDepth;
    }
    size_t firstChildEntry = m_entries.size();
    for (auto& child : object->children()) Walk(child.get(), toCanvas, state, false);
    // Entries below a stencil mask are hit only inside it: carried as their clip for ray casts.
    if (mask) {
        // Inner masks finish first and have already set a clip on their entries, so an outer mask
        // intersects with it instead of replacing it.
        for (size_t i = firstChildEntry; i < m_entries.size(); ++i) {
            Entry& e = m_entries[i];
            if (!e.hitClipSet) {
                e.hitClipSet = true;
                e.hitClip = state.hitClipRect;
            } else {
                e.hitClip = Intersect(e.hitClip, state.hitClipRect);
            }
        }
        // Draws the mask's graphic again with colour off to undo its increment, after all
        // children, so that later siblings find the stencil as it was.
        Entry e;
        e.graphic = graphic;
        e.ref = Ref<Graphic>(graphic);
        e.toCanvas = toCanvas;
        e.alpha = state.alpha;
        e.blocksRaycasts = false;
        e.clip = state.clip;
        e.clipRect = state.clipRect;
        e.stencil = {true, state.stencilDepth, UiStencilOp::Decrement, false};
        e.unmask = true;
        m_entries.push_back(std::move(e));
    }
}

bool Canvas::BuildBatches(bool collect) {
    if (collect) CollectEntries();
    m_keys.clear();
    m_keys.reserve(m_entries.size());
    for (auto& e : m_entries) {
        // The key holds everything that shapes the batches; an input left out of it would not
        // trigger a rebuild. Group alpha is folded into the colour.
        Key k{};
        k.graphic = e.graphic;
        k.meshVersion = e.graphic->meshVersion();
        std::memcpy(k.matrix, e.toCanvas.m, sizeof k.matrix);
        Color tint = e.graphic->tint();
        tint.a *= e.alpha;
        k.color = tint;
        k.clip = e.clip;
        k.clipRect = e.clipRect;
        k.stencil = e.stencil;
        k.material = e.graphic->material().get();
        k.texture = e.graphic->mainTexture();
        k.textureLayout = k.texture.font ? k.texture.font->layoutVersion() : 0;
        m_keys.push_back(k);
    }
    int order = renderOrder();
    bool same = m_keys == m_lastKeys && !m_batches.empty() == !m_keys.empty();
    if (same) {
        // The sort order is not part of the key: it is updated in place and the batch version
        // stays the same.
        for (auto& b : m_batches) b.sortingOrder = order;
        return false;
    }
    m_batches.clear();
    ++m_batchVersion;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        Entry& e = m_entries[i];
        const Key& k = m_keys[i];
        Graphic::Placed& placed = e.graphic->placed();
        const UiMesh& mesh = e.graphic->mesh();
        // The placed vertices are cached on the graphic itself, so a change of colour, clip or
        // texture alone reuses them without transforming the mesh again.
        if (placed.meshVersion != k.meshVersion || std::memcmp(placed.matrix, k.matrix, sizeof k.matrix) != 0) {
            placed.meshVersion = k.meshVersion;
            std::memcpy(placed.matrix, k.matrix, sizeof k.matrix);
            placed.vertices = mesh.vertices;
            float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
            for (auto& v : placed.vertices) {
                v.position = e.toCanvas.MultiplyPoint(v.position);
                x0 = std::min(x0, v.position.x);
                y0 = std::min(y0, v.position.y);
                x1 = std::max(x1, v.position.x);
                y1 = std::max(y1, v.position.y);
            }
            placed.bounds = placed.vertices.empty() ? Rect{} : Rect{x0, y0, x1 - x0, y1 - y0};
            placed.subMeshes.clear();
            // An empty list means that every vertex has tag 0, which selects the simple path
            // below. Otherwise it becomes the sorted, distinct tags of the triangles, each taken
            // from the triangle's first vertex.
            if (std::any_of(mesh.vertices.begin(), mesh.vertices.end(), [](const UiVertex& v) { return v.subMesh != 0; })) {
                for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3)
                    if (uint32_t first = mesh.indices[t]; first < mesh.vertices.size())
                        placed.subMeshes.push_back(mesh.vertices[first].subMesh);
                std::sort(placed.subMeshes.begin(), placed.subMeshes.end());
                placed.subMeshes.erase(std::unique(placed.subMeshes.begin(), placed.subMeshes.end()), placed.subMeshes.end());
            }
        }
        if (placed.vertices.empty() || mesh.indices.empty()) continue;
        // Mask draws are exempt from culling, so increments and decrements stay paired.
        bool stencilEntry = e.stencil.op != UiStencilOp::Keep;
        if (e.clip && !stencilEntry && !Overlaps(placed.bounds, e.clipRect)) continue;  // culled
        bool white = k.color == Color{1, 1, 1, 1};
        // Only the last batch is a candidate for merging, since joining an earlier one would
        // change the draw order. Mask draws always open a batch of their own.
        auto batchFor = [&](const std::shared_ptr<Material>& material) {
            UiBatch* batch = m_batches.empty() ? nullptr : &m_batches.back();
            if (!batch || batch->material != material || !(batch->texture == k.texture) || batch->clip != e.clip ||
                (e.clip && !(batch->clipRect == e.clipRect)) || !(batch->stencil == e.stencil) || stencilEntry) {
                m_batches.emplace_back();
                batch = &m_batches.back();
                batch->material = material;
                batch->texture = k.texture;
                batch->clip = e.clip;
                batch->clipRect = e.clipRect;
                batch->stencil = e.stencil;
                batch->sortingOrder = order;
            }
            return batch;
        };
        if (placed.subMeshes.empty()) {
            UiBatch* batch = batchFor(e.graphic->material());
            uint32_t base = uint32_t(batch->vertices.size());
            for (auto v : placed.vertices) {
                if (!white) v.color = Multiply(v.color, k.color);
                batch->vertices.push_back(v);
            }
            // Indices shift by the vertices already in the batch: after one quad of 4 vertices, a
            // second quad's 0..3 become 4..7.
            for (uint32_t idx : mesh.indices) batch->indices.push_back(base + idx);
            continue;
        }
        // One batch per sub-mesh, in tag order, each holding only the vertices its triangles use.
        std::vector<uint32_t> remap;
        for (int tag : placed.subMeshes) {
            UiBatch* batch = batchFor(tag == 0 ? e.graphic->material() : e.graphic->SubMeshMaterial(tag));
            // Maps a mesh vertex to its place in this batch, with UINT32_MAX for not copied yet,
            // so vertices shared by triangles are copied once. In a new batch, a quad using
            // vertices 4..7 ends up as 0..3.
            remap.assign(placed.vertices.size(), UINT32_MAX);
            for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
                const uint32_t first = mesh.indices[t];
                if (first >= placed.vertices.size() || placed.vertices[first].subMesh != tag) continue;
                for (size_t c = 0; c < 3; ++c) {
                    const uint32_t idx = mesh.indices[t + c];
                    if (remap[idx] == UINT32_MAX) {
                        remap[idx] = uint32_t(batch->vertices.size());
                        UiVertex v = placed.vertices[idx];
                        if (!white) v.color = Multiply(v.color, k.color);
                        batch->vertices.push_back(v);
                    }
                    batch->indices.push_back(remap[idx]);
                }
            }
        }
    }
    // Swapping keeps the storage of both lists for the next frame; m_keys is cleared before it is
    // filled.
    m_lastKeys.swap(m_keys);
    return true;
}

// The current value is passed as the fallback for each field. The mode is clamped, so 7 becomes 2
// (WorldSpace), and the channels are cut to the five known flags, 1 + 2 + 4 + 8 + 16 = 31. Both
// scale values go through their setters, which refuse zero.
void Canvas::ApplyFields(const FieldMap& f) {
    m_renderMode = RenderMode(std::clamp<int64_t>(f.GetInt("renderMode", int(m_renderMode)), 0, 2));
    m_sortingOrder = int(f.GetInt("sortingOrder", m_sortingOrder));
    m_overrideSorting = f.GetBool("overrideSorting", m_overrideSorting);
    SetScaleFactor(float(f.GetNumber("scaleFactor", m_scaleFactor)));
    SetReferencePixelsPerUnit(float(f.GetNumber("referencePixelsPerUnit", m_referencePixelsPerUnit)));
    m_channels = uint32_t(f.GetInt("additionalShaderChannels", m_channels)) & 31u;
    m_planeDistance = float(f.GetNumber("planeDistance", m_planeDistance));
    m_worldCamera.Read(f, "worldCamera");
}

// The names must match those in ApplyFields for a saved canvas to read back.
void Canvas::WriteFields(FieldMap& f) const {
    uifields::Put(f, "renderMode", int64_t(m_renderMode));
    uifields::Put(f, "sortingOrder", int64_t(m_sortingOrder));
    uifields::Put(f, "overrideSorting", m_overrideSorting);
    uifields::Put(f, "scaleFactor", double(m_scaleFactor));
    uifields::Put(f, "referencePixelsPerUnit", double(m_referencePixelsPerUnit));
    uifields::Put(f, "additionalShaderChannels", int64_t(m_channels));
    uifields::Put(f, "planeDistance", double(m_planeDistance));
    m_worldCamera.Write(f, "worldCamera", sceneObject());
}

void Canvas::OnEnable() {
    if (sceneObject() && !sceneObject()->GetComponent<UiRect>()) sceneObject()->AddComponent<UiRect>();
    // Without old keys the next BuildBatches cannot take its unchanged path while there is
    // something to draw.
    m_lastKeys.clear();
    UiUpdate::RegisterCanvas(this);
}

void Canvas::OnDisable() {
    m_batches.clear();
    // The version moves on so that a reader comparing it notices that the batches are gone.
    ++m_batchVersion;
    m_lastKeys.clear();
    UiUpdate::UnregisterCanvas(this);
}

}  // namespace engine
