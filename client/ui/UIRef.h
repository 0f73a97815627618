#pragma once
// An authoring note for editor tooling (which object, component and description a script refers
// to, and whether to copy it to the clipboard). It has no part in a running game: it removes itself
// as soon as it wakes. Main thread only.
#include <string>

#include "engine/core/Component.h"
#include "engine/ui/UiFields.h"

namespace kelvo {

class UIRef : public engine::Component {
    KELVO_COMPONENT(UIRef)
public:
    bool mUseObjName = false;
    std::string mName, mComp, mDesc;
    bool mOutputClipBoard = false;

    void Awake() override;
    uint32_t WantedCallbacks() const override { return 0; }
    void ApplyFields(const engine::FieldMap& fields) override;
    void WriteFields(engine::FieldMap& fields) const override;
};

}  // namespace kelvo
