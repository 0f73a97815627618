/*
 * Switches an object and its direct children off on start, then has a routine run by the player
 * switch them on again. Either the component or the object may be gone when the wait ends, so both
 * references are tested before anything is shown.
 */
#include "client/pools/Delay.h"

#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"

namespace kelvo {

namespace {

// Children get their own flag set too; deeper descendants keep theirs.
void SetActiveWithChildren(engine::SceneObject* object, bool active) {
    object->SetActive(active);
    for (const auto& child : object->children())
        if (!child->IsDestroyed()) child->SetActive(active);
}

// Hostless: a routine hosted by the component would stop as soon as the object is hidden.
engine::Routine RevealAfter(engine::Ref<Delay> delay, engine::Ref<engine::SceneObject> object, double seconds) {
    co_await engine::WaitForSeconds{seconds};
    if (delay && object) SetActiveWithChildren(object.get(), true);
}

}  // namespace

void Delay::Start() {
    engine::SceneObject* object = sceneObject();
    SetActiveWithChildren(object, false);
    engine::Player::Current().StartRoutine(
        RevealAfter(engine::Ref<Delay>(this), engine::Ref<engine::SceneObject>(object), delayTime).Named("Delay"));
}

void Delay::ApplyFields(const engine::FieldMap& fields) {
    delayTime = static_cast<float>(fields.GetNumber("delayTime", delayTime));
}

}  // namespace kelvo
