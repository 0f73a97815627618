#pragma once
// Puts a nested canvas just above the canvas it sits in: in its first frame the own canvas switches
// to a sort order of its own, the order of the nearest canvas above the object's parent (0 when
// there is none) plus `offset`; then the component switches itself off. Switching it on again
// repeats this once. Without a canvas on its object it only switches itself off. Main thread only.
#include "engine/core/Component.h"
#include "engine/ui/UiFields.h"

namespace kelvo {

class CanvasAdapt : public engine::Component {
    KELVO_COMPONENT(CanvasAdapt)
public:
    int offset = 1;

    void Update() override;
    uint32_t WantedCallbacks() const override { return kUpdate; }
    void ApplyFields(const engine::FieldMap& fields) override { offset = int(fields.GetInt("offset", offset)); }
    void WriteFields(engine::FieldMap& fields) const override { engine::uifields::Put(fields, "offset", int64_t(offset)); }
};

}  // namespace kelvo
