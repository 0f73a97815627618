#include "client/updatefiles/VersionInfoFile.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "client/updatefiles/TextLines.h"
#include "client/updatefiles/UpdateFiles.h"
#include "engine/core/AtomicFile.h"
#include "engine/core/Log.h"

namespace fs = std::filesystem;

namespace kelvo {

VersionInfo VersionInfoFile::Parse(std::string_view text, const std::string& origin) {
    VersionInfo info;
    for (std::string_view line : TextLines::Split(TextLines::StripBom(text))) {
        std::vector<std::string_view> pieces = TextLines::SplitAt(line, '=');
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

VersionInfo VersionInfoFile::Read(const std::string& path) {
    // A directory (or a device) in the file's place is a read failure, not an empty file.
    engine::Result<std::optional<std::string>> text = updatefiles::ReadWhole(path);
    if (!text) {
        engine::Log::Error("版本数据解析失败:" + path);
        return {};
    }
    if (!*text) return {};
    return Parse(**text, path);
}

std::string VersionInfoFile::Format(const VersionInfo& info) {
    std::string out;
    info.ForEach([&](const std::string& key, int32_t value) { out += key + "=" + std::to_string(value) + "\n"; });
    return out;
}

bool VersionInfoFile::Write(const VersionInfo& info, const std::string& path) {
    // AtomicFile stages into path + ".tmp", which is a file of its own here (the version being
    // compared), so stage one name further away and move the finished file into place.
    const std::string staged = path + ".new";
    std::string error;
    if (engine::AtomicFile::Write(staged, Format(info), &error)) {
        std::error_code ec;
        fs::rename(staged, path, ec);
        if (!ec) return true;
        error = ec.message();
    }
    engine::Log::Error("UpdateVersionInfo failed: " + path + " , " + error);
    return false;
}

}  // namespace kelvo
