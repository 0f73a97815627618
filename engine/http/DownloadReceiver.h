#pragma once
// The streaming side of a download, implemented by whoever consumes the body as it arrives
// (plugged into a request through DownloadHandlerReceiver). Main thread, during the player loop,
// unless ReceivesOffMainThread() is true: then OnRestartFromZero, OnContentLength and OnData run
// on the transfer thread (see DownloadHandler.h) and only OnComplete on the main thread.
// Only bodies of 2xx answers are delivered; an error answer reaches the receiver not at all.
#include <cstdint>
#include <string_view>

namespace engine {

class DownloadReceiver {
public:
    virtual ~DownloadReceiver() = default;
    // Asked once, when the request is sent.
    virtual bool ReceivesOffMainThread() const { return false; }

    // A ranged request was answered with the whole resource (status 200). Return true once what
    // was kept from earlier is dropped: the chunks that follow start at byte 0. The default
    // refuses, and the request then fails with the range-ignored error and delivers nothing.
    virtual bool OnRestartFromZero() { return false; }
    // Body bytes this answer announces (for a 206 the length of the range). Called once before
    // the first chunk, and not at all when the server announced no length.
    virtual void OnContentLength(int64_t length) {}
    // Return false to stop: the rest is dropped and the request fails with the receiver-stopped
    // error (OnComplete is not called).
    virtual bool OnData(std::string_view chunk) = 0;
    // The whole body arrived and the request is about to report success.
    virtual void OnComplete() {}
};

}  // namespace engine
