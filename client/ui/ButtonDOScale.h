#pragma once
// Press feedback by scaling: pointer down stops the tweens running on `TargetGameObject` (without
// completing them) and scales it to ScaleMultiple on all axes over ButtonDownDuration with
// ButtonDownEase; pointer up does the same back to 1 with the up settings. Without a target nothing
// happens; going away stops the target's tweens. A duration that is negative or not finite makes no
// tween (the tween step says why). Main thread only.
#include "engine/core/Component.h"
#include "engine/tween/Ease.h"
#include "engine/ui/EventHandlers.h"
#include "engine/ui/UiFields.h"
#include "engine/ui/UiRect.h"

namespace kelvo {

class ButtonDOScale : public engine::Component, public engine::IPointerDownHandler, public engine::IPointerUpHandler {
    KELVO_COMPONENT(ButtonDOScale)
public:
    engine::SceneObject* TargetGameObject() const;
    void SetTargetGameObject(engine::SceneObject* target) { m_target = engine::Ref<engine::SceneObject>(target); }
    float ScaleMultiple = 1.1f;
    float ButtonDownDuration = 0.1f;
    engine::Ease ButtonDownEase = engine::Ease::QuadOut;
    float ButtonUpDuration = 0.1f;
    engine::Ease ButtonUpEase = engine::Ease::QuadOut;

    void OnPointerDown(engine::PointerEvent& e) override;
    void OnPointerUp(engine::PointerEvent& e) override;
    void OnDestroy() override;
    uint32_t WantedCallbacks() const override { return 0; }
    void ApplyFields(const engine::FieldMap& fields) override;
    void WriteFields(engine::FieldMap& fields) const override;

private:
    void ScaleTo(float scale, float duration, engine::Ease ease);
    engine::Ref<engine::SceneObject> m_target;
    engine::ObjectField<engine::UiRect> m_targetPath;
};

}  // namespace kelvo
