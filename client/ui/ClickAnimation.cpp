/*
 * Switches the object's scale at once on press and release, without a tween, and before the
 * notification goes out to Lua.
 */
#include "client/ui/ClickAnimation.h"

#include "client/ui/UiNotify.h"
#include "engine/core/SceneObject.h"

namespace kelvo {

void ClickAnimation::OnPointerDown(engine::PointerEvent&) {
    sceneObject()->localScale = {1.1f, 1.1f, 1.1f};
    UiNotify::Send("GAME_ClickAnimation_Down", sceneObject());
}

void ClickAnimation::OnPointerUp(engine::PointerEvent&) {
    sceneObject()->localScale = {1, 1, 1};
    UiNotify::Send("GAME_ClickAnimation_Up", sceneObject());
}

}  // namespace kelvo
