#pragma once
// The tutorial overlay: a full-screen mask image that swallows every tap except, when `canClick` is
// set, those inside a highlight frame ("guideImg", a sibling of the mask) placed over one target
// control. `Guide` sizes the highlight to the target (85 % of its size times its scale) and centres
// it and the two markers ("point1", "point2") on the target's on-screen centre plus an offset. The
// highlight follows its target every frame: the placement runs in the UI pass's before-pass step,
// after the frame's scripts, tweens and scroll views have moved things, so what is drawn and what
// the next frame's taps are tested against never lag the target.
//
// The mask is its own ray-cast filter: a tap counts as a hit on the mask (and stops there) when it is
// outside the highlight or `canClick` is false, and passes through to what lies beneath otherwise.
// Before any highlight exists every tap is swallowed.
//
// A target destroyed while shown leaves the highlight where it was. `DispatchNotify` sends the Lua
// notification ("Guide_Click", 1) through UiNotify. Main thread only.
#include <array>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiFields.h"
#include "engine/ui/UiRect.h"

namespace engine {
class Camera;
class Canvas;
}  // namespace engine

namespace kelvo {

class GuideMask : public engine::Component, public engine::IRaycastFilter {
    KELVO_COMPONENT(GuideMask)
public:
    static inline engine::Vector2 inputPos{};
    // The most recently woken guide mask.
    static GuideMask* Instance() { return s_instance.get(); }

    bool canClick = false;
    bool canRay = false;
    std::array<engine::Vector3, 4> targetCorners{};

    engine::UiRect* targetRect() const { return m_targetRect.Get(sceneObject()); }
    void SetTargetRect(engine::UiRect* rect) { m_targetRect.Set(rect); }
    engine::Image* guideMask() const { return m_guideMask.Get(sceneObject()); }
    void SetGuideMask(engine::Image* image) { m_guideMask.Set(image); }
    engine::UiRect* guideRect() const { return m_guideRect.get(); }
    engine::UiRect* point1() const { return m_point1.get(); }
    engine::UiRect* point2() const { return m_point2.get(); }
    engine::SceneObject* curTarget() const { return m_curTarget.get(); }
    engine::Canvas* curCanvas() const { return m_curCanvas.get(); }
    engine::Vector3 curOffset{};

    void Guide(engine::Canvas* canvas, engine::SceneObject* target, engine::Vector3 offsetPos);
    void RefreshTarget();
    // A world point as the canvas's camera shows it, in the canvas's local units.
    static engine::Vector2 WorldToScreenPoint(engine::Canvas* canvas, engine::Vector3 world);
    // The target's world position seen through `camera` (null: an overlay, screen = world),
    // in the canvas's local units (z 0).
    static engine::Vector3 GetGuideObjPos(engine::Canvas* canvas, engine::SceneObject* target, engine::Camera* camera);
    bool IsRaycastLocationValid(engine::Vector2 screenPoint) override;
    void GuideNotify() {}
    void DispatchNotify();

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    uint32_t WantedCallbacks() const override { return 0; }
    void ApplyFields(const engine::FieldMap& fields) override;
    void WriteFields(engine::FieldMap& fields) const override;

private:
    static inline engine::Ref<GuideMask> s_instance;
    engine::ObjectField<engine::UiRect> m_targetRect;
    engine::ObjectField<engine::Image> m_guideMask;
    engine::Ref<engine::UiRect> m_guideRect, m_point1, m_point2;
    engine::Ref<engine::SceneObject> m_curTarget;
    engine::Ref<engine::Canvas> m_curCanvas;
    int m_beforePass = 0;
};

}  // namespace kelvo
