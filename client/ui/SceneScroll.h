#pragma once
// A parallax background: its SceneScrollChild layers move left by their own speed times
// `range` x `progress`, where `range` is how much wider the background is than the object
// "RootCanvas" (never negative, so a background narrower than the screen never moves). A change of
// `progress` (by a script or data) is applied in the next late step; `UpdateProgress` applies it at
// once, or a given offset. Main thread only.
#include "engine/core/Component.h"
#include "engine/ui/UiFields.h"

namespace kelvo {

class SceneScroll : public engine::Component {
    KELVO_COMPONENT(SceneScroll)
public:
    float progress = 0;
    float last = 0;
    float range = 0;

    void UpdateProgress();
    void UpdateProgress(float offset);

    void Start() override;
    void LateUpdate() override;
    uint32_t WantedCallbacks() const override { return kLateUpdate; }
    void ApplyFields(const engine::FieldMap& fields) override;
    void WriteFields(engine::FieldMap& fields) const override;
};

}  // namespace kelvo
