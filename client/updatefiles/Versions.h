#pragma once
// The hot update's files: version info, resource lists, the downloaded list, the packed resource
// store, manifests, and the verification of a finished download. All state is process-wide and
// created at first use; everything runs on the main thread and nothing here is locked.
//
// Paths: `basePath` (the package's read-only resources) and `updatePath` (the writable directory)
// both end in "/". The asset manager owns them and hands them over with SetPaths when it
// initialises; until then both are empty, which makes every writable-directory file relative to the
// working directory.
//
// Outside input never steers a path out of its directory: a resource list with a record whose name
// is unsafe, whose hash is not eight hexadecimal digits or whose length is outside 0..2^40 is refused
// whole; an index entry whose name is absolute or climbs out with ".." is skipped with an error log.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/updatefiles/DownloadedList.h"
#include "client/updatefiles/Manifest.h"
#include "client/updatefiles/OrderedMap.h"
#include "client/updatefiles/VFile.h"

namespace engine {
class Pack;
class PackLoadOperation;
class TextAsset;
}  // namespace engine

namespace engine {
class PatchPoint;
}

namespace kelvo {

// The patch point of Versions.CheckDownFileError (the download task asks it before verifying off
// the main thread).
extern engine::PatchPoint kCheckDownFileErrorPoint;

enum class VerifyBy : int32_t { Size = 0, Hash = 1 };

// Version info: key → value, in the order keys were first read or added. A missing key reads as 0
// (Get's default).
using VersionInfo = OrderedMap<int32_t>;

class Versions {
public:
    // File names in the writable directory (and, for "version" and "ver", on the server and in the package).
    static constexpr const char* VersionFile = "version";
    static constexpr const char* VersionTmpFile = "version.tmp";
    static constexpr const char* VersionBaseFile = "version.base";
    static constexpr const char* ResListFile = "ver";
    static constexpr const char* ResListTmpFile = "ver.tmp";
    static constexpr const char* BaseSuffix = ".base";
    static constexpr const char* DownloadedFile = "downloaded";
    static constexpr const char* PatchFile = "Assembly-Zentra.patch.bytes";
    // The packed resource store: its index, its number of containers, the per-version zip.
    static constexpr const char* IndexFile = "index";
    static constexpr int ResNum = 19;
    static constexpr const char* OtherFile = "need_rename2";
    static constexpr std::size_t ReadBufferSize = 4096;

    // ---- settings (Lua may replace them) ----
    static inline VerifyBy verifyBy = VerifyBy::Hash;
    static inline int64_t saveDownloadLen = 5242880;  // bytes downloaded before the list is appended
    static inline int32_t saveDownloadNum = 30;       // files downloaded before the list is appended
    static inline bool isLackBuiltInToLaterUpdate = false;
    // The deferred list: packs left for the background downloader, in the order they were added.
    static inline OrderedMap<VFile> laterUpdateFileList;

    // ---- downloaded list state ----
    // name → hash of every pack in the writable directory.
    static inline DownloadedList downloadedList;
    static inline std::vector<std::string> tempDownloadList;          // lines not yet appended
    static inline int64_t saveDownloadLenTotal = 0;                   // bytes since the last append
    static inline bool isDownloadedInit = false;

    // ---- packed-store index (entry → container / offset / length) ----
    static inline std::unordered_map<std::string, std::string> gameFile;
    static inline std::unordered_map<std::string, int64_t> gameSet;
    static inline std::unordered_map<std::string, int64_t> gameMap;

    // Set by the asset manager when it initialises; each must be empty or end in "/".
    static void SetPaths(std::string basePath, std::string updatePath);
    static const std::string& basePath();
    static const std::string& updatePath();

    // ---- version info ----
    // Reads `rootPath` itself (isName) or `rootPath` combined with "version". A missing file gives an
    // empty map. Reading stops at the first line with an empty value; a line without "=" or with a
    // value that is not a 32-bit decimal logs "版本数据解析失败:" + path and returns what was read.
    static VersionInfo GetVersionInfo(const std::string& rootPath, bool isName);
    // Replaces `rootPath` combined with "version" as a whole (never a torn file). False and an error
    // log when the file could not be written; the old file then stays.
    static bool UpdateVersionInfo(const VersionInfo& verInfo, const std::string& rootPath);
    // The version-info text for `verInfo`: "key=value\n" per entry, in order.
    static std::string FormatVersionInfo(const VersionInfo& verInfo);
    // Parses version-info text; `origin` names the source in the failure log.
    static VersionInfo ParseVersionInfo(std::string_view text, const std::string& origin);

    // ---- resource lists ----
    // Reads a resource list; a missing file gives an empty list. Applies the single-language filter
    // of the published configuration. A list with a record that ResourceList::CheckRecord refuses
    // is corrupt as a whole. Throws (BinaryStreamError for truncated, malformed or corrupt data,
    // std::filesystem::filesystem_error for a file that cannot be read). Makes no directory: those
    // are made when a file is written into them.
    static std::vector<VFile> LoadVersions(const std::string& filename);
    // The same for bytes already read from `filename`.
    static std::vector<VFile> ParseVersions(std::string_view bytes, const std::string& filename);

    // ---- downloaded list ----
    static void GetDownloadedList();
    // The line reading of GetDownloadedList for text already read: "name,hash" lines set entries
    // (later lines win), other lines are ignored.
    static void ReadDownloadedList(std::string_view text);
    // The text SaveDownloadedList writes: "name,hash\n" per entry of downloadedList.
    static std::string FormatDownloadedList();
    static void AddDownloadedList(const std::string& name, int64_t len, const std::string& hash);
    // Appends the queued lines when a batch is due (or `isForce`). True when no line is left queued
    // afterwards; false while a batch waits or when the append failed (the lines stay queued).
    static bool CheckAddDownloadedList(bool isForce);
    static void RemoveDownloadedList(const std::string& name);
    // Rewrites "downloaded" from memory as a whole. The rewrite holds every queued line too, so the
    // queue is emptied; a failed rewrite keeps the queue and the old file.
    static bool SaveDownloadedList();
    static bool IsDownloaded(const std::string& name);
    static std::optional<std::string> GetDownloadedHash(const std::string& name);
    static bool IsDownloadedAndHash(const std::string& name, const std::string& hash);
    // The downloaded list names `name` but its file is not in `updatePath` (removed by
    // the player or a cleaner after it was verified): forgets the entry (rewriting "downloaded"),
    // puts the local resource list's record for it on the deferred list, so that the asset manager
    // fetches it before an asynchronous open, and sets "updateStep" to 0, so that the next start
    // compares again and fetches whatever is still missing. True when the entry was forgotten; a
    // stat when the file is there. Main thread.
    static bool ForgetMissingDownload(const std::string& updatePath, const std::string& name);

    // ---- deferred list ----
    static bool IsNeedDownload(const std::string& name);
    // The entry, or null. Valid until the deferred list changes.
    static const VFile* GetLaterUpdateVFile(const std::string& name);

    // ---- packed resource store ----
    // Reads path + hashed "index" when it exists: deciphers it and fills the three maps.
    static void InitGameRes(const std::string& path);
    // The index reading of InitGameRes for text already deciphered.
    static void ReadGameResIndex(std::string_view text);
    // One deciphered entry, read from `updatePath` + its container through the shared 4096-byte
    // buffer. Nothing (and an error log) when the entry is unknown, the container short or the
    // bytes do not decipher.
    static std::optional<std::vector<uint8_t>> ReadFromFile(const std::string& name);

    // ---- packs ----
    // Opens the pack at `url`: from the packed store's deciphered bytes when the store is in use,
    // `url` begins with `basePath` and the rest is an index entry; otherwise from the file.
    // Null when the pack cannot be opened (the loader has logged why).
    static std::shared_ptr<engine::Pack> LoadAssetBundleFromFile(const std::string& url);
    static std::shared_ptr<engine::PackLoadOperation> LoadAssetBundleFromFileAsync(const std::string& url);

    // ---- manifests ----
    // Decodes a manifest from a text asset's bytes; classes are matched by type name alone. Nothing
    // (and an error log) when the asset is null or its bytes are not a manifest.
    static std::optional<Manifest> LoadByteToManifest(const engine::TextAsset* asset);
    static std::optional<Manifest> LoadByteToManifest(std::string_view bytes);

    // ---- downloads ----
    // The verification of a finished download at `tempPath`: nothing when it passes, else the
    // failure text shown to the player.
    static std::optional<std::string> CheckDownFileError(const std::string& tempPath, const std::string& fileName,
                                                         const std::string& hash, int64_t len, bool isApk, bool isDll);
    // What the check found on disk, for callers that log the expected and actual values: the
    // file's length (-1 when it was not read) and its CRC-32 text (empty when not computed).
    struct DownFileFacts {
        int64_t size = -1;
        std::string crc;
    };
    // The same check, filling `facts`. Any thread: it reads only the file and `verifyBy`.
    static std::optional<std::string> CheckDownFileError(const std::string& tempPath, const std::string& fileName,
                                                         const std::string& hash, int64_t len, bool isApk, bool isDll,
                                                         DownFileFacts& facts);

    // Back to the start-up state: settings, lists, index, paths (tests).
    static void ResetForTests();

    // `root` combined with `name`: a "/" in between unless `root` is empty or already ends in one.
    static std::string Combine(const std::string& root, const std::string& name);

private:
    static std::string DownloadedPath();
    static bool AppendDownloadedLines();

    static inline std::string s_basePath;
    static inline std::string s_updatePath;
    static inline std::array<uint8_t, ReadBufferSize> s_readBuffer{};
    // The local resource list, read at the first ForgetMissingDownload of the process.
    static inline std::optional<std::vector<VFile>> s_localList;
};

}  // namespace kelvo
