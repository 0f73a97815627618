#include "client/assets/BundleAssetRequest.h"

#include "client/assets/Assets.h"
#include "client/assets/BundleRequest.h"
#include "engine/packs/Pack.h"

namespace kelvo {

std::string BundleAssetRequest::AssetFileName() const {
    auto slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string BundleAssetRequest::AssetNameIn(const engine::Pack& pack) const {
    return pack.Contains(name) ? name : AssetFileName();
}

void BundleAssetRequest::LoadPacks(bool isAsync) {
    bundleRequest = Assets::LoadBundle(assetBundleName, isAsync, loadPriority);
    // Only the direct dependency list is used; dependencies of dependencies are not followed.
    std::vector<std::string> deps = Assets::GetAllDependencies(assetBundleName);
    for (const auto& dep : deps)
        if (auto child = Assets::LoadBundleQueue(dep, isAsync, loadPriority, Assets::QUEUE_DEP)) children.push_back(child);
}

void BundleAssetRequest::Load() {
    if (loadState() != LoadState::Init) return;
    LoadPacks(false);
    if (bundleRequest && bundleRequest->assetBundle) asset = bundleRequest->assetBundle->LoadAsset(AssetNameIn(*bundleRequest->assetBundle), assetType);
    if (!asset)
        OnError("BundleAssetRequest asset == null: " + name);
    else
        SetLoadState(LoadState::Loaded);
}

void BundleAssetRequest::Unload() {
    // Dependency packs stay registered until a sweep finds them unused.
    for (auto& child : children) child->Release();
    children.clear();
    if (asset) {
        // A sprite cut from a texture of another pack is not closed with its own pack: unload it here.
        if (assetType == engine::AssetType::Sprite && bundleRequest && name.find("ui/textures") != std::string::npos &&
            bundleRequest->name.find(asset->name()) == std::string::npos)
            engine::Object::DestroyImmediate(asset.get());
        asset.reset();
    }
    if (bundleRequest) {
        bundleRequest->Release();
        if (bundleRequest->refCount <= 0) Assets::UnloadBundleNow(bundleRequest);
        bundleRequest.reset();
    }
    AssetRequest::Unload();
}

}  // namespace kelvo
