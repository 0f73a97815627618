#include "client/update/Download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>
#include <system_error>

#include "client/i18n/Localization.h"
#include "client/update/CRC32.h"
#include "client/update/Downloader.h"
#include "client/update/IUpdateMessageBox.h"
#include "client/update/HashUtility.h"
#include "client/update/SafePath.h"
#include "client/update/Versions.h"
#include "client/util/Crc32Fast.h"
#include "client/util/FileTools.h"
#include "client/util/Settings.h"
#include "engine/core/KillPoint.h"
#include "engine/core/Log.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/SceneObject.h"
#include "engine/http/DownloadHandlerReceiver.h"
#include "engine/http/WebRequest.h"
#include "engine/packs/Pack.h"
#include "engine/packs/PackLoadOperation.h"
#include "engine/patch/PatchCall.h"

namespace fs = std::filesystem;

namespace kelvo {
namespace {

std::string SystemText(int code) { return std::system_category().message(code); }

// Verdicts from workers are matched to the attempt that asked for them by this serial, so a
// verdict for a stopped or restarted attempt is dropped.
uint64_t NextVerifyToken() {
    static uint64_t next = 0;
    return ++next;
}

Downloader* FindScheduler(const char* objectName) {
    engine::SceneObject* object = engine::SceneObject::Find(objectName);
    return object ? object->GetComponent<Downloader>() : nullptr;
}

}  // namespace

Download::Download() = default;

Download::~Download() { Dispose(); }

std::string Download::ToString() const { return url + ", size:" + std::to_string(len) + ", hash:" + hash; }

Downloader* Download::OwnerScheduler() const { return FindScheduler(isDll ? "dllDownloader" : "Downloader"); }

void Download::Start() {
    if (m_running || verifying()) return;
    error.reset();
    m_writeFailed = false;
    m_writeErrorText.clear();
    m_crcWhole = false;
    m_finished = false;
    CloseFile();
    if (!SafePath::IsSafeSuffix(tempSuffix())) {
        // Lists are checked when they are parsed, so only a caller's fault gets here: no file is
        // touched for it, and it fails for good at once.
        error = "unsafe temporary name for " + name;
        m_finished = true;
        engine::Log::Error("download refused: " + *error);
        ErrorShow();
        return;
    }
    const std::string temp = tempPath();
    FileTools::CreateDirectory(temp);
    m_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        // A read-only directory, or a directory standing where the file should be.
        error = SystemText(errno);
        Complete(false);
        return;
    }
    struct stat st {};
    position = ::fstat(m_fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    if (isApk || isDll || position < len)
        BeginTransfer();
    else
        Complete(false);
}

void Download::BeginTransfer() {
    m_running = true;
    m_written = position;
    m_attemptBytes = 0;
    m_crc = 0;
    m_crcWhole = position == 0;
    if (::lseek(m_fd, static_cast<off_t>(position), SEEK_SET) < 0) SetWriteError(SystemText(errno));
    m_request = engine::WebRequest::Get(url);
    m_request->SetRequestHeader("Range", "bytes=" + std::to_string(position) + "-");
    const Settings::Update limits = Settings::Current()->update;
    m_request->SetConnectTimeout(limits.connectTimeout);
    m_request->SetLowSpeedTimeout(limits.lowSpeedLimit, limits.lowSpeedTime);
    m_request->SetDownloadHandler(std::make_shared<engine::DownloadHandlerReceiver>(*this));
    m_request->SendWebRequest();
}

void Download::Update() {
    if (!m_running) return;
    position = m_written.load();
    if (std::optional<std::string> failed = WriteError()) {
        error = std::move(failed);
        Complete(false);
        return;
    }
    if (!m_request || !m_request->isDone()) return;
    if (!m_request->error().empty())
        error = m_request->error();
    else if (position < len)
        error = NetworkErrorText;
    // A request that ended well without the completion notice is checked like any other.
    Complete(false);
}

void Download::Complete(bool stop) {
    Dispose();
    if (stop) {
        m_finished = true;
        return;
    }
    CheckError();
}

void Download::Retry() {
    Dispose();
    ++retryTime;
    Start();
}

void Download::CheckError() {
    static engine::PatchPoint kCheckError{"Download.CheckError"};
    if (auto* r = kCheckError.replacement()) [[unlikely]]
        if (engine::RunPatchedVoid(*r, url, name, hash, len)) return;
    const std::string temp = tempPath();
    std::error_code ec;
    if (!fs::exists(temp, ec)) {
        // An earlier cause (the system's text for a file that could not be created) is the
        // more useful one to show.
        if (!error) error = MissingFileText;
        AfterCheck();
        return;
    }
    if (error) {
        AfterCheck();
        return;
    }
    if (isExtra) {
        CheckExtraPack(temp);
        return;
    }
    const bool hashDue = !isApk && !isDll && Versions::verifyBy == VerifyBy::Hash;
    const auto size = fs::file_size(temp, ec);
    // A loaded replacement of the verification is Lua, which runs on the main thread only.
    const bool patched = kCheckDownFileErrorPoint.replacement() != nullptr;
    if (!hashDue || ec || static_cast<int64_t>(size) != len || patched) {
        // Answered without reading the file: a length mismatch or no CRC test.
        FinishCheck(Versions::CheckDownFileError(temp, name, hash, len, isApk, isDll));
        return;
    }
    if (m_crcWhole) {
        // Every byte of the file went through OnData in this attempt: its CRC is known.
        const std::string crc = HashUtility::ToHash(CRC32::UInt32ToBigEndianBytes(m_crc));
        std::optional<std::string> verdict;
        if (!HashUtility::VerifyCrc32Hash(crc, hash)) verdict = "下载的" + name + "文件哈希异常:" + hash;
        FinishCheck(std::move(verdict));
        return;
    }
    const uint64_t token = NextVerifyToken();
    m_verifyToken = token;
    struct Outcome {
        std::optional<std::string> verdict;
        bool moved = false;
    };
    auto outcome = std::make_shared<Outcome>();
    std::weak_ptr<Download> weak = weak_from_this();
    engine::Async::Run(
        [outcome, temp, savePath = savePath, name = name, hash = hash, len = len] {
            outcome->verdict = Versions::CheckDownFileError(temp, name, hash, len, false, false);
            if (outcome->verdict) return;
            // The rename is file-system work too: a slow disk makes it cost milliseconds. If the
            // attempt is dropped meanwhile, the file stands in place unrecorded, which the next
            // comparison fetches again like any file not recorded.
            engine::KillPoint("download.verified");
            if (auto moveError = FileTools::MoveFile(temp, savePath)) outcome->verdict = *moveError;
            else outcome->moved = true;
        },
        [weak, token, outcome] {
            auto self = weak.lock();
            if (!self || self->m_verifyToken != token) return;
            self->m_verifyToken = 0;
            self->FinishCheck(std::move(outcome->verdict), outcome->moved);
        });
}

void Download::CheckExtraPack(const std::string& temp) {
    std::error_code ec;
    const auto size = fs::file_size(temp, ec);
    if (ec || static_cast<int64_t>(size) != len) {
        // A longer body (an error page served in its place) or a short one is never adopted.
        FinishCheck("下载的" + name + "文件长度异常:" + (ec ? ec.message() : std::to_string(size)));
        return;
    }
    const uint64_t token = NextVerifyToken();
    m_verifyToken = token;
    m_packCheck = engine::Pack::LoadFromFileAsync(temp);
    std::weak_ptr<Download> weak = weak_from_this();
    m_packCheck->OnCompleted([weak, token](engine::AsyncOperation& done) {
        auto& open = static_cast<engine::PackLoadOperation&>(done);
        const bool opens = open.pack() != nullptr;
        if (opens) open.pack()->Unload(true);  // it opens; the game opens it again from its place
        auto self = weak.lock();
        if (!self || self->m_verifyToken != token) return;
        self->m_verifyToken = 0;
        self->m_packCheck.reset();
        std::optional<std::string> verdict;
        if (!opens) verdict = "下载的" + self->name + "文件 does not open as a pack: " + open.error();
        self->FinishCheck(std::move(verdict));
    });
}

void Download::FinishCheck(std::optional<std::string> verdict, bool moved) {
    error = std::move(verdict);
    m_moved = moved;
    AfterCheck();
}

void Download::AfterCheck() {
    const bool moved = std::exchange(m_moved, false);
    if (!error) {
        if (!moved) engine::KillPoint("download.verified");
        // One rename within the destination's directory: a kill leaves either the old file or
        // the new one, and the record follows only once the new one is in place.
        if (auto moveError = moved ? std::nullopt : FileTools::MoveFile(tempPath(), savePath)) {
            error = *moveError;
        } else {
            Versions::AddDownloadedList(name, len, hash);
            m_verified = true;
            m_finished = true;
            Completed callback = std::move(completed);
            completed = nullptr;
            if (callback) callback(*this);
            return;
        }
    }
    FileTools::DeleteFile(tempPath());
    if (retryTime < MaxRetries) {
        Retry();
        return;
    }
    m_finished = true;
    engine::Log::Error("download retryTime " + std::to_string(retryTime) + " , error: " + *error + " ");
    if (isDll && stopProcess) stopProcess();
    ErrorShow();
}

void Download::FailStalled() {
    // The partial file is a sound prefix (nothing wrong arrived, nothing more did): it stays, so
    // the player's "go on" resumes from it.
    Dispose();
    error = StalledText;
    m_finished = true;
    engine::Log::Error("download retryTime " + std::to_string(retryTime) + " , error: " + *error + " ");
    if (isDll && stopProcess) stopProcess();
    ErrorShow();
}

void Download::ErrorShow() {
    engine::Log::Error(error.value_or("") + ": " + ToString());
    MessageBoxTexts texts{Localization::Get("903"), Localization::Get("916"), Localization::Get("920"),
                          Localization::Get("905")};
    const bool patch = isDll;
    IUpdateMessageBox::Current().Show(texts, [patch](MessageBoxAnswer answer) {
        IUpdateMessageBox& box = IUpdateMessageBox::Current();
        if (answer == MessageBoxAnswer::No) {
            box.CloseAll();
            if (Downloader* main = FindScheduler("Downloader")) main->Clear();
            if (startUpdate) startUpdate();
            return;
        }
        if (patch) {
            Versions::Quit();
            return;
        }
        box.CloseAll();
        if (Downloader* main = FindScheduler("Downloader")) main->Restart();
    });
}

void Download::Dispose() {
    m_running = false;
    m_verifyToken = 0;
    if (m_packCheck) {
        std::shared_ptr<engine::PackLoadOperation> open = std::move(m_packCheck);
        open->Abandon();
    }
    // The request first: once its Dispose returns, no write to the file is running or to come.
    if (m_request) {
        std::shared_ptr<engine::WebRequest> request = std::move(m_request);
        request->Dispose();
        position = m_written.load();
    }
    CloseFile();
}

void Download::SetWriteError(std::string text) {
    if (m_writeFailed.load(std::memory_order_acquire)) return;
    m_writeErrorText = std::move(text);
    m_writeFailed.store(true, std::memory_order_release);
}

std::optional<std::string> Download::WriteError() const {
    if (!m_writeFailed.load(std::memory_order_acquire)) return std::nullopt;
    return m_writeErrorText;
}

void Download::CloseFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

std::shared_ptr<Download> Download::Clone() const {
    auto copy = std::make_shared<Download>();
    copy->id = id;
    copy->name = name;
    copy->url = url;
    copy->savePath = savePath;
    copy->hash = hash;
    copy->len = len;
    copy->completed = completed;
    copy->isApk = isApk;
    copy->isDll = isDll;
    copy->isExtra = isExtra;
    copy->maxLength = maxLength;
    return copy;
}

bool Download::OnRestartFromZero() {
    // The server sent the whole file instead of the rest: start the temporary file over, never
    // append the whole after the prefix.
    if (m_fd < 0) return false;
    if (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) < 0) {
        SetWriteError(SystemText(errno));
        return false;
    }
    m_written = 0;
    m_crc = 0;
    m_crcWhole = true;
    return true;
}

void Download::OnContentLength(int64_t length) {
    if (!(isApk || isDll) || received) return;
    engine::Log::Info("接收的文件长度" + std::to_string(length));
    received = true;
    len = length + position;
    if (maxLength > 0 && len > maxLength)
        SetWriteError("answer of " + std::to_string(len) + " bytes, more than the " + std::to_string(maxLength) + " allowed");
    if (Downloader* owner = OwnerScheduler()) owner->SetSize(*this, length);
}

bool Download::OnData(std::string_view chunk) {
    if (m_fd < 0 || m_writeFailed.load(std::memory_order_acquire)) return false;
    if (maxLength > 0 && m_written.load(std::memory_order_relaxed) + static_cast<int64_t>(chunk.size()) > maxLength) {
        SetWriteError("answer longer than the " + std::to_string(maxLength) + " bytes allowed");
        return false;
    }
    const char* data = chunk.data();
    size_t left = chunk.size();
    while (left > 0) {
        ssize_t n = ::write(m_fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Disk full, quota, I/O error: the attempt fails with the system's text at the next poll.
            SetWriteError(SystemText(errno));
            return false;
        }
        data += n;
        left -= static_cast<size_t>(n);
        m_written.fetch_add(n, std::memory_order_relaxed);
        m_attemptBytes.fetch_add(n, std::memory_order_relaxed);
    }
    m_crc = Crc32Fast::Update(m_crc, chunk.data(), chunk.size());
    engine::KillPoint("download.data");
    return m_running;
}

void Download::OnComplete() {
    // The completion may empty the scheduler that owns this task; stay alive until it returns.
    std::shared_ptr<Download> self = shared_from_this();
    position = m_written.load();
    if ((isApk || isDll) && !received) {
        // Sent chunked or without a length: the whole of it is what arrived before the answer
        // ended well (a script patch's signature then tells whether it is whole).
        received = true;
        len = position;
    }
    Complete(false);
}

}  // namespace kelvo
