/*
 * Carries the process from the boot scene to the running application in one coroutine spread over
 * many frames. The scene's fields fill an EnvConfig, Awake publishes it, and Start launches
 * StartRoutine, which works through its phases in order and suspends at each transfer. The phases
 * share that one record, so a later step sees what the package's config file or the center
 * server's answer put there. Files travel from the package directory to the writable one through
 * Copy, which reports back through a shared flag. The last phase loads the manifest and passes
 * control to AppFacade.
 */
#include "client/boot/GameInit.h"

#include <filesystem>

#include "client/assets/Assets.h"
#include "client/audio/AudioManager.h"
#include "client/boot/AppFacade.h"
#include "client/boot/BootConfig.h"
#include "client/boot/ZipUnpacker.h"
#include "client/diagnostics/OutLog.h"
#include "client/i18n/LanguageMgr.h"
#include "client/platform/BuglyManager.h"
#include "client/updatefiles/HashUtility.h"
#include "client/updatefiles/Versions.h"
#include "client/util/EnvConfig.h"
#include "client/util/PlatformUtility.h"
#include "client/util/ScenePaths.h"
#include "client/util/Utility.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/http/DownloadHandlerFile.h"
#include "engine/http/WebRequest.h"

namespace kelvo {

namespace {

// The error_code overload keeps a failed lookup from throwing; it then reads as "not there".
// Directories count as well, which StartRoutine relies on when it tests for a version's directory.
bool FileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// A path that is already gone is no error, so callers can clean up without knowing whether the
// copy before it succeeded.
void DeleteIfExists(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// The built-in first-run splash, shipped with the client rather than in a pack.
engine::TemplateNode FirstSplash() {
    engine::TemplateNode first;
    first.name = "First";
    engine::TemplateNode logo;
    logo.name = "Logo";
    first.children.push_back(logo);
    return first;
}

}  // namespace

GameInit::GameInit() : envConfig(std::make_shared<EnvConfig>()) {}

// Each current value is passed as its own fallback, so a field the scene leaves out keeps what the
// record already held.
void GameInit::ApplyFields(const engine::FieldMap& fields) {
    centerServerType = static_cast<ServerType>(fields.GetInt("centerServerType", static_cast<int64_t>(centerServerType)));
    resServerType = static_cast<ServerType>(fields.GetInt("resServerType", static_cast<int64_t>(resServerType)));
    EnvConfig& c = *envConfig;
    c.checkVersion = fields.GetBool("checkVersion", c.checkVersion);
    c.loadResFromAssetBundle = fields.GetBool("loadResFromAssetBundle", c.loadResFromAssetBundle);
    c.loadLuaFromAssetBundle = fields.GetBool("loadLuaFromAssetBundle", c.loadLuaFromAssetBundle);
    c.enableVFS = fields.GetBool("enableVFS", c.enableVFS);
    c.loadAssetBundleFromCDN = fields.GetBool("loadAssetBundleFromCDN", c.loadAssetBundleFromCDN);
    c.initGameRes = fields.GetBool("initGameRes", c.initGameRes);
    c.language = static_cast<int>(fields.GetInt("language", c.language));
    c.isSingleLanguage = fields.GetBool("isSingleLanguage", c.isSingleLanguage);
    c.centerServerUrl = fields.GetString("centerServerUrl", c.centerServerUrl);
    c.resServerUrl = fields.GetString("resServerUrl", c.resServerUrl);
    c.uploadUrl = fields.GetString("uploadUrl", c.uploadUrl);
    c.isDebug = fields.GetBool("isDebug", c.isDebug);
    c.version = fields.GetString("version", c.version);
    c.channel = fields.GetString("channel", c.channel);
    c.package = static_cast<int>(fields.GetInt("package", c.package));
    c.phoneModel = fields.GetString("phoneModel", c.phoneModel);
    c.availMem = static_cast<int>(fields.GetInt("availMem", c.availMem));
    c.otherParam = fields.GetString("otherParam", c.otherParam);
    c.enableHDR = static_cast<int>(fields.GetInt("enableHDR", c.enableHDR));
    c.buglyAndroidId = fields.GetString("buglyAndroidId", c.buglyAndroidId);
    c.buglyIosId = fields.GetString("buglyIosId", c.buglyIosId);
    c.isOpenBugly = fields.GetBool("isOpenBugly", c.isOpenBugly);
    c.isWebGL = fields.GetBool("isWebGL", c.isWebGL);
}

void GameInit::Awake() {
    engine::Application::SetRunInBackground(true);
    engine::Application::SetSleepTimeout(engine::Application::kNeverSleep);
    EnvConfig::SetInstance(envConfig);
    // These two are not left to the scene: a false given there for either is overridden here.
    envConfig->loadResFromAssetBundle = true;
    envConfig->loadLuaFromAssetBundle = true;
}

void GameInit::Start() { StartCoroutine(StartRoutine().Named("GameInit.StartRoutine")); }

// The debug flag goes through OutLogEnable rather than straight into the record, so that the log
// window follows it.
void GameInit::ReadConfig(const std::string& desFileName) {
    BootConfig::ReadConfig(*envConfig, desFileName, [this](EnvConfig&, bool isDebug) { OutLogEnable(isDebug); });
}

void GameInit::OutLogEnable(bool isDebug) {
    envConfig->isDebug = isDebug;
    engine::SceneObject* boot = sceneObject();
    // Without a boot object the flag is still recorded; only the window is left alone.
    if (!boot) return;
    // One on its way out (removed earlier this frame) counts as gone.
    kelvo::OutLog* outLog = nullptr;
    for (kelvo::OutLog* c : boot->GetComponents<kelvo::OutLog>())
        if (!engine::Object::IsNullOrDestroyed(c) && !c->destroying()) {
            outLog = c;
            break;
        }
    // Turning debug on twice enables the window already there instead of adding a second, and
    // turning it off with no window does nothing.
    if (isDebug) {
        if (!outLog) boot->AddComponent<kelvo::OutLog>();
        else outLog->SetEnabled(true);
    } else if (outLog) {
        outLog->DestroyOutLog();
    }
}

// The arguments are taken by value because the routine outlives the call that created it: its
// frame keeps its own strings and its own share of the flag across the suspension.
engine::Routine GameInit::Copy(std::string from, std::string to, std::shared_ptr<bool> ok) {
    const std::string url = kelvo::Assets::basePath + from;
    auto request = engine::WebRequest::Get(url);
    request->SetDownloadHandler(std::make_shared<engine::DownloadHandlerFile>(kelvo::Assets::updatePath + to));
    co_await request->SendWebRequest();
    *ok = request->result() == engine::WebRequestResult::Success;
    // A failed copy does not stop the boot. It is logged, and the caller picks its next step from
    // the flag.
    if (!*ok) engine::Log::Info(request->error() + url);
    request->Dispose();
}

engine::Routine GameInit::RequestData() {
    EnvConfig& config = *envConfig;
    // Read before the suspension, so ApplyAnswer gets the value from when the request was built,
    // even if the record has changed by the time the answer arrives.
    int enableHDRBefore = config.enableHDR;
    auto request = engine::WebRequest::Post(config.centerServerUrl + "/connector/client", BootConfig::RequestBody(config),
                                            "application/x-www-form-urlencoded");
    co_await request->SendWebRequest();
    // On failure the record keeps its present values and the awaiting routine simply goes on; the
    // log line is the only sign.
    if (request->result() != engine::WebRequestResult::Success) {
        engine::Log::Error("Get Client Data Error!!!" + request->error());
    } else {
        BootConfig::ApplyAnswer(config, std::string(request->text()), enableHDRBefore);
    }
    request->Dispose();
}

// Called after the exchange with the center server, so whatever the answer changed in the record
// already counts here.
void GameInit::BuglyInit() {
    EnvConfig& config = *envConfig;
    if (!config.isOpenBugly) return;
    std::string id = config.buglyAndroidId;
    // Takes unsigned char because std::isspace is undefined for negative values, which a plain
    // char can hold for non-ASCII bytes.
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    id.erase(id.begin(), std::find_if(id.begin(), id.end(), notSpace));
    // The reverse search stops at the last non-space and base() is the position after it: " ab1 "
    // is "ab1 " by now and becomes "ab1". A blank id is already empty and stays so.
    id.erase(std::find_if(id.rbegin(), id.rend(), notSpace).base(), id.end());
    if (id.empty()) return;
    // A crash reporter that fails to start must not end the boot, so its exceptions stop here.
    try {
        auto& bugly = BuglyManager::Instance();
        bugly.Init(std::to_string(config.package), false, true, id, false, 0);
        // Channel "demo" with package 7 gives the user id "demo+7".
        bugly.SetUserId(config.channel + "+" + std::to_string(config.package));
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("Bugly Init Error：") + e.what());
    }
}

engine::Routine GameInit::StartRoutine() {
    EnvConfig& config = *envConfig;
    // Phase A, preparation.
    kelvo::Assets::Instance()->Initialize();
    const std::string basePath = kelvo::Assets::basePath;
    const std::string updatePath = kelvo::Assets::updatePath;
    if (PlatformUtility::IsWindows()) {
        config.checkVersion = false;
        config.loadAssetBundleFromCDN = false;
    }
    // Has to come before the first RequestData, which builds its address from centerServerUrl.
    BootConfig::FillDefaultEndpoints(config, centerServerType, resServerType);
    // One flag serves all the copies below and each overwrites it, so it has to be tested right
    // after the await it belongs to.
    auto ok = std::make_shared<bool>(false);
    bool firstIndexRun = false;
    if (config.initGameRes) {
        // The index file's presence in the writable directory, under its hashed name, decides
        // whether this is a first run.
        const std::string index = kelvo::HashUtility::GetHashName(kelvo::Versions::IndexFile);
        if (!FileExists(updatePath + index)) {
            firstIndexRun = true;
        } else {
            kelvo::Versions::InitGameRes(updatePath);
        }
        if (firstIndexRun) {
            // Phase B, first run of the package index mode.
            co_await RequestData();
            // Held as a Ref because it spans many suspensions; it is tested again before the
            // destroy in case the object is gone by then.
            engine::Ref<engine::SceneObject> splash;
            // Read after the exchange above, so an answer that changes enableHDR also decides
            // about the splash.
            if (config.enableHDR == 0) {
                if (engine::SceneObject* area = engine::SceneObject::Find(kelvo::ScenePaths::ShowArea))
                    splash = engine::Instantiate(FirstSplash(), area);
            }
            co_await Copy(index, index, ok);
            // The files are named by the hash of their number, counted from 1 up to and including
            // ResNum, and copied one at a time.
            for (int n = 1; n <= kelvo::Versions::ResNum; ++n) {
                const std::string name = kelvo::HashUtility::GetHashName(std::to_string(n));
                co_await Copy(name, name, ok);
            }
            if (config.enableHDR == 0 && splash) engine::Object::Destroy(splash.get());
            // Waits for the copies, since it works on the directory they fill. When the index was
            // already there, the call above did this at once.
            kelvo::Versions::InitGameRes(updatePath);
        }
    }

    // Phase C, shared start.
    Utility::PreloadShader();
    engine::SceneObject* audio = engine::SceneObject::Create("AudioManager");
    engine::SceneObject::DontDestroyOnLoad(audio);
    audio->AddComponent<AudioManager>();
    // With initGameRes, a first run has made this exchange once already in phase B and makes it
    // again here. Otherwise sdkConfig.txt is read first, because the request takes its address and
    // body from the record.
    if (config.initGameRes) {
        co_await RequestData();
    } else {
        co_await Copy("sdkConfig.txt", "sdkConfig.txt", ok);
        if (*ok) ReadConfig(updatePath + "sdkConfig.txt");
        co_await RequestData();
    }

    // Phase D, base resources.
    BuglyInit();
    // A nonzero enableHDR skips the base resources altogether and makes StartUp receive false.
    if (config.enableHDR != 0) {
        config.checkVersion = false;
    } else {
        const std::string dir = updatePath + config.version + "/";
        if (config.initGameRes) {
            // The directory marks a version as set up: version "1.2.0" looks for "1.2.0/" under
            // updatePath, so a new version string leads to a fresh unpack.
            if (FileExists(dir)) {
                ReadConfig(dir + "sdkConfig.txt");
            } else {
                std::error_code ec;
                // Created before the copy and the unpacking, because both write into it and CopyTo
                // does not create parent directories.
                std::filesystem::create_directories(dir, ec);
                const std::string zip = kelvo::HashUtility::GetHashName(kelvo::Versions::OtherFile);
                co_await Copy(zip, config.version + "/" + zip, ok);
                if (*ok) ZipUnpacker::UnZipFile(dir + zip, dir);
                DeleteIfExists(dir + zip);
                ReadConfig(dir + "sdkConfig.txt");
            }
        } else {
            // Stored under a temporary name so that the package's version file stays apart from
            // version.base, which describes the local state.
            co_await Copy("version", "version.tmp", ok);
            const int32_t* packageRes = nullptr;
            // Declared outside the if so that it outlives packageRes, which comes from its Find.
            kelvo::VersionInfo packageInfo;
            if (*ok) {
                packageInfo = kelvo::Versions::GetVersionInfo(updatePath + "version.tmp", true);
                packageRes = packageInfo.Find("res");
            }
            const int packageResValue = packageRes ? *packageRes : 0;
            const bool hasBase = FileExists(updatePath + "version.base");
            int localRes = 0;
            if (hasBase) {
                auto localInfo = kelvo::Versions::GetVersionInfo(updatePath + "version.base", true);
                if (const int32_t* res = localInfo.Find("res")) localRes = *res;
            }
            // With 12 in the package, a local 10 copies the manifest, while a local 12 or 15 keeps
            // the present one. Without version.base it is copied whatever the numbers say; a
            // missing "res" counts as 0.
            if (!(hasBase && localRes >= packageResValue)) co_await Copy(kelvo::Assets::ManifestAbName, kelvo::Assets::ManifestAbName, ok);
            DeleteIfExists(updatePath + "version.tmp");
        }
    }

    // Phase E, hand-over.
    if (!config.checkVersion && !config.loadAssetBundleFromCDN) LanguageMgr::Instance().InitLanguage(config.language);
    co_await kelvo::Assets::Instance()->InitManifest(false);
    // Set before StartUp, so code that runs inside that call already sees handedOver() as true.
    m_handedOver = true;
    AppFacade::Instance().StartUp(config.checkVersion);
}

}  // namespace kelvo
