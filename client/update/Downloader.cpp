#include "client/update/Downloader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace kelvo {

Downloader::~Downloader() {
    for (auto& task : _progressing) task->Dispose();
}

// Empties _progressing, so a destructor that runs later finds nothing left to dispose.
void Downloader::OnDestroy() {
    for (auto& task : _progressing) task->Complete(true);
    _progressing.clear();
    _tostart.clear();
    _started = false;
}

std::shared_ptr<Download> Downloader::MakeTask(std::string url, std::string filename,
                                               std::string savePath, std::string hash, int64_t len) {
    auto task = std::make_shared<Download>();
    task->hash = std::move(hash);
    task->url = std::move(url);
    task->name = std::move(filename);
    task->len = len;
    task->savePath = std::move(savePath);
    // The id is the task's position in both _downloads and m_slots, so the two must grow together
    // and keep their order.
    task->id = static_cast<int32_t>(_downloads.size());
    // A caller may keep the returned task longer than this component lives, so the callback goes
    // through a Ref and does nothing when get() gives null.
    engine::Ref<Downloader> self(this);
    task->completed = [self](Download& done) {
        if (Downloader* owner = self.get()) owner->OnFinished(done);
    };
    _downloads.push_back(task);
    m_slots.push_back(Slot::Idle);
    return task;
}

std::shared_ptr<Download> Downloader::AddDownload(std::string url, std::string filename, std::string savePath,
                             std::string hash, int64_t len) {
    auto task = MakeTask(std::move(url), std::move(filename), std::move(savePath), std::move(hash), len);
    AddToSize(*task);
    return task;
}

std::shared_ptr<Download> Downloader::AddExtraDownload(std::string url, std::string filename, std::string savePath,
                                                       int64_t len) {
    auto task = MakeTask(std::move(url), std::move(filename), std::move(savePath), Download::PlaceholderHash, len);
    task->isExtra = true;  // before the size: it names the temporary file
    AddToSize(*task);
    return task;
}

void Downloader::AddToSize(const Download& task) {
    const int64_t len = task.len;
    size += len;
    // A temporary file longer than the file is thrown away by the task, so nothing of it counts.
    const int64_t resumed = ResumedBytes(task);
    if (resumed > 0 && resumed <= len) size -= resumed;
}

int64_t Downloader::ResumedBytes(const Download& task) {
    if (_started) {
        // Transfers are writing: ask the file system itself.
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(task.tempPath(), ec);
        return ec ? -1 : static_cast<int64_t>(bytes);
    }
    // The temporary sits beside the destination: "<savePath>.tmp<hash>".
    const std::string_view savePath = task.savePath;
    const size_t slash = savePath.rfind('/');
    const std::string_view dir = slash == std::string_view::npos ? std::string_view(".") : savePath.substr(0, slash);
    auto listing = m_temporaries.find(dir);
    if (listing == m_temporaries.end()) {
        // A directory that cannot be opened leaves an empty listing behind, so later tasks in it
        // get -1 without another opendir.
        listing = m_temporaries.emplace(std::string(dir), Listing()).first;
        // Only names that carry the temporary mark are kept (and sized).
        if (DIR* handle = ::opendir(listing->first.c_str())) {
            const int fd = ::dirfd(handle);
            while (const dirent* entry = ::readdir(handle)) {
                if (!std::strstr(entry->d_name, ".tmp")) continue;
                struct stat info {};
                if (::fstatat(fd, entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode))
                    listing->second.emplace(entry->d_name, static_cast<int64_t>(info.st_size));
            }
            ::closedir(handle);
        }
    }
    if (listing->second.empty()) return -1;
    const std::string temp = task.tempPath();
    auto found = listing->second.find(std::string_view(temp).substr(slash == std::string_view::npos ? 0 : slash + 1));
    return found == listing->second.end() ? -1 : found->second;
}

std::shared_ptr<Download> Downloader::AddApkDownload(std::string url, std::string filename, std::string savePath,
                                std::string hash, int64_t len) {
    // The length is not counted here; SetSize adds it later, and until then Update neither samples
    // nor counts towards a stall.
    isDownloadApk = true;
    auto task = MakeTask(std::move(url), std::move(filename), std::move(savePath), std::move(hash), len);
    task->isDll = true;
    return task;
}

int32_t Downloader::Bound() {
    if (maxDownloads >= 1) return maxDownloads;
    engine::Log::Warning("Downloader.maxDownloads is " + std::to_string(maxDownloads) +
                         "; running one download at a time");
    return 1;
}

void Downloader::Queue(size_t index) {
    m_slots[index] = Slot::InFlight;
    _tostart.push_back(_downloads[index]);
}

// The cursor moves only forward between Restarts, so an idle task it has passed waits until
// Restart sets it back to 0.
bool Downloader::QueueNext() {
    const auto count = static_cast<int32_t>(_downloads.size());
    while (_downloadIndex < count && m_slots[_downloadIndex] != Slot::Idle) ++_downloadIndex;
    if (_downloadIndex >= count) return false;
    Queue(static_cast<size_t>(_downloadIndex++));
    return true;
}

void Downloader::StartDownload() {
    m_temporaries.clear();
    for (auto& task : _tostart)
        if (m_slots[task->id] == Slot::InFlight) m_slots[task->id] = Slot::Idle;
    _tostart.clear();
    // Tasks verified in an earlier run keep their slots and count from the start, so they are not
    // fetched again.
    _finishedIndex = static_cast<int32_t>(std::count(m_slots.begin(), m_slots.end(), Slot::Verified));
    _lastSize = 0;
    m_reported = false;
    Restart();
}

void Downloader::Restart() { RestartTransfers(false); }

void Downloader::RestartTransfers(bool stalled) {
    m_temporaries.clear();
    _startTime = engine::Time::realtimeSinceStartup();
    _lastTime = 0;
    nowCheckTime = 0;
    restartNum = 0;
    ++m_generation;
    // Queued but never started: taken again below in list order.
    for (auto& task : _tostart)
        if (_downloads[task->id] == task && m_slots[task->id] == Slot::InFlight) m_slots[task->id] = Slot::Idle;
    _tostart.clear();
    std::vector<size_t> gaveUp;
    for (auto& task : _progressing) {
        if (_downloads[task->id] != task || m_slots[task->id] == Slot::Verified) continue;
        if (task->finished()) {
            // Failed for good (or stopped): taken again below.
            m_slots[task->id] = Slot::Idle;
            continue;
        }
        // A stall uses up the attempt of a transfer that got nothing since it began. One that got
        // bytes is only slow and resumes from them; one being verified had all of its bytes.
        const bool counts = stalled && task->running() && task->attemptBytes() == 0;
        if (counts && task->retryTime >= Download::MaxRetries) {
            // Failed for good: left out of this restart (its slot stays taken until the queue is
            // filled), and taken again by the next one, the player's answer to its box.
            gaveUp.push_back(static_cast<size_t>(task->id));
            task->FailStalled();
            continue;
        }
        auto clone = task->Clone();
        clone->retryTime = stalled ? task->retryTime + (counts ? 1 : 0) : 0;
        _downloads[task->id] = clone;
        task->Complete(true);
        _tostart.push_back(clone);
        ++restartNum;
    }
    _progressing.clear();
    _started = true;
    _downloadIndex = 0;
    for (int32_t budget = Bound() - restartNum; budget > 0 && QueueNext(); --budget) {
    }
    for (size_t index : gaveUp) m_slots[index] = Slot::Idle;
}

void Downloader::Stop() {
    m_temporaries.clear();
    _started = false;
    for (auto& task : _tostart)
        if (_downloads[task->id] == task && m_slots[task->id] == Slot::InFlight) m_slots[task->id] = Slot::Idle;
    _tostart.clear();
}

void Downloader::Clear() {
    m_temporaries.clear();
    ++m_generation;
    _finishedIndex = 0;
    _downloadIndex = 0;
    _lastSize = 0;
    _startTime = 0;
    _lastTime = 0;
    size = 0;
    position = 0;
    _started = false;
    // No task of the old list is left to wait for a late length.
    isDownloadApk = false;
    apkHasSetLen = false;
    m_reported = false;
    auto inFlight = std::move(_progressing);
    _progressing.clear();
    for (auto& task : inFlight) task->Complete(true);
    _downloads.clear();
    _tostart.clear();
    m_slots.clear();
}

void Downloader::SetSize(Download& task, int64_t len) {
    size += len;
    apkHasSetLen = true;
}

void Downloader::OnFinished(Download& task) {
    const auto index = static_cast<size_t>(task.id);
    if (index >= _downloads.size() || _downloads[index].get() != &task || m_slots[index] == Slot::Verified) return;
    m_slots[index] = Slot::Verified;
    ++_finishedIndex;
    QueueNext();
    if (_finishedIndex == static_cast<int32_t>(_downloads.size()) && !m_reported) {
        m_reported = true;
        _started = false;
        if (onFinished) onFinished();
        return;
    }
    // The freed place is taken at once rather than at the next step, so a pack's connection
    // does not sit idle until the next frame. Not from inside a start pass: a task that
    // completes as it starts (its temporary file already whole) would otherwise start the next
    // one from within its own start, as deep as the list is long; that pass takes it instead.
    if (_started && !m_starting && !_tostart.empty()) StartQueued();
}

// With size 70 for a task of 100 bytes that resumed at 30, a position of 50 gives 70 + 50 - 100 =
// 20 bytes moved in this run.
int64_t Downloader::GetDownloadSize() const {
    int64_t total = size;
    for (const auto& task : _downloads) total += task->position - task->len;
    return total;
}

bool Downloader::StartQueued() {
    const uint64_t generation = m_generation;
    m_starting = true;
    // Listed as in flight before any starts, so a Restart or Clear caused by a start still
    // sees every one of them.
    auto starting = std::move(_tostart);
    _tostart.clear();
    for (auto& task : starting) _progressing.push_back(task);
    for (auto& task : starting) {
        if (m_generation != generation) break;
        task->Start();
    }
    m_starting = false;
    return m_generation == generation;
}

void Downloader::Update() {
    if (!_started) return;
    const uint64_t generation = m_generation;
    if (!StartQueued()) return;

    auto polling = _progressing;
    for (auto& task : polling) {
        if (m_generation != generation) return;
        task->Update();
    }
    std::erase_if(_progressing, [this](const std::shared_ptr<Download>& task) {
        if (!task->finished()) return false;
        const auto index = static_cast<size_t>(task->id);
        if (index < _downloads.size() && _downloads[index] == task && m_slots[index] == Slot::InFlight)
            m_slots[index] = Slot::Idle;  // failed for good: waits for the next Restart
        return true;
    });
    if (!_started) return;

    if (isDownloadApk && !apkHasSetLen) return;

    if (_progressing.empty() && _tostart.empty()) {
        // Nothing in flight can stall; a task that failed for good waits for the player's answer.
        nowCheckTime = 0;
    } else if (++nowCheckTime >= checkTime) {
        nowCheckTime = 0;
        Stop();
        RestartTransfers(true);
        return;
    }

    position = GetDownloadSize();
    const double now = engine::Time::realtimeSinceStartup();
    const double elapsed = now - _startTime - _lastTime;
    if (elapsed >= sampleTime) {
        speed = static_cast<float>(static_cast<double>(position - _lastSize) / elapsed);
        if (onUpdate) onUpdate(position, size, std::max(0.0f, speed));
        _lastTime = now - _startTime;
        _lastSize = position;
        if (speed > static_cast<float>(limitSpeed)) nowCheckTime = 0;
    }
}

}  // namespace kelvo
