#pragma once
// A streaming receiver that writes a transfer straight into a file, optionally resuming a file
// left by an earlier attempt (the deferred downloader's receiver). The caller sends the matching
// "Range: bytes=<downSize>-" itself; a server that answers 200 instead of 206 makes this handler
// start the file over from byte 0 rather than append the whole resource after the old prefix.
//
// Threads: main thread only; the request calls it during the player's HTTP step. A failed write
// ends the request with the system's error text (a data processing error).
#include <cstdint>
#include <functional>
#include <string>

#include "engine/http/DownloadHandler.h"

namespace kelvo {

class DownloadHandlerStream : public engine::DownloadHandler {
public:
    // chunk size, bytes in the file so far, expected file size (0 when unknown)
    using ReceiveCall = std::function<void(int32_t chunk, int64_t downSize, int64_t fileSize)>;

    // Creates the directory of `savePath`. With `isFtp` and an existing file shorter than
    // `fileSize` (or any length when `fileSize` is 0 or less) the file is kept and appended to;
    // a file already complete or too long is deleted. In every other case the file starts empty.
    DownloadHandlerStream(std::string savePath, int64_t fileSize, bool isFtp);
    ~DownloadHandlerStream() override;

    ReceiveCall onReceiveCall;

    int64_t downSize() const { return m_downSize; }
    int64_t fileSize() const { return _fileSize; }
    const std::string& savePath() const { return m_savePath; }
    // The file could not be opened (the system's text), or empty.
    const std::string& openError() const { return m_openError; }

    // Closes the file and drops the callback.
    void Dispose();

protected:
    std::string Begin(const engine::ResponseStart& start) override;
    std::string Receive(const char* data, size_t size) override;
    std::string Finish() override;
    void Abandon() override;

private:
    void Close();

    std::string m_savePath;
    int m_fd = -1;
    int64_t m_downSize = 0;
    int64_t _fileSize = 0;
    std::string m_openError;
};

}  // namespace kelvo
