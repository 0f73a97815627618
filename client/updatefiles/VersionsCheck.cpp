// The verification of a finished download. In a file of its own: it is the one part of Versions
// that a script patch may replace, and tools that read the update's files need not link the
// hot-patch platform.
#include <filesystem>
#include <fstream>
#include <system_error>

#include "client/updatefiles/HashUtility.h"
#include "client/updatefiles/Versions.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/patch/PatchCall.h"

namespace fs = std::filesystem;

namespace kelvo {

engine::PatchPoint kCheckDownFileErrorPoint{"Versions.CheckDownFileError"};

std::optional<std::string> Versions::CheckDownFileError(const std::string& tempPath, const std::string& fileName,
                                                        const std::string& hash, int64_t len, bool isApk, bool isDll) {
    // Lua runs on the main thread only; the download task verifies on the main thread whenever a
    // replacement is loaded, so a worker never reaches it.
    if (auto* r = kCheckDownFileErrorPoint.replacement()) [[unlikely]]
        if (engine::Player::IsMainThread())
            if (auto verdict = engine::RunPatched<std::optional<std::string>>(*r, tempPath, fileName, hash, len, isApk, isDll))
                return *verdict;
    DownFileFacts facts;
    return CheckDownFileError(tempPath, fileName, hash, len, isApk, isDll, facts);
}

std::optional<std::string> Versions::CheckDownFileError(const std::string& tempPath, const std::string& fileName,
                                                        const std::string& hash, int64_t len, bool isApk, bool isDll,
                                                        DownFileFacts& facts) {
    try {
        if (!fs::exists(tempPath)) return "下载的" + fileName + "文件不存在:";
        const auto size = static_cast<int64_t>(fs::file_size(tempPath));
        facts.size = size;
        if (size != len) return "下载的" + fileName + "文件长度异常:" + std::to_string(size);
        if (isApk || isDll) return std::nullopt;
        if (verifyBy == VerifyBy::Hash) {
            std::ifstream in(tempPath, std::ios::binary);
            if (!in) throw std::system_error(std::make_error_code(std::errc::io_error), "cannot open");
            facts.crc = HashUtility::GetCRC32Hash(in);
            if (!HashUtility::VerifyCrc32Hash(facts.crc, hash))
                return "下载的" + fileName + "文件哈希异常:" + hash;
        }
        return std::nullopt;
    } catch (const std::exception& e) {
        engine::Log::Error("CheckDownFileError:" + fileName + " , " + tempPath + " , " + e.what());
        return "下载的" + fileName + "文件 Unknown exception";
    }
}

}  // namespace kelvo
