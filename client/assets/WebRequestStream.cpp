/*
 * Runs one download into a file, continuing after bytes already kept there. The constructor makes
 * the decision: it creates the sink, asks how much is present, and either sends a request or marks
 * the transfer done at once. The other methods read the request or the sink and treat an absent
 * request as one that finished without error.
 */
#include "client/assets/WebRequestStream.h"

#include "engine/http/WebRequest.h"

namespace kelvo {

WebRequestStream::WebRequestStream(const std::string& url, const std::string& savePath, int64_t fileSize, bool isFtp)
    : _fileSize(fileSize) {
    _handler = std::make_shared<DownloadHandlerStream>(savePath, fileSize, isFtp && fileSize > 0);
    const int64_t present = _handler->downSize();
    // With a fileSize of 1000, 400 kept bytes lead to "bytes=400-" and 1000 kept bytes send
    // nothing. The first test matters when fileSize is 0: an empty file would otherwise pass as
    // complete.
    if (present < 1 || present < fileSize) {
        _request = engine::WebRequest::Get(url);
        if (present > 0) _request->SetRequestHeader("Range", "bytes=" + std::to_string(present) + "-");
        _request->SetDownloadHandler(_handler);
        _request->SendWebRequest();
    } else {
        _isForceDone = true;
    }
}

WebRequestStream::~WebRequestStream() { Dispose(); }

bool WebRequestStream::isDone() const { return _isForceDone || !_request || _request->isDone(); }

std::string WebRequestStream::error() const {
    if (!_request || !_request->isDone()) return {};
    if (_request->result() == engine::WebRequestResult::Success) return {};
    // A failure always carries a text, so callers can tell it from success by the text alone.
    return _request->error().empty() ? std::string(engine::WebRequestResultName(_request->result())) : _request->error();
}

float WebRequestStream::progress() const { return _request ? _request->downloadProgress() : 1.0f; }

int64_t WebRequestStream::downloadedBytes() const { return _handler ? _handler->downSize() : _fileSize; }

void WebRequestStream::SetReceiveCall(DownloadHandlerStream::ReceiveCall call) {
    if (_handler) _handler->onReceiveCall = std::move(call);
}

void WebRequestStream::Dispose() {
    if (_handler) _handler->Dispose();
    if (_request) _request->Dispose();
}

}  // namespace kelvo
