/*
 * Spreads a scene load over many frames. Load requests the packs or, for a scene without one,
 * starts the engine load directly, and Update then polls whichever is under way. A null
 * m_operation means that the packs are still awaited, and once StartSceneLoad has set it the packs
 * are not looked at again. Failures in either phase end the request through OnError.
 */
#include "client/assets/SceneAssetRequestAsync.h"

#include <exception>

#include "client/assets/BundleRequest.h"
#include "engine/core/Log.h"
#include "engine/core/SceneManager.h"

namespace kelvo {

void SceneAssetRequestAsync::Load() {
    if (loadState() != LoadState::Init) return;
    if (assetBundleName.empty()) {
        StartSceneLoad();
        return;
    }
    LoadPacks(true);
    // The state advances even when LoadPacks produced no pack request, and the next Update turns
    // that into the request's error.
    SetLoadState(LoadState::LoadAssetBundle);
}

void SceneAssetRequestAsync::StartSceneLoad() {
    std::string why;
    try {
        m_operation = engine::SceneManager::LoadSceneAsync(sceneName, static_cast<engine::LoadSceneMode>(loadSceneMode), &why);
    } catch (const std::exception& e) {
        engine::Log::Exception(e.what());
        OnError(e.what());
        return;
    }
    // A load that could not start never completes: waiting for it would hold the scene queue's
    // only executor for good, so it is this request's failure.
    if (!m_operation) {
        OnError(why.empty() ? "Scene '" + sceneName + "' couldn't be loaded" : why);
        return;
    }
    SetLoadState(LoadState::LoadAsset);
}

bool SceneAssetRequestAsync::Update() {
    if (isDone()) return false;
    if (loadState() == LoadState::Init) return true;
    if (m_operation) {
        // allowSceneActivation is read again at every step, so changing it during the load changes
        // which test applies.
        bool ready = m_operation->allowSceneActivation ? m_operation->isDone() : m_operation->progress() >= 0.9f;
        if (!ready) return true;
        SetLoadState(LoadState::Loaded);
        // The lookup can give null, and then the active scene stays as it was.
        if (engine::Scene* scene = engine::SceneManager::GetSceneByName(sceneName)) engine::SceneManager::SetActiveScene(scene);
        return false;
    }
    if (!bundleRequest) {
        OnError("bundle == null:" + name);
        return false;
    }
    if (!bundleRequest->isDone()) return true;
    std::string packError = bundleRequest->error();
    if (!packError.empty()) {
        OnError(packError);
        return false;
    }
    // The engine load waits for every dependency; one still running puts the test off to the next
    // frame.
    for (const auto& child : children)
        if (!child->isDone()) return true;
    StartSceneLoad();
    // If StartSceneLoad has just failed, the request is already done and the next Update returns
    // false at its first check.
    return true;
}

float SceneAssetRequestAsync::progress() const {
    if (isDone()) return 1.0f;
    if (loadState() == LoadState::Init) return 0.0f;
    return PackPhaseProgress(bundleRequest, children, m_operation.get());
}

void SceneAssetRequestAsync::Unload() {
    SceneAssetRequest::Unload();
    // The operation is dropped after the base has released the packs, and operation() returns null
    // from then on.
    m_operation.reset();
}

}  // namespace kelvo
