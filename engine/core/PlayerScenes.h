/*
 * Plain data behind Player::scenes(), with no logic of its own. Player.h only declares the type,
 * so code that touches these fields includes this header.
 */
#pragma once
// Scene bookkeeping of the player (internal to engine/core).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Player.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneManager.h"
#include "engine/core/Template.h"

namespace engine {

struct Player::Scenes {
    std::vector<std::unique_ptr<Scene>> loaded;  // in load order; never holds the persistent scene
    std::unique_ptr<Scene> persistent;
    // Non-owning: it must be repointed before the scene it refers to is freed.
    Scene* active = nullptr;
    // The Player constructor hands out 1 to the persistent scene and 2 to the first loaded one.
    int nextHandle = 1;
    struct BuildScene {
        std::string name;
        std::vector<TemplateNode> roots;
    };
    std::vector<BuildScene> build;
    std::vector<std::shared_ptr<ISceneSource>> sources;
    struct PendingLoad {
        std::string name;
        std::vector<TemplateNode> roots;
        LoadSceneMode mode;
        std::shared_ptr<AsyncOperation> operation;
        int buildIndex;
        int framesWaited = 0;
    };
    std::vector<PendingLoad> pending;
    std::map<int, std::function<void(Scene&, LoadSceneMode)>> loadedCallbacks;
    int nextCallback = 1;
    int systemHandle = 0;
};

}  // namespace engine
