#pragma once
// A pack opened asynchronously by a load executor. A pack still waiting for its deferred download
// is fetched first (Assets::LoadOutQueue, high priority) and then opened from wherever it lives
// once the fetch is done; a failed fetch shows up as a failed open.
#include <memory>

#include "client/assets/BundleRequest.h"

namespace engine {
class PackLoadOperation;
}

namespace kelvo {

class BundleRequestAsync : public BundleRequest {
public:
    using BundleRequest::BundleRequest;

    bool isAsync() const override { return true; }
    void Load() override;
    bool Update() override;
    float progress() const override;
    void Unload() override;

    const std::shared_ptr<AssetRequest>& outRequest() const { return _outRequest; }
    // The engine's open of the pack while one exists.
    const std::shared_ptr<engine::PackLoadOperation>& openOperation() const { return m_operation; }

private:
    void Open();

    std::shared_ptr<engine::PackLoadOperation> m_operation;
    std::shared_ptr<AssetRequest> _outRequest;
};

}  // namespace kelvo
