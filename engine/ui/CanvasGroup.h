#pragma once
// Fades a subtree and controls its input: alpha multiplies every graphic below; a group that is not
// interactable makes the selectables below non-interactable; one that does not block ray casts
// makes the graphics below invisible to the ray caster. A group with `ignoreParentGroups` stops the
// groups above from acting on its subtree. Main thread only.
#include "engine/core/Component.h"
#include "engine/ui/UiFields.h"

namespace engine {

class SceneObject;

class CanvasGroup : public Component {
    KELVO_COMPONENT(CanvasGroup)
public:
    float alpha = 1;
    bool interactable = true;
    bool blocksRaycasts = true;
    bool ignoreParentGroups = false;

    // What the enabled groups on `object` and above allow, stopping at one that ignores its parents.
    static bool AllowsInteraction(const SceneObject* object);
    static bool AllowsRaycasts(const SceneObject* object);

    void ApplyFields(const FieldMap& fields) override;
    void WriteFields(FieldMap& fields) const override;
    uint32_t WantedCallbacks() const override { return 0; }
};

}  // namespace engine
