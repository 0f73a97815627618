#pragma once
// One file of the hot update: fetched from the resource server into `tempPath` next to its
// destination, resumed from a temporary file left by an earlier attempt or run with an open-ended
// "Range", verified against the resource list (length and CRC-32; an extra pack, which has no CRC,
// by its exact listed length and by opening it), moved into place with one
// rename and recorded in the downloaded list. Failed attempts are retried up to five in all; then
// the player is asked through the update message box.
//
// Threads: main thread, except for the bytes. The task is the streaming receiver of its own
// request; for a resource or an extra pack it receives off the main thread, so OnRestartFromZero
// and OnData run on the engine's transfer thread and write the temporary file there, between
// frames (the main thread sees the count in `position` at its next poll). The script patch and an
// application package are received on the main thread (their content length reaches the
// scheduler). The CRC of a file this attempt wrote from its first byte is computed as the bytes
// are written, so it is checked at once when the transfer ends; any other finished file (one
// resumed from an earlier run's temporary file) is re-read on a worker, which also moves a
// verified file into place, and the verdict is applied at a later frame, so a large pack never
// stalls a frame; until then the task is neither running nor finished.
//
// Ownership: tasks live in shared_ptrs (the scheduler's lists); the worker's verdict and the
// message box answer hold only weak references. Destroying a task disposes its request.
//
// Files: `tempPath` survives a stop, a kill or a crash and is deleted only after a failed check or
// after a successful move, so a later Start resumes from its length. Nothing partial is ever moved
// to `savePath` or recorded.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/http/DownloadReceiver.h"

namespace engine {
class PackLoadOperation;
class WebRequest;
}

namespace kelvo {

class Downloader;

class Download : public engine::DownloadReceiver, public std::enable_shared_from_this<Download> {
public:
    using Completed = std::function<void(Download&)>;

    // Placeholders the update gives tasks whose hash or length is not in a resource list.
    static constexpr const char* PlaceholderHash = "123dc";
    static constexpr int64_t PlaceholderLength = 1000;
    static constexpr int MaxRetries = 4;  // retries after the first attempt: five attempts in all
    static constexpr const char* NetworkErrorText = "网络错误，请尝试退出重进";
    static constexpr const char* MissingFileText = "文件不存在";
    static constexpr const char* StalledText = "transfer stalled";

    // The update state machine's entry points a failed task reaches: restart the whole check (the
    // "No" answer) and stop it (a script patch that failed for good). Empty until the state
    // machine sets them; then those steps are skipped.
    static inline std::function<void()> startUpdate;
    static inline std::function<void()> stopProcess;

    Download();
    ~Download() override;
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;

    int32_t id = 0;
    std::optional<std::string> error;
    int64_t len = 0;
    std::string hash;
    std::string url;
    int64_t position = 0;
    std::string name;
    bool isApk = false;
    bool isDll = false;
    bool isExtra = false;
    bool received = false;
    int32_t retryTime = 0;
    std::string savePath;
    // For a task whose length comes from its answer (isApk, isDll): the most bytes it may take;
    // 0: no bound. A longer answer fails the attempt before it is written.
    int64_t maxLength = 0;
    Completed completed;

    // savePath + ".tmp" + hash; for an extra pack, whose hash is a placeholder, savePath + ".tmp" +
    // its listed length, so that a temporary file of another version of the pack is not resumed.
    std::string tempPath() const { return savePath + tempSuffix(); }
    std::string tempSuffix() const { return ".tmp" + (isExtra ? std::to_string(len) : hash); }
    float GetProgress() const { return len != 0 ? static_cast<float>(static_cast<double>(position) / len) : 0.0f; }
    // "{url}, size:{len}, hash:{hash}".
    std::string ToString() const;

    bool running() const { return m_running.load(); }
    // Disposed and nothing pending: verified, stopped, or failed for good.
    bool finished() const { return m_finished; }
    // Moved into place and recorded during this task's life.
    bool verified() const { return m_verified; }
    // The finished file's CRC is being computed off the main thread.
    bool verifying() const { return m_verifyToken != 0; }
    // Body bytes the current attempt's transfer has received.
    int64_t attemptBytes() const { return m_attemptBytes.load(std::memory_order_relaxed); }
    const std::shared_ptr<engine::WebRequest>& request() const { return m_request; }

    // Begins or resumes the task; nothing while running or verifying.
    void Start();
    // The scheduler's per-frame poll while the task is in flight.
    void Update();
    // Ends the attempt: `stop` only disposes (the temporary file stays); otherwise the file is
    // checked and the task succeeds, retries or asks the player.
    void Complete(bool stop);
    void Retry();
    // Checks the finished temporary file; on success moves it into place, records it and calls
    // `completed`. The CRC check, when one is due, finishes at a later frame.
    void CheckError();
    // Logs the final error and shows the failure box ("903" / "916" / "920" / "905").
    void ErrorShow();
    // The scheduler found the transfer stalled on the last of its attempts: ends it as failed for
    // good (the temporary file stays for a later resume) and shows the failure box.
    void FailStalled();
    // Ends the transfer and closes the temporary file; cancels a pending CRC verdict.
    void Dispose();
    // A fresh, unstarted task for the same file with the same completion (retryTime 0).
    std::shared_ptr<Download> Clone() const;

    // engine::DownloadReceiver: the task's own request.
    bool ReceivesOffMainThread() const override { return !(isApk || isDll); }
    bool OnRestartFromZero() override;
    void OnContentLength(int64_t length) override;
    bool OnData(std::string_view chunk) override;
    void OnComplete() override;

private:
    void BeginTransfer();
    // An extra pack: the exact listed length, then an open of the pack on a worker.
    void CheckExtraPack(const std::string& temp);
    // Steps of the check after the verification result is known.
    // `moved`: a worker already put the verified file in place.
    void FinishCheck(std::optional<std::string> verdict, bool moved = false);
    void AfterCheck();
    void Fail(std::string text);
    void CloseFile();
    // A write failed; the first failure's text is kept. Either thread.
    void SetWriteError(std::string text);
    std::optional<std::string> WriteError() const;
    // The scheduler that counts this task's bytes: "dllDownloader" for the script patch, else "Downloader".
    Downloader* OwnerScheduler() const;

    std::shared_ptr<engine::WebRequest> m_request;
    int m_fd = -1;
    std::atomic<bool> m_running{false};
    bool m_finished = false;
    bool m_verified = false;
    // Bytes in the temporary file, counted where they are written; `position` follows it on the
    // main thread.
    std::atomic<int64_t> m_written{0};
    // A write failed inside the transfer; the poll ends the attempt with this text (written once
    // before the flag is raised).
    std::atomic<bool> m_writeFailed{false};
    std::string m_writeErrorText;
    bool m_moved = false;  // the verdict's worker moved the file into place
    // CRC-32 of the bytes this attempt wrote, kept where they are written; `m_crcWhole` when they
    // are the whole temporary file (the transfer began at byte 0 or restarted there), so the check
    // needs no second read of the file.
    uint32_t m_crc = 0;
    bool m_crcWhole = false;
    uint64_t m_verifyToken = 0;
    // The open that checks an extra pack; abandoned when the attempt is stopped.
    std::shared_ptr<engine::PackLoadOperation> m_packCheck;
    std::atomic<int64_t> m_attemptBytes{0};  // counted where the bytes are written
};

}  // namespace kelvo
