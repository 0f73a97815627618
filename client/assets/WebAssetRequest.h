#pragma once
// An asset fetched from a URL ("http://", "https://", "file://", "ftp://", "jar:file://") or asked
// for with Assets::LoadExternalAsset. The asset type decides what the body becomes: a texture or an
// audio clip (decoded off the main thread), `text` for a text asset, raw `bytes` for anything
// else. Always asynchronous, so even a synchronous load call queues it.
#include <memory>
#include <string>

#include "client/assets/AssetRequest.h"

namespace engine {
class WebRequest;
}

namespace kelvo {

class WebAssetRequest : public AssetRequest {
public:
    using AssetRequest::AssetRequest;

    bool isAsync() const override { return true; }
    // The transfer's error text while there is a transfer ("" when there is none), unless the
    // body itself failed to decode.
    std::string error() const override;
    float progress() const override;
    void Load() override;
    bool Update() override;
    void Unload() override;

private:
    struct Decoding;
    void StartDecode(std::shared_ptr<const std::string> body);

    std::shared_ptr<engine::WebRequest> _www;
    std::shared_ptr<Decoding> m_decoding;
};

}  // namespace kelvo
