#pragma once
// The one place where the long-lived managers are attached, as components of the persistent
// scene object "GameManager", and where the game is started (after the hot update, if any).
// Main thread.
#include <functional>
#include <memory>

#include "engine/core/Object.h"
#include "engine/core/SceneObject.h"

namespace kelvo {

class AppFacade {
public:
    static AppFacade& Instance();

    // The manager object: found by name, or created and marked to survive scene changes.
    // Looked up again once destroyed.
    engine::SceneObject* AppGameManager();

    template <class T>
    T* AddManager() {
        engine::SceneObject* host = AppGameManager();
        if (T* existing = host->GetComponent<T>()) return existing;
        return host->AddComponent<T>();
    }
    template <class T>
    T* GetManager() {
        return AppGameManager()->GetComponent<T>();
    }
    template <class T>
    void RemoveManager() {
        if (T* manager = AppGameManager()->GetComponent<T>()) engine::Object::DestroyImmediate(manager);
    }

    // Adds the SDK manager unless the channel is "nosdk"; then the hot update when `checkVersion`,
    // otherwise the game's managers. Calling it again adds nothing twice.
    void StartUp(bool checkVersion);

    // The hot update attaches its state machine when it is part of the build (and later calls
    // StartUp(false)).
    std::function<void(AppFacade&)> addVersionManager;

    // Forgets the manager object (tests start a new player).
    void ResetForTests();

private:
    AppFacade() = default;
    engine::Ref<engine::SceneObject> m_GameManager;
};

}  // namespace kelvo
