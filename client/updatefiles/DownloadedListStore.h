#pragma once
// The downloaded list in the writable directory ("downloaded": one "name,hash" line per file the
// update has downloaded and verified) and its batched appends: verified downloads are queued and
// appended once 5 MiB of them or 30 files are waiting, the file is rewritten whole once per check.
//
// Threads: the main thread owns the store. Hand-over to workers, both ends called on the main
// thread:
//   - Lend() ... Unlend(): workers may read the list through the reference Lend gave (the rewrite's
//     formatting); meanwhile the main thread may read it too but nothing may change it.
//   - HandOver() ... TakeBack(): one worker may read and change the list through the reference
//     HandOver gave (the comparison's look-ups take stale names out as they find them); meanwhile
//     the main thread neither reads nor changes it.
// While either is out, changes through the store are refused (asserted; ForgetMissing declines).
// A worker that parses the file on its own hands its result back with Adopt, on the main thread.
//
// Files: the appends and the rewrite are flushed; the rewrite replaces the file whole (staged,
// flushed, renamed), so a crash never leaves a torn list. The file lags the memory by at most one
// batch until a forced append or a rewrite.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/updatefiles/DownloadedList.h"

namespace kelvo {

class DownloadedListStore {
public:
    static constexpr int64_t kDefaultSaveDownloadLen = 5242880;  // 5 MiB
    static constexpr int32_t kDefaultSaveDownloadNum = 30;

    // Batch thresholds; Lua replaces them (Utility.SetSaveDownloadParam). Main thread.
    int64_t saveDownloadLen = kDefaultSaveDownloadLen;  // bytes downloaded before the queue is appended
    int32_t saveDownloadNum = kDefaultSaveDownloadNum;  // files downloaded before the queue is appended

    // `path`: the list's file; empty until the store's paths are set (then "downloaded" relative to
    // the working directory).
    void SetPath(std::string path) { m_path = std::move(path); }
    const std::string& path() const { return m_path; }

    // ---- loading (main thread) ----
    // Loads the file once per store: a missing file is created empty, an unreadable one logs "Read
    // downloaded error!" with the reason (what was read stays); either way the list counts as loaded.
    void Load();
    // True once Load (or Adopt) has run.
    bool loaded() const { return m_loaded; }
    // Takes a list a worker parsed from the file, unless the list was loaded meanwhile; the list
    // then counts as loaded.
    void Adopt(DownloadedList parsed);
    // Merges "name,hash" lines of `text` into the list (later lines win), other lines ignored.
    void ReadText(std::string_view text);

    // ---- look-ups (main thread; also while lent) ----
    const DownloadedList& list() const { return m_list; }
    bool IsDownloaded(const std::string& name) const { return m_list.Contains(name); }
    std::optional<std::string> GetHash(const std::string& name) const;
    // Listed with exactly `hash`.
    bool Has(const std::string& name, const std::string& hash) const { return m_list.Has(name, hash); }
    // The file text for the list: "name,hash\n" per entry. Any thread while lent.
    std::string Format() const { return m_list.Format(); }

    // ---- changes (main thread, never while lent) ----
    // Records a verified download: the name gets `hash`, its line is queued and `len` counted; the
    // queue is appended when a batch is due.
    void Add(const std::string& name, int64_t len, const std::string& hash);
    // Appends the queued lines when a batch is due (or `isForce`). True when no line is left queued
    // afterwards; false while a batch waits or when the append failed (the lines stay queued).
    bool CheckAppend(bool isForce);
    // Forgets `name` in memory (the file follows at the next rewrite). False when it was not listed.
    bool Remove(const std::string& name);
    // Rewrites the file from memory as a whole. The rewrite holds every queued line too, so the
    // queue is emptied; a failed rewrite keeps the queue and the old file.
    bool Save();
    // A rewrite made elsewhere (a worker writing Format() while the list was lent) succeeded: the
    // queue it holds is emptied.
    void Saved();

    // ---- hand-over ----
    // Lends the list to workers for reading until the matching Unlend. Leases nest.
    const DownloadedList& Lend();
    void Unlend();
    // Hands the list to one worker for reading and changing until TakeBack; not while lent.
    DownloadedList& HandOver();
    void TakeBack();
    bool lent() const { return m_leases > 0; }

    // Queued lines and the bytes they stand for (`tempDownloadList`, `saveDownloadLenTotal`).
    const std::vector<std::string>& pendingLines() const { return m_pending; }
    int64_t pendingBytes() const { return m_pendingBytes; }

private:
    bool AppendPending();
    void AssertNotLent() const;

    std::string m_path;
    DownloadedList m_list;                // name → hash; the file's content plus what was added since
    std::vector<std::string> m_pending;   // "name,hash" lines not yet appended
    int64_t m_pendingBytes = 0;           // bytes of the queued downloads
    bool m_loaded = false;
    int m_leases = 0;                     // workers reading the list; changes wait for 0
};

}  // namespace kelvo
