/*
 * Replaces a file by writing a temporary beside it, flushing that and renaming it over the target,
 * so a failure before the rename leaves the old content in place.
 */
#include "engine/core/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace engine {
namespace {
std::atomic<bool> g_crashBeforeRename{false};
}

void AtomicFile::SetCrashBeforeRenameForTests(bool crash) { g_crashBeforeRename = crash; }

bool AtomicFile::Write(const std::string& path, std::string_view content, std::string* error) {
    // Reads errno, so it describes the most recent failed system call.
    auto fail = [&](const std::string& what) {
        if (error) *error = what + ": " + std::strerror(errno);
        return false;
    };
    std::error_code ec;
    auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    // The same directory keeps the rename within one file system. A leftover temporary is
    // truncated by the next write.
    std::string temp = path + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail("open " + temp);
    size_t written = 0;
    while (written < content.size()) {
        ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return fail("write " + temp);
        }
        // write may accept fewer bytes than asked, so the loop continues from there.
        written += static_cast<size_t>(n);
    }
    // Flushed before the rename, so the new name does not point at unwritten data.
    if (::fsync(fd) != 0) {
        ::close(fd);
        return fail("flush " + temp);
    }
    ::close(fd);
    if (g_crashBeforeRename) return fail("simulated crash before rename");
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail("rename " + temp);
    return true;
}

}  // namespace engine
