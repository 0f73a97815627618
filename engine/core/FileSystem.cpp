/*
 * Reads files and their sizes from disk or from inside zip archives, depending on whether the path
 * contains "!/" once its scheme is stripped. An archive is opened read-only on first use and its
 * handle kept in a shared map, so later reads skip the opening. The mutex is held for the whole of
 * an archive access, since the handles are shared too; disk reads take no lock.
 */
#include "engine/core/FileSystem.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include <zip.h>

namespace engine {
namespace {

struct Archives {
    std::mutex mutex;
    std::map<std::string, zip_t*> open;
    ~Archives() {
        // Discarding closes the archive without trying to write anything back.
        for (auto& [path, archive] : open) zip_discard(archive);
    }
};
Archives& Z() {
    static Archives archives;
    return archives;
}

// Call with the mutex held. A failed open is not remembered, so the next call tries again.
zip_t* OpenArchive(const std::string& path, std::string* error) {
    auto it = Z().open.find(path);
    if (it != Z().open.end()) return it->second;
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!archive) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        if (error) *error = "cannot open archive " + path + ": " + zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return nullptr;
    }
    Z().open[path] = archive;
    return archive;
}

}  // namespace

std::string FileSystem::StripFileScheme(const std::string& pathOrUrl) {
    if (pathOrUrl.rfind("jar:file://", 0) == 0) return pathOrUrl.substr(11);
    if (pathOrUrl.rfind("file://", 0) == 0) return pathOrUrl.substr(7);
    return pathOrUrl;
}

bool FileSystem::SplitArchivePath(const std::string& path, std::string* archive, std::string* entry) {
    // The first "!/" splits: "/d/a.zip!/b/c.txt" gives "/d/a.zip" and "b/c.txt". Slashes at the
    // front of the entry are dropped, so "a.zip!//b" also names "b".
    auto bang = path.find("!/");
    if (bang == std::string::npos) return false;
    *archive = path.substr(0, bang);
    *entry = path.substr(bang + 2);
    while (!entry->empty() && entry->front() == '/') entry->erase(0, 1);
    return true;
}

std::optional<std::string> FileSystem::ReadAll(const std::string& pathOrUrl, std::string* error) {
    std::string path = StripFileScheme(pathOrUrl);
    std::string archivePath, entry;
    if (SplitArchivePath(path, &archivePath, &entry)) {
        std::lock_guard lock(Z().mutex);
        zip_t* archive = OpenArchive(archivePath, error);
        if (!archive) return std::nullopt;
        zip_stat_t st;
        if (zip_stat(archive, entry.c_str(), 0, &st) != 0) {
            if (error) *error = "no entry " + entry + " in " + archivePath;
            return std::nullopt;
        }
        // Opening by the index that zip_stat found saves a second search by name.
        zip_file_t* file = zip_fopen_index(archive, st.index, 0);
        if (!file) {
            if (error) *error = std::string("cannot read ") + entry + ": " + zip_strerror(archive);
            return std::nullopt;
        }
        std::string data;
        data.resize(static_cast<size_t>(st.size));
        zip_int64_t got = zip_fread(file, data.data(), st.size);
        zip_fclose(file);
        // st.size is the uncompressed size, so anything less is reported as a failure instead of
        // returning cut-off data. The entry is already closed here, whichever way this goes.
        if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) {
            if (error) *error = "short read of " + entry + " in " + archivePath;
            return std::nullopt;
        }
        return data;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string data;
    // The size comes from seeking to the end; tellg gives -1 when that fails. An empty file has
    // size 0 and yields an empty string, not a missing value.
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    if (size < 0) {
        if (error) *error = "cannot read " + path;
        return std::nullopt;
    }
    data.resize(static_cast<size_t>(size));
    in.seekg(0);
    in.read(data.data(), size);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return std::nullopt;
    }
    return data;
}

// A directory counts as not existing, because Size accepts regular files alone on disk.
bool FileSystem::Exists(const std::string& pathOrUrl) { return Size(pathOrUrl).has_value(); }

std::optional<int64_t> FileSystem::Size(const std::string& pathOrUrl) {
    std::string path = StripFileScheme(pathOrUrl);
    std::string archivePath, entry;
    if (SplitArchivePath(path, &archivePath, &entry)) {
        std::lock_guard lock(Z().mutex);
        zip_t* archive = OpenArchive(archivePath, nullptr);
        if (!archive) return std::nullopt;
        zip_stat_t st;
        if (zip_stat(archive, entry.c_str(), 0, &st) != 0) return std::nullopt;
        return static_cast<int64_t>(st.size);
    }
    // The error_code overloads report failure through ec instead of throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    return static_cast<int64_t>(size);
}

void FileSystem::CloseArchives() {
    std::lock_guard lock(Z().mutex);
    for (auto& [path, archive] : Z().open) zip_discard(archive);
    Z().open.clear();
}

}  // namespace engine
