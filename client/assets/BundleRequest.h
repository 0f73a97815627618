#pragma once
// A pack opened synchronously, keyed by pack name; `name` is its location (directory + pack name).
// Unloading closes the pack together with every asset loaded from it.
#include <memory>
#include <string>
#include <vector>

#include "client/assets/AssetRequest.h"

namespace engine {
class AsyncOperation;
class Pack;
}

namespace kelvo {

class BundleRequest : public AssetRequest {
public:
    BundleRequest(std::string location, std::string packName)
        : AssetRequest(std::move(location), engine::AssetType::Object), assetBundleName(std::move(packName)) {}

    std::string assetBundleName;
    std::shared_ptr<engine::Pack> assetBundle;

    const std::string& guid() const override { return assetBundleName; }
    void Load() override;
    void Unload() override;
};

// Progress of a request that opens a pack and its dependencies and then loads from it: the mean of
// the packs' progress x 0.3 while they open, then the load's progress x 0.7 + 0.3. For requests
// that are neither done nor in Init.
float PackPhaseProgress(const std::shared_ptr<BundleRequest>& pack, const std::vector<std::shared_ptr<BundleRequest>>& children,
                        const engine::AsyncOperation* load);

}  // namespace kelvo
