#pragma once
// Keeps the body in memory. Also keeps the body of error answers (the server's error page).
// Receives off the main thread (a network body is gathered on the transfer thread); read the
// bytes on the main thread once the request is done.
#include <string>
#include <string_view>

#include "engine/http/DownloadHandler.h"

namespace engine {

class DownloadHandlerBuffer : public DownloadHandler {
public:
    const std::string& data() const { return m_data; }
    std::string_view text() const { return m_data; }

protected:
    bool KeepsErrorBodies() const override { return true; }
    bool ReceivesOffMainThread() const override { return true; }
    std::string Begin(const ResponseStart& start) override;
    std::string Receive(const char* data, size_t size) override;
    std::string Finish() override { return {}; }

private:
    std::string m_data;
};

}  // namespace engine
