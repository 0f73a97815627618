#pragma once
// Writes the body into a file. The file is opened only once a 2xx answer arrives, so an error
// answer never touches it. Receives off the main thread: a network body is written on the
// transfer thread; the file is flushed and closed on the main thread when the request ends.
//
// Append mode is for resuming: send "Range: bytes=<size of the file>-" and a 206 answer starting
// at that offset continues the file (a file longer than the offset is cut back to it; a shorter
// one fails with the range-mismatch error). A 200 answer restarts the file from byte 0. Without
// append mode the file is replaced by the body. Bytes written before a failure stay in the file,
// so a later ranged request can resume from them.
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/http/DownloadHandler.h"

namespace engine {

class DownloadHandlerFile : public DownloadHandler {
public:
    explicit DownloadHandlerFile(std::filesystem::path path, bool append = false);
    ~DownloadHandlerFile() override;
    DownloadHandlerFile(const DownloadHandlerFile&) = delete;
    DownloadHandlerFile& operator=(const DownloadHandlerFile&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    bool append() const { return m_append; }

protected:
    bool ReceivesOffMainThread() const override { return true; }
    std::string Begin(const ResponseStart& start) override;
    std::string Receive(const char* data, size_t size) override;
    std::string Finish() override;
    void Abandon() override;

private:
    void Close();

    std::filesystem::path m_path;
    bool m_append;
    std::FILE* m_file = nullptr;
};

}  // namespace engine
