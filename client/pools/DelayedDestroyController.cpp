/*
 * Starts a timed routine on the player that destroys the component's scene object, with the delay
 * read once at start, so a later change of the field has no effect on a running wait.
 */
#include "client/pools/DelayedDestroyController.h"

#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"

namespace kelvo {

namespace {

engine::Routine DestroyAfter(engine::Ref<DelayedDestroyController> controller, double seconds) {
    co_await engine::WaitForSeconds{seconds};
    if (controller) engine::Object::Destroy(controller->sceneObject());
}

}  // namespace

void DelayedDestroyController::Start() {
    engine::Player::Current().StartRoutine(
        DestroyAfter(engine::Ref<DelayedDestroyController>(this), destroyDelay).Named("DelayedDestroyController"));
}

void DelayedDestroyController::ApplyFields(const engine::FieldMap& fields) {
    destroyDelay = static_cast<float>(fields.GetNumber("destroyDelay", destroyDelay));
}

}  // namespace kelvo
