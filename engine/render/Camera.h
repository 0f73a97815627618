#pragma once
// A camera component: what part of the world is drawn into which target. Base cameras are drawn in
// order of `depth` (lowest first), each followed by the overlay cameras of its `cameraStack`, which
// draw into the same target on top (never clearing colour). A camera without a target texture draws
// into an intermediate target the size of the back buffer, copied to the back buffer at the end of
// its stack. Cameras look along their object's +z axis; screen points are pixels from the
// bottom-left corner of the target. Main thread.
#include <memory>
#include <vector>

#include "engine/core/Component.h"
#include "engine/render/RenderMath.h"
#include "engine/render/RenderTexture.h"

namespace engine {

enum class CameraClearFlags { SolidColor, Depth, Nothing };
enum class CameraRenderType { Base, Overlay };

class Camera : public Component {
    KELVO_COMPONENT(Camera)
public:
    CameraClearFlags clearFlags = CameraClearFlags::SolidColor;
    Color backgroundColor{0, 0, 0, 1};
    // Normalised viewport: (0, 0, 1, 1) is the whole target.
    Rect rect{0, 0, 1, 1};
    bool orthographic = false;
    float orthographicSize = 5;  // half the view height in world units
    float fieldOfView = 60;      // vertical, degrees
    float nearClipPlane = 0.3f, farClipPlane = 1000;
    uint32_t cullingMask = 0xFFFFFFFFu;  // bit n: objects of layer n are drawn
    float depth = 0;
    std::shared_ptr<RenderTexture> targetTexture;
    CameraRenderType renderType = CameraRenderType::Base;
    // Overlay cameras drawn after this base camera, in order; others are skipped.
    std::vector<Ref<Camera>> cameraStack;
    // Overlay cameras: clear depth and stencil before drawing.
    bool clearDepth = true;

    // Size of the target the camera draws into (its texture, else the back buffer).
    int targetWidth() const;
    int targetHeight() const;
    Rect pixelRect() const;
    int pixelWidth() const { return static_cast<int>(pixelRect().width); }
    int pixelHeight() const { return static_cast<int>(pixelRect().height); }
    float aspect() const;

    Matrix4x4 worldToCameraMatrix() const;
    Matrix4x4 projectionMatrix() const;
    // Screen: pixels of the target, z = distance in front of the camera in world units.
    Vector3 WorldToScreenPoint(Vector3 world) const;
    Vector3 ScreenToWorldPoint(Vector3 screen) const;
    // Viewport: 0..1 across the camera's rectangle, z as above.
    Vector3 WorldToViewportPoint(Vector3 world) const;
    Vector3 ViewportToWorldPoint(Vector3 viewport) const;
    // The ray from the near plane through the screen point (pixels; z is ignored), with a unit
    // direction: parallel to the view for an orthographic camera, from the eye for a perspective one.
    Ray ScreenPointToRay(Vector3 screen) const;

    // The first enabled camera tagged "MainCamera", or null.
    static Camera* main();
    // Enabled cameras on active objects, in enable order.
    static const std::vector<Camera*>& allCameras();

    // Fields from templates and scenes: "clearFlags" ("SolidColor", "Depth", "Nothing"),
    // "backgroundColor" [r, g, b, a], "rect" [x, y, w, h], "orthographic", "orthographicSize",
    // "fieldOfView", "nearClipPlane", "farClipPlane", "cullingMask" (a number, or a list of layer
    // names), "depth", "renderType"
    // ("Base", "Overlay"), "clearDepth".
    void ApplyFields(const FieldMap& fields) override;

    uint32_t WantedCallbacks() const override { return 0; }
    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace engine
