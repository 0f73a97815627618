/*
 * Streams a transfer into one file descriptor and counts the bytes in the file. The constructor
 * opens the file, Begin reports a failed open or empties the file on a restart, and Receive writes
 * each chunk and then calls onReceiveCall. Finishing, abandoning, disposing and destroying all go
 * through Close, after which Begin and Receive return an error.
 */
#include "client/download/DownloadHandlerStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "client/util/FileTools.h"

namespace kelvo {
namespace {

std::string SystemText(int code) { return std::system_category().message(code); }

}  // namespace

DownloadHandlerStream::DownloadHandlerStream(std::string savePath, int64_t fileSize, bool isFtp)
    : m_savePath(std::move(savePath)), _fileSize(fileSize) {
    FileTools::CreateDirectory(m_savePath);
    struct stat st {};
    if (isFtp && ::stat(m_savePath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        const auto existing = static_cast<int64_t>(st.st_size);
        // With fileSize 1000, an existing 400 bytes are kept and m_downSize starts at 400, while
        // an existing 1000 are deleted.
        if (fileSize <= 0 || existing < fileSize) {
            m_fd = ::open(m_savePath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            // If opening for append fails, control falls through to the open below, which starts
            // the file empty.
            if (m_fd >= 0) {
                m_downSize = existing;
                return;
            }
        } else {
            FileTools::DeleteFile(m_savePath);
        }
    }
    m_fd = ::open(m_savePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0) m_openError = SystemText(errno);
}

DownloadHandlerStream::~DownloadHandlerStream() { Close(); }

void DownloadHandlerStream::Dispose() {
    Close();
    onReceiveCall = nullptr;
}

void DownloadHandlerStream::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        // Makes a repeated Close do nothing; the system may already have given the old number to
        // another file.
        m_fd = -1;
    }
}

std::string DownloadHandlerStream::Begin(const engine::ResponseStart& start) {
    // An empty m_openError here means the file did open but has been closed since.
    if (m_fd < 0) return m_openError.empty() ? std::string("file closed: ") + m_savePath : m_openError;
    if (start.restart) {
        // The whole resource follows: drop the resumed prefix instead of appending after it.
        if (::ftruncate(m_fd, 0) != 0) return SystemText(errno);
        // A resumed file is open with O_APPEND, so after the cut its next write lands at byte 0.
        m_downSize = 0;
    }
    return {};
}

std::string DownloadHandlerStream::Receive(const char* data, size_t size) {
    if (m_fd < 0) return "file closed: " + m_savePath;
    size_t left = size;
    while (left > 0) {
        // write may take only part of the data, so the loop goes on with the rest and retries when
        // a signal interrupts it.
        ssize_t n = ::write(m_fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return SystemText(errno);
        }
        data += n;
        left -= static_cast<size_t>(n);
        // Counted per write, so the total still covers what reached the file if a later write of
        // the chunk fails.
        m_downSize += n;
    }
    if (onReceiveCall) onReceiveCall(static_cast<int32_t>(size), m_downSize, _fileSize);
    return {};
}

std::string DownloadHandlerStream::Finish() {
    Close();
    return {};
}

// The partial file stays on disk, where a later handler can resume it.
void DownloadHandlerStream::Abandon() { Close(); }

}  // namespace kelvo
