/*
 * Attaches the long-lived managers to one scene object and starts the game in one or two passes.
 * When a version check is asked for and its hook is set, StartUp hands over and returns, and a
 * later StartUp(false) adds the network and game managers.
 */
#include "client/boot/AppFacade.h"

#include "client/assets/Assets.h"
#include "client/boot/GameManager.h"
#include "client/i18n/FallbackFonts.h"
#include "client/net/NetManager.h"
#include "client/platform/SDKManager.h"
#include "client/util/EnvConfig.h"
#include "engine/core/Log.h"
#include "client/util/ScenePaths.h"

namespace kelvo {

AppFacade& AppFacade::Instance() {
    static AppFacade facade;
    return facade;
}

engine::SceneObject* AppFacade::AppGameManager() {
    if (engine::SceneObject* held = m_GameManager.get()) return held;
    engine::SceneObject* found = engine::SceneObject::Find(kelvo::ScenePaths::GameManager);
    if (!found) {
        // Only an object created here is marked to survive scene loads; one found by name is used
        // as it is.
        found = engine::SceneObject::Create(kelvo::ScenePaths::GameManager);
        engine::SceneObject::DontDestroyOnLoad(found);
    }
    m_GameManager = found;
    return found;
}

void AppFacade::StartUp(bool checkVersion) {
    // The manifests are loaded before every start-up: fallback fonts can be found from now on.
    kelvo::FallbackFonts::SetAssetsReady(true);
    EnvConfig* config = EnvConfig::Instance();
    if (config && !config->isNoSDK()) AddManager<SDKManager>();
    if (checkVersion) {
        if (addVersionManager) {
            // Returning here keeps the managers below from being attached before the update has
            // finished.
            addVersionManager(*this);
            return;
        }
        engine::Log::Error("AppFacade: this build carries no hot update; starting the game without it");
    }
    AddManager<NetManager>();
    AddManager<GameManager>();
    kelvo::Assets::Instance()->GameStartAfterCallback();
}

void AppFacade::ResetForTests() {
    m_GameManager.Reset();
    kelvo::FallbackFonts::SetAssetsReady(false);
    addVersionManager = nullptr;
}

}  // namespace kelvo
