#pragma once
// Hands the body to a DownloadReceiver chunk by chunk. The receiver is either owned (shared) or
// borrowed; a borrowed receiver must outlive the transfer, or its owner must Abort or Dispose the
// request first (after which the receiver is never called again).
#include <memory>
#include <string>

#include "engine/http/DownloadHandler.h"
#include "engine/http/DownloadReceiver.h"

namespace engine {

class DownloadHandlerReceiver : public DownloadHandler {
public:
    explicit DownloadHandlerReceiver(std::shared_ptr<DownloadReceiver> receiver);
    explicit DownloadHandlerReceiver(DownloadReceiver& borrowed);

protected:
    bool ReceivesOffMainThread() const override { return m_receiver->ReceivesOffMainThread(); }
    std::string Begin(const ResponseStart& start) override;
    std::string Receive(const char* data, size_t size) override;
    std::string Finish() override;

private:
    std::shared_ptr<DownloadReceiver> m_owned;
    DownloadReceiver* m_receiver;
};

}  // namespace engine
