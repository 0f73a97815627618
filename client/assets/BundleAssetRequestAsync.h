#pragma once
// An asset inside a pack, loaded by a load executor: first its pack and dependencies (all
// asynchronous), then the engine's asynchronous asset load. The state stays LoadAssetBundle until
// Loaded; the existence of the asset-load operation marks the second phase. A pack error reaches
// the request with the pack's own text.
#include <memory>

#include "client/assets/BundleAssetRequest.h"

namespace engine {
class AssetLoadOperation;
}

namespace kelvo {

class BundleAssetRequestAsync : public BundleAssetRequest {
public:
    using BundleAssetRequest::BundleAssetRequest;

    bool isAsync() const override { return true; }
    void Load() override;
    bool Update() override;
    float progress() const override;
    void Unload() override;

private:
    std::shared_ptr<engine::AssetLoadOperation> m_operation;
};

}  // namespace kelvo
