#include "client/util/FileTools.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/ostreamwrapper.h>
#include <rapidjson/prettywriter.h>
#include <unistd.h>

#include "engine/core/Log.h"

namespace fs = std::filesystem;

namespace kelvo {

namespace {

// Deletes a file when it is there. A directory in its place is an error, not something to remove.
std::error_code DeleteExistingFile(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) return {};
    if (fs::is_directory(status)) return std::make_error_code(std::errc::is_a_directory);
    fs::remove(path, ec);
    return ec;
}

std::error_code CreateParent(const fs::path& file) {
    std::error_code ec;
    const fs::path parent = file.parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    return ec;
}

// Copies `src` to a temporary beside `dest` and renames it into place, so `dest` is either the
// old file or the complete new one, never missing or half written. `tag` names the temporary
// after the operation that made it, should a crash leave one behind.
std::error_code CopyThenRename(const fs::path& src, const fs::path& dest, const char* tag) {
    static std::atomic<unsigned> counter{0};
    const fs::path temp = dest.string() + tag + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    std::error_code ec;
    // A directory as the source gets the plain "is a directory" message rather than whatever the
    // copy primitive makes of it, and nothing is written.
    const auto status = fs::status(src, ec);
    if (ec) return ec;
    if (fs::is_directory(status)) return std::make_error_code(std::errc::is_a_directory);
    fs::copy_file(src, temp, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(temp, dest, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
    }
    return ec;
}

// rename() cannot cross file systems: copy beside the destination first, so the final step is
// still one rename and the destination is never missing.
std::error_code MoveAcrossFileSystems(const fs::path& src, const fs::path& dest) {
    std::error_code ec = CopyThenRename(src, dest, ".moving-");
    if (ec) return ec;
    fs::remove(src, ec);
    return ec;
}

std::optional<std::string> Fail(const std::error_code& ec, const std::string& src, const std::string& dest) {
    const std::string message = ec.message();
    engine::Log::Error(message + ", " + src + " to " + dest);
    return message;
}

// Entries directly in `dir`, files and directories apart, each in name order. A link to a
// directory counts as a directory (it is followed) when `followLinks`, else as a file.
std::error_code List(const fs::path& dir, bool followLinks, std::vector<fs::path>& files, std::vector<fs::path>& dirs) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code statusError;
        const bool isDir = followLinks ? it->is_directory(statusError)
                                       : fs::is_directory(it->symlink_status(statusError));
        (isDir ? dirs : files).push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    std::sort(dirs.begin(), dirs.end());
    return ec;
}

std::error_code CopyTree(const fs::path& src, const fs::path& dest) {
    std::vector<fs::path> files, dirs;
    if (auto ec = List(src, true, files, dirs)) return ec;
    std::error_code ec;
    for (const auto& file : files) {
        fs::copy_file(file, dest / file.filename(), fs::copy_options::overwrite_existing, ec);
        if (ec) return ec;
    }
    for (const auto& dir : dirs) {
        const fs::path target = dest / dir.filename();
        fs::create_directory(target, ec);
        if (ec) return ec;
        if ((ec = CopyTree(dir, target))) return ec;
    }
    return {};
}

bool IsRealDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

}  // namespace

void FileTools::CreateDirectory(const std::string& fullPath) {
    if (auto ec = CreateParent(fullPath)) engine::Log::Error(ec.message() + ", " + fullPath);
}

void FileTools::CreateDir(const std::string& dirPath) {
    std::error_code ec;
    fs::create_directories(dirPath, ec);
    if (ec) engine::Log::Error(ec.message() + ", " + dirPath);
}

std::optional<std::string> FileTools::MoveFile(const std::string& src, const std::string& dest) {
    std::error_code ec;
    if (IsRealDirectory(src)) return Fail(std::make_error_code(std::errc::is_a_directory), src, dest);
    if ((ec = CreateParent(dest))) return Fail(ec, src, dest);
    fs::rename(src, dest, ec);
    if (ec == std::errc::cross_device_link) ec = MoveAcrossFileSystems(src, dest);
    if (ec) return Fail(ec, src, dest);
    return std::nullopt;
}

std::optional<std::string> FileTools::CopyFile(const std::string& src, const std::string& dest) {
    std::error_code ec;
    // Deleting the destination first would delete the only copy.
    if (fs::equivalent(src, dest, ec)) return Fail(std::make_error_code(std::errc::file_exists), src, dest);
    // A directory in the destination's place is an error, never something to replace.
    if (IsRealDirectory(dest)) return Fail(std::make_error_code(std::errc::is_a_directory), src, dest);
    if ((ec = CreateParent(dest))) return Fail(ec, src, dest);
    // The destination is replaced only by a complete copy: a missing or unreadable source leaves
    // it as it was.
    if ((ec = CopyThenRename(src, dest, ".copying-"))) return Fail(ec, src, dest);
    return std::nullopt;
}

void FileTools::CopyDirectory(const std::string& src, const std::string& dest) {
    if (auto ec = CopyTree(src, dest)) Fail(ec, src, dest);
}

std::optional<std::string> FileTools::DeleteFile(const std::string& src) {
    if (auto ec = DeleteExistingFile(src)) {
        engine::Log::Error(ec.message() + ", " + src);
        return ec.message();
    }
    return std::nullopt;
}

void FileTools::DeleteFiles(const std::string& directory) {
    if (!IsRealDirectory(directory)) return;
    std::error_code ec;
    // Unlinking needs write access to the directory, not to the file: grant both, the way a
    // read-only attribute is cleared before deleting.
    fs::permissions(directory, fs::perms::owner_all, fs::perm_options::add, ec);
    std::vector<fs::path> files, dirs;
    if ((ec = List(directory, false, files, dirs))) {
        engine::Log::Info("file delete error " + directory + " , " + ec.message());
        return;
    }
    for (const auto& file : files) {
        if (!fs::is_symlink(fs::symlink_status(file, ec)))
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
        fs::remove(file, ec);
        if (ec) engine::Log::Info("file delete error " + file.string() + " , " + ec.message());
    }
}

void FileTools::DeleteDir(const std::string& directory) {
    std::error_code ec;
    const auto status = fs::symlink_status(directory, ec);
    if (fs::is_symlink(status)) {
        // A link that stands for a directory goes on its own; what it points to is not ours.
        if (!fs::is_directory(directory, ec)) return;
        fs::remove(directory, ec);
        if (ec) engine::Log::Error(" dir delete error" + directory + " , " + ec.message());
        return;
    }
    if (!fs::is_directory(status)) return;
    DeleteFiles(directory);
    std::vector<fs::path> files, dirs;
    List(directory, false, files, dirs);
    for (const auto& dir : dirs) DeleteDir(dir.string());
    fs::remove(directory, ec);
    if (ec) engine::Log::Error(" dir delete error" + directory + " , " + ec.message());
}

void FileTools::SaveJsonData(const rapidjson::Value* value, const std::string& path) {
    if (!value) return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::system_error(errno, std::generic_category(), "cannot open " + path + " for writing");
    rapidjson::OStreamWrapper stream(out);
    rapidjson::PrettyWriter<rapidjson::OStreamWrapper> writer(stream);
    if (!value->Accept(writer))
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "cannot write " + path + ": the value is not representable as JSON");
    out.flush();
    if (!out) throw std::system_error(errno ? errno : EIO, std::generic_category(), "cannot write " + path);
}

}  // namespace kelvo
