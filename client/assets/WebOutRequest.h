#pragma once
// A remote-pack fetch: downloads one deferred pack into the update directory through the
// deferred-download manager's table of transfers (LaterUpdateManager::LoadOut). The first fetch
// of a pack owns the transfer and drives it to its end (LoadOutOver: verified, moved into place and
// recorded, or deleted); every other fetch of the same pack only waits for that outcome, so a pack
// is never downloaded twice at once. The pack is opened afterwards by whoever asked for it.
//
// Created only by Assets::LoadOutQueue (one reference, QUEUE_OUT, not registered). Always
// asynchronous. Main thread only. Failures end the request with its error set (Loaded), never
// thrown: "load _requestInfo == null:", "_requestInfo == null:", "_requestInfo.request == null:"
// + name, "load out error " + name for a waited-for transfer that failed, or the owned transfer's
// own error text (transfer or verification).
#include <memory>
#include <string>

#include "client/assets/AssetRequest.h"
#include "client/assets/WebRequestInfo.h"

namespace kelvo {

class WebOutRequest : public AssetRequest {
public:
    explicit WebOutRequest(std::string packName) : AssetRequest(std::move(packName), engine::AssetType::Object) {}

    bool isAsync() const override { return true; }
    void Load() override;
    bool Update() override;
    float progress() const override;
    // A waiting fetch lets go of the transfer and unloads; an owning one stays as it is, since its
    // transfer is finished by its own Update (or has been already).
    void Unload() override;

    const std::shared_ptr<WebRequestInfo>& requestInfo() const { return _requestInfo; }
    bool isWaitLoadOut() const { return _isWaitLoadOut; }

private:
    bool EndStep();

    std::shared_ptr<WebRequestInfo> _requestInfo;
    bool _isWaitLoadOut = false;
    bool m_overCalled = false;  // the owner has handed the finished transfer to the manager
};

}  // namespace kelvo
