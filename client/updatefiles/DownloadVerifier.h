#pragma once
// The check of a finished download against its resource-list record: length, then (unless the
// file is an application package or the script patch, whose length comes from the answer) the
// CRC-32 when verification by hash is in force. A failed check's reason is the text shown to the
// player.
//
// Threads: any. A check reads only the file and `verifyBy`, which is atomic; the download task and
// the deferred downloader run it on workers so that hashing a large pack never stalls a frame.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/Result.h"

namespace kelvo {

enum class VerifyBy : int32_t { Size = 0, Hash = 1 };

class DownloadVerifier {
public:
    // What the check found on disk, for callers that log the expected and actual values: the
    // file's length (-1 when it was not read) and its CRC-32 text (empty when not computed).
    struct DownFileFacts {
        int64_t size = -1;
        std::string crc;
    };

    VerifyBy verifyBy() const { return m_verifyBy.load(std::memory_order_relaxed); }
    void SetVerifyBy(VerifyBy by) { m_verifyBy.store(by, std::memory_order_relaxed); }
    // The check reads the whole file for its CRC.
    bool HashDue(bool isApk, bool isDll) const { return !isApk && !isDll && verifyBy() == VerifyBy::Hash; }

    // The check of `tempPath` for the file `fileName`. A failure's reason is the player's text: the
    // file missing, its length other than `len` (with the length found), its CRC other than `hash`
    // ignoring letter case, or an unexpected failure (logged with "CheckDownFileError:").
    engine::Result<> Check(const std::string& tempPath, const std::string& fileName, const std::string& hash, int64_t len,
                           bool isApk, bool isDll, DownFileFacts* facts = nullptr) const;

    // The text of a CRC mismatch, for a caller that computed the CRC itself.
    static std::string HashMismatchText(const std::string& fileName, const std::string& hash);

private:
    std::atomic<VerifyBy> m_verifyBy{VerifyBy::Hash};
};

}  // namespace kelvo
