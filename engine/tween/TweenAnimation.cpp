/*
 * Turns a set of authored fields into one live tween, held in m_tween, and ties that tween to the
 * component's life. ApplyFields fills the fields, Start builds the tween through CreateTween, and
 * Play and Pause merely pass on to the handle. A field changed after the build reaches the
 * animation only through another CreateTween. OnDisable and OnEnable share m_wasPlaying, so a
 * tween the user had paused stays paused across a disable. WriteFields stores under the same keys
 * that ApplyFields reads.
 */
#include "engine/tween/TweenAnimation.h"

#include <cmath>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UiRect.h"

namespace engine {

namespace {
// Indexed by the numeric value of Kind, so the order must match the enum: Kind::Scale is 3 and
// yields "scale". The strings are also what WriteFields stores, so renaming one makes stored data
// unreadable.
const char* const kKindNames[] = {"move", "localMove", "anchoredMove", "scale", "rotate", "fade", "color"};
}

const char* TweenAnimation::KindName(Kind kind) { return kKindNames[static_cast<int>(kind)]; }

std::optional<TweenAnimation::Kind> TweenAnimation::KindFromName(const std::string& name) {
    // The bound is the length of kKindNames and has to grow with it. The match is exact and
    // case-sensitive: "fade" gives index 5, "Fade" gives nullopt.
    for (int i = 0; i < 7; ++i)
        if (name == kKindNames[i]) return static_cast<Kind>(i);
    return std::nullopt;
}

SceneObject* TweenAnimation::targetObject() const {
    SceneObject* own = sceneObject();
    if (!own) return nullptr;
    return targetPath.empty() ? own : uifields::FindRelative(own, targetPath);
}

Component* TweenAnimation::targetComponent() const {
    SceneObject* o = targetObject();
    if (!o) return nullptr;
    // This choice must mirror the one in CreateTween, CanvasGroup before Graphic, or callers would
    // be told of a component the tween does not write to.
    switch (kind) {
        case Kind::AnchoredMove: return o->GetComponent<UiRect>();
        case Kind::Fade:
            if (auto* group = o->GetComponent<CanvasGroup>()) return group;
            return o->GetComponent<Graphic>();
        case Kind::Color: return o->GetComponent<Graphic>();
        // Moves, scale and rotation act on the object itself, so null here does not mean that the
        // target is missing.
        default: return nullptr;
    }
}

bool TweenAnimation::CreateTween() {
    // The old tween leaves its target at the value reached so far. Clearing the handle as well
    // means that the IsActive test below can only see the tween made here.
    m_tween.Stop(false);
    m_tween = {};
    SceneObject* o = targetObject();
    std::string error;
    const Vector3 v3{endValue[0], endValue[1], endValue[2]};
    switch (kind) {
        case Kind::Move: m_tween = Tween::Move(o, v3, duration, &error); break;
        case Kind::LocalMove: m_tween = Tween::MoveLocal(o, v3, duration, &error); break;
        case Kind::Scale: m_tween = Tween::Scale(o, v3, duration, &error); break;
        case Kind::Rotate: m_tween = Tween::Rotate(o, v3, duration, &error); break;
        case Kind::AnchoredMove:
            // A missing target is passed on as null instead of returning early, so every kind of
            // failure ends in the one check and warning below.
            m_tween = Tween::MoveAnchored(o ? o->GetComponent<UiRect>() : nullptr, {endValue[0], endValue[1]}, duration, &error);
            break;
        case Kind::Fade:
            if (auto* group = o ? o->GetComponent<CanvasGroup>() : nullptr) m_tween = Tween::Fade(group, endValue[0], duration, &error);
            else m_tween = Tween::Fade(o ? o->GetComponent<Graphic>() : nullptr, endValue[0], duration, &error);
            break;
        case Kind::Color: m_tween = Tween::Recolor(o ? o->GetComponent<Graphic>() : nullptr, endColor, duration, &error); break;
    }
    if (!m_tween.IsActive()) {
        Log::Warning("TweenAnimation on '" + (sceneObject() ? sceneObject()->Path() : std::string("?")) + "' (" + KindName(kind) +
                     ", target '" + (targetPath.empty() ? "." : targetPath) + "') makes no tween: " + error);
        return false;
    }
    // Paused before it is configured, so that delay, loops and easing are in place before it runs;
    // Start or Restart then decides whether it plays.
    m_tween.Pause();
    m_tween.Delay(delay).Loops(loops, loopMode).Unscaled(unscaledTime).Relative(option1);
    if (easeCurve) m_tween.Easing(*easeCurve);
    else m_tween.Easing(ease);
    return true;
}

void TweenAnimation::Play() { m_tween.Play(); }
void TweenAnimation::Pause() { m_tween.Pause(); }

void TweenAnimation::Stop(bool complete) {
    m_tween.Stop(complete);
    // With the handle emptied, the next Restart builds a new tween from the current fields instead
    // of rewinding this one.
    m_tween = {};
}

void TweenAnimation::Restart() {
    // An active tween is rewound as it is, without reading the fields again; CreateTween runs only
    // when there is none.
    if (!m_tween.IsActive() && !CreateTween()) return;
    m_tween.Restart();
}

void TweenAnimation::Start() {
    // The tween is built even with autoPlay off, so that a later Play has something to act on.
    if (CreateTween() && autoPlay) m_tween.Play();
}

void TweenAnimation::OnEnable() {
    // The flag starts false, so an enable that comes before Start plays nothing.
    if (m_wasPlaying) m_tween.Play();
    m_wasPlaying = false;
}

void TweenAnimation::OnDisable() {
    // Must be read before Pause, after which the tween would no longer count as playing.
    m_wasPlaying = m_tween.IsPlaying();
    m_tween.Pause();
}

void TweenAnimation::OnDestroy() { Stop(false); }

void TweenAnimation::ApplyFields(const FieldMap& f) {
    const std::string where = "TweenAnimation: ";
    if (f.Has("kind")) {
        if (auto k = KindFromName(f.GetString("kind"))) kind = *k;
        else Log::Warning(where + "unknown kind '" + f.GetString("kind") + "'");
    }
    if (f.Has("target")) targetPath = f.GetString("target");
    // Both spellings of the own object are stored as an empty path, the form that targetObject and
    // WriteFields test for.
    if (targetPath == ".") targetPath.clear();
    if (f.Has("endValue")) {
        auto v = f.GetNumbers("endValue");
        // The whole list is checked before anything is stored, so a bad entry changes nothing. A
        // shorter list keeps the remaining components: {1, 2, 3} given [5] becomes {5, 2, 3}.
        bool finite = !v.empty() && v.size() <= 3;
        for (double d : v) finite = finite && std::isfinite(d);
        if (finite)
            for (size_t i = 0; i < v.size(); ++i) endValue[i] = static_cast<float>(v[i]);
        else Log::Warning(where + "'endValue' is not a list of 1 to 3 finite numbers");
    }
    endColor = uifields::GetColor(f, "endColor", endColor);
    // The current value serves as the default, so an absent key passes the check and changes
    // nothing. Zero is allowed.
    const double d = f.GetNumber("duration", duration);
    if (std::isfinite(d) && d >= 0) duration = static_cast<float>(d);
    else Log::Warning(where + "'duration' must be 0 or more");
    const double wait = f.GetNumber("delay", delay);
    if (std::isfinite(wait) && wait >= 0) delay = static_cast<float>(wait);
    else Log::Warning(where + "'delay' must be 0 or more");
    if (f.Has("ease")) {
        if (auto e = EaseFromName(f.GetString("ease"))) ease = *e;
        else Log::Warning(where + "unknown ease '" + f.GetString("ease") + "'");
    }
    if (f.Has("easeCurve")) {
        // A failed read leaves the optional empty, so an earlier curve is dropped and CreateTween
        // falls back to the named ease.
        easeCurve = AnimationCurve::Read(f, "easeCurve");
        if (!easeCurve) Log::Warning(where + "'easeCurve' is not a curve");
    }
    const int64_t n = f.GetInt("loops", loops);
    if (n >= 1 || n == Tween::kForever) loops = static_cast<int>(n);
    else Log::Warning(where + "'loops' must be 1 or more, or -1 for ever");
    if (f.Has("loopMode")) {
        const std::string m = f.GetString("loopMode");
        if (m == "restart") loopMode = LoopMode::Restart;
        else if (m == "backAndForth") loopMode = LoopMode::BackAndForth;
        else Log::Warning(where + "unknown loopMode '" + m + "' (restart, backAndForth)");
    }
    unscaledTime = f.GetBool("unscaledTime", unscaledTime);
    autoPlay = f.GetBool("autoPlay", autoPlay);
    option1 = f.GetBool("option1", option1);
    option2 = f.GetBool("option2", option2);
}

void TweenAnimation::WriteFields(FieldMap& f) const {
    f.values["kind"] = std::string(KindName(kind));
    if (!targetPath.empty()) f.values["target"] = targetPath;
    f.values["endValue"] = std::vector<double>{endValue[0], endValue[1], endValue[2]};
    uifields::Put(f, "endColor", endColor);
    f.values["duration"] = static_cast<double>(duration);
    f.values["delay"] = static_cast<double>(delay);
    f.values["ease"] = std::string(EaseName(ease));
    // Left out when there is no curve, since ApplyFields takes the presence of the key as a
    // request to read one.
    if (easeCurve) f.values["easeCurve"] = easeCurve->ToField();
    f.values["loops"] = static_cast<int64_t>(loops);
    f.values["loopMode"] = std::string(loopMode == LoopMode::Restart ? "restart" : "backAndForth");
    f.values["unscaledTime"] = unscaledTime;
    f.values["autoPlay"] = autoPlay;
    f.values["option1"] = option1;
    f.values["option2"] = option2;
}

void RegisterTweenComponents() { ComponentRegistry::Register<TweenAnimation>(); }

}  // namespace engine
