#pragma once
// The hot update's state over its files, in one object: the two resource directories, the
// downloaded list and its batches, the deferred list, the packed resource store and the download
// verifier, plus the setting that sends missing built-in packs to the deferred list. The process
// has one current store, made at first use; `Versions` is the static facade over it that callers
// use, and tests install a fresh store instead of resetting process-wide state.
//
// Threads: main thread, except where a part says otherwise (DownloadVerifier: any thread;
// DownloadedListStore: lent to workers for reading). A worker is handed the store, or the part it
// needs, by whoever starts it on the main thread; it never asks for the current store itself.
//
// Lifetime: shared. Install replaces the current store; whoever still holds the old one (a worker's
// completion) keeps it alive until done.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/updatefiles/DeferredList.h"
#include "client/updatefiles/DownloadVerifier.h"
#include "client/updatefiles/DownloadedListStore.h"
#include "client/updatefiles/PackedStore.h"
#include "client/updatefiles/ResourceListFile.h"
#include "client/updatefiles/VFile.h"

namespace kelvo {

class UpdateStore {
public:
    static constexpr const char* DownloadedFile = "downloaded";
    static constexpr const char* ResListFile = "ver";

    UpdateStore() = default;
    UpdateStore(const UpdateStore&) = delete;
    UpdateStore& operator=(const UpdateStore&) = delete;

    // `basePath` (the package's read-only resources) and `updatePath` (the writable directory), each
    // empty or ending in "/". The asset manager owns them and sets them when it initialises; until
    // then both are empty, which makes every writable-directory file relative to the working
    // directory. The downloaded list's file follows `updatePath`.
    void SetPaths(std::string basePath, std::string updatePath);
    const std::string& basePath() const { return m_basePath; }
    const std::string& updatePath() const { return m_updatePath; }

    // Set from the center server's "lack_builtin_type": built-in packs the package lacks are
    // deferred instead of downloaded by the update.
    bool isLackBuiltInToLaterUpdate = false;

    DownloadedListStore& downloaded() { return m_downloaded; }
    const DownloadedListStore& downloaded() const { return m_downloaded; }
    DeferredList& deferred() { return m_deferred; }
    const DeferredList& deferred() const { return m_deferred; }
    PackedStore& packed() { return m_packed; }
    const PackedStore& packed() const { return m_packed; }
    DownloadVerifier& verifier() { return m_verifier; }
    const DownloadVerifier& verifier() const { return m_verifier; }

    // The filter of the published configuration (single language, language), for reading lists.
    static ResourceListFile::LanguageFilter LanguageFilter();

    // A verified download: off the deferred list, onto the downloaded list (batched).
    void AddDownloaded(const std::string& name, int64_t len, const std::string& hash);
    // The downloaded list names `name` but its file is not in `updatePath` (removed by the player
    // or a cleaner after it was verified): forgets the entry (rewriting the file), puts the local
    // resource list's record for it on the deferred list, so that the asset manager fetches it
    // before an asynchronous open, and sets "updateStep" to 0, so that the next start compares again
    // and fetches whatever is still missing. True when the entry was forgotten; a stat when the file
    // is there; false while the downloaded list is lent to a worker.
    bool ForgetMissingDownload(const std::string& updatePath, const std::string& name);

    // The process's current store, made at first use. Main thread.
    static UpdateStore& Current();
    static std::shared_ptr<UpdateStore> CurrentShared();
    // Makes `store` the current one and returns the one it replaces. Main thread.
    static std::shared_ptr<UpdateStore> Install(std::shared_ptr<UpdateStore> store);

private:
    std::string m_basePath;
    std::string m_updatePath;
    DownloadedListStore m_downloaded;
    DeferredList m_deferred;
    PackedStore m_packed;
    DownloadVerifier m_verifier;
    // The local resource list, read at the first ForgetMissingDownload of the store.
    std::optional<std::vector<VFile>> m_localList;
};

}  // namespace kelvo
