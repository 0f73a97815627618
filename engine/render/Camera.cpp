/*
 * Keeps the list of enabled cameras and converts points between world, viewport and screen space.
 * The size of the target gives the pixel rectangle, which gives the aspect and through it the
 * projection. Conversions to and from the screen pass through viewport space and share the same
 * two matrices, so a change to either matrix affects both directions.
 */
#include "engine/render/Camera.h"

#include <algorithm>

#include "engine/core/SceneObject.h"
#include "engine/render/RenderSystem.h"

namespace engine {
namespace {
// allCameras hands out this live list, so enabling or disabling a camera while iterating over it
// invalidates the iterators.
std::vector<Camera*>& Cameras() {
    static std::vector<Camera*> cameras;
    return cameras;
}
}  // namespace

void Camera::OnEnable() { Cameras().push_back(this); }
void Camera::OnDisable() { std::erase(Cameras(), this); }
const std::vector<Camera*>& Camera::allCameras() { return Cameras(); }

Camera* Camera::main() {
    for (Camera* c : Cameras())
        if (c->sceneObject() && c->sceneObject()->tag == "MainCamera") return c;
    return nullptr;
}

int Camera::targetWidth() const {
    if (targetTexture) return targetTexture->width();
    RenderSystem* r = RenderSystem::Current();
    // With neither a texture nor a render system the size is 0, which makes the pixel rectangle
    // empty and the aspect 1.
    return r ? r->device().backBufferWidth() : 0;
}

int Camera::targetHeight() const {
    if (targetTexture) return targetTexture->height();
    RenderSystem* r = RenderSystem::Current();
    return r ? r->device().backBufferHeight() : 0;
}

Rect Camera::pixelRect() const {
    const float w = static_cast<float>(targetWidth()), h = static_cast<float>(targetHeight());
    const float x0 = std::clamp(rect.x, 0.0f, 1.0f), y0 = std::clamp(rect.y, 0.0f, 1.0f);
    // The edges are clamped, not the size: x = -0.5 with width 1 on a target 200 pixels wide
    // leaves 0 to 0.5, which is 100 pixels.
    const float x1 = std::clamp(rect.x + rect.width, 0.0f, 1.0f), y1 = std::clamp(rect.y + rect.height, 0.0f, 1.0f);
    return {std::round(x0 * w), std::round(y0 * h), std::round(std::max(0.0f, x1 - x0) * w), std::round(std::max(0.0f, y1 - y0) * h)};
}

float Camera::aspect() const {
    Rect r = pixelRect();
    return r.height > 0 ? r.width / r.height : 1.0f;
}

Matrix4x4 Camera::worldToCameraMatrix() const {
    SceneObject* o = sceneObject();
    // The object's scale is left out so that a scaled object does not stretch the view.
    Matrix4x4 world = o ? Matrix4x4::TRS(o->position(), o->rotation(), {1, 1, 1}) : Matrix4x4{};
    // The camera looks along its +z; view space looks along -z.
    Matrix4x4 flip;
    flip.at(2, 2) = -1;
    return flip * world.Inverse();
}

Matrix4x4 Camera::projectionMatrix() const {
    const float a = aspect();
    if (orthographic)
        return Matrix4x4::Ortho(-orthographicSize * a, orthographicSize * a, -orthographicSize, orthographicSize, nearClipPlane,
                                farClipPlane);
    return Matrix4x4::Perspective(fieldOfView, a, nearClipPlane, farClipPlane);
}

Vector3 Camera::WorldToViewportPoint(Vector3 world) const {
    const Vector3 view = worldToCameraMatrix().MultiplyPoint3x4(world);
    const Vector4 clip = projectionMatrix().Multiply({view.x, view.y, view.z, 1});
    // Guards the division below for points whose clip w is 0.
    const float w = clip.w != 0 ? clip.w : 1.0f;
    // View space looks along -z, so a point 5 units ahead has view z -5 and is returned with z =
    // 5. A negative z means the point is behind the camera.
    return {(clip.x / w + 1) * 0.5f, (clip.y / w + 1) * 0.5f, -view.z};
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
    const Vector3 v = WorldToViewportPoint(world);
    const Rect r = pixelRect();
    return {r.x + v.x * r.width, r.y + v.y * r.height, v.z};
}

Vector3 Camera::ViewportToWorldPoint(Vector3 viewport) const {
    // The point at distance z in front of the camera on the ray through the viewport point.
    const Matrix4x4 inverse = (projectionMatrix() * worldToCameraMatrix()).Inverse();
    const float ndcX = viewport.x * 2 - 1, ndcY = viewport.y * 2 - 1;
    if (orthographic) {
        const Vector3 onNear = inverse.MultiplyPoint({ndcX, ndcY, -1});
        SceneObject* o = sceneObject();
        const Vector3 forward = o ? o->rotation().Rotate({0, 0, 1}) : Vector3{0, 0, 1};
        // The near plane point is already nearClipPlane ahead, so only the rest is added: z = 10
        // with a near plane at 0.3 moves it 9.7.
        return onNear + forward * (viewport.z - nearClipPlane);
    }
    const Vector3 nearP = inverse.MultiplyPoint({ndcX, ndcY, -1});
    const Vector3 farP = inverse.MultiplyPoint({ndcX, ndcY, 1});
    SceneObject* o = sceneObject();
    const Vector3 eye = o ? o->position() : Vector3{};
    const Vector3 forward = o ? o->rotation().Rotate({0, 0, 1}) : Vector3{0, 0, 1};
    Vector3 dir = farP - nearP;
    const float along = dir.x * forward.x + dir.y * forward.y + dir.z * forward.z;
    if (along == 0) return nearP;
    // Dividing by the part of dir along the view axis makes z a depth, not a distance from the
    // eye. With planes at 0.3 and 1000 that part is 999.7, so z = 10 takes 10 / 999.7 of dir.
    return eye + dir * (viewport.z / along);
}

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const {
    const Rect r = pixelRect();
    // An empty rectangle maps to viewport 0 to avoid dividing by zero.
    return ViewportToWorldPoint({r.width > 0 ? (screen.x - r.x) / r.width : 0, r.height > 0 ? (screen.y - r.y) / r.height : 0, screen.z});
}

Ray Camera::ScreenPointToRay(Vector3 screen) const {
    const Vector3 nearPoint = ScreenToWorldPoint({screen.x, screen.y, nearClipPlane});
    const Vector3 farPoint = ScreenToWorldPoint({screen.x, screen.y, farClipPlane});
    Vector3 direction = (farPoint - nearPoint).Normalized();
    // Near and far points that coincide, as with equal clip planes, leave no direction, so the
    // view axis is used.
    if (direction == Vector3{}) {
        SceneObject* o = sceneObject();
        direction = o ? o->rotation().Rotate({0, 0, 1}) : Vector3{0, 0, 1};
    }
    return {nearPoint, direction};
}

}  // namespace engine
