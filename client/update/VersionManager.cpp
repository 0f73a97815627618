// The hot update's state machine: its start, the check routine and its stages up to the
// comparison (which is VersionManagerResources.cpp), entering the game and the deferred hand-over.
//
// Sections, in file order:
//   hooks and the display listener     Instance, GetDownloadURL, DownloadFailedTexts, On*
//   start and stop                     Start, OnDestroy, StartRoutine, StartUpdate, StopProcess, Quit
//   boxes and fetches                  ShowBox, Fetch
//   the check routine                  Checking
//   server stage                       RequestServer (ReadServerVersion), RefreshBaseList, RefreshExtraList
//   script patch                       LoadPatch, PatchDownloadPath, RoadDll, OnCompleteDll
//   decision and package list          SetCurrentStep, RequestCopy, UpdateCopy, UpdateApk
//   version keys, progress, network    UpdateVersionFile, SetProgress, OnReachablityChanged
//   entering the game                  EnterGame, EnterGameRoutine
//   deferred hand-over                 StartLaterUpdateDownload, CheckUpdateStep, OnCompleteLaterUpdate
//
// Call flow of one check (each stage sets the step the next one tests):
//   StartUpdate -> Checking
//     Server     RequestServer: server "version" -> writable "version" -> package "version",
//                then RefreshBaseList, RefreshExtraList; step UpdateDll
//     UpdateDll  RoadDll -> (patch download -> OnCompleteDll) -> SetCurrentStep: UpdateApk | Copy | game
//     Copy       RequestCopy -> Coping -> UpdateCopy -> Version | game
//     Version    RequestVersions -> PrepareDownloads (VersionManagerResources.cpp) -> Prepared
//     Prepared   ConfirmDownload -> the scheduler's downloads -> OnComplete -> game
#include "client/update/VersionManager.h"

#include <cstdio>
#include <filesystem>

#include "client/i18n/LanguageMgr.h"
#include "client/i18n/Localization.h"
#include "client/updatefiles/ExtraList.h"
#include "client/download/IUpdateMessageBox.h"
#include "client/updatefiles/SafePath.h"
#include "client/updatefiles/ServerVersion.h"
#include "client/updatefiles/UpdateFiles.h"
#include "client/util/EnvConfig.h"
#include "client/util/FileTools.h"
#include "client/util/ScenePaths.h"
#include "client/util/Settings.h"
#include "client/util/Utility.h"
#include "engine/core/Application.h"
#include "engine/core/KillPoint.h"
#include "engine/core/Log.h"
#include "engine/http/DownloadHandlerFile.h"
#include "engine/http/WebRequest.h"
#include "engine/patch/HotPatch.h"
#include "engine/patch/PatchCall.h"

namespace fs = std::filesystem;
using kelvo::Versions;
namespace files = kelvo::updatefiles;

namespace kelvo {

namespace {

// Stage routines a script patch may replace. A replacement takes the stage's place for that call.
engine::PatchPoint kRequestServer{"VersionManager.RequestServer"};
engine::PatchPoint kRoadDll{"VersionManager.RoadDll"};
engine::PatchPoint kSetCurrentStep{"VersionManager.SetCurrentStep"};
engine::PatchPoint kRequestCopy{"VersionManager.RequestCopy"};
engine::PatchPoint kUpdateCopy{"VersionManager.UpdateCopy"};
engine::PatchPoint kUpdateApk{"VersionManager.UpdateApk"};

std::string L(const char* key) { return Localization::Get(key); }

// Gives callers a reference they can use without a null test: while no EnvConfig instance exists
// they read a default-constructed one. The instance is looked up at each call, so one that appears
// later is picked up.
EnvConfig& Config() {
    static EnvConfig fallback;
    EnvConfig* config = EnvConfig::Instance();
    return config ? *config : fallback;
}

std::string Num(int32_t value) { return std::to_string(value); }

// The server's version file fetched to `path`, read strictly: a page or number it cannot mean
// fails (and the file is deleted).
engine::Result<kelvo::VersionInfo> ReadServerVersion(const std::string& path, int32_t maxVersionNumber) {
    // Three failures end in the same place: a read error and a parse error each leave their reason
    // in `problem`, while an absent file leaves it empty and is reported as "no file".
    std::string problem;
    std::optional<kelvo::VersionInfo> version;
    engine::Result<std::optional<std::string>> text = files::ReadWhole(path);
    if (!text) problem = text.reason();
    else if (*text) version = kelvo::ServerVersion::Parse(**text, maxVersionNumber, &problem);
    if (!version) {
        files::Delete(path);
        return engine::Fail("server version unreadable (" + (problem.empty() ? std::string("no file") : problem) + ")");
    }
    return std::move(*version);
}

}  // namespace

// ---------------------------------------------------------------- access

VersionManager* VersionManager::Instance() {
    // Searched for at each call, so the result is null while the host object or its component does
    // not exist; callers have to test it.
    engine::SceneObject* host = engine::SceneObject::Find(kelvo::ScenePaths::GameManager);
    return host ? host->GetComponent<VersionManager>() : nullptr;
}

kelvo::Downloader* VersionManager::downloader() const { return _downloader.get(); }

std::string VersionManager::GetDownloadURL(const std::string& filename) const {
    // cdnUrl ends in "/", so the file name follows two slashes; resource servers accept that.
    return Config().cdnUrl() + "/" + filename;
}

kelvo::MessageBoxTexts VersionManager::DownloadFailedTexts() { return {L("903"), L("916"), L("920"), L("905")}; }

// Puts the step back to Server with or without a listener. Checking picks its stages by the step,
// so this is what makes a restarted check begin at the first stage.
void VersionManager::OnStart() {
    if (listener) listener->OnStart();
    SetStep(Step::Server);
}
void VersionManager::OnMessage(const std::string& msg) {
    if (listener) listener->OnMessage(msg);
}
void VersionManager::OnProgress(float progress) {
    if (listener) listener->OnProgress(progress);
}
void VersionManager::OnVersion(const std::string& ver) {
    if (listener) listener->OnVersion(ver);
}

// ---------------------------------------------------------------- start

void VersionManager::Start() {
    // These hooks are shared by the whole program and capture nothing: they look the manager up
    // when called, so a call made while there is no manager does nothing.
    kelvo::Download::startUpdate = [] {
        if (VersionManager* manager = Instance()) manager->StartUpdate();
    };
    kelvo::Download::stopProcess = [] {
        if (VersionManager* manager = Instance()) manager->StopProcess();
    };
    kelvo::Download::failureTexts = &DownloadFailedTexts;
    StartCoroutine(StartRoutine().Named("VersionManager.StartRoutine"));
}

void VersionManager::OnDestroy() {
    kelvo::Download::startUpdate = nullptr;
    kelvo::Download::stopProcess = nullptr;
    kelvo::Download::failureTexts = nullptr;
    // The monitor sits on the "Downloader" object and holds a raw pointer to this manager, so the
    // pointer must be cleared here or a later network change would call a destroyed object. The
    // scheduler's callbacks hold a Ref instead and find it empty by themselves.
    if (NetworkMonitor* monitor = _monitor.get()) monitor->listener = nullptr;
}

engine::Routine VersionManager::StartRoutine() {
    _updatePath = Versions::updatePath();
    _basePath = Versions::basePath();
    const EnvConfig& config = Config();
    std::error_code ec;
    // A directory in the update path named after the configured version takes the place of the
    // package's own files: with version "3" it is <update path>3/. An error from the directory
    // test counts as "not there", which selects the base path.
    targetPath = fs::is_directory(_updatePath + config.version, ec) ? _updatePath + config.version + "/" : _basePath;
    fileNamePathInUpdatePath = _updatePath + Versions::ResListFile;
    tempFileNamePathInUpdatePath = _updatePath + Versions::ResListTmpFile;
    fileNamePathInBasePath = _basePath + Versions::ResListFile;
    extraPath = kelvo::ExtraList::ListFileName(config.package);
    extmpPath = _updatePath + extraPath + ".tmp";

    if (hooks.initManifest) co_await hooks.initManifest(false);
    LanguageMgr::Instance().InitLanguage(config.language);
    Localization::set_language(Localization::kDefaultLanguage);
    if (hooks.showUpdateWindow) rootObj = hooks.showUpdateWindow();

    // The scheduler's object is looked up first and created only when absent. A created one is
    // kept across scene loads, so it can outlive this manager.
    engine::SceneObject* object = engine::SceneObject::Find("Downloader");
    if (!object) {
        object = engine::SceneObject::Create("Downloader");
        engine::SceneObject::DontDestroyOnLoad(object);
    }
    kelvo::Downloader* scheduler = object->GetComponent<kelvo::Downloader>();
    if (!scheduler) scheduler = object->AddComponent<kelvo::Downloader>();
    // The scheduler may call back after the manager is destroyed; the Ref then gives null and the
    // call is dropped, where a captured `this` would dangle.
    engine::Ref<VersionManager> self(this);
    scheduler->onFinished = [self] {
        if (VersionManager* manager = self.get()) manager->OnComplete();
    };
    scheduler->onUpdate = [self](int64_t position, int64_t size, float speed) {
        if (VersionManager* manager = self.get()) manager->SetProgress(position, size, speed);
    };
    _downloader = scheduler;
    NetworkMonitor* monitor = object->AddComponent<NetworkMonitor>();
    monitor->listener = this;
    _monitor = monitor;

    SetStep(Step::Server);
    StartUpdate();
}

// The way into a check for the first start, a retry and a returning network. The running check is
// stopped first, so two of them do not work on the same step and files, and OnStart has already
// set the step that the new one reads.
void VersionManager::StartUpdate() {
    OnStart();
    if (_checking) StopCoroutine(_checking);
    _checking = StartCoroutine(Checking().Named("VersionManager.Checking"));
}

void VersionManager::StopProcess() {
    if (_setCurrentStep) StopCoroutine(_setCurrentStep);
    if (_checking) StopCoroutine(_checking);
    // Checking compares this number with the one it took at its start, so a wait for the decision
    // that belongs to the stopped check counts as over and leads to its return.
    ++m_checkRun;
    if (kelvo::Downloader* scheduler = _downloader.get()) scheduler->Stop();
}

void VersionManager::Quit() { engine::Application::Quit(); }

void VersionManager::ShowBox(const kelvo::MessageBoxTexts& texts, std::function<void()> onOk, std::function<void()> onNo,
                             std::shared_ptr<bool> answered) {
    kelvo::IUpdateMessageBox::Current().Show(texts, [onOk, onNo, answered](kelvo::MessageBoxAnswer answer) {
        // The flag is set before the handler runs, because a handler may restart the check and
        // with it stop the routine that waits on the flag. Boxes that no routine waits for pass a
        // null flag. An answer other than Ok runs onNo.
        if (answered) *answered = true;
        if (answer == kelvo::MessageBoxAnswer::Ok) {
            if (onOk) onOk();
        } else if (onNo) {
            onNo();
        }
    });
}

// The result is told through `error`: empty means `path` holds the complete body. The string is
// not cleared here, so a caller that uses it for a second fetch must do so only while it is still
// empty. Url and path are taken by value because the routine outlives the call that made it.
engine::Routine VersionManager::Fetch(std::string url, std::string path, std::shared_ptr<std::string> error,
                                      kelvo::BodyBound bound) {
    // The body lands in a staging file that replaces `path` only once complete, so neither a failed
    // transfer nor a kill leaves a torn file under the real name.
    const std::string staged = path + ".part";
    FileTools::CreateDirectory(staged);
    auto request = engine::WebRequest::Get(url);
    // A server that accepts and never answers, or never completes its handshake, ends in the fetch's
    // failure box instead of an update screen that waits for good.
    const Settings::Update limits = Settings::Current()->update;
    request->SetConnectTimeout(limits.connectTimeout);
    request->SetLowSpeedTimeout(limits.lowSpeedLimit, limits.lowSpeedTime);
    if (bound.none())
        request->SetDownloadHandler(std::make_shared<engine::DownloadHandlerFile>(staged));
    else
        request->SetDownloadHandler(std::make_shared<kelvo::BoundedFileHandler>(staged, bound));
    co_await request->SendWebRequest();
    // A failed move counts as a failed fetch too. A failure without a text of its own gets
    // "request failed", since an empty string would read as success to the caller.
    if (request->result() == engine::WebRequestResult::Success) {
        if (engine::Result<> moved = files::MoveOver(staged, path); !moved) *error = moved.reason();
    } else {
        *error = request->error().empty() ? "request failed" : request->error();
    }
    request->Dispose();
    // After a failure the partial body is removed, while an older file under `path` stays as it
    // was.
    if (!error->empty()) files::Delete(staged);
}

// ---------------------------------------------------------------- the check

engine::Routine VersionManager::Checking() {
    const uint64_t run = ++m_checkRun;
    m_decided = false;
    // A list worker left from an earlier check is waited for before this one goes on. The
    // predicate holds its own copy of the shared flag, so the flag stays valid for as long as it
    // is polled.
    if (m_listWorker) {
        auto done = [worker = m_listWorker] { return *worker; };
        co_await engine::WaitUntil{done};
        m_listWorker.reset();
    }
    FileTools::CreateDir(_updatePath.empty() ? std::string(".") : _updatePath);
    // When the server's version cannot be had, the step is still Server afterwards and nothing
    // below runs. The retry is a whole new check, started by the failure box.
    if (_step == Step::Server) co_await RequestServer();
    if (_step == Step::UpdateDll) {
        // May decide before it returns, or start a download whose end decides many frames later.
        // Both ways end in SetCurrentStep, which sets m_decided, so one wait covers them.
        RoadDll();
        // The script-patch stage hands over to the decision, at once or after the patch download.
        auto decided = [this, run] { return m_decided || run != m_checkRun; };
        co_await engine::WaitUntil{decided};
        // If SetCurrentStep chose to enter the game it set no new step, so the step is still
        // UpdateDll and the tests below pass it by, even when the game's start is not finished
        // yet.
        if (run != m_checkRun || m_gameEntered) co_return;
    }
    if (_step == Step::Copy) {
        co_await RequestCopy();
    } else if (_step == Step::UpdateApk) {
        UpdateApk();
        co_return;
    }
    if (_step == Step::Coping) {
        UpdateCopy();
        // RequestCopy has put the package's resource version in newResVersion. Package 12 against
        // server 15 goes on to the comparison; package 15 against server 15 has nothing newer to
        // fetch and enters the game.
        if (newResVersion < _serverVerInfo.Get("res")) {
            SetStep(Step::Version);
        } else {
            DropSupersededDownloads();
            EnterGame();
            co_return;
        }
    }
    if (_step == Step::Version) co_await RequestVersions();
    if (_step == Step::Prepared) ConfirmDownload();
    if (_step == Step::UpdateApk) UpdateApk();
}

engine::Routine VersionManager::RequestServer() {
    // A replacement takes over only when RunPatchedVoid returns true; on false the built-in body
    // below runs as usual. The other patchable stages begin in the same way.
    if (auto* r = kRequestServer.replacement()) [[unlikely]]
        if (engine::RunPatchedVoid(*r)) co_return;
    const EnvConfig& config = Config();
    OnMessage(L("906"));
    OnProgress(0);
    const std::string versionTmp = _updatePath + Versions::VersionTmpFile;
    const std::string url = GetDownloadURL(Versions::VersionFile);
    auto error = std::make_shared<std::string>();
    const Settings::Update limits = Settings::Current()->update;
    // The body is bounded while it arrives, and the numbers in it are bounded when it is read,
    // each by its own setting.
    co_await Fetch(url, versionTmp, error, kelvo::BodyBound::Bytes(limits.maxVersionBytes));
    std::optional<kelvo::VersionInfo> serverVersion;
    if (error->empty()) {
        if (engine::Result<kelvo::VersionInfo> read = ReadServerVersion(versionTmp, limits.maxVersionNumber))
            serverVersion = std::move(*read);
        else
            *error = read.reason();
    }
    if (!error->empty()) {
        engine::Log::Error(*error + ": " + url);
        // Keeps the check waiting until the box is answered. Ok starts a new check, which stops
        // this one; No quits. The flag is shared because the box's handler and this routine both
        // hold it.
        auto answered = std::make_shared<bool>(false);
        engine::Ref<VersionManager> self(this);
        ShowBox({L("903"), L("908"), L("907"), L("905")},
                [self] { if (self) self->StartUpdate(); },
                [self] { if (self) self->Quit(); }, answered);
        auto waiting = [answered] { return *answered; };
        co_await engine::WaitUntil{waiting};
        co_return;
    }
    _serverVerInfo = std::move(*serverVersion);
    // A first value only: RequestCopy replaces it with the version of the list the comparison
    // starts from.
    newResVersion = _serverVerInfo.Get("res");
    engine::KillPoint("update.server");
    engine::Log::Info("服务器res版本号:" + Num(_serverVerInfo.Get("res")) + "\n服务器dll版本号：" +
                      Num(_serverVerInfo.Get("dll")));
    OnMessage(L("909"));
    OnProgress(0.1f);

    _updateVerInfo = Versions::GetVersionInfo(_updatePath, false);
    engine::Log::Info("更新目录res版本号:" + Num(_updateVerInfo.Get("res")) + "\n更新目录dll版本号：" +
                      Num(_updateVerInfo.Get("dll")) + "\n更新目录当前更新步骤：" + Num(_updateVerInfo.Get("updateStep")));
    OnMessage(L("910"));
    OnProgress(0.2f);

    // With initGameRes the package's files are read from targetPath on disk; without it they have
    // to be fetched from the base path first. The two refresh routines below split in the same
    // way.
    if (config.initGameRes) {
        _baseVerInfo = Versions::GetVersionInfo(targetPath + Versions::VersionFile, true);
    } else {
        // Reuses the temporary file that held the server's version. That one is already parsed
        // into _serverVerInfo, and `error` is known to be empty here.
        co_await Fetch(_basePath + Versions::VersionFile, versionTmp, error);
        if (!error->empty()) {
            engine::Log::Error(L("911"));
            auto answered = std::make_shared<bool>(false);
            engine::Ref<VersionManager> self(this);
            // Both buttons quit: without the package's version the later stages have nothing to
            // compare against, and no retry is offered.
            ShowBox({L("903"), L("911"), L("904"), L("905")},
                    [self] { if (self) self->Quit(); },
                    [self] { if (self) self->Quit(); }, answered);
            auto waiting = [answered] { return *answered; };
            co_await engine::WaitUntil{waiting};
            co_return;
        }
        _baseVerInfo = Versions::GetVersionInfo(versionTmp, true);
    }
    // Set before the two lists are refreshed: a failure in either is not reported to the check, so
    // it goes on to the script patch regardless.
    SetStep(Step::UpdateDll);
    co_await RefreshBaseList(versionTmp);
    co_await RefreshExtraList();
}

// The package's list of built-in files, refreshed when the package is newer than the copy. The
// package's version file was fetched into `versionTmp`, which is deleted afterwards.
engine::Routine VersionManager::RefreshBaseList(std::string versionTmp) {
    const EnvConfig& config = Config();
    auto error = std::make_shared<std::string>();
    const std::string baseList = fileNamePathInUpdatePath + Versions::BaseSuffix;
    const std::string versionBase = _updatePath + Versions::VersionBaseFile;
    // Refreshed when the copy is absent or was taken from an older package: a recorded res of 10
    // against the package's 12 fetches again, 12 against 12 keeps the copy.
    if (!files::Exists(baseList) ||
        Versions::GetVersionInfo(versionBase, true).Get("res") < _baseVerInfo.Get("res")) {
        // The old list goes first. If the fetch then fails there is no list at all, so the next
        // check finds it absent and tries again.
        files::Delete(baseList);
        if (!config.initGameRes) {
            co_await Fetch(fileNamePathInBasePath, baseList, error);
            // "version.base" vouches for the base list, so it follows only a complete list.
            if (error->empty()) files::CopyOver(versionTmp, versionBase);
        } else {
            files::CopyOver(targetPath + Versions::ResListFile, baseList);
            files::CopyOver(targetPath + Versions::VersionFile, versionBase);
        }
    }
    // With initGameRes this still holds the server's version file, otherwise the package's. Both
    // have been parsed by now, and the package's has been copied to "version.base" if that was
    // needed.
    files::Delete(versionTmp);
}

// The extra pack list: the package's copy replaces the local one when it is newer.
engine::Routine VersionManager::RefreshExtraList() {
    const EnvConfig& config = Config();
    auto error = std::make_shared<std::string>();
    FileTools::CreateDir(_updatePath + "/extra/" + std::to_string(config.package));
    const std::string localExtra = _updatePath + extraPath;
    if (!config.initGameRes) {
        // A failure here is no error for the player: no box is shown, and the local list, if there
        // is one, stays in use.
        co_await Fetch(_basePath + extraPath, extmpPath, error);
        if (error->empty()) {
            if (!files::Exists(localExtra) ||
                kelvo::ExtraList::ReadVersion(localExtra) < kelvo::ExtraList::ReadVersion(extmpPath))
                files::CopyOver(extmpPath, localExtra);
        } else {
            files::Delete(extmpPath);
        }
    } else {
        const std::string packaged = targetPath + extraPath;
        // Copies when the packaged list exists and the local one is absent or older: local 3
        // against packaged 5 copies, 5 against 5 keeps the local file. The local version is read
        // only if that file exists.
        if (!(files::Exists(localExtra) &&
              kelvo::ExtraList::ReadVersion(localExtra) >= kelvo::ExtraList::ReadVersion(packaged)) &&
            files::Exists(packaged))
            files::CopyOver(packaged, localExtra);
    }
}

// ---------------------------------------------------------------- script patch

std::string VersionManager::LoadPatch(const std::string& path, int32_t version) {
    engine::HotPatch& platform = engine::HotPatch::Instance();
    // The trusted key is read from the settings at every load, so a replaced settings file counts.
    platform.SetPublicKey(engine::patchfile::KeyFromHex(Settings::Current()->patchPublicKey));
    // An empty reason means the patch is loaded. OnCompleteDll relies on this to choose between
    // keeping and deleting a download.
    const std::string reason = platform.LoadFile(path, version);
    if (reason.empty())
        engine::Log::Info("script patch loaded: version " + Num(version) + " from " + path);
    else
        engine::Log::Error("Patch file error!!! " + reason);
    return reason;
}

std::string VersionManager::PatchDownloadPath(int32_t version) const {
    // Beside the patch in place, never over it: a download replaces that one only once it is
    // checked. The version in the name keeps a partial file of another version from being resumed.
    return kelvo::SafePath::Join(_updatePath, Versions::PatchFile, "." + Num(version)).value_or(std::string());
}

void VersionManager::RoadDll() {
    if (auto* r = kRoadDll.replacement()) [[unlikely]]
        if (engine::RunPatchedVoid(*r)) return;
    // p is the package's version, s the server's, l the one recorded in the update directory. With
    // p=3: s=5, l=4 downloads; s=3, l=2 records 3 as the local version; s=4, l=4 loads the local
    // patch; s=3, l=3 does nothing, as the package's own code is current.
    const int32_t p = _baseVerInfo.Get("dll"), s = _serverVerInfo.Get("dll"), l = _updateVerInfo.Get("dll");
    if (s > p && s > l) {
        engine::Log::Info("下载dll");
        engine::SceneObject* object = dllDownloader.get();
        if (!object) {
            object = engine::SceneObject::Create("dllDownloader");
            engine::SceneObject::DontDestroyOnLoad(object);
            dllDownloader = object;
        }
        kelvo::Downloader* scheduler = object->GetComponent<kelvo::Downloader>();
        if (!scheduler) scheduler = object->AddComponent<kelvo::Downloader>();
        // The object may be left from an earlier check; its old tasks are dropped so that the
        // patch is the first entry, where OnCompleteDll looks for it.
        scheduler->Clear();
        engine::Ref<VersionManager> self(this);
        scheduler->onFinished = [self] {
            if (VersionManager* manager = self.get()) manager->OnCompleteDll();
        };
        auto task = scheduler->AddApkDownload(GetDownloadURL(Versions::PatchFile), Versions::PatchFile, PatchDownloadPath(s),
                                              kelvo::Download::PlaceholderHash, kelvo::Download::PlaceholderLength);
        // The server's version info gives no length for the patch, so the download is capped at
        // the largest size HotPatch defines.
        task->maxLength = static_cast<int64_t>(engine::HotPatch::kMaxFileSize);
        scheduler->StartDownload();
        // Leaves without a decision: Checking keeps waiting until OnCompleteDll calls
        // SetCurrentStep.
        return;
    }
    if (s <= p && l < p) {
        engine::Log::Info("更新更新目录dll版本");
        UpdateVersionFile("dll", p);
    } else if (s <= l && l != p) {
        engine::Log::Info("读取更新目录dll");
        // Reached only with l above p: a local version below the package's was handled by the
        // branch before, and an equal one is excluded here.
        LoadPatch(_updatePath + Versions::PatchFile, l);
    }
    SetCurrentStep();
}

void VersionManager::OnCompleteDll() {
    engine::SceneObject* object = dllDownloader.get();
    kelvo::Downloader* scheduler = object ? object->GetComponent<kelvo::Downloader>() : nullptr;
    if (!scheduler || scheduler->downloads().empty() || !scheduler->downloads().front()->isDll) return;
    // Copied out, because the list that owns the task is emptied two lines below.
    const std::string downloaded = scheduler->downloads().front()->savePath;
    scheduler->onFinished = nullptr;
    scheduler->Clear();
    engine::Object::Destroy(object);
    // With the reference empty, a later RoadDll makes a new object instead of using the one being
    // destroyed.
    dllDownloader.Reset();
    // Checked (signature, the version it was signed for, its chunks) before it takes the place of
    // the patch in use and before its version is recorded: a refused patch changes nothing.
    const int32_t p = _baseVerInfo.Get("dll"), s = _serverVerInfo.Get("dll"), l = _updateVerInfo.Get("dll");
    const std::string inPlace = _updatePath + Versions::PatchFile;
    // The version is recorded only after the file is in place. If the move fails, the new patch
    // still runs in this session, but the record stays at l, so the next check finds s above it
    // and downloads again; recording s early would tie the old file to the new number.
    if (LoadPatch(downloaded, s).empty()) {
        if (engine::Result<> moved = files::MoveOver(downloaded, inPlace); !moved)
            engine::Log::Error("script patch " + Num(s) + " not moved into place (" + moved.reason() + "); fetched again at the next start");
        else
            UpdateVersionFile("dll", s);
    } else {
        files::Delete(downloaded);
        // The patch in place, newer than the package's code, stays in use.
        if (l > p) LoadPatch(inPlace, l);
    }
    // Reached after a refused patch as well, so a bad patch does not hold back the resource
    // update.
    SetCurrentStep();
}

// ---------------------------------------------------------------- decision

void VersionManager::SetCurrentStep() {
    if (auto* r = kSetCurrentStep.replacement()) [[unlikely]]
        if (engine::RunPatchedVoid(*r)) return;
    // The package's apkFlag names the key that both sides are read under: flag 2 compares "apk2"
    // of the server with "apk2" of the package.
    const std::string apkKey = "apk" + Num(_baseVerInfo.Get("apkFlag"));
    engine::Log::Info("本地资源版本号:" + Num(_baseVerInfo.Get("res")) + "\n本地apk版本号：" + Num(_baseVerInfo.Get(apkKey)) +
                      "\n本地dll版本号：" + Num(_baseVerInfo.Get("dll")));
    OnVersion(Num(_baseVerInfo.Get("res")));
    engine::Log::Info("服务器apk资源版本号:" + Num(_serverVerInfo.Get(apkKey)));
    // A newer package on the server comes before anything else. After that, Copy is chosen when
    // the update step is 0, when local res 10 is below server 12, or when it is below a package's
    // 11. With step 3 and 12 on all three sides the game starts at once.
    const int32_t localRes = _updateVerInfo.Get("res"), serverRes = _serverVerInfo.Get("res");
    if (_serverVerInfo.Get(apkKey) > _baseVerInfo.Get(apkKey)) {
        SetStep(Step::UpdateApk);
    } else if (_updateVerInfo.Get("updateStep") < 1 || localRes < serverRes || localRes < _baseVerInfo.Get("res")) {
        SetStep(Step::Copy);
    } else {
        // Checking polls this flag, so each way out of the built-in body has to set it; a path
        // without it would leave the check waiting.
        m_decided = true;
        EnterGame();
        return;
    }
    m_decided = true;
}

engine::Routine VersionManager::RequestCopy() {
    if (auto* r = kRequestCopy.replacement()) [[unlikely]]
        if (engine::RunPatchedVoid(*r)) co_return;
    // Picks the list the comparison starts from. Package 12 over local 10 takes the package's list
    // into the temporary file and goes to Coping; with 12 on both sides the local list stays and
    // the step goes straight to Version.
    const int32_t packageRes = _baseVerInfo.Get("res");
    if (_updateVerInfo.Get("res") < packageRes) {
        newResVersion = packageRes;
        if (!Config().initGameRes) {
            auto error = std::make_shared<std::string>();
            co_await Fetch(fileNamePathInBasePath, tempFileNamePathInUpdatePath, error);
            if (error->empty()) {
                SetStep(Step::Coping);
            } else {
                engine::Log::Error("本地资源ver获取失败");
                // The check goes on without the package's list; the list in the update directory
                // has not been touched.
                SetStep(Step::Version);
            }
        } else {
            files::CopyOver(targetPath + Versions::ResListFile, tempFileNamePathInUpdatePath);
            SetStep(Step::Coping);
        }
    } else {
        newResVersion = _updateVerInfo.Get("res");
        SetStep(Step::Version);
    }
}

void VersionManager::UpdateCopy() {
    if (auto* r = kUpdateCopy.replacement()) [[unlikely]]
        if (engine::RunPatchedVoid(*r)) return;
    if (files::Exists(tempFileNamePathInUpdatePath)) files::MoveOver(tempFileNamePathInUpdatePath, fileNamePathInUpdatePath);
    // Step 0 marks the resources as unfinished: if the program ends before a higher step is
    // recorded, SetCurrentStep sends the next check to Copy again, even when the version numbers
    // match.
    UpdateVersionFile("updateStep", 0);
}

void VersionManager::UpdateApk() {
    if (auto* r = kUpdateApk.replacement()) [[unlikely]]
        if (engine::RunPatchedVoid(*r)) return;
    engine::Ref<VersionManager> self(this);
    // Both answers quit, since a new package cannot be put in place from here. No flag is passed
    // because Checking returns right after the call.
    ShowBox({L("903"), "请换包更新", "确定", "取消"}, [self] { if (self) self->Quit(); },
            [self] { if (self) self->Quit(); }, nullptr);
}

void VersionManager::UpdateVersionFile(const std::string& verType, int32_t version) {
    // The file is read again and written back whole, so changing one key keeps the others. The
    // copy in memory is replaced as well, because RoadDll and SetCurrentStep decide from it and
    // not from the file.
    kelvo::VersionInfo info = Versions::GetVersionInfo(_updatePath, false);
    engine::Log::Info(Localization::Format("918", {verType, Num(version)}));
    if (verType == "res") OnVersion(Num(version));
    info.Set(verType, version);
    Versions::UpdateVersionInfo(info, _updatePath);
    _updateVerInfo = std::move(info);
}

void VersionManager::SetProgress(int64_t position, int64_t size, float speed) {
    OnMessage(Localization::Format("921", {Utility::GetDisplaySize(position), Utility::GetDisplaySize(size), Utility::GetDisplaySpeed(speed)}));
    // 512 of 2048 bytes gives 0.25, and an unknown or zero size gives 0 instead of a division by
    // zero. The division is done in double, as a float cannot hold large byte counts exactly.
    OnProgress(size > 0 ? static_cast<float>(static_cast<double>(position) / static_cast<double>(size)) : 0.0f);
}

// ---------------------------------------------------------------- network

void VersionManager::OnReachablityChanged(engine::NetworkReachability reachability) {
    kelvo::Downloader* scheduler = _downloader.get();
    // Taken before Stop, since it decides below between resuming the downloads and starting over.
    const bool downloading = _step == Step::Downloading && scheduler;
    if (downloading) scheduler->Stop();
    // Holds for a change between two kinds of connection too, not just for a return from none. A
    // running download is restarted in its scheduler, while in another step the whole check begins
    // again at the server stage.
    if (reachability != engine::NetworkReachability::NotReachable) {
        if (downloading)
            scheduler->Restart();
        else
            StartUpdate();
        // Closes a "no network" box left from the change before, whose answer would otherwise
        // restart the work a second time.
        kelvo::IUpdateMessageBox::Current().CloseAll();
        return;
    }
    engine::Ref<VersionManager> self(this);
    ShowBox({L("903"), L("919"), L("920"), L("905")},
            [self] {
                // The state is looked at again when the button is pressed, because the step may
                // have changed, or the manager may be gone, since the box was shown.
                VersionManager* manager = self.get();
                if (!manager) return;
                if (manager->_step == Step::Downloading && manager->_downloader)
                    manager->_downloader->Restart();
                else
                    manager->StartUpdate();
            },
            [self] { if (self) self->Quit(); }, nullptr);
}

// ---------------------------------------------------------------- entering the game

void VersionManager::EnterGame() {
    // A game start already under way is stopped before the new one, so two routines do not run the
    // start hooks side by side.
    if (_resetAssets) StopCoroutine(_resetAssets);
    _resetAssets = StartCoroutine(EnterGameRoutine().Named("VersionManager.EnterGame"));
    if (kelvo::Downloader* scheduler = _downloader.get()) scheduler->Clear();
}

engine::Routine VersionManager::EnterGameRoutine() {
    if (!isCheckResVersion) CheckFileList();
    // The manifest is set up a second time, now with true, and the language after it, so that both
    // are read from the updated files before the game starts.
    if (hooks.initManifest) co_await hooks.initManifest(true);
    LanguageMgr::Instance().InitLanguage(Config().language);
    Localization::set_language(Localization::kDefaultLanguage);
    // Set before the hook runs, so a check that wakes from its decision wait during the game's
    // start returns at once.
    m_gameEntered = true;
    if (hooks.startGame) hooks.startGame();
    engine::Log::Info("更新完成，销毁updatewindow");
    if (engine::SceneObject* window = rootObj.get()) engine::Object::Destroy(window);
    rootObj.Reset();
    // The update window is on its way out, so messages and progress that still arrive are dropped
    // by the null tests in the On* methods.
    listener = nullptr;
    // Without this a network change during the game would start the update check again.
    if (NetworkMonitor* monitor = _monitor.get()) {
        monitor->listener = nullptr;
        engine::Object::Destroy(monitor);
    }
    _monitor.Reset();
    // The comparison's tables are not needed in the game. The loaded flag is reset with them, so
    // that the emptied base table does not pass for a loaded one.
    _versions.clear();
    _baseVersionsDic.clear();
    m_baseLoaded = false;
    if (Config().checkVersion) StartLaterUpdateDownload(2, "");
    co_await engine::NextFrame{};
}

void VersionManager::StartLaterUpdateDownload(int32_t updateType, const std::string& fileName) {
    if (!Config().checkVersion) return;
    CheckUpdateStep();
    // With nothing deferred the completion runs at once, so the game gets its notice on this path
    // too.
    if (Versions::laterUpdateFileList().empty()) {
        OnCompleteLaterUpdate();
        return;
    }
    if (hooks.startLaterUpdate) {
        engine::Ref<VersionManager> self(this);
        // The deferred download may end long after this call, so the callback holds a Ref and does
        // nothing once the manager is gone.
        hooks.startLaterUpdate([self] {
            if (VersionManager* manager = self.get()) manager->OnCompleteLaterUpdate();
        });
        return;
    }
    // A build without the deferred downloader: the packs stay on the list for now.
    engine::Log::Warning("later update: background download is not available in this build; " +
                         std::to_string(Versions::laterUpdateFileList().size()) + " deferred packs wait (type " +
                         Num(updateType) + (fileName.empty() ? "" : ", " + fileName) + ")");
}

// The steps written here are above 0, so SetCurrentStep no longer picks Copy because of the step;
// from then on the version numbers decide. Reads the deferred list, so it has to run before that
// list is cleared.
void VersionManager::CheckUpdateStep() {
    if (Versions::laterUpdateFileList().empty()) UpdateVersionFile("updateStep", 2);
    UpdateVersionFile("updateStep", 3);
}

void VersionManager::OnCompleteLaterUpdate() {
    // An exception from one of these steps is logged here and does not travel into the downloader
    // that called back; the steps after it are skipped.
    try {
        CheckUpdateStep();
        if (kelvo::Downloader* scheduler = _downloader.get()) scheduler->Clear();
        Versions::laterUpdateFileList().Clear();
        Versions::CheckAddDownloadedList(true);
        // Sent last, so a receiver finds the deferred list already empty and the update step
        // recorded.
        if (hooks.dispatchNotify) hooks.dispatchNotify("GAME_LaterUpdate_Complete");
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("later update complete error: ") + e.what());
    }
}

}  // namespace kelvo
