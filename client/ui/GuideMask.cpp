/*
 * Places a highlight frame and two markers over a target control and decides which taps the mask
 * stops. Awake looks up the three siblings, and Guide stores canvas, target and offset, then sizes
 * and positions them. While the mask is enabled, a hook before each UI pass repeats Guide with the
 * stored values. Positions go from world to screen through a camera, then back into the canvas's
 * local units. The tap test reads the rectangle that Guide leaves in the target field.
 */
#include "client/ui/GuideMask.h"

#include "client/ui/LocalPlacement.h"
#include "client/ui/UiNotify.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/UiMatrix.h"
#include "engine/ui/UiUpdate.h"

namespace kelvo {

using engine::SceneObject;
using engine::UiRect;
using engine::Vector2;
using engine::Vector3;

namespace {

// The camera a canvas is seen through (null: an overlay, whose world units are screen pixels).
engine::Camera* CameraOf(engine::Canvas* canvas) {
    // The root canvas decides, since a nested canvas is drawn the way its root is. A camera-space
    // root not drawn by a camera falls through to null and is treated as an overlay.
    engine::Canvas* root = canvas ? canvas->rootCanvas() : nullptr;
    if (!root) return nullptr;
    if (root->renderMode() == engine::RenderMode::ScreenSpaceCamera && root->drawnByCamera()) return root->worldCamera();
    if (root->renderMode() == engine::RenderMode::WorldSpace) return engine::Camera::main();
    return nullptr;
}

Vector2 ToScreen(engine::Camera* camera, Vector3 world) {
    if (!camera) return {world.x, world.y};
    const Vector3 s = camera->WorldToScreenPoint(world);
    return {s.x, s.y};
}

// A screen point in the local units of `object`'s rectangle, on its canvas's plane.
Vector3 ScreenToLocal(const SceneObject* object, Vector2 screen) {
    const Vector3 world = engine::ScreenToUiWorld(object, screen);
    return engine::UiMatrix::LocalToWorld(object).Inverse().MultiplyPoint(world);
}

}  // namespace

void GuideMask::Awake() {
    SceneObject* parent = sceneObject()->parent();
    // A missing parent, sibling or rectangle gives an empty reference and a warning, so Guide
    // tests each of the three before using it.
    auto sibling = [&](const char* name) {
        SceneObject* o = parent ? parent->FindChild(name) : nullptr;
        UiRect* r = o ? o->GetComponent<UiRect>() : nullptr;
        if (!r) engine::Log::Warning("GuideMask '" + sceneObject()->Path() + "': no sibling '" + name + "' with a rectangle");
        return engine::Ref<UiRect>(r);
    };
    m_point1 = sibling("point1");
    m_point2 = sibling("point2");
    m_guideRect = sibling("guideImg");
    s_instance = engine::Ref<GuideMask>(this);
}

void GuideMask::OnEnable() {
    engine::Ref<GuideMask> self(this);
    // The hook holds a handle, not a bare pointer, and does nothing until Guide has stored both a
    // live target and a canvas.
    m_beforePass = engine::UiUpdate::AddBeforePass([self] {
        GuideMask* mask = self.get();
        if (mask && mask->isActiveAndEnabled() && mask->m_curTarget && mask->m_curCanvas) mask->RefreshTarget();
    });
}

void GuideMask::OnDisable() {
    engine::UiUpdate::RemoveBeforePass(m_beforePass);
    m_beforePass = 0;
}

void GuideMask::OnDestroy() {
    // Another mask may have woken since and taken the instance over; only the mask still
    // registered clears it.
    if (s_instance.get() == this) s_instance.Reset();
}

// The result is in the canvas's local units, not pixels. Without a canvas there is neither camera
// nor plane to convert with, so the world x and y come back unchanged.
Vector2 GuideMask::WorldToScreenPoint(engine::Canvas* canvas, Vector3 world) {
    const Vector2 screen = ToScreen(CameraOf(canvas), world);
    if (!canvas) return screen;
    const Vector3 local = ScreenToLocal(canvas->sceneObject(), screen);
    return {local.x, local.y};
}

Vector3 GuideMask::GetGuideObjPos(engine::Canvas* canvas, SceneObject* target, engine::Camera* camera) {
    if (engine::Object::IsNullOrDestroyed(target)) return {};
    // The given camera does the projection, whatever camera the canvas itself uses; only the way
    // back to local units depends on the canvas.
    const Vector2 screen = ToScreen(engine::Object::IsNullOrDestroyed(camera) ? nullptr : camera, target->position());
    if (!canvas) return {screen.x, screen.y, 0};
    const Vector3 local = ScreenToLocal(canvas->sceneObject(), screen);
    return {local.x, local.y, 0};
}

void GuideMask::Guide(engine::Canvas* canvas, SceneObject* target, Vector3 offsetPos) {
    m_curCanvas = engine::Ref<engine::Canvas>(engine::Object::IsNullOrDestroyed(canvas) ? nullptr : canvas);
    m_curTarget = engine::Ref<SceneObject>(engine::Object::IsNullOrDestroyed(target) ? nullptr : target);
    curOffset = offsetPos;
    // A null or destroyed target leaves size, position and tap area as they were; the cleared
    // reference also stops the per-frame refresh.
    if (!m_curTarget) return;
    if (UiRect* rect = target->GetComponent<UiRect>()) {
        // The target's own size (its rectangle, so a stretched target is measured too) times its
        // scale, less 15 %.
        const Vector2 own = rect->size();
        // A 200 by 100 target at scale 1 gives a 170 by 85 highlight.
        Vector2 size{own.x * target->localScale.x, own.y * target->localScale.y};
        size = size - size * 0.15f;
        for (UiRect* r : {m_guideRect.get(), m_point1.get(), m_point2.get()})
            if (r) {
                r->SetSizeWithCurrentAnchors(engine::RectAxis::Horizontal, size.x);
                r->SetSizeWithCurrentAnchors(engine::RectAxis::Vertical, size.y);
            }
        targetCorners = rect->GetWorldCorners();
        const Vector2 bl = WorldToScreenPoint(canvas, targetCorners[0]);
        const Vector2 tl = WorldToScreenPoint(canvas, targetCorners[1]);
        const Vector2 br = WorldToScreenPoint(canvas, targetCorners[3]);
        // With bottom left (100, 50), bottom right (300, 50) and top left (100, 150), the centre
        // is (200, 100) before the offset.
        const Vector3 centre = Vector3{bl.x + (br.x - bl.x) / 2, bl.y + (tl.y - bl.y) / 2, 0} + offsetPos;
        for (UiRect* r : {m_point1.get(), m_point2.get(), m_guideRect.get()})
            if (r) SetLocalPosition(r->sceneObject(), centre);
    }
    // From here on the tap test uses the highlight, replacing a rectangle set through
    // SetTargetRect or read from the fields.
    m_targetRect.Set(m_guideRect.get());
}

void GuideMask::RefreshTarget() { Guide(m_curCanvas.get(), m_curTarget.get(), curOffset); }

bool GuideMask::IsRaycastLocationValid(Vector2 screenPoint) {
    if (!canClick) return true;
    UiRect* r = targetRect();
    if (!r) return true;
    const engine::Rect box = r->rect();  // brings the layout up to date first
    const Vector3 local = ScreenToLocal(r->sceneObject(), screenPoint);
    // The edges count as inside: for a box from x -50 with width 100, a tap at local x 50 still
    // passes through.
    const bool inside = local.x >= box.x && local.x <= box.x + box.width && local.y >= box.y && local.y <= box.y + box.height;
    return !inside;
}

void GuideMask::DispatchNotify() { UiNotify::Send("Guide_Click", 1); }

void GuideMask::ApplyFields(const engine::FieldMap& f) {
    // The present values serve as fallbacks, so a field absent from the map keeps its setting.
    canClick = f.GetBool("canClick", canClick);
    canRay = f.GetBool("canRay", canRay);
    m_targetRect.Read(f, "targetRect");
    m_guideMask.Read(f, "guideMask");
}

void GuideMask::WriteFields(engine::FieldMap& f) const {
    engine::uifields::Put(f, "canClick", canClick);
    engine::uifields::Put(f, "canRay", canRay);
    m_targetRect.Write(f, "targetRect", sceneObject());
    m_guideMask.Write(f, "guideMask", sceneObject());
}

}  // namespace kelvo
