#pragma once
// The widgets' registration: their component types (so templates and scenes can name them), the
// built-in gray and outline shaders, and the text side of the four-argument Utility.SetGraying.
// Idempotent; call at start-up before UI data loads (the client wiring and the Lua bindings do).
#include "engine/core/Math.h"

namespace engine {
class SceneObject;
}

namespace kelvo {

void RegisterUiWidgets();

// The text side of Utility.SetGraying(obj, isGraying, color, true), over the active texts below
// `obj`: graying turns off the stock outline and the outline effect (the text's material cleared
// with it) and colours the text gray (0.5, 0.5, 0.5, 1); un-graying, on extended texts only, turns
// the stock outline back on, turns the outline effect back on with a new outline material when the
// text has no material or the stock default one, and gives the text `color`.
void GrayTexts(engine::SceneObject* obj, bool isGraying, engine::Color color);

}  // namespace kelvo
