/*
 * Turns pointer presses into scale tweens on a target object. Both pointer handlers go through
 * ScaleTo, which looks the target up afresh, so a target replaced or destroyed between press and
 * release is handled. The field methods load and store the tween settings and the target's path.
 */
#include "client/ui/ButtonDOScale.h"

#include <cmath>

#include "engine/core/SceneObject.h"
#include "engine/tween/Tween.h"
#include "engine/ui/UiRect.h"

namespace kelvo {

// A directly set object wins; the authored path is tried only when that reference is empty or its
// object is gone.
engine::SceneObject* ButtonDOScale::TargetGameObject() const {
    if (engine::SceneObject* t = m_target.get()) return t;
    engine::UiRect* r = m_targetPath.Get(sceneObject());
    return r ? r->sceneObject() : nullptr;
}

void ButtonDOScale::ScaleTo(float scale, float duration, engine::Ease ease) {
    engine::SceneObject* target = TargetGameObject();
    if (!target) return;
    // Without this, a quick release would leave the press and release tweens both writing the
    // scale.
    engine::Tween::StopAll(target);
    engine::Tween::Scale(target, {scale, scale, scale}, duration).Easing(ease);
}

void ButtonDOScale::OnPointerDown(engine::PointerEvent&) { ScaleTo(ScaleMultiple, ButtonDownDuration, ButtonDownEase); }
void ButtonDOScale::OnPointerUp(engine::PointerEvent&) { ScaleTo(1, ButtonUpDuration, ButtonUpEase); }

void ButtonDOScale::OnDestroy() {
    if (engine::SceneObject* target = TargetGameObject()) engine::Tween::StopAll(target);
}

void ButtonDOScale::ApplyFields(const engine::FieldMap& f) {
    auto number = [&](const char* key, float fallback) {
        const double v = f.GetNumber(key, fallback);
        // NaN or infinity in the data keeps the present value.
        return std::isfinite(v) ? float(v) : fallback;
    };
    auto ease = [&](const char* key, engine::Ease fallback) {
        if (!f.Has(key)) return fallback;
        // A known name wins; otherwise the field is read as a number, and one outside 0 .. Count -
        // 1 gives the fallback.
        if (auto byName = engine::EaseFromName(f.GetString(key))) return *byName;
        const int64_t i = f.GetInt(key, int64_t(fallback));
        return i >= 0 && i < int64_t(engine::Ease::Count) ? engine::Ease(i) : fallback;
    };
    m_targetPath.Read(f, "TargetGameObject");
    ScaleMultiple = number("ScaleMultiple", ScaleMultiple);
    ButtonDownDuration = number("ButtonDownDuration", ButtonDownDuration);
    ButtonUpDuration = number("ButtonUpDuration", ButtonUpDuration);
    ButtonDownEase = ease("ButtonDownEase", ButtonDownEase);
    ButtonUpEase = ease("ButtonUpEase", ButtonUpEase);
}

void ButtonDOScale::WriteFields(engine::FieldMap& f) const {
    using engine::uifields::Put;
    // The resolved target is written, so one set by code is stored as a path too.
    if (engine::SceneObject* t = TargetGameObject())
        if (std::string path = engine::uifields::RelativePath(sceneObject(), t); !path.empty()) f.values["TargetGameObject"] = path;
    Put(f, "ScaleMultiple", double(ScaleMultiple));
    Put(f, "ButtonDownDuration", double(ButtonDownDuration));
    Put(f, "ButtonUpDuration", double(ButtonUpDuration));
    Put(f, "ButtonDownEase", std::string(engine::EaseName(ButtonDownEase)));
    Put(f, "ButtonUpEase", std::string(engine::EaseName(ButtonUpEase)));
}

}  // namespace kelvo
