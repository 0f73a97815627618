#pragma once
// A pack whose location is a URL ("http://", "https://", "file://", "ftp://"), opened straight from
// the downloaded bytes. A transfer error fails the request with the transfer's text, so every asset
// request waiting on the pack fails with it too. Always asynchronous.
#include <memory>

#include "client/assets/BundleRequest.h"

namespace engine {
class WebRequest;
class PackLoadOperation;
}  // namespace engine

namespace kelvo {

class WebBundleRequest : public BundleRequest {
public:
    using BundleRequest::BundleRequest;

    bool isAsync() const override { return true; }
    float progress() const override;
    void Load() override;
    bool Update() override;
    void Unload() override;

    // The engine's open of the downloaded bytes while one exists.
    const std::shared_ptr<engine::PackLoadOperation>& openOperation() const { return m_open; }

private:
    std::shared_ptr<engine::WebRequest> _request;
    std::shared_ptr<engine::PackLoadOperation> m_open;
};

}  // namespace kelvo
