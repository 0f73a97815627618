/*
 * Decides whether input may reach an object by walking from it up to the root and asking the
 * enabled groups met on the way, and loads and stores the group's fields.
 */
#include "engine/ui/CanvasGroup.h"

#include "engine/core/SceneObject.h"

namespace engine {

namespace {
template <class F>
bool AllGroups(const SceneObject* object, F allows) {
    for (const SceneObject* o = object; o; o = o->parent()) {
        bool stop = false;
        // All groups on one object are asked before the walk may stop, so a second group that
        // forbids still counts after one that ignores its parents. With no groups, or a null
        // object, the answer is true.
        for (auto* g : o->GetComponents<CanvasGroup>()) {
            // A disabled group neither forbids nor ends the walk.
            if (!g->enabled()) continue;
            if (!allows(*g)) return false;
            stop = stop || g->ignoreParentGroups;
        }
        if (stop) break;
    }
    return true;
}
}  // namespace

bool CanvasGroup::AllowsInteraction(const SceneObject* object) {
    return AllGroups(object, [](const CanvasGroup& g) { return g.interactable; });
}
bool CanvasGroup::AllowsRaycasts(const SceneObject* object) {
    return AllGroups(object, [](const CanvasGroup& g) { return g.blocksRaycasts; });
}

void CanvasGroup::ApplyFields(const FieldMap& f) {
    alpha = float(f.GetNumber("alpha", alpha));
    interactable = f.GetBool("interactable", interactable);
    blocksRaycasts = f.GetBool("blocksRaycasts", blocksRaycasts);
    ignoreParentGroups = f.GetBool("ignoreParentGroups", ignoreParentGroups);
}

void CanvasGroup::WriteFields(FieldMap& f) const {
    uifields::Put(f, "alpha", double(alpha));
    uifields::Put(f, "interactable", interactable);
    uifields::Put(f, "blocksRaycasts", blocksRaycasts);
    uifields::Put(f, "ignoreParentGroups", ignoreParentGroups);
}

}  // namespace engine
