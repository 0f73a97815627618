#pragma once
// The static facade over the hot update's files, with the names the rest of the client calls them
// by: version info, resource lists, the downloaded list, the deferred list, the packed resource
// store, pack opening, manifests and the verification of a finished download. It holds no state:
// every call goes to the current UpdateStore (or to the stateless file classes), so a test builds a
// fresh store instead of resetting anything here.
//
// Threads: main thread, like the store; CheckDownFileError too (its worker-thread form is the
// store's DownloadVerifier, handed to the worker).
//
// Outside input never steers a path out of its directory: a resource list with a record whose name
// is unsafe, whose hash is not eight hexadecimal digits or whose length is outside 0..2^40 is refused
// whole; an index entry whose name is absolute or climbs out with ".." is skipped with an error log.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/updatefiles/DeferredList.h"
#include "client/updatefiles/DownloadVerifier.h"
#include "client/updatefiles/DownloadedList.h"
#include "client/updatefiles/Manifest.h"
#include "client/updatefiles/PackedStore.h"
#include "client/updatefiles/UpdateStore.h"
#include "client/updatefiles/VFile.h"
#include "client/updatefiles/VersionInfoFile.h"

namespace engine {
class Pack;
class PackLoadOperation;
class PatchPoint;
class TextAsset;
}  // namespace engine

namespace kelvo {

// The patch point of Versions.CheckDownFileError (the download task asks it before verifying off
// the main thread).
extern engine::PatchPoint kCheckDownFileErrorPoint;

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
    static constexpr const char* IndexFile = PackedStore::IndexFile;
    static constexpr int ResNum = PackedStore::ResNum;
    static constexpr const char* OtherFile = "need_rename2";

    // The current store (UpdateStore::Current).
    static UpdateStore& store();

    // ---- settings ----
    static VerifyBy verifyBy();
    static void SetVerifyBy(VerifyBy by);
    // Batch thresholds of the downloaded list (Utility.SetSaveDownloadParam).
    static void SetSaveDownloadParam(int64_t saveDownloadLen, int32_t saveDownloadNum);
    static bool isLackBuiltInToLaterUpdate();
    static void SetLackBuiltInToLaterUpdate(bool lack);

    // Set by the asset manager when it initialises; each must be empty or end in "/".
    static void SetPaths(std::string basePath, std::string updatePath);
    static const std::string& basePath();
    static const std::string& updatePath();

    // ---- version info (VersionInfoFile) ----
    // Reads `rootPath` itself (isName) or `rootPath` combined with "version"; a missing file gives
    // an empty map.
    static VersionInfo GetVersionInfo(const std::string& rootPath, bool isName);
    // Replaces `rootPath` combined with "version" as a whole. False and an error log when the file
    // could not be written; the old file then stays.
    static bool UpdateVersionInfo(const VersionInfo& verInfo, const std::string& rootPath);
    static std::string FormatVersionInfo(const VersionInfo& verInfo) { return VersionInfoFile::Format(verInfo); }
    static VersionInfo ParseVersionInfo(std::string_view text, const std::string& origin) {
        return VersionInfoFile::Parse(text, origin);
    }

    // ---- resource lists (ResourceListFile, with the published configuration's language filter) ----
    // A missing file gives an empty list; a corrupt or unreadable one throws.
    static std::vector<VFile> LoadVersions(const std::string& filename);
    static std::vector<VFile> ParseVersions(std::string_view bytes, const std::string& filename);

    // ---- downloaded list (DownloadedListStore) ----
    static void GetDownloadedList();
    static bool isDownloadedInit();
    static const DownloadedList& downloadedList();
    static void ReadDownloadedList(std::string_view text);
    static std::string FormatDownloadedList();
    // Also takes the name off the deferred list.
    static void AddDownloadedList(const std::string& name, int64_t len, const std::string& hash);
    static bool CheckAddDownloadedList(bool isForce);
    static void RemoveDownloadedList(const std::string& name);
    static bool SaveDownloadedList();
    static bool IsDownloaded(const std::string& name);
    static std::optional<std::string> GetDownloadedHash(const std::string& name);
    static bool IsDownloadedAndHash(const std::string& name, const std::string& hash);
    // UpdateStore::ForgetMissingDownload.
    static bool ForgetMissingDownload(const std::string& updatePath, const std::string& name);

    // ---- deferred list (DeferredList) ----
    static DeferredList& laterUpdateFileList();
    static bool IsNeedDownload(const std::string& name);
    // The entry, or null. Valid until the deferred list changes.
    static const VFile* GetLaterUpdateVFile(const std::string& name);

    // ---- packed resource store (PackedStore) ----
    static void InitGameRes(const std::string& path);
    static void ReadGameResIndex(std::string_view text);
    // One deciphered entry, read from `updatePath` + its container.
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

    // ---- downloads (DownloadVerifier) ----
    // The verification of a finished download at `tempPath`; a failure's reason is the text shown
    // to the player. A loaded replacement of the patch point answers instead.
    static engine::Result<> CheckDownFileError(const std::string& tempPath, const std::string& fileName,
                                               const std::string& hash, int64_t len, bool isApk, bool isDll);
    using DownFileFacts = DownloadVerifier::DownFileFacts;

    // `root` combined with `name`: a "/" in between unless `root` is empty or already ends in one.
    static std::string Combine(const std::string& root, const std::string& name);
};

}  // namespace kelvo
