#pragma once
// An asset inside a pack, loaded synchronously: opens its pack (queue QUEUE_BUNDLE) and the pack's
// direct dependencies (QUEUE_DEP) through the asset manager, holding one reference on each, then
// loads the asset by its path in the pack (by the last component of `name` when the pack has no
// entry of that path) as `assetType`.
#include <memory>
#include <string>
#include <vector>

#include "client/assets/AssetRequest.h"

namespace engine {
class Pack;
}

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
    // Last path component, extension kept.
    std::string AssetFileName() const;
    // The name the asset is loaded by from `pack`: the whole path when the pack holds an entry of
    // that path, else the file name. A pack may hold two files of one name (an atlas page and its
    // language copy), which the file name alone cannot tell apart.
    std::string AssetNameIn(const engine::Pack& pack) const;
    void LoadPacks(bool isAsync);
};

}  // namespace kelvo
