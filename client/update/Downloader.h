#pragma once
// Runs an ordered list of download tasks with at most `maxDownloads` in flight, samples progress
// and speed on real time, restarts the transfers in flight when they stall, and calls `onFinished`
// once every task has been verified. A component: the update keeps one on the object "Downloader"
// (resources and extra packs) and one on "dllDownloader" (the script patch); tasks find their
// scheduler by those names when they learn a content length.
//
// Stalls: `checkTime` frames without a sample above `limitSpeed` restart the transfers in flight, and
// such a restart counts as a failed attempt of every task whose transfer got no byte since it
// began, so a server that never answers ends in the download-failed box after the task's five
// attempts instead of being restarted for good; a transfer that is only slow resumes from what it
// got, as before.
//
// Scheduling contract: every task that is neither verified nor in flight is started again exactly
// once per Restart, in list order, within the bound; `onFinished` fires exactly once, after the
// last task is verified. A task that fails for good leaves the in-flight set without a
// replacement; the next Restart (the player's answer to the failure box) takes it again.
//
// Threads: main thread only (the step, task callbacks and data delivery all run there).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/update/Download.h"
#include "engine/core/Component.h"

namespace kelvo {

class Downloader : public engine::Component {
    KELVO_COMPONENT(Downloader)

public:
    // Replaced by the center server's "max_download_thread"; a value below 1 counts as 1.
    static inline int32_t maxDownloads = 20;

    std::function<void(int64_t position, int64_t size, float speed)> onUpdate;
    std::function<void()> onFinished;

    float sampleTime = 0.4f;
    int32_t checkTime = 250;
    int32_t nowCheckTime = 0;
    int32_t limitSpeed = 5120;
    int32_t restartNum = 0;
    int64_t size = 0;
    int64_t position = 0;
    float speed = 0.0f;
    bool isDownloadApk = false;
    bool apkHasSetLen = false;

    ~Downloader() override;

    // Appends a task; `size` grows by `len` less what a temporary file of an earlier run holds.
    // The task is returned so the caller can mark it (an extra pack); it belongs to the scheduler.
    std::shared_ptr<Download> AddDownload(std::string url, std::string filename, std::string savePath,
                     std::string hash, int64_t len);
    // Appends a task whose length comes from its content length. It is marked as the script patch
    // (`isDll`); a caller fetching an application package switches it to `isApk`.
    std::shared_ptr<Download> AddApkDownload(std::string url, std::string filename, std::string savePath,
                        std::string hash, int64_t len);
    // Appends an extra pack (`isExtra`): no CRC to verify against, so the task checks the exact
    // listed `len` and that the pack opens; its temporary name carries `len`, so a temporary file
    // left by another version of the pack is never resumed.
    std::shared_ptr<Download> AddExtraDownload(std::string url, std::string filename, std::string savePath, int64_t len);
    void StartDownload();
    // Re-sends the transfers in flight from their temporary files (as clones), then starts the
    // tasks that are neither verified nor in flight, in list order, within the bound.
    void Restart();
    // Pauses scheduling; transfers in flight are neither polled nor cancelled.
    void Stop();
    // Stops every task in flight and empties the scheduler for reuse.
    void Clear();
    // A task's content length arrived.
    void SetSize(Download& task, int64_t len);
    // The completion every task added here carries.
    void OnFinished(Download& task);
    // Bytes to transfer less the bytes still missing.
    int64_t GetDownloadSize() const;

    const std::vector<std::shared_ptr<Download>>& downloads() const { return _downloads; }
    const std::vector<std::shared_ptr<Download>>& progressing() const { return _progressing; }
    bool started() const { return _started; }
    int32_t finishedCount() const { return _finishedIndex; }

    void Update() override;
    void OnDestroy() override;
    uint32_t WantedCallbacks() const override { return kUpdate; }

private:
    enum class Slot : uint8_t { Idle, InFlight, Verified };

    // Restart's work. With `stalled`, a transfer in flight that got nothing has used up an attempt:
    // its clone carries one retry more, and one on its last attempt fails for good instead.
    void RestartTransfers(bool stalled);
    std::shared_ptr<Download> MakeTask(std::string url, std::string filename,
                                       std::string savePath, std::string hash, int64_t len);
    // Adds the task's length less what its temporary file already holds.
    void AddToSize(const Download& task);
    void Queue(size_t index);
    // Starts the queued tasks; false when a start restarted or cleared the scheduler.
    bool StartQueued();
    // The next idle task from `_downloadIndex` on; false when none is left.
    bool QueueNext();
    static int32_t Bound();
    // Bytes a temporary file of an earlier run holds for `task`, or -1 when there is none.
    int64_t ResumedBytes(const Download& task);

    std::vector<std::shared_ptr<Download>> _downloads;
    std::vector<std::shared_ptr<Download>> _tostart;
    std::vector<std::shared_ptr<Download>> _progressing;
    std::vector<Slot> m_slots;  // per position in _downloads
    int32_t _finishedIndex = 0;
    int32_t _downloadIndex = 0;  // list position from which idle tasks are taken next
    double _startTime = 0;
    double _lastTime = 0;
    int64_t _lastSize = 0;
    bool _started = false;
    bool m_reported = false;  // onFinished has been called for this run
    bool m_starting = false;  // inside StartQueued
    uint64_t m_generation = 0;  // changes with every Restart and Clear, so a step in progress stops
    // Temporary files found in each directory, by file name, with their sizes. A list of thousands
    // of tasks is added before anything starts: one listing per directory replaces a look-up per
    // task. Dropped whenever a transfer may write (start, restart, stop, clear).
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    using Listing = std::unordered_map<std::string, int64_t, TextHash, std::equal_to<>>;
    std::unordered_map<std::string, Listing, TextHash, std::equal_to<>> m_temporaries;
};

}  // namespace kelvo
