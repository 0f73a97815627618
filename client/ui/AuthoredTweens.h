#pragma once
// The widgets' side of the tweens authored on their objects (engine/tween's TweenAnimation): when
// a widget's picture or material changes under a tween that follows it, the tween is stopped
// without completing, made again from its fields (so it starts from the graphic as it is now) and
// played when it plays by itself. Main thread only.
#include <functional>

namespace engine {
class SceneObject;
class TweenAnimation;
}  // namespace engine

namespace kelvo {

// Re-creates every tween on `object` that `select` picks; the number re-created.
int RecreateAuthoredTweens(engine::SceneObject* object, const std::function<bool(const engine::TweenAnimation&)>& select);

}  // namespace kelvo
