#include "client/updatefiles/UpdateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "engine/core/AtomicFile.h"
#include "engine/core/Log.h"

namespace fs = std::filesystem;

namespace kelvo::updatefiles {
namespace {

engine::Failure Failed(const std::string& what, const std::string& reason) {
    engine::Log::Error(what + " failed: " + reason);
    return engine::Fail(reason);
}

}  // namespace

std::string Combine(const std::string& root, const std::string& name) {
    if (root.empty() || root.back() == '/' || root.back() == '\\') return root + name;
    return root + "/" + name;
}

engine::Result<std::optional<std::string>> ReadWhole(const std::string& path) {
    auto fail = [](const std::string& why) { return engine::Fail(why); };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return fail(std::string("cannot open (") + std::strerror(errno) + ")");
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail("not a file");
    }
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    size_t got = 0;
    char probe[4096];
    for (;;) {
        // Once the size fstat gave is in, a small buffer asks whether the file grew since: growing
        // the string instead would copy it, and a large file would be held twice for a moment.
        const bool full = got == bytes.size();
        const ssize_t n = full ? ::read(fd, probe, sizeof probe) : ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return fail(std::string("cannot read (") + std::strerror(err) + ")");
        }
        if (n == 0) break;
        if (full) bytes.append(probe, static_cast<size_t>(n));
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return std::optional<std::string>(std::move(bytes));
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

engine::Result<> Replace(const std::string& dest, std::string_view bytes) {
    // AtomicFile stages into its path + ".tmp"; staging one name further keeps it away from the
    // update's own ".tmp" files.
    const std::string staged = dest + ".new";
    std::string error;
    if (!engine::AtomicFile::Write(staged, bytes, &error)) return Failed("replace " + dest, error);
    std::error_code ec;
    fs::rename(staged, dest, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(staged, ignored);
        return Failed("replace " + dest, ec.message());
    }
    return engine::Ok();
}

engine::Result<> CopyOver(const std::string& src, const std::string& dest) {
    std::ifstream in(src, std::ios::binary);
    if (!in) return Failed("copy " + src + " to " + dest, std::error_code(ENOENT, std::system_category()).message());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Failed("copy " + src + " to " + dest, "read error");
    return Replace(dest, bytes);
}

engine::Result<> MoveOver(const std::string& src, const std::string& dest) {
    const int fd = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Failed("move " + src + " to " + dest, std::system_category().message(errno));
    const bool synced = ::fsync(fd) == 0;
    const int syncErrno = errno;
    ::close(fd);
    if (!synced) return Failed("move " + src + " to " + dest, std::system_category().message(syncErrno));
    std::error_code ec;
    fs::rename(src, dest, ec);
    if (ec) return Failed("move " + src + " to " + dest, ec.message());
    return engine::Ok();
}

void Delete(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) engine::Log::Error(ec.message() + ", " + path);
}

}  // namespace kelvo::updatefiles
