#pragma once
// The later update: fetches the packs the hot update left on the deferred list
// (Versions::laterUpdateFileList) in the background while the game runs, one attempt at a time,
// `intervalTime` seconds apart, never below the frame-rate floor `Assets::minOutFps`. Failed
// entries are retried in tiers (second queue after one failure, third after more); nine failures
// in a row switch to a retry-only schedule until the next success.
//
// The same manager keeps the table of running transfers (`mInfos`, one per pack name), so the walk
// and a pack the game needs at once (both fetched by WebOutRequest) never download a file twice.
// A finished transfer is adopted only when it is what the deferred list says: with a hash, its
// length and CRC-32 are checked (off the main thread) before one rename moves it into place and
// the downloaded list records it; anything else deletes the temporary file.
//
// Entry points: the update state machine calls Init(finished) once it has entered the game (the
// manager then stays paused until Lua clears StopLoad); the asset manager steps OnUpdate every
// frame; WebOutRequest calls LoadOut / LoadOutOver. Lua polls the sizes and the speed.
//
// Threads: main thread only; the CRC of a finished pack runs on a worker and its verdict is applied
// at a later frame. One instance for the process, created on first use.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/assets/WebRequestInfo.h"
#include "client/updatefiles/VFile.h"

namespace kelvo {

class AssetRequest;

class LaterUpdateManager {
public:
    using FinishedCall = std::function<void()>;

    static LaterUpdateManager& Instance();

    // Where pack `filePath` is fetched from: the content server's address of the file. Defaults to
    // the published configuration's cdnUrl + "/" + filePath; the update state machine may point it
    // at its own GetDownloadURL.
    static inline std::function<std::string(const std::string& filePath)> downloadURL;

    // ---- the walk ----
    std::optional<std::deque<VFile>> loadOutFirst;  // absent until Init
    std::deque<VFile> loadOutSecond;
    std::deque<VFile> loadOutThird;
    std::array<std::deque<VFile>*, 3> cricleQueue{};
    std::vector<int> cricleNormal{0, 0, 1, 0, 0, 1, 0, 0, 2};
    std::vector<int> cricleSpecail{1, 1, 2};
    unsigned index = 0;
    bool isNormal = true;
    int failedAccTimes = 0;
    std::deque<VFile>* failedQueue = nullptr;
    std::optional<VFile> currVFile;
    bool isLoading = false;
    double nextLoadTime = 0;
    FinishedCall finishedCall;
    bool isFinish = false;
    float calcDownIntervalTime = 0.95f;
    std::map<std::string, std::shared_ptr<WebRequestInfo>> mInfos;

    // Takes every entry of the deferred list into the first queue and pauses: the walk starts
    // when Lua sets StopLoad to false. `finished` is called once every queue is empty.
    void Init(FinishedCall finished);

    bool StopLoad() const { return isStopLoad; }
    void StopLoad(bool value);
    float IntervalTime() const { return intervalTime; }
    // 0 also clears a pending wait.
    void IntervalTime(float value);

    int64_t downloadTotalSize() const { return _downloadTotalSize; }
    // Finished bytes of hashed entries plus what their running transfers hold so far.
    int64_t currDownloadSize() const;
    // Bytes per second at the last sample; 0 while the meter is off.
    int downSpeed() const { return _isCalcDownSpeed ? _downSpeed : 0; }
    bool isCalcDownSpeed() const { return _isCalcDownSpeed; }
    void SwitchDownSpeed(bool isOpen);

    // The asset manager's per-frame step.
    void OnUpdate();
    void LoadOne();
    void OnLoadOutEnd(AssetRequest& request);
    void OnFinished();

    // The running transfer of `filePath`, or a new one (null and a "LoadOut exception" log when
    // none can be made).
    std::shared_ptr<WebRequestInfo> LoadOut(const std::string& filePath, bool isFtp);
    // Ends the transfer: disposes its stream; on success verifies (when the entry has a hash),
    // moves it into place and records it, otherwise deletes the temporary file. `info->IsOver`
    // is set once that is settled, which may be a later frame.
    void LoadOutOver(const std::shared_ptr<WebRequestInfo>& info, const std::string& errorMsg);

    // A fresh manager (tests): the walk, the meter, the table of transfers; pending verdicts are dropped.
    static void ResetForTests();

private:
    LaterUpdateManager() = default;

    void Rearm();
    void SampleSpeed();
    void AttachSpeed(WebRequestInfo& info, bool attach);
    // Settles a finished transfer: `failure` empty moves and records, otherwise deletes.
    void FinishLoadOut(const std::shared_ptr<WebRequestInfo>& info, std::optional<std::string> failure);
    bool AnyQueued() const;

    bool isStopLoad = true;
    float intervalTime = 3.0f;
    int64_t _downloadTotalSize = 0;
    int64_t _finishDownloadSize = 0;
    bool _isCalcDownSpeed = false;
    std::optional<double> _lastCalcSpeedTime;
    int64_t _nextCalcDownSize = 0;
    int _downSpeed = 0;
    uint64_t m_generation = 0;  // bumped by ResetForTests so verdicts of an older manager are dropped
};

}  // namespace kelvo
