#pragma once
// The hot update's state machine: compares the resource server's, the package's and the writable
// directory's version numbers, then decides between a new application package, a script patch, the
// package's own resource list and a resource download (VersionManagerResources.cpp), and finally
// enters the game. A component on "GameManager", added by the application facade when the
// configuration asks for version checking.
//
// Threads: main thread only; every stage is a routine hosted by this component.
//
// Files: every file the update writes over in the writable directory ("ver", "version",
// "version.base", the base list "ver.base", the extra list) is replaced whole (staged, flushed,
// renamed), so a kill at any point leaves the old or the new file and the next start converges.
//
// Layering: the asset manager, the facade, the update window and the Lua host sit above this
// library; they reach in through `hooks`, which boot sets once per process.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/updatefiles/BaseList.h"
#include "client/download/BoundedFileHandler.h"
#include "client/download/Downloader.h"
#include "client/update/IUpdater.h"
#include "client/update/NetworkMonitor.h"
#include "client/updatefiles/Versions.h"
#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/core/Routine.h"
#include "engine/core/SceneObject.h"

namespace kelvo {

struct MessageBoxTexts;

class VersionManager : public engine::Component, public IUpdater, public INetworkMonitorListener {
    KELVO_COMPONENT(VersionManager)
public:
    enum class Step : int32_t {
        Server = 0,
        UpdateApk = 1,
        UpdateDll = 2,
        Copy = 3,
        Coping = 4,  // spelled so deliberately: the update's own name for the step that adopts the list
        Version = 5,
        Prepared = 6,
        Downloading = 7,
    };

    // What the layers above provide. Each may be empty: that step is then skipped.
    struct Hooks {
        // The asset manager's manifest reload (`Assets.InitManifest(isRun)`), awaited.
        std::function<engine::Routine(bool isRun)> initManifest;
        // `AppFacade.StartUp(false)`: the game's managers are added and the game starts.
        std::function<void()> startGame;
        // Shows the update window and returns its object (destroyed when the game is entered).
        std::function<engine::SceneObject*()> showUpdateWindow;
        // The Lua game's global notification (`XLuaManager.DispatchNotify`).
        std::function<void(const std::string& name)> dispatchNotify;
        // Starts the deferred downloader on the deferred list (`LaterUpdateManager.Init`);
        // `finished` runs once every deferred pack is in place.
        std::function<void(std::function<void()> finished)> startLaterUpdate;
    };
    static inline Hooks hooks;

    // The component on the facade's manager object, or null.
    static VersionManager* Instance();

    IUpdater* listener = nullptr;
    engine::Ref<engine::SceneObject> dllDownloader;
    engine::Ref<engine::SceneObject> rootObj;

    // Paths, cached by the start routine.
    std::string targetPath;
    std::string fileNamePathInUpdatePath;
    std::string tempFileNamePathInUpdatePath;
    std::string fileNamePathInBasePath;
    std::string extraPath;
    std::string extmpPath;

    int32_t newResVersion = 0;
    bool isCheckResVersion = false;

    // ---- IUpdater: forwarded to `listener` ----
    void OnStart() override;
    void OnMessage(const std::string& msg) override;
    void OnProgress(float progress) override;
    void OnVersion(const std::string& ver) override;
    void OnClear() override {}

    // ---- INetworkMonitorListener ----
    // The interface's name, spelled so deliberately (Lua hot patches implement it by this name).
    void OnReachablityChanged(engine::NetworkReachability reachability) override;

    void Start() override;
    void OnDestroy() override;
    uint32_t WantedCallbacks() const override { return 0; }

    // (Re)starts the whole check from the Server step.
    void StartUpdate();
    // Stops the step and check routines and pauses the main scheduler.
    void StopProcess();
    void EnterGame();
    void Quit();

    // The texts of the box a download that failed for good shows, from the text table; the state
    // machine hands them to the download tasks it runs.
    static kelvo::MessageBoxTexts DownloadFailedTexts();
    std::string GetDownloadURL(const std::string& filename) const;
    void UpdateVersionFile(const std::string& verType, int32_t version);
    void StartLaterUpdateDownload(int32_t updateType, const std::string& fileName);

    kelvo::Downloader* downloader() const;
    Step step() const { return _step; }
    const kelvo::VersionInfo& serverVerInfo() const { return _serverVerInfo; }
    const kelvo::VersionInfo& baseVerInfo() const { return _baseVerInfo; }
    const kelvo::VersionInfo& updateVerInfo() const { return _updateVerInfo; }
    const std::vector<kelvo::VFile>& versions() const { return _versions; }
    // The game has been entered (the entering routine reached the facade).
    bool gameEntered() const { return m_gameEntered; }

    // ---- stages (public so the patch platform and tests can reach them) ----
    engine::Routine StartRoutine();
    engine::Routine Checking();
    engine::Routine RequestServer();
    // RequestServer's last two stages, once the versions are known.
    engine::Routine RefreshBaseList(std::string versionTmp);
    engine::Routine RefreshExtraList();
    // The script-patch stage; spelled so deliberately: its patch point is "VersionManager.RoadDll".
    void RoadDll();
    void OnCompleteDll();
    void SetCurrentStep();
    engine::Routine RequestCopy();
    void UpdateCopy();
    void UpdateApk();
    engine::Routine RequestVersions();
    engine::Routine PrepareDownloads();
    void ConfirmDownload();
    void OnComplete();
    void CheckFileList();
    // After adopting a newer package's list without a comparison: forgets (and deletes) downloads
    // that the package now provides in the listed version, so an old download no longer shadows
    // the package's newer file.
    void DropSupersededDownloads();
    void LoadBaseVersions();
    void SetProgress(int64_t position, int64_t size, float speed);
    void CheckUpdateStep();
    void OnCompleteLaterUpdate();

private:
    struct ParsedLists;
    struct ParsedServerList;
    struct SavedList;
    struct Lookups;
    // Worker side: reads and parses the base list and the downloaded list (touches no state).
    static void ParseLists(ParsedLists& lists);
    // Main thread: takes over what the worker parsed, unless it was loaded meanwhile.
    void AdoptLists(ParsedLists& lists);
    // The comparison's stages, in PrepareDownloads' order (VersionManagerResources.cpp).
    engine::Routine ReadComparisonLists(std::shared_ptr<kelvo::UpdateStore> store);
    std::shared_ptr<Lookups> StartLookups(const std::shared_ptr<kelvo::UpdateStore>& store);
    engine::Routine QueueExtraPacks();
    engine::Routine QueueComparedRecords(const Lookups& lookups, kelvo::UpdateStore& store, std::string cdn);
    engine::Routine RewriteDownloadedList(std::shared_ptr<kelvo::UpdateStore> store);
    engine::Routine EnterGameRoutine();
    // GET `url` into `path` through a staging file that replaces `path` only once complete, with the
    // settings' connect and low-speed time-outs; a body beyond `bound` fails the fetch.
    engine::Routine Fetch(std::string url, std::string path, std::shared_ptr<std::string> error, kelvo::BodyBound bound = {});
    // Shows an update box; `onOk` / `onNo` run on the answer; `answered` turns true then.
    void ShowBox(const kelvo::MessageBoxTexts& texts, std::function<void()> onOk, std::function<void()> onNo,
                 std::shared_ptr<bool> answered);
    // Loads the script patch at `path`, which must be signed for patch version `version`; logs
    // the load or the refusal ("Patch file error!!! " + reason) and returns the reason.
    std::string LoadPatch(const std::string& path, int32_t version);
    // Where the script patch of `version` is downloaded to (beside the one in place).
    std::string PatchDownloadPath(int32_t version) const;
    void SetStep(Step step) { _step = step; }

    Step _step = Step::Server;
    engine::Ref<kelvo::Downloader> _downloader;  // on the object "Downloader"
    engine::Ref<NetworkMonitor> _monitor;
    std::string _updatePath;
    std::string _basePath;
    kelvo::VersionInfo _serverVerInfo, _baseVerInfo, _updateVerInfo;
    std::vector<kelvo::VFile> _versions;
    kelvo::BaseList _baseVersionsDic;
    bool m_baseLoaded = false;
    engine::RoutineId _checking = 0;
    engine::RoutineId _setCurrentStep = 0;
    engine::RoutineId _resetAssets = 0;
    // The decision after the script-patch stage has been taken in this check.
    bool m_decided = false;
    bool m_gameEntered = false;
    uint64_t m_checkRun = 0;  // changes with every StartUpdate; a stale decision is dropped
    // Set while a worker reads the downloaded list, the base list or the server's list (the
    // comparison's look-ups, the rewrite of the downloaded list); true once it is done. A new check
    // waits for it before anything may change those lists again.
    std::shared_ptr<const bool> m_listWorker;
    // Why the comparison refused the server's list (set by PrepareDownloads; empty when it did not).
    std::string m_listRefusal;
    // The rewrite of the downloaded list after the comparison failed: the file may still name what
    // the comparison took out, so the completion must save it whole before recording the version.
    bool m_downloadedUnsaved = false;
};

}  // namespace kelvo
