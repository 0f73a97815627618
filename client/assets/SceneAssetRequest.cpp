/*
 * Loads a scene within a single call: first the pack and its dependencies, if the constructor
 * found a pack for the path, then the scene itself by name. LoadPacks and Unload also serve the
 * asynchronous request derived from this class. Unload gives back the pack references and, for an
 * added scene, starts unloading the scene too.
 */
#include "client/assets/SceneAssetRequest.h"

#include "client/assets/Assets.h"
#include "client/assets/BundleRequest.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneManager.h"

namespace kelvo {

SceneAssetRequest::SceneAssetRequest(std::string path, std::string scene, bool additive)
    : AssetRequest(std::move(path), engine::AssetType::Scene), sceneName(std::move(scene)), loadSceneMode(additive ? 1 : 0) {
    children.reserve(10);
    // The path has been moved into the base by now, so the lookup reads the base's name.
    Assets::GetAssetBundleName(name, assetBundleName);
}

void SceneAssetRequest::LoadPacks(bool isAsync) {
    bundleRequest = Assets::LoadBundle(assetBundleName, isAsync, loadPriority);
    // Without the main pack no dependency is requested, and callers tell this case by the null
    // bundleRequest.
    if (!bundleRequest) return;
    std::vector<std::string> deps = Assets::GetAllDependencies(assetBundleName);
    for (const auto& dep : deps)
        if (auto child = Assets::LoadBundleQueue(dep, isAsync, loadPriority, Assets::QUEUE_DEP)) children.push_back(child);
}

void SceneAssetRequest::Load() {
    if (loadState() != LoadState::Init) return;
    if (!assetBundleName.empty()) {
        LoadPacks(false);
        if (!bundleRequest) {
            SetLoadState(LoadState::Loaded);
            return;
        }
    }
    std::string why;
    if (!engine::SceneManager::LoadScene(sceneName, static_cast<engine::LoadSceneMode>(loadSceneMode), &why)) {
        OnError(why);
        return;
    }
    SetLoadState(LoadState::Loaded);
}

void SceneAssetRequest::Unload() {
    if (bundleRequest) {
        bundleRequest->Release();
        // The main pack is unloaded at once when this was its last reference, while the
        // dependencies below are only released.
        if (bundleRequest->refCount <= 0) Assets::UnloadBundleNow(bundleRequest);
        bundleRequest.reset();
    }
    for (auto& child : children) child->Release();
    children.clear();
    // Only a scene loaded with mode 1 is unloaded here; one that replaced the others stays open.
    if (loadSceneMode == 1) {
        engine::Scene* scene = engine::SceneManager::GetSceneByName(sceneName);
        if (scene && scene->isLoaded()) engine::SceneManager::UnloadSceneAsync(scene);
    }
    AssetRequest::Unload();
}

}  // namespace kelvo
