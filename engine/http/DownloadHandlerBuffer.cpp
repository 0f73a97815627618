#include "engine/http/DownloadHandlerBuffer.h"

namespace engine {

std::string DownloadHandlerBuffer::Begin(const ResponseStart& start) {
    m_data.clear();
    // Announced lengths are outside input: reserve only what is cheap to be wrong about.
    if (start.contentLength > 0 && start.contentLength <= (int64_t{64} << 20))
        m_data.reserve(static_cast<size_t>(start.contentLength));
    return {};
}

std::string DownloadHandlerBuffer::Receive(const char* data, size_t size) {
    m_data.append(data, size);
    return {};
}

}  // namespace engine
