#pragma once
// One ranged HTTP GET straight into a file: the deferred downloader's transfer of one pack. The
// file sink (DownloadHandlerStream) decides what is kept of an earlier partial file; this sends
// "Range: bytes=<kept>-" for the rest, or nothing at all when the sink kept a file it counts as
// complete. A server that ignores the Range (200 instead of 206) makes the sink start over from
// byte 0, so a partial prefix is never followed by the whole resource.
//
// Threads: main thread only; the request drives the sink during the player's HTTP step.
// Ownership: held by its WebRequestInfo; Dispose() closes the file and ends the transfer, and is
// safe to call more than once.
#include <cstdint>
#include <memory>
#include <string>

#include "client/download/DownloadHandlerStream.h"

namespace engine {
class WebRequest;
}

namespace kelvo {

class WebRequestStream {
public:
    // Resuming is allowed only with `isFtp` and a known `fileSize` (above 0).
    WebRequestStream(const std::string& url, const std::string& savePath, int64_t fileSize, bool isFtp);
    ~WebRequestStream();
    WebRequestStream(const WebRequestStream&) = delete;
    WebRequestStream& operator=(const WebRequestStream&) = delete;

    // Forced (nothing was sent), or the request has ended.
    bool isDone() const;
    // The transfer's error text on a network or HTTP error; empty otherwise.
    std::string error() const;
    // The request's download progress; 1 when no request was sent.
    float progress() const;
    // Bytes in the file so far (the kept prefix included); `fileSize` when there is no sink.
    int64_t downloadedBytes() const;

    // The sink's per-chunk callback (chunk size, bytes so far, file size); empty detaches it.
    void SetReceiveCall(DownloadHandlerStream::ReceiveCall call);

    void Dispose();

    const std::shared_ptr<engine::WebRequest>& request() const { return _request; }
    bool isForceDone() const { return _isForceDone; }

private:
    std::shared_ptr<engine::WebRequest> _request;
    std::shared_ptr<DownloadHandlerStream> _handler;
    bool _isForceDone = false;
    int64_t _fileSize = 0;
};

}  // namespace kelvo
