/*
 * Tracks whether the game camera can see a lens-flare source and turns that into a visibility flag
 * and an alpha that moves over time. Start settles which camera is used; Update then stores the
 * viewport position, casts the ray and passes the result to Fade. Fade keeps its state in
 * m_AlphaBase, m_FadeTime, IsVisible and IsHitLast, which have to change together. FlareBatch
 * reads the position, alpha and visibility when it builds its mesh.
 */
#include "client/effects/FlareSource.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/physics/Physics.h"
#include "engine/ui/UiFields.h"

namespace kelvo {
namespace {

// The lerp of the fade: the fraction is held to 0..1 (NaN reads as 0).
float Lerp(float a, float b, float t) {
    t = t > 0 ? (t < 1 ? t : 1) : 0;
    return a + (b - a) * t;
}

// An empty path, a path that leads nowhere and an object without a camera all give null.
engine::Camera* CameraAt(engine::SceneObject* from, const std::string& path) {
    if (path.empty()) return nullptr;
    engine::SceneObject* o = engine::uifields::FindRelative(from, path);
    return o ? o->GetComponent<engine::Camera>() : nullptr;
}

}  // namespace

FlareSource::FlareSource() : FadeCurve(engine::AnimationCurve::Linear(0, 0, 1, 1)) {}

// The game camera is chosen in order: one already set, the one at the authored path, then the main
// camera. The flare camera has no such fallback.
void FlareSource::Start() {
    if (!m_GameCamera) m_GameCamera = CameraAt(sceneObject(), m_gameCameraPath);
    if (!m_GameCamera) m_GameCamera = engine::Camera::main();
    if (!m_FlareCamera) m_FlareCamera = CameraAt(sceneObject(), m_flareCameraPath);
}

// m_FadeTime is the time spent in the current direction, so it is worked out again from the alpha
// whenever the sight changes between blocked and clear. That conversion matches the alpha exactly
// for a linear curve from 0 to 1; another curve can make the alpha jump at the turn.
void FlareSource::Fade(bool blocked, float deltaTime) {
    auto progress = [this](float t) { return FadeDuration > 0 ? t / FadeDuration : 1.0f; };
    if (blocked) {
        if (IsVisible) {
            // Resume from the alpha reached when the sight was clear until now.
            float t = IsHitLast ? m_FadeTime : (1 - m_AlphaBase) * FadeDuration;
            // With a duration of 0.5 and an alpha of 0.6 when the sight becomes blocked, t starts
            // at 0.2; a step of 0.1 makes it 0.3, progress 0.6 and alpha 0.4.
            t += deltaTime;
            m_FadeTime = t;
            m_AlphaBase = Lerp(1, 0, FadeCurve.Evaluate(progress(t)));
            // Reached only when the curve's value gets to 1; a curve that stays below it keeps the
            // source visible.
            if (m_AlphaBase <= 0) {
                IsVisible = false;
                m_AlphaBase = 0;
                m_FadeTime = 0;
            }
        }
        IsHitLast = true;
        return;
    }
    // The reverse conversion: alpha 0.4 with a duration of 0.5 resumes at 0.2. IsHitLast starts
    // out true, so the first clear step begins from alpha 0.
    if (IsHitLast) m_FadeTime = m_AlphaBase * FadeDuration;
    if (m_AlphaBase < 1) {
        const float t = m_FadeTime + deltaTime;
        m_FadeTime = t;
        m_AlphaBase = Lerp(0, 1, FadeCurve.Evaluate(progress(t)));
        if (m_AlphaBase >= 1) {
            m_AlphaBase = 1;
            m_FadeTime = 0;
        }
    }
    IsVisible = true;
    IsHitLast = false;
}

void FlareSource::Update() {
    engine::Camera* camera = m_GameCamera.get();
    // Returning before Fade leaves position, alpha and visibility at their last values.
    if (!camera || !camera->sceneObject()) {
        if (!m_reportedNoCamera)
            engine::Log::Warning("FlareSource '" + sceneObject()->name() + "': no game camera; the flare stays as it is");
        m_reportedNoCamera = true;
        return;
    }
    m_reportedNoCamera = false;
    const engine::Vector3 world = sceneObject()->position();
    m_ViewportPosition = camera->WorldToViewportPoint(world);
    const engine::Vector3 eye = camera->sceneObject()->position();
    const engine::Vector3 towards = world - eye;
    bool blocked = false;
    // A source at the eye has no direction to look in: nothing stands between them.
    if (towards.IsFinite() && towards.Length() > 0) {
        std::string refused;
        // When the cast is skipped, also for a position that is not finite, `blocked` stays false
        // and the source counts as seen.
        blocked = engine::Physics::Raycast(engine::Ray{eye, towards}, nullptr, INFINITY, engine::Physics::kAllLayers, &refused);
    }
    Fade(blocked, engine::Time::deltaTime());
}

void FlareSource::ApplyFields(const engine::FieldMap& f) {
    // Fields are applied before the component joins its object: no name to give yet.
    const std::string who = "FlareSource: ";
    // A missing key keeps the earlier path; Start does the lookup.
    m_gameCameraPath = f.GetString("m_GameCamera", m_gameCameraPath);
    m_flareCameraPath = f.GetString("m_FlareCamera", m_flareCameraPath);
    // A rejected value leaves the field alone: a PixelPerUnit of 0 is reported and 100 stays.
    // FadeDuration may be 0 or negative because Fade treats that as full progress.
    auto number = [&](const char* key, float* out, bool positive) {
        if (!f.Has(key)) return;
        const double v = f.GetNumber(key, *out);
        if (std::isfinite(v) && (!positive || v > 0)) *out = static_cast<float>(v);
        else engine::Log::Warning(who + "'" + key + "' must be a finite number" + (positive ? " above 0" : "") + "; it stays " +
                                  std::to_string(*out));
    };
    number("PixelPerUnit", &PixelPerUnit, true);
    number("FadeDuration", &FadeDuration, false);
    number("SpreadAmount", &SpreadAmount, false);
    number("SpreadMaximum", &SpreadMaximum, false);
    for (auto [key, curve] : {std::pair{"FadeCurve", &FadeCurve}, {"ScaleCurve", &ScaleCurve}, {"AlphaCurve", &AlphaCurve}}) {
        if (!f.Has(key)) continue;
        if (auto c = engine::AnimationCurve::Read(f, key)) *curve = *c;
        else engine::Log::Warning(who + "'" + key + "' is not a curve; it stays as it was");
    }
    Center = engine::uifields::GetVector2(f, "Center", Center);
    Comment = f.GetString("Comment", Comment);
    if (f.Has("Flares")) {
        const std::string path = f.GetString("Flares");
        std::string error;
        auto flares = Flare::LoadList(path, &error);
        // The list is replaced only after a load without error, so a bad path keeps the current
        // flares.
        if (!error.empty()) engine::Log::Warning(who + error);
        else Flares = std::move(flares);
    }
}

}  // namespace kelvo
