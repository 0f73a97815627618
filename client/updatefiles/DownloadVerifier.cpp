/*
 * Checks run from cheap to costly: existence, length, then the CRC, which alone reads the
 * contents. Each failure becomes a failed Result carrying the player's text, and exceptions raised
 * on the way are turned into one too.
 */
#include "client/updatefiles/DownloadVerifier.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "client/updatefiles/HashUtility.h"
#include "engine/core/Log.h"

namespace fs = std::filesystem;

namespace kelvo {

std::string DownloadVerifier::HashMismatchText(const std::string& fileName, const std::string& hash) {
    return "下载的" + fileName + "文件哈希异常:" + hash;
}

engine::Result<> DownloadVerifier::Check(const std::string& tempPath, const std::string& fileName, const std::string& hash,
                                        int64_t len, bool isApk, bool isDll, DownFileFacts* facts) const {
    // Stands in when the caller passes no `facts`, so the code below can write through `out`
    // unconditionally.
    DownFileFacts found;
    DownFileFacts& out = facts ? *facts : found;
    try {
        if (!fs::exists(tempPath)) return engine::Fail("下载的" + fileName + "文件不存在:");
        const auto size = static_cast<int64_t>(fs::file_size(tempPath));
        // Stored before the comparison, so a caller can log the real length when the check fails.
        out.size = size;
        if (size != len) return engine::Fail("下载的" + fileName + "文件长度异常:" + std::to_string(size));
        if (isApk || isDll) return engine::Ok();
        if (verifyBy() == VerifyBy::Hash) {
            std::ifstream in(tempPath, std::ios::binary);
            // Thrown so that an unopenable file takes the same logged path as a filesystem error,
            // for instance when the file vanishes after the exists test.
            if (!in) throw std::system_error(std::make_error_code(std::errc::io_error), "cannot open");
            out.crc = HashUtility::GetCRC32Hash(in);
            if (!HashUtility::VerifyCrc32Hash(out.crc, hash)) return engine::Fail(HashMismatchText(fileName, hash));
        }
        return engine::Ok();
    } catch (const std::exception& e) {
        engine::Log::Error("CheckDownFileError:" + fileName + " , " + tempPath + " , " + e.what());
        return engine::Fail("下载的" + fileName + "文件 Unknown exception");
    }
}

}  // namespace kelvo
