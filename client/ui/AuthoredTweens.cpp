#include "client/ui/AuthoredTweens.h"

#include <vector>

#include "engine/core/SceneObject.h"
#include "engine/tween/TweenAnimation.h"

namespace kelvo {

int RecreateAuthoredTweens(engine::SceneObject* object, const std::function<bool(const engine::TweenAnimation&)>& select) {
    if (!object) return 0;
    // Collected first: making a tween never adds components, but the walk stays safe if it did.
    std::vector<engine::Ref<engine::TweenAnimation>> tweens;
    for (const auto& component : object->components())
        if (auto* tween = dynamic_cast<engine::TweenAnimation*>(component.get()); tween && !tween->IsDestroyed() && select(*tween))
            tweens.emplace_back(tween);
    int made = 0;
    for (const auto& ref : tweens) {
        engine::TweenAnimation* tween = ref.get();
        if (!tween) continue;
        tween->Stop(false);
        if (!tween->CreateTween()) continue;
        ++made;
        if (tween->autoPlay) tween->Play();
    }
    return made;
}

}  // namespace kelvo
