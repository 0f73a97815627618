/*
 * Walks the deferred packs in the background and settles transfers, two jobs that share one
 * object. For the walk, Init fills the first queue, OnUpdate decides when an attempt may start,
 * LoadOne picks an entry, and OnLoadOutEnd requeues a failure and frees the walk for the next one.
 * For the transfers, LoadOut creates or shares an entry in mInfos, LoadOutOver checks the finished
 * file, and FinishLoadOut moves or deletes it. A hashed transfer is therefore still unsettled when
 * LoadOutOver returns, and IsOver tells when it is done.
 */
#include "client/assets/LaterUpdateManager.h"

#include <exception>
#include <limits>
#include <stdexcept>

#include "client/assets/AssetRequest.h"
#include "client/assets/Assets.h"
#include "client/updatefiles/SafePath.h"
#include "client/updatefiles/Versions.h"
#include "client/util/EnvConfig.h"
#include "client/util/FileTools.h"
#include "engine/core/Log.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/Time.h"

namespace kelvo {

namespace {

std::string DefaultDownloadURL(const std::string& filePath) {
    const EnvConfig* config = EnvConfig::Instance();
    if (!config) throw std::runtime_error("no configuration published: no content server address");
    return config->cdnUrl() + "/" + filePath;
}

// Rethrowing is the only standard way to reach the object behind an exception_ptr. The pointer
// must not be null, which holds for callers that pass std::current_exception() from inside a catch
// block.
std::string ExceptionMessage(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace

LaterUpdateManager& LaterUpdateManager::Instance() {
    // Never destroyed: transfers still running when the process ends are the player's to close,
    // and a verdict posted by a worker may still name the manager.
    static LaterUpdateManager* instance = new LaterUpdateManager();
    return *instance;
}

void LaterUpdateManager::Init(FinishedCall finished) {
    finishedCall = std::move(finished);
    if (!loadOutFirst) loadOutFirst.emplace();
    Versions::laterUpdateFileList().ForEach([&](const std::string&, const VFile& entry) {
        loadOutFirst->push_back(entry);
        _downloadTotalSize += entry.len;
    });
    // The positions are the numbers used in the schedules: 0 is the first queue, 1 the second, 2
    // the third. Until this line runs the slots are null, which is why AnyQueued and LoadOne test
    // them.
    cricleQueue = {&*loadOutFirst, &loadOutSecond, &loadOutThird};
    // A StopLoad cleared by Lua before Init must not start the walk on its own.
    StopLoad(true);
}

void LaterUpdateManager::StopLoad(bool value) {
    if (value == isStopLoad) return;
    // Set before Rearm, which reads it to decide whether the running transfers report their bytes.
    // Pausing only prevents new attempts; a transfer already running is not stopped here.
    isStopLoad = value;
    if (_isCalcDownSpeed) Rearm();
}

void LaterUpdateManager::IntervalTime(float value) {
    intervalTime = value;
    if (value == 0) nextLoadTime = 0;
}

// FinishLoadOut adds a pack's length to the finished sum and removes its table entry in the same
// call, so a poll does not count that pack twice.
int64_t LaterUpdateManager::currDownloadSize() const {
    int64_t total = _finishDownloadSize;
    for (const auto& [name, info] : mInfos)
        if (!info->hash.empty() && info->request) total += info->request->downloadedBytes();
    return total;
}

void LaterUpdateManager::SwitchDownSpeed(bool isOpen) {
    if (isOpen == _isCalcDownSpeed) return;
    _isCalcDownSpeed = isOpen;
    Rearm();
}

// Starts a new measuring interval whenever the meter or the pause changes. Without the reset, the
// next sample would spread its bytes over time in which nothing was counted.
void LaterUpdateManager::Rearm() {
    _downSpeed = 0;
    _nextCalcDownSize = 0;
    _lastCalcSpeedTime = engine::Time::realtimeSinceStartup();
    const bool attach = _isCalcDownSpeed && !isStopLoad;
    for (auto& [name, info] : mInfos)
        if (!info->hash.empty() && info->request) AttachSpeed(*info, attach);
}

void LaterUpdateManager::AttachSpeed(WebRequestInfo& info, bool attach) {
    if (!attach) {
        info.request->SetReceiveCall(nullptr);
        return;
    }
    // The manager is a process-wide object, so the callback may refer to it directly.
    info.request->SetReceiveCall([this](int32_t chunk, int64_t, int64_t) { _nextCalcDownSize += chunk; });
}

void LaterUpdateManager::SampleSpeed() {
    const double now = engine::Time::realtimeSinceStartup();
    const double elapsed = _lastCalcSpeedTime ? now - *_lastCalcSpeedTime : 0.0;
    if (_lastCalcSpeedTime && elapsed < calcDownIntervalTime) return;
    // The first sample after a fresh start has no earlier time and only sets the baseline. After
    // that, 500,000 bytes over 1.25 s give a speed of 400,000.
    if (_lastCalcSpeedTime && elapsed > 0) {
        // A short interval (Lua may set calcDownIntervalTime to 0) can give more than an int holds.
        const double speed = static_cast<double>(_nextCalcDownSize) / elapsed;
        _downSpeed = speed >= static_cast<double>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                                    : static_cast<int>(speed);
    }
    _nextCalcDownSize = 0;
    _lastCalcSpeedTime = now;
}

bool LaterUpdateManager::AnyQueued() const {
    for (const auto* queue : cricleQueue)
        if (queue && !queue->empty()) return true;
    return false;
}

void LaterUpdateManager::OnUpdate() {
    if (isStopLoad) return;
    // Sampled before the checks below, so the speed stays current during a running fetch, the wait
    // between attempts and a low frame rate.
    if (_isCalcDownSpeed) SampleSpeed();
    if (nextLoadTime > 0 && engine::Time::realtimeSinceStartup() < nextLoadTime) return;
    // The pack being fetched is in no queue, so empty queues do not mean the walk is over while
    // isLoading is set: a failure would still put that pack back.
    if (isLoading || !loadOutFirst) return;
    if (Assets::fps() < Assets::minOutFps) return;
    if (AnyQueued())
        LoadOne();
    else
        OnFinished();
}

void LaterUpdateManager::LoadOne() {
    const std::vector<int>& schedule = isNormal ? cricleNormal : cricleSpecail;
    if (schedule.empty()) return;
    // With the normal schedule, index 0 and 1 pick the first queue, 2 the second, 8 the third, and
    // 9 wraps to the start. The index advances even if the chosen queue is empty, so such a step
    // costs one call and the next call tries the next slot.
    const int k = schedule[index % schedule.size()];
    ++index;
    // A failure from the first queue goes to the second; one from the second or third goes to the
    // back of the third.
    failedQueue = k == 0 ? &loadOutSecond : &loadOutThird;
    if (k < 0 || k >= static_cast<int>(cricleQueue.size()) || !cricleQueue[static_cast<size_t>(k)]) return;
    std::deque<VFile>& queue = *cricleQueue[static_cast<size_t>(k)];
    if (queue.empty()) return;
    currVFile = std::move(queue.front());
    queue.pop_front();
    if (!Versions::IsNeedDownload(currVFile->name)) {
        // The game fetched it meanwhile: it has left the deferred list.
        currVFile.reset();
        return;
    }
    std::shared_ptr<AssetRequest> fetch = Assets::LoadOutQueue(currVFile->name, Assets::LOADPRIORITY_NORMAL);
    fetch->AddListener([this](AssetRequest& request) { OnLoadOutEnd(request); });
    isLoading = true;
}

void LaterUpdateManager::OnLoadOutEnd(AssetRequest& request) {
    if (request.error().empty()) {
        failedAccTimes = 0;
        if (!isNormal) {
            isNormal = true;
            index = 0;
        }
    } else {
        if (currVFile && failedQueue) failedQueue->push_back(*currVFile);
        ++failedAccTimes;
        // Failures one to eight in a row keep the normal schedule and the ninth switches. Testing
        // isNormal as well keeps later failures from resetting index, which would pin the retry
        // schedule to its first slot.
        if (failedAccTimes > 8 && isNormal) {
            isNormal = false;
            index = 0;
        }
    }
    request.UnloadNow();
    currVFile.reset();
    isLoading = false;
    // The wait counts from the end of an attempt, whether it succeeded or failed, so a slow fetch
    // does not use it up.
    if (intervalTime > 0) nextLoadTime = engine::Time::realtimeSinceStartup() + intervalTime;
}

void LaterUpdateManager::OnFinished() {
    // Keeps the next OnUpdate from finishing again. The callback runs last and so sees the final
    // state; clearing StopLoad while the queues are still empty leads to another call.
    isStopLoad = true;
    isFinish = true;
    SwitchDownSpeed(false);
    if (finishedCall) finishedCall();
}

std::shared_ptr<WebRequestInfo> LaterUpdateManager::LoadOut(const std::string& filePath, bool isFtp) {
    auto running = mInfos.find(filePath);
    // A second caller gets the same object, so both watch one transfer and see the same outcome.
    if (running != mInfos.end()) return running->second;
    try {
        auto info = std::make_shared<WebRequestInfo>();
        if (const VFile* entry = Versions::GetLaterUpdateVFile(filePath)) {
            info->hash = entry->hash;
            info->len = entry->len;
        }
        // The name and the hash become a path under the update directory. Without a hash the name
        // alone would be the pack's own place: a transfer must never write into (or, failing,
        // delete) the copy that is there.
        std::optional<std::string> temp =
            SafePath::Join(Assets::updatePath, filePath, info->hash.empty() ? std::string(".tmp") : info->hash);
        if (!temp || (!info->hash.empty() && !SafePath::IsCrcText(info->hash)))
            throw std::invalid_argument("pack name or hash outside the update directory");
        info->filePath = filePath;
        info->tempFilePath = std::move(*temp);
        const std::string url = downloadURL ? downloadURL(filePath) : DefaultDownloadURL(filePath);
        info->request = std::make_shared<WebRequestStream>(url, info->tempFilePath, info->len, isFtp);
        // Registered only after everything that can throw during setup has succeeded, so a failed
        // setup leaves no entry for later callers to pick up.
        mInfos[filePath] = info;
        if (!info->hash.empty() && _isCalcDownSpeed) AttachSpeed(*info, true);
        return info;
    } catch (...) {
        engine::Log::Error("LoadOut exception " + filePath + " , " + ExceptionMessage(std::current_exception()));
        return nullptr;
    }
}

void LaterUpdateManager::LoadOutOver(const std::shared_ptr<WebRequestInfo>& info, const std::string& errorMsg) {
    if (!info || info->IsOver) return;
    try {
        // The stream is disposed before the temporary file is checked, moved or deleted.
        if (info->request) info->request->Dispose();
        if (!errorMsg.empty() || info->hash.empty()) {
            FinishLoadOut(info, errorMsg.empty() ? std::nullopt : std::optional<std::string>(errorMsg));
            return;
        }
        // Length and CRC-32 against the deferred list's record, read off the main thread; the
        // verdict is applied at a later frame unless the manager was reset meanwhile.
        auto verdict = std::make_shared<engine::Result<>>();
        auto facts = std::make_shared<Versions::DownFileFacts>();
        const uint64_t generation = m_generation;
        std::shared_ptr<UpdateStore> store = UpdateStore::CurrentShared();
        engine::Async::Run(
            [verdict, facts, store, temp = info->tempFilePath, name = info->filePath, hash = info->hash, len = info->len] {
                *verdict = store->verifier().Check(temp, name, hash, len, false, false, facts.get());
            },
            [this, info, verdict, facts, generation, name = info->filePath, hash = info->hash, len = info->len] {
                // LoadOutOver called twice before the first verdict starts two checks. The first
                // verdict settles the transfer, and IsOver makes the second one a no-op.
                if (generation != m_generation || info->IsOver) return;
                if (!*verdict)
                    engine::Log::Error("later update refused " + name + ": expected length " + std::to_string(len) +
                                       " crc " + hash + ", got length " + std::to_string(facts->size) + " crc " +
                                       (facts->crc.empty() ? std::string("(not computed)") : facts->crc));
                FinishLoadOut(info, verdict->ok() ? std::nullopt : std::optional<std::string>(verdict->reason()));
            });
    } catch (...) {
        engine::Log::Error("LoadOutOver exception " + info->filePath + " , " + ExceptionMessage(std::current_exception()));
        FinishLoadOut(info, ExceptionMessage(std::current_exception()));
    }
}

void LaterUpdateManager::FinishLoadOut(const std::shared_ptr<WebRequestInfo>& info, std::optional<std::string> failure) {
    // Copied because info->filePath is cleared at the end, while the log and the table lookup
    // still need the name.
    const std::string name = info->filePath;
    try {
        if (!failure) {
            // One rename within the update directory: a kill leaves the old file or the new one,
            // and the record follows only once the new one is in place.
            std::optional<std::string> target = SafePath::Join(Assets::updatePath, info->filePath);
            if (!target) {
                failure = "pack name outside the update directory";
            } else if (auto moveError = FileTools::MoveFile(info->tempFilePath, *target)) {
                failure = *moveError;
            } else {
                if (!info->hash.empty()) _finishDownloadSize += info->len;
                Versions::AddDownloadedList(info->filePath, info->len, info->hash);
            }
        }
        // Also reached when the move itself reported an error, so the temporary file is deleted in
        // that case too.
        if (failure) FileTools::DeleteFile(info->tempFilePath);
    } catch (...) {
        const std::string message = ExceptionMessage(std::current_exception());
        engine::Log::Error("LoadOutOver exception " + name + " , " + message);
        if (!failure) failure = message;
    }
    info->IsError = failure.has_value();
    info->error = failure.value_or("");
    info->IsOver = true;
    auto it = mInfos.find(name);
    // Erases the entry only if it is this very transfer; after a reset the same name may belong to
    // a newer one.
    if (it != mInfos.end() && it->second == info) mInfos.erase(it);
    info->filePath.clear();
    info->tempFilePath.clear();
}

void LaterUpdateManager::ResetForTests() {
    LaterUpdateManager& self = Instance();
    for (auto& [name, info] : self.mInfos)
        if (info->request) info->request->Dispose();
    // The assignment below sets the generation back to 0, so the raised number is saved first. A
    // check started under generation 0 then finds 1 and drops its verdict. The object keeps its
    // address, so callbacks that captured it still point to a live manager.
    const uint64_t generation = self.m_generation + 1;
    self = LaterUpdateManager();
    self.m_generation = generation;
    downloadURL = nullptr;
}

}  // namespace kelvo
