#pragma once
// A lens-flare source on an object of the 3D scene. Every frame it takes its position in the game
// camera's viewport and casts a ray from the camera towards itself (unbounded, all layers): while
// the ray hits something it fades out along FadeCurve over FadeDuration seconds of game time and
// becomes invisible at alpha 0; once the ray is clear it fades back in, resuming from the alpha it
// had reached. A FlareBatch draws the visible sources' elements (`Flares`).
//
// Defaults the authored data may leave out: FadeCurve rises linearly from 0 to 1 over [0, 1] (an
// empty curve would read 0 everywhere and the source would never appear); ScaleCurve and
// AlphaCurve are empty (0: the smaller scale, no alpha drop); FadeDuration is 0.5 s, and 0 or less
// makes the fades instant. Without a game camera (none set, none tagged "MainCamera" at start, or
// destroyed) the source stays as it is, said once.
//
// Fields: "m_GameCamera", "m_FlareCamera" (object paths relative to this object), "PixelPerUnit"
// (above 0), "FadeCurve", "FadeDuration", "ScaleCurve", "AlphaCurve", "SpreadAmount",
// "SpreadMaximum", "Center" [x, y], "Comment", "Flares" (asset path of a flare list, Flare.h).
// Main thread.
#include <memory>
#include <string>
#include <vector>

#include "client/effects/Flare.h"
#include "engine/anim/AnimationCurve.h"
#include "engine/core/Component.h"
#include "engine/core/Template.h"
#include "engine/render/Camera.h"

namespace kelvo {

class FlareSource : public engine::Component {
    KELVO_COMPONENT(FlareSource)
public:
    FlareSource();

    engine::Ref<engine::Camera> m_GameCamera;
    engine::Ref<engine::Camera> m_FlareCamera;  // authored, not read here
    float PixelPerUnit = 100;
    engine::AnimationCurve FadeCurve;
    float FadeDuration = 0.5f;
    engine::AnimationCurve ScaleCurve, AlphaCurve;
    float SpreadAmount = 5;
    float SpreadMaximum = 5;
    engine::Vector2 Center{};
    std::string Comment;
    std::vector<std::shared_ptr<Flare>> Flares;

    engine::Vector3 m_ViewportPosition{};
    float m_AlphaBase = 0;
    float m_FadeTime = 0;
    bool IsVisible = false;
    bool IsHitLast = true;

    // One step of the fade by `deltaTime` seconds with the line of sight `blocked` or clear.
    void Fade(bool blocked, float deltaTime);

    void Start() override;
    void Update() override;
    void ApplyFields(const engine::FieldMap& fields) override;
    uint32_t WantedCallbacks() const override { return kUpdate; }

private:
    std::string m_gameCameraPath, m_flareCameraPath;
    bool m_reportedNoCamera = false;
};

}  // namespace kelvo
