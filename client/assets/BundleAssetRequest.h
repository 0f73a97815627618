#pragma once
// An asset inside a pack, loaded synchronously: opens its pack (queue QUEUE_BUNDLE) and the pack's
// direct dependencies (QUEUE_DEP) through the asset manager, holding one reference on each, then
// loads the asset named by the last component of `name` as `assetType`.
#include <memory>
#include <string>
#include <vector>

#include "client/assets/AssetRequest.h"

namespace kelvo {

class BundleRequest;

class BundleAssetRequest : public AssetRequest {
public:
    BundleAssetRequest(std::string path, engine::AssetType type, std::string packName)
        : AssetRequest(std::move(path), type), assetBundleName(std::move(packName)) {
        children.reserve(10);
    }

    std::string assetBundleName;
    std::shared_ptr<BundleRequest> bundleRequest;
    std::vector<std::shared_ptr<BundleRequest>> children;

    void Load() override;
    void Unload() override;

protected:
    // Last path component, extension kept: the name the pack is asked for.
    std::string AssetFileName() const;
    void LoadPacks(bool isAsync);
};

}  // namespace kelvo
