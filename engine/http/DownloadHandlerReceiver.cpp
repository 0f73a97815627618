/*
 * Adapts a DownloadReceiver to the handler interface, turning its false returns into error strings
 * that stop the transfer.
 */
#include "engine/http/DownloadHandlerReceiver.h"

#include "engine/http/WebRequestResult.h"

namespace engine {

// m_receiver is initialised from m_owned, which works because m_owned is declared first.
DownloadHandlerReceiver::DownloadHandlerReceiver(std::shared_ptr<DownloadReceiver> receiver)
    : m_owned(std::move(receiver)), m_receiver(m_owned.get()) {}

DownloadHandlerReceiver::DownloadHandlerReceiver(DownloadReceiver& borrowed) : m_receiver(&borrowed) {}

std::string DownloadHandlerReceiver::Begin(const ResponseStart& start) {
    // Asked before the length is announced, so a receiver that refuses hears nothing more from
    // Begin.
    if (start.restart && !m_receiver->OnRestartFromZero()) return WebRequestErrors::kRangeIgnored;
    if (start.contentLength >= 0) m_receiver->OnContentLength(start.contentLength);
    return {};
}

std::string DownloadHandlerReceiver::Receive(const char* data, size_t size) {
    if (!m_receiver->OnData(std::string_view(data, size))) return WebRequestErrors::kReceiverStopped;
    return {};
}

std::string DownloadHandlerReceiver::Finish() {
    m_receiver->OnComplete();
    return {};
}

}  // namespace engine
