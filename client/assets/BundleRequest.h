#pragma once
// A pack opened synchronously, keyed by pack name; `name` is its location (directory + pack name).
// Unloading closes the pack together with every asset loaded from it.
#include <memory>
#include <string>

#include "client/assets/AssetRequest.h"

namespace engine {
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

}  // namespace kelvo
