#pragma once
// One layer of a parallax background under a SceneScroll: placed at its base local position `pos`
// moved left by `speed` times the scroll's offset. Without an authored `pos` the object's local
// position when it wakes is its base. Main thread only.
#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/ui/UiFields.h"

namespace kelvo {

class SceneScrollChild : public engine::Component {
    KELVO_COMPONENT(SceneScrollChild)
public:
    float speed = 1;
    engine::Vector3 pos{};

    // Local position (pos.x - speed * offset, pos.y, pos.z).
    void Place(float offset);

    void Awake() override;
    uint32_t WantedCallbacks() const override { return 0; }
    void ApplyFields(const engine::FieldMap& fields) override;
    void WriteFields(engine::FieldMap& fields) const override;

private:
    bool m_posAuthored = false;
};

}  // namespace kelvo
