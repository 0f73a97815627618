#pragma once
// A spinner: every frame the object turns by `Speed` degrees per second about its own x, y and z
// axes (scaled frame time). Main thread only.
#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/ui/UiFields.h"

namespace kelvo {

class RotateTransform : public engine::Component {
    KELVO_COMPONENT(RotateTransform)
public:
    engine::Vector3 Speed{0, 20, 0};
    engine::SceneObject* thisTransform() const { return m_self.get(); }

    void Start() override;
    void Update() override;
    uint32_t WantedCallbacks() const override { return kUpdate; }
    void ApplyFields(const engine::FieldMap& fields) override;
    void WriteFields(engine::FieldMap& fields) const override { engine::uifields::Put(fields, "Speed", Speed); }

private:
    engine::Ref<engine::SceneObject> m_self;
};

}  // namespace kelvo
