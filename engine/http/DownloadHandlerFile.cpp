/*
 * Streams a body to disk through one C file handle: Begin opens it, Receive writes to it, and
 * Finish, Abandon or the destructor closes it, with an empty string meaning success.
 */
#include "engine/http/DownloadHandlerFile.h"

#include <system_error>

#include "engine/http/WebRequestResult.h"

namespace engine {

DownloadHandlerFile::DownloadHandlerFile(std::filesystem::path path, bool append)
    : m_path(std::move(path)), m_append(append) {}

DownloadHandlerFile::~DownloadHandlerFile() { Close(); }

void DownloadHandlerFile::Close() {
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
}

std::string DownloadHandlerFile::Begin(const ResponseStart& start) {
    Close();
    std::error_code ec;
    // A directory that cannot be created shows up below, when the file cannot be sized or opened.
    if (m_path.has_parent_path()) std::filesystem::create_directories(m_path.parent_path(), ec);
    bool continues = m_append && !start.restart && start.firstByte > 0;
    if (!continues) {
        m_file = std::fopen(m_path.c_str(), "wb");
        return m_file ? std::string() : WebRequestErrors::kWriteFailed;
    }
    // With firstByte 400, a 500-byte file is cut to 400 so that "ab" continues at byte 400; a
    // missing or 300-byte file would leave a gap and is refused.
    auto size = std::filesystem::file_size(m_path, ec);
    if (ec || static_cast<int64_t>(size) < start.firstByte) return WebRequestErrors::kRangeMismatch;
    if (static_cast<int64_t>(size) > start.firstByte) {
        std::filesystem::resize_file(m_path, static_cast<uintmax_t>(start.firstByte), ec);
        if (ec) return WebRequestErrors::kWriteFailed;
    }
    m_file = std::fopen(m_path.c_str(), "ab");
    return m_file ? std::string() : WebRequestErrors::kWriteFailed;
}

std::string DownloadHandlerFile::Receive(const char* data, size_t size) {
    if (!m_file || std::fwrite(data, 1, size, m_file) != size) return WebRequestErrors::kWriteFailed;
    return {};
}

std::string DownloadHandlerFile::Finish() {
    if (!m_file) return WebRequestErrors::kWriteFailed;
    bool ok = std::fflush(m_file) == 0 && !std::ferror(m_file);
    // fclose stands first in the expression so the file is closed even after a failed flush;
    // clearing m_file keeps Close from closing it again.
    ok = std::fclose(m_file) == 0 && ok;
    m_file = nullptr;
    return ok ? std::string() : WebRequestErrors::kWriteFailed;
}

void DownloadHandlerFile::Abandon() { Close(); }

}  // namespace engine
