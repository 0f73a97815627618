#pragma once
// A scene, from a pack named by the manifests or built into the client (no pack), loaded
// replacing the open scenes (mode 0) or added to them (mode 1). The asset manager only creates the
// asynchronous kind; this synchronous one loads everything inside Load.
#include <memory>
#include <string>
#include <vector>

#include "client/assets/AssetRequest.h"

namespace kelvo {

class BundleRequest;

class SceneAssetRequest : public AssetRequest {
public:
    // `assetBundleName` is the manifests' pack for `path`, empty for a scene built into the client.
    SceneAssetRequest(std::string path, std::string scene, bool additive);

    std::string sceneName;
    std::string assetBundleName;
    std::shared_ptr<BundleRequest> bundleRequest;
    std::vector<std::shared_ptr<BundleRequest>> children;
    int loadSceneMode = 0;

    void Load() override;
    void Unload() override;

protected:
    void LoadPacks(bool isAsync);
};

}  // namespace kelvo
