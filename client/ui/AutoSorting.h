#pragma once
// Makes the renderers inside a canvas (particle effects, meshes) sort relative to it: in its first
// frame every renderer below the object, inactive ones included, has its sorting order raised by
// the order of the canvas on the object or above it, plus `offset`, less the canvas order applied
// the last time (`oldOrder`); then it switches itself off. Switching it on again under the same
// canvas adds `offset` once more. Without a canvas it only switches itself off. Main thread only.
#include "engine/core/Component.h"
#include "engine/ui/UiFields.h"

namespace kelvo {

class AutoSorting : public engine::Component {
    KELVO_COMPONENT(AutoSorting)
public:
    int offset = 1;
    int oldOrder = 0;

    void Update() override;
    uint32_t WantedCallbacks() const override { return kUpdate; }
    void ApplyFields(const engine::FieldMap& fields) override { offset = int(fields.GetInt("offset", offset)); }
    void WriteFields(engine::FieldMap& fields) const override { engine::uifields::Put(fields, "offset", int64_t(offset)); }
};

}  // namespace kelvo
