// Sections:
//   Hierarchy     root and nested canvases, the sort order a canvas draws with
//   Camera        the camera a camera-mode canvas faces; screen points onto the canvas plane
//   Root rect     UpdateRootRect: an overlay or camera root sized to the screen or its camera
//   Walk          CollectEntries / Walk: the subtree in draw order with groups, clips and stencils
//   Batching      BuildBatches: the walk handed to the canvas's batcher (CanvasBatcher.cpp)
//   Fields        ApplyFields / WriteFields, enable and disable
//
// Call flow of the UI pass (UiUpdate::PerformUpdate): UpdateRootRect -> layout -> CollectEntries
// (tints advance) -> dirty meshes rebuilt -> BuildBatches(false) -> CanvasBatcher::Build; the
// renderer's UiRenderer then reads batches() in its pre-render step, ray casts read entries().
#include "engine/ui/Canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/core/SceneObject.h"
#include "engine/render/Camera.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Mask.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/Screen.h"
#include "engine/ui/UiUpdate.h"

namespace engine {

// What an object inherits from its ancestors during Walk. It is passed by value, so changes made
// for one object reach its descendants but not its siblings.
struct Canvas::WalkState {
    float alpha = 1;
    bool blocks = true;
    bool clip = false;
    Rect clipRect;
    // Kept apart from clip because a stencil mask narrows where pointers hit without adding a
    // drawing rectangle. Each rect is meaningful only while its flag is true.
    bool hitClip = false;
    Rect hitClipRect;
    // Number of stencil masks around the current object; 0 means its graphic is drawn without a
    // stencil test.
    int stencilDepth = 0;
};

namespace {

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

// A ray whose direction has less than this along the canvas normal runs parallel to the plane
// (seen edge-on): ScreenToUiWorld then answers the screen point itself rather than a point at an
// enormous distance. Ray casts onto world-space canvases rely on it.
constexpr float kParallelRay = 1e-9f;

// Disjoint rectangles give a size of zero, not a negative one: x ranges 0 to 10 and 20 to 30 give
// x 20 and width 0. Ranges 0 to 100 and 60 to 160 give x 60 and width 40.
Rect Intersect(Rect a, Rect b) {
    float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

}  // namespace

void Canvas::SetScaleFactor(float factor) {
    // A refused value leaves the old factor in place. UpdateRootRect divides by the factor, so it
    // has to stay above zero.
    if (std::isfinite(factor) && factor > 0) m_scaleFactor = factor;
}

// ---- Hierarchy -----------------------------------------------------------------------------------
bool Canvas::isRootCanvas() const {
    // The search begins at the parent, so this canvas's own enabled state plays no part. Disabled
    // canvases further up are passed over, which means that disabling an outer canvas can turn a
    // nested one into a root.
    for (const SceneObject* o = sceneObject() ? sceneObject()->parent() : nullptr; o; o = o->parent())
        if (auto* c = o->GetComponent<Canvas>(); c && c->enabled()) return false;
    return true;
}

Canvas* Canvas::rootCanvas() {
    Canvas* root = this;
    // The loop does not stop at the first match: each enabled canvas higher up replaces the last,
    // leaving the topmost one.
    for (const SceneObject* o = sceneObject() ? sceneObject()->parent() : nullptr; o; o = o->parent())
        if (auto* c = o->GetComponent<Canvas>(); c && c->enabled()) root = c;
    return root;
}

int Canvas::renderOrder() const {
    if (isRootCanvas() || m_overrideSorting) return m_sortingOrder;
    // Reaching this line means isRootCanvas found an ancestor, so sceneObject() is not null. The
    // nearest enabled canvas answers by the same rule, so the order comes from the closest one
    // that overrides, or else from the root: with a root at 5 and an overriding child at 10, a
    // plain canvas inside that child draws with 10.
    for (const SceneObject* o = sceneObject()->parent(); o; o = o->parent())
        if (auto* c = o->GetComponent<Canvas>(); c && c->enabled()) return c->renderOrder();
    return m_sortingOrder;
}

UiMatrix Canvas::canvasToWorld() const { return UiMatrix::LocalToWorld(sceneObject()); }

// ---- Camera --------------------------------------------------------------------------------------
Camera* Canvas::worldCamera() const { return m_worldCamera.Get(sceneObject()); }
void Canvas::SetWorldCamera(Camera* camera) { m_worldCamera.Set(camera); }

bool Canvas::drawnByCamera() const {
    // World space answers true without looking at worldCamera(), which may be null. Callers must
    // check the render mode before they use the camera.
    if (m_renderMode == RenderMode::WorldSpace) return true;
    if (m_renderMode != RenderMode::ScreenSpaceCamera) return false;
    Camera* cam = worldCamera();
    return cam && cam->isActiveAndEnabled();
}

Vector3 ScreenToUiWorld(const SceneObject* uiObject, Vector2 screen) {
    Canvas* root = nullptr;
    // Unlike Canvas::rootCanvas, the search includes the object itself, so it works for any UI
    // object, including the one that carries the canvas.
    for (const SceneObject* o = uiObject; o; o = o->parent())
        if (auto* c = o->GetComponent<Canvas>(); c && c->enabled()) root = c;
    // drawnByCamera() is true in camera mode only when the camera exists and is active, so
    // worldCamera() can be used on the next line.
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
            // Not normalised, so t below is a fraction of the way from the near to the far point.
            // With those at z 0 and z 100 and a canvas facing along z at z 10, denom is 100, the
            // numerator is 10 and t is 0.1, which lands on z 10. t is not clamped, so planes
            // outside the near and far range are answered too.
            Vector3 dir = farP - nearP;
            float denom = dir.x * normal.x + dir.y * normal.y + dir.z * normal.z;
            if (std::fabs(denom) > kParallelRay) {
                Vector3 d = origin - nearP;
                float t = (d.x * normal.x + d.y * normal.y + d.z * normal.z) / denom;
                return nearP + dir * t;
            }
        }
    return {screen.x, screen.y, 0};
}

// ---- Root rect -----------------------------------------------------------------------------------
void Canvas::UpdateRootRect() {
    SceneObject* o = sceneObject();
    // World-space canvases keep their authored rectangle, and nested canvases are placed by layout
    // like other rectangles.
    if (!o || m_renderMode == RenderMode::WorldSpace || !isRootCanvas()) return;
    // Runs before the factor is read below, so that a factor set by the scaler already counts in
    // this pass.
    if (auto* scaler = o->GetComponent<CanvasScaler>()) scaler->Apply(*this);
    auto* rt = o->GetComponent<UiRect>();
    if (!rt) rt = o->AddComponent<UiRect>();
    float w = float(Screen::width()), h = float(Screen::height());
    if (m_renderMode == RenderMode::ScreenSpaceCamera && drawnByCamera()) {
        // Facing the camera at the plane distance, one canvas pixel per screen pixel of the camera.
        Camera* cam = worldCamera();
        // A camera without pixels still counts as 1 by 1, because worldPerPixel divides by h.
        w = float(std::max(1, cam->pixelWidth()));
        h = float(std::max(1, cam->pixelHeight()));
        // Height of the visible area at the canvas plane divided by its pixels. Orthographic size
        // 5 over 1000 pixels gives 0.01 units per pixel. In perspective, pi / 360 turns the full
        // angle in degrees into half of it in radians: 90 degrees at distance 100 over 1000 pixels
        // gives 0.2.
        float worldPerPixel = cam->orthographic
                                  ? 2 * cam->orthographicSize / h
                                  : 2 * m_planeDistance * std::tan(cam->fieldOfView * 3.14159265f / 360.0f) / h;
        rt->SetAnchors({0, 0}, {0, 0});
        rt->SetPivot({0.5f, 0.5f});
        rt->SetSizeDelta({w / m_scaleFactor, h / m_scaleFactor});
        SceneObject* camObject = cam->sceneObject();
        Quaternion rot = camObject->rotation();
        Vector3 centre = camObject->position() + rot.Rotate({0, 0, m_planeDistance});
        // Under a parent, position and rotation are left alone and only the scale below is set.
        if (!o->parent()) {
            rt->SetAnchoredPosition({centre.x, centre.y});
            // Layout work caused by the setters above is done first, so that the exact position,
            // including z, and the rotation are written after it.
            UiUpdate::EnsureLayout();
            o->localPosition = centre;
            o->localRotation = rot;
        }
        // The size was divided by the scale factor, so the scale multiplies by it again: 1920
        // pixels at factor 2 make 960 canvas units, each covering two pixels.
        float s = worldPerPixel * m_scaleFactor;
        o->localScale = {s, s, s};
        return;
    }
    // Also reached in camera mode when the camera is missing or inactive, so such a canvas is
    // sized as an overlay.
    rt->SetAnchors({0, 0}, {0, 0});
    rt->SetPivot({0.5f, 0.5f});
    rt->SetSizeDelta({w / m_scaleFactor, h / m_scaleFactor});
    // The pivot is the centre, so half the screen puts the lower-left corner on the origin. At
    // 1920 by 1080 and factor 2 the rectangle is 960 by 540, its scaled half extents are 960 and
    // 540, and the position is the same.
    rt->SetAnchoredPosition({w * 0.5f, h * 0.5f});
    o->localScale = {m_scaleFactor, m_scaleFactor, 1};
    o->localRotation = {};
    o->localPosition.z = 0;
}

// ---- Walk ----------------------------------------------------------------------------------------
const std::vector<Canvas::Entry>& Canvas::CollectEntries() {
    // A walk that finds re-parented rectangles lays them out and walks again (at most once more).
    for (int pass = 0; pass < 2; ++pass) {
        UiUpdate::EnsureLayout();
        // Both lists are filled by appending, so without clearing them the second pass would hold
        // everything twice. A disabled or inactive canvas ends with empty lists.
        m_entries.clear();
        m_nested.clear();
        m_relayout = false;
        // Starts from a fresh state and the identity matrix: alpha, clips and stencil depth of a
        // parent canvas do not carry over into a nested one, and entries are placed in this
        // canvas's own space.
        if (sceneObject() && isActiveAndEnabled()) Walk(sceneObject(), UiMatrix::Identity(), WalkState{}, true);
        if (!m_relayout) break;
    }
    return m_entries;
}

// Depth-first, parent before children, so the order of m_entries is the drawing order. An object's
// components are all read before its entry is made, so a group or rectangular mask affects the
// graphic on the same object, whatever the component order.
void Canvas::Walk(SceneObject* object, const UiMatrix& parentToCanvas, WalkState state, bool isSelf) {
    if (!object->activeInHierarchy() || object->IsDestroyed()) return;
    UiMatrix toCanvas = isSelf ? UiMatrix::Identity()
                               : parentToCanvas * UiMatrix::TRS(object->localPosition, object->localRotation,
                                                                object->localScale);
    Graphic* graphic = nullptr;
    bool hasRectMask = false;
    Mask* mask = nullptr;
    for (auto& c : object->components()) {
        Component* comp = c.get();
        if (comp->IsDestroyed() || !comp->enabled()) continue;
        if (!isSelf)
            if (auto* nested = dynamic_cast<Canvas*>(comp)) {
                // Only recorded, not entered: returning here leaves out this object's own graphic
                // and its whole subtree, which the nested canvas collects itself.
                m_nested.push_back(nested);
                return;
            }
        if (auto* g = dynamic_cast<CanvasGroup*>(comp)) {
            // Groups multiply down the tree, so 0.5 inside 0.5 gives 0.25, and one group that does
            // not block raycasts switches blocking off for all below it. A group that ignores its
            // parents replaces both values with its own.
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
            // When an object has several graphics, the first enabled one in component order is
            // used.
            mask = m;
        } else if (auto* gr = dynamic_cast<Graphic*>(comp); gr && !graphic) {
            graphic = gr;
        }
    }
    UiRect* rt = object->GetComponent<UiRect>();
    if (rt && rt->parentChanged()) {
        // The rectangle was laid out for its former parent, so what this pass collects is out of
        // date. The flag makes CollectEntries run layout and walk again.
        rt->MarkDirty();
        m_relayout = true;
    }
    if (hasRectMask && rt) {
        Rect r = Bounds(toCanvas, rt->rect());
        // Nested rectangular masks narrow each other. This happens before the entry is made, so
        // the mask's own graphic is clipped as well.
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
        if (state.stencilDepth > 0) e.stencil = {true, state.stencilDepth, UiStencilOp::Keep, true};
        // Replaces the Keep state, because a nested mask both tests the level around it and raises
        // it. An outer mask increments at depth 0 and its children test for 1; a mask among them
        // increments at 1 and its children test for 2.
        if (mask) e.stencil = {true, state.stencilDepth, UiStencilOp::Increment, mask->showMaskGraphic};
        m_entries.push_back(std::move(e));
    }
    if (mask && rt) {
        // Comes after the mask's own entry, so these limits apply to the children and not to the
        // mask graphic itself.
        Rect r = Bounds(toCanvas, rt->rect());
        state.hitClipRect = state.hitClip ? Intersect(state.hitClipRect, r) : r;
        state.hitClip = true;
        ++state.stencilDepth;
    }
    size_t firstChildEntry = m_entries.size();
    for (auto& child : object->children()) Walk(child.get(), toCanvas, state, false);
    // Entries below a stencil mask are hit only inside it: carried as their clip for ray casts.
    if (mask) {
        for (size_t i = firstChildEntry; i < m_entries.size(); ++i) {
            Entry& e = m_entries[i];
            // Inner masks finish first, so deeper entries may already carry a hit clip, which is
            // then narrowed further instead of overwritten.
            if (!e.hitClipSet) {
                e.hitClipSet = true;
                e.hitClip = state.hitClipRect;
            } else {
                e.hitClip = Intersect(e.hitClip, state.hitClipRect);
            }
        }
        // Draws the mask graphic once more after the whole subtree to lower the stencil again;
        // without it, later siblings would meet the raised level. It does not block raycasts, so
        // the mask is not hit a second time through this entry.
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

// ---- Batching ------------------------------------------------------------------------------------
bool Canvas::BuildBatches(bool collect) {
    // With collect false the entries are used as last collected, so changes made to the tree since
    // then are not seen.
    if (collect) CollectEntries();
    return m_batcher.Build(m_entries, renderOrder());
}

// ---- Fields --------------------------------------------------------------------------------------
void Canvas::ApplyFields(const FieldMap& f) {
    // Out-of-range numbers go to the nearest mode, so 7 becomes WorldSpace. The current value is
    // the default, so absent keys change nothing.
    m_renderMode = RenderMode(std::clamp<int64_t>(f.GetInt("renderMode", int(m_renderMode)), 0, 2));
    m_sortingOrder = int(f.GetInt("sortingOrder", m_sortingOrder));
    m_overrideSorting = f.GetBool("overrideSorting", m_overrideSorting);
    // Goes through the setter so that a zero, negative or non-finite factor in the data is
    // refused.
    SetScaleFactor(float(f.GetNumber("scaleFactor", m_scaleFactor)));
    SetReferencePixelsPerUnit(float(f.GetNumber("referencePixelsPerUnit", m_referencePixelsPerUnit)));
    // Keeps the five defined channel bits, 1 + 2 + 4 + 8 + 16 = 31, and drops others: 33 becomes
    // 1.
    m_channels = uint32_t(f.GetInt("additionalShaderChannels", m_channels)) & 31u;
    m_planeDistance = float(f.GetNumber("planeDistance", m_planeDistance));
    m_worldCamera.Read(f, "worldCamera");
}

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
    // Walk and layout work with the object's UiRect, so a canvas placed on a plain object is given
    // one.
    if (sceneObject() && !sceneObject()->GetComponent<UiRect>()) sceneObject()->AddComponent<UiRect>();
    // The batcher keeps its batches while nothing changes, so it is told to build anew after a
    // time in which the canvas was off.
    m_batcher.Invalidate();
    UiUpdate::RegisterCanvas(this);
}

void Canvas::OnDisable() {
    // Drops the batches at once, so that batches() no longer offers the disabled canvas's content,
    // then undoes the registration made in OnEnable.
    m_batcher.Clear();
    UiUpdate::UnregisterCanvas(this);
}

}  // namespace engine
