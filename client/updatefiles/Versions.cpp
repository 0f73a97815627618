#include "client/updatefiles/Versions.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "client/updatefiles/BinaryStream.h"
#include "client/updatefiles/HashUtility.h"
#include "client/updatefiles/SafePath.h"
#include "client/updatefiles/TextLines.h"
#include "client/updatefiles/UpdateFiles.h"
#include "client/util/EnvConfig.h"
#include "engine/core/AtomicFile.h"
#include "engine/core/KillPoint.h"
#include "engine/core/Log.h"

namespace fs = std::filesystem;

namespace kelvo {


namespace {

constexpr int32_t kLanguageTypeShare = 999;

std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Whole file; nothing when it does not exist, throws std::filesystem::filesystem_error when it exists
// but cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path) {
    // A directory (or a device) in a file's place is a read failure, not an empty file.
    std::string error;
    std::optional<std::string> bytes = updatefiles::ReadWhole(path, &error);
    if (!bytes && !error.empty()) throw fs::filesystem_error(error, path, std::make_error_code(std::errc::io_error));
    return bytes;
}
}  // namespace

void Versions::SetPaths(std::string basePath, std::string updatePath) {
    s_basePath = std::move(basePath);
    s_updatePath = std::move(updatePath);
}

const std::string& Versions::basePath() { return s_basePath; }
const std::string& Versions::updatePath() { return s_updatePath; }

std::string Versions::Combine(const std::string& root, const std::string& name) {
    if (root.empty() || root.back() == '/' || root.back() == '\\') return root + name;
    return root + "/" + name;
}

// ---------------------------------------------------------------- version info

VersionInfo Versions::ParseVersionInfo(std::string_view text, const std::string& origin) {
    VersionInfo info;
    for (std::string_view line : TextLines::Split(TextLines::StripBom(text))) {
        std::vector<std::string_view> pieces = SplitAt(line, '=');
        if (pieces.size() < 2) {
            engine::Log::Error("版本数据解析失败:" + origin);
            return info;
        }
        if (pieces[1].empty()) return info;
        std::optional<int32_t> value = TextLines::ParseInt32(pieces[1]);
        if (!value) {
            engine::Log::Error("版本数据解析失败:" + origin);
            return info;
        }
        info.Set(std::string(pieces[0]), *value);
    }
    return info;
}

VersionInfo Versions::GetVersionInfo(const std::string& rootPath, bool isName) {
    std::string path = isName ? rootPath : Combine(rootPath, VersionFile);
    std::optional<std::string> text;
    try {
        text = ReadWholeFile(path);
    } catch (const std::exception&) {
        engine::Log::Error("版本数据解析失败:" + path);
        return {};
    }
    if (!text) return {};
    return ParseVersionInfo(*text, path);
}

std::string Versions::FormatVersionInfo(const VersionInfo& verInfo) {
    std::string out;
    verInfo.ForEach([&](const std::string& key, int32_t value) { out += key + "=" + std::to_string(value) + "\n"; });
    return out;
}

bool Versions::UpdateVersionInfo(const VersionInfo& verInfo, const std::string& rootPath) {
    // AtomicFile stages into path + ".tmp", and "version.tmp" is a file of its own here (the version
    // being compared), so stage one name further away and move the finished file into place.
    const std::string path = Combine(rootPath, VersionFile);
    const std::string staged = path + ".new";
    std::string error;
    if (engine::AtomicFile::Write(staged, FormatVersionInfo(verInfo), &error)) {
        std::error_code ec;
        fs::rename(staged, path, ec);
        if (!ec) return true;
        error = ec.message();
    }
    engine::Log::Error("UpdateVersionInfo failed: " + path + " , " + error);
    return false;
}

// ---------------------------------------------------------------- resource lists

std::vector<VFile> Versions::ParseVersions(std::string_view bytes, const std::string& filename) {
    ResourceList list = ResourceList::Parse(bytes);
    const EnvConfig* config = EnvConfig::Instance();
    const bool filter = config && config->isSingleLanguage;
    const int32_t language = config ? config->language : 0;

    std::vector<VFile> kept;
    kept.reserve(list.records.size());
    for (size_t index = 0; index < list.records.size(); ++index) {
        VFile& record = list.records[index];
        // A record that could steer a path out of the writable directory, or whose length makes the
        // download's totals meaningless, marks the whole list as corrupt: adopting the rest would
        // record a version whose files are not all there.
        if (std::optional<std::string> why = ResourceList::CheckRecord(record))
            throw BinaryStreamError("record " + std::to_string(index) + " of " + filename + ": " + *why);
        if (filter && record.lanType != 0 && record.lanType != language && record.lanType != kLanguageTypeShare) continue;
        kept.push_back(std::move(record));
    }
    return kept;
}

std::vector<VFile> Versions::LoadVersions(const std::string& filename) {
    std::optional<std::string> bytes = ReadWholeFile(filename);
    if (!bytes) return {};
    return ParseVersions(*bytes, filename);
}

// ---------------------------------------------------------------- downloaded list

std::string Versions::DownloadedPath() { return s_updatePath + DownloadedFile; }

void Versions::GetDownloadedList() {
    if (isDownloadedInit) return;
    const std::string path = DownloadedPath();
    std::error_code ec;
    if (fs::exists(path, ec)) {
        downloadedList.clear();
        try {
            downloadedList = DownloadedList::Parse(ReadWholeFile(path).value_or(std::string()));
        } catch (const std::exception& e) {
            engine::Log::Error(std::string("Read downloaded error!") + e.what());
        }
    } else {
        std::string error;
        if (!engine::AtomicFile::Write(path, "", &error)) engine::Log::Error("Read downloaded error!" + error);
    }
    isDownloadedInit = true;
}

void Versions::ReadDownloadedList(std::string_view text) {
    if (downloadedList.empty()) {
        downloadedList = DownloadedList::Parse(std::string(text));
        return;
    }
    DownloadedList::Parse(std::string(text)).ForEach([](std::string_view name, std::string_view hash) {
        downloadedList.Set(name, hash);
    });
}

std::string Versions::FormatDownloadedList() { return downloadedList.Format(); }

void Versions::AddDownloadedList(const std::string& name, int64_t len, const std::string& hash) {
    laterUpdateFileList.Remove(name);
    downloadedList.Set(name, hash);
    saveDownloadLenTotal += len;
    tempDownloadList.push_back(name + "," + hash);
    CheckAddDownloadedList(false);
}

bool Versions::AppendDownloadedLines() {
    const std::string path = DownloadedPath();
    std::error_code ec;
    fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    // A crash during an earlier append can leave a torn last line; start on a fresh line so that the
    // torn one cannot swallow the first line appended now.
    bool torn = false;
    {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (in && in.tellg() > 0) {
            in.seekg(-1, std::ios::end);
            torn = in.get() != '\n';
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (torn) out << '\n';
    for (const std::string& line : tempDownloadList) out << line << '\n';
    engine::KillPoint("downloaded.append");
    out.flush();
    const bool ok = static_cast<bool>(out);
    out.close();
    if (!ok) {
        engine::Log::Error("Write downloaded error!" + path);
        return false;
    }
    return true;
}

bool Versions::CheckAddDownloadedList(bool isForce) {
    if (tempDownloadList.empty()) return true;
    if (!isForce && saveDownloadLenTotal < saveDownloadLen && static_cast<int64_t>(tempDownloadList.size()) < saveDownloadNum)
        return false;
    // A failed append keeps the lines queued so the next batch (or the full rewrite) carries them.
    if (!AppendDownloadedLines()) return false;
    tempDownloadList.clear();
    saveDownloadLenTotal = 0;
    return true;
}

void Versions::RemoveDownloadedList(const std::string& name) { downloadedList.Erase(name); }

bool Versions::SaveDownloadedList() {
    const std::string text = FormatDownloadedList();
    std::string error;
    if (!engine::AtomicFile::Write(DownloadedPath(), text, &error)) {
        engine::Log::Error("Write downloaded error!" + error);
        return false;
    }
    tempDownloadList.clear();
    saveDownloadLenTotal = 0;
    return true;
}

bool Versions::IsDownloaded(const std::string& name) { return downloadedList.Contains(name); }

std::optional<std::string> Versions::GetDownloadedHash(const std::string& name) {
    if (std::optional<std::string_view> hash = downloadedList.Find(name)) return std::string(*hash);
    return std::nullopt;
}

bool Versions::IsDownloadedAndHash(const std::string& name, const std::string& hash) { return downloadedList.Has(name, hash); }

bool Versions::ForgetMissingDownload(const std::string& updatePath, const std::string& name) {
    if (!downloadedList.Contains(name)) return false;
    std::optional<std::string> path = SafePath::Join(updatePath, name);
    if (!path) return false;
    struct stat info {};
    if (::stat(path->c_str(), &info) == 0 && S_ISREG(info.st_mode)) return false;
    engine::Log::Warning("downloaded file missing, fetched again: " + name);
    downloadedList.Erase(name);
    SaveDownloadedList();
    if (!s_localList) {
        try {
            s_localList = LoadVersions(updatePath + ResListFile);
        } catch (const std::exception& e) {
            engine::Log::Error("resource list unreadable: " + updatePath + ResListFile + " , " + e.what());
            s_localList.emplace();
        }
    }
    for (const VFile& record : *s_localList)
        if (record.name == name) {
            laterUpdateFileList.Set(name, record);
            break;
        }
    VersionInfo local = GetVersionInfo(updatePath, false);
    if (local.Get("updateStep") >= 1) {
        local.Set("updateStep", 0);
        UpdateVersionInfo(local, updatePath);
    }
    return true;
}

// ---------------------------------------------------------------- deferred list

bool Versions::IsNeedDownload(const std::string& name) { return laterUpdateFileList.Contains(name); }

const VFile* Versions::GetLaterUpdateVFile(const std::string& name) { return laterUpdateFileList.Find(name); }

// ---------------------------------------------------------------- packed resource store

void Versions::InitGameRes(const std::string& path) {
    const std::string indexPath = Combine(path, HashUtility::GetHashName(IndexFile));
    std::error_code ec;
    if (!fs::exists(indexPath, ec)) return;
    std::optional<std::string> cipher;
    try {
        cipher = ReadWholeFile(indexPath);
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("read index error ") + e.what());
        return;
    }
    if (!cipher) return;
    AesResult plain = HashUtility::AESDecrypt(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(cipher->data()), cipher->size()));
    if (!plain.ok()) {
        engine::Log::Error("read index error " + plain.error);
        return;
    }
    ReadGameResIndex(std::string_view(reinterpret_cast<const char*>(plain.bytes.data()), plain.bytes.size()));
}

void Versions::ReadGameResIndex(std::string_view text) {
    gameFile.clear();
    gameSet.clear();
    gameMap.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;

        std::vector<std::string_view> fields = SplitAt(line, ' ');
        if (fields.size() <= 2) continue;
        if (fields.size() > 4) {
            engine::Log::Error("read index error");
            continue;
        }
        std::optional<int64_t> offset, length;
        if (fields.size() == 4) {
            offset = TextLines::ParseInt64(fields[2]);
            length = TextLines::ParseInt64(fields[3]);
        }
        if (!offset || !length) {  // three fields, or numbers that do not parse
            engine::Log::Error("read index error");
            return;
        }
        std::string entry(fields[0]), container(fields[1]);
        if (!SafePath::IsSafeRelative(entry) || !SafePath::IsSafeRelative(container) || container.empty()) {
            engine::Log::Error("read index error, unsafe name skipped: " + entry + " " + container);
            continue;
        }
        if (*offset < 0 || *length < 0) {
            engine::Log::Error("read index error, negative range skipped: " + entry);
            continue;
        }
        gameFile[entry] = std::move(container);
        gameSet[entry] = *offset;
        gameMap[entry] = *length;
    }
    engine::Log::Info("read index entries: " + std::to_string(gameFile.size()));
}

std::optional<std::vector<uint8_t>> Versions::ReadFromFile(const std::string& name) {
    auto file = gameFile.find(name);
    if (file == gameFile.end()) {
        engine::Log::Error("ReadFromFile error: " + name + " is not in the index");
        return std::nullopt;
    }
    const int64_t offset = gameSet[name];
    const int64_t length = gameMap[name];
    const std::string path = s_updatePath + file->second;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || offset > static_cast<int64_t>(size) || length > static_cast<int64_t>(size) - offset) {
        engine::Log::Error("ReadFromFile error: " + name + " , " + path + " is missing or shorter than the entry");
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    std::vector<uint8_t> stored;
    stored.reserve(static_cast<std::size_t>(length));
    int64_t left = length;
    while (left > 0 && in) {
        const auto chunk = static_cast<std::streamsize>(std::min<int64_t>(left, ReadBufferSize));
        in.read(reinterpret_cast<char*>(s_readBuffer.data()), chunk);
        const std::streamsize got = in.gcount();
        stored.insert(stored.end(), s_readBuffer.begin(), s_readBuffer.begin() + got);
        left -= got;
        if (got == 0) break;
    }
    if (left != 0) {
        engine::Log::Error("ReadFromFile error: " + name + " , " + path + " could not be read");
        return std::nullopt;
    }
    AesResult plain = HashUtility::AESDecrypt(stored);
    if (!plain.ok()) {
        engine::Log::Error("ReadFromFile error: " + name + " , " + plain.error);
        return std::nullopt;
    }
    return std::move(plain.bytes);
}

// ---------------------------------------------------------------- manifests

std::optional<Manifest> Versions::LoadByteToManifest(std::string_view bytes) {
    DecodeResult<Manifest> decoded = DecodeManifest(bytes);
    if (!decoded) {
        engine::Log::Error("LoadByteToManifest error: " + decoded.error);
        return std::nullopt;
    }
    return std::move(decoded.value);
}

void Versions::ResetForTests() {
    verifyBy = VerifyBy::Hash;
    saveDownloadLen = 5242880;
    saveDownloadNum = 30;
    isLackBuiltInToLaterUpdate = false;
    laterUpdateFileList.Clear();
    downloadedList.clear();
    tempDownloadList.clear();
    saveDownloadLenTotal = 0;
    isDownloadedInit = false;
    gameFile.clear();
    gameSet.clear();
    gameMap.clear();
    s_basePath.clear();
    s_localList.reset();
    s_updatePath.clear();
}

}  // namespace kelvo
