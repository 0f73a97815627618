/*
 * Resolves asset, pack and scene names to shared requests, registers them and decides when they
 * are unloaded. Manifests fill two maps, asset path to pack and pack to dependencies; until they
 * are merged, an asset load finds no pack and takes the URL or delegate route. An asset load
 * localizes the path, lower-cases it into a key, reuses a registered request or creates one, and
 * then queues it or loads it on the spot. Each registry pairs a map with a key list that gives the
 * sweeps a stable order, so both must change together. Releasing just drops a reference; forced
 * unloads, the unused sweep and the timed sweep do the unloading.
 */
#include "client/assets/Assets.h"

#include <algorithm>
#include <filesystem>

#include "client/assets/AssetRequestAsync.h"
#include "client/assets/BundleAssetRequest.h"
#include "client/assets/BundleAssetRequestAsync.h"
#include "client/assets/BundleRequest.h"
#include "client/assets/BundleRequestAsync.h"
#include "client/assets/LaterUpdateManager.h"
#include "client/assets/LoadAsyncCall.h"
#include "client/assets/SceneAssetRequestAsync.h"
#include "client/assets/WebAssetRequest.h"
#include "client/assets/WebBundleRequest.h"
#include "client/assets/WebOutRequest.h"
#include "client/update/SafePath.h"
#include "client/update/Versions.h"
#include "client/util/EnvConfig.h"
#include "client/util/PlatformUtility.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneManager.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/packs/Pack.h"
#include "engine/packs/TextAsset.h"

namespace kelvo {

namespace {

// Changes ASCII letters only and ignores the locale, so bytes of multi-byte characters pass
// through untouched. "Assets/UI/Bag.PNG" becomes "assets/ui/bag.png".
std::string ToLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Searching backwards from position 0 can match only at the start, so a long string is not
// scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool IsUrl(const std::string& path, bool withJar) {
    return StartsWith(path, "http://") || StartsWith(path, "https://") || StartsWith(path, "file://") ||
           StartsWith(path, "ftp://") || (withJar && StartsWith(path, "jar:file://"));
}

// File name without directory and extension.
std::string BaseName(const std::string& path) {
    auto slash = path.find_last_of("/\\");
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    // The dot is searched in the file part alone, so a dot in a directory name cuts nothing.
    // "Assets/v1.2/Main.unity" gives "Main", "a.b.c" gives "a.b", and a name without a dot is
    // returned whole.
    auto dot = file.find_last_of('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

Assets* FindExisting() {
    auto search = [](engine::Scene* scene) -> Assets* {
        if (!scene) return nullptr;
        for (auto* root : scene->GetRootObjects()) {
            auto found = root->GetComponentsInChildren<Assets>(true);
            if (!found.empty()) return found.front();
        }
        return nullptr;
    };
    // A component placed in the persistent scene wins over one in a loaded scene; within a scene
    // the first root that has one decides.
    if (Assets* found = search(engine::SceneManager::PersistentScene())) return found;
    for (int i = 0; i < engine::SceneManager::sceneCount(); ++i)
        if (Assets* found = search(engine::SceneManager::GetSceneAt(i))) return found;
    return nullptr;
}

// Removes the first match and keeps the order of the rest, which the index-based sweeps depend on.
// A key that is not listed is ignored; the search is linear.
void EraseKey(std::vector<std::string>& keys, const std::string& key) {
    auto it = std::find(keys.begin(), keys.end(), key);
    if (it != keys.end()) keys.erase(it);
}

// The returned pointer refers to holder's buffer, so it is valid only while holder lives
// unchanged. The exception pointer must not be null; callers pass std::current_exception() from
// inside a catch block.
const char* ExceptionText(const std::exception_ptr& error, std::string& holder) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        holder = e.what();
    } catch (...) {
        holder = "unknown exception";
    }
    return holder.c_str();
}

}  // namespace

// ---------------------------------------------------------------- instance

Assets* Assets::Instance() {
    if (Assets* existing = s_instance.get()) return existing;
    std::lock_guard<std::mutex> lock(s_lock);
    // Tested again under the lock, because another caller may have set the instance between the
    // first test and getting the lock; without this a second manager could be created.
    if (Assets* existing = s_instance.get()) return existing;
    Assets* assets = FindExisting();
    if (!assets) {
        engine::SceneObject* object = engine::SceneObject::Create("Assets");
        assets = object->AddComponent<Assets>();
        engine::SceneObject::DontDestroyOnLoad(object);
    }
    // Covers a component found in a scene as well as a new one; if Awake has already stored the
    // same object, this changes nothing.
    s_instance = assets;
    return assets;
}

// Unlike Instance, neither searches nor creates, so the result is null while no manager is
// registered.
Assets* Assets::TryInstance() { return s_instance.get(); }

void Assets::Awake() {
    // The first component to register keeps the slot; a second one waking later does not replace
    // it.
    if (!s_instance) s_instance = this;
    // Sized for normal play so the registries do not grow while a scene loads.
    _assets.reserve(500);
    _assetsKeys.reserve(500);
    _bundles.reserve(500);
    _bundlesKeys.reserve(500);
    // Bound here rather than in Start so that loads issued in the frame the manager is created
    // already find their executors.
    LoadCommon::Start(this);
}

void Assets::Start() {
    LoadCommon::Start(this);
    m_fps.Start();
}

void Assets::Update() {
    // Completion callbacks come before the scene check, so a finished scene that loses its last
    // reference in a callback is dropped in the same frame.
    LoadAsyncCall::Instance().UpdateAsyncCall();
    m_fps.Update();
    CheckSceneUnload();
    LaterUpdateManager::Instance().OnUpdate();
}

void Assets::OnDestroy() {
    // Only the registered component empties the slot, so destroying a duplicate leaves the active
    // manager in place.
    if (s_instance.get() == this) s_instance.Reset();
}

void Assets::Initialize() {
    // Paths set beforehand are kept. The defaults get a trailing slash because LoadBundleQueue
    // joins directory and pack name by plain concatenation: "/data/" + "ui.pack" gives
    // "/data/ui.pack". A preset path must therefore bring its own slash.
    if (basePath.empty()) {
        basePath = PlatformUtility::IsWindows()
                       ? std::filesystem::path(engine::Application::dataPath()).parent_path().string()
                       : engine::Application::streamingAssetsPath();
        basePath += "/";
    }
    if (updatePath.empty()) updatePath = engine::Application::persistentDataPath() + "/";
    Versions::SetPaths(basePath, updatePath);
    engine::Log::Info(std::string("Initialize with: runtimeMode=") + (runtimeMode ? "True" : "False") + "\nbasePath：" + basePath +
                      "\nupdatePath=" + updatePath);
    // Stops a sweep routine that is already running before starting the new one, so calling
    // Initialize again does not leave two of them.
    CheckAutoUnload(true, autoUnloadCheckTime, autoUnloadOutTime, autoUnloadExpendRota);
}

// Reads 0 when there is no manager, without creating one.
float Assets::fps() {
    Assets* assets = s_instance.get();
    return assets ? assets->m_fps.fps : 0.0f;
}

void Assets::SetFps(bool isShowGUI, bool isCalcAve) {
    m_fps.isShowGUI = isShowGUI;
    m_fps.isCalcAve = isCalcAve;
}

void Assets::GameStartAfterCallback() {
    if (gameStartAfter) gameStartAfter();
}

// Returns the lower-cased keys of the manifest map, not the spelling used in the manifests.
std::vector<std::string> Assets::GetAllAssetPaths() const {
    std::vector<std::string> paths;
    paths.reserve(_assetToBundles.size());
    for (const auto& [path, pack] : _assetToBundles) paths.push_back(path);
    return paths;
}

void Assets::SetAsyncCallTime(float timeRota, float maxTime) { LoadAsyncCall::Instance().SetAsyncCallTime(timeRota, maxTime); }

// Empties the registries by dropping the pointers; no request is unloaded and reference counts are
// not touched. Requests still held elsewhere live on outside the registries.
void Assets::ResetForTests() {
    runtimeMode = true;
    loadDelegate = nullptr;
    basePath.clear();
    updatePath.clear();
    minFps = 15.0f;
    minOutFps = 15.0f;
    _bundleToDependencies.clear();
    nullArrStr.clear();
    _assets.clear();
    _assetsKeys.clear();
    _bundles.clear();
    _bundlesKeys.clear();
    _assetToBundles.clear();
    restTypeDataDic.clear();
    _scenes.clear();
    _runningScene.reset();
    luaStackTrace = nullptr;
    findLuaFunction = nullptr;
    language = {};
    reloadBeforeClear.clear();
    reloadAfterClear.clear();
    LaterUpdateManager::ResetForTests();
    gameStartAfter = nullptr;
    s_instance.Reset();
    s_resTypePaths.clear();
    LoadCommon::Reset();
    LoadAsyncCall::Instance().Reset();
}

// ---------------------------------------------------------------- manifests

engine::Routine Assets::InitManifest(bool isRun) { return InitManifestRoutine(engine::Ref<Assets>(this), isRun); }

engine::Routine Assets::InitManifestRoutine(engine::Ref<Assets> self, bool isRun) {
    // From here until the manifests are merged again, asset paths have no pack: a load started
    // meanwhile takes the URL or delegate route, and that request stays registered under its key.
    _assetToBundles.clear();
    _bundleToDependencies.clear();
    if (self) self->UnloadUnusedAssetsNow();
    // Maps are empty, so the manifest packs open without dependencies.
    std::shared_ptr<AssetRequest> pending[3] = {
        LoadManifest(ArtResManifestBin, ArtResManifestAbName),
        LoadManifest(UnResManifestBin, UnResManifestAbName),
        runtimeMode ? LoadManifest(ManifestBin, ManifestAbName) : nullptr,
    };
    // An empty slot counts as finished, so outside runtime mode the third manifest is not waited
    // for.
    auto outstanding = [&] { return pending[0] || pending[1] || pending[2]; };
    co_await engine::NextFrame{};
    while (outstanding()) {
        // At most one manifest is merged per frame, in a fixed order, so on a conflict the main
        // manifest (merged last when all finish together) wins.
        for (auto& request : pending) {
            // The fixed order holds among requests that are done in the same frame. If all three
            // finish together they are merged over three frames, first to last; if the third
            // finishes alone earlier, it is merged first and later ones overwrite the keys they
            // share with it.
            if (request && request->isDone()) {
                SaveManifest(request);
                request.reset();
                break;
            }
        }
        if (outstanding()) co_await engine::NextFrame{};
    }
    // The manager may have been destroyed while the routine was suspended, so it is tested before
    // its members are used again.
    if (!self) co_return;
    self->UnloadUnusedAssetsNow();
    // A reload runs in a fixed order: the first hooks still see the old requests in the
    // registries, then everything is unloaded, then the second hooks run with empty registries, so
    // loads they start resolve through the new maps. Without isRun, requests in use stay as they
    // were.
    if (isRun) {
        for (auto& hook : reloadBeforeClear)
            if (hook) hook();
        self->ClearAllAssetsBundlesNow();
        for (auto& hook : reloadAfterClear)
            if (hook) hook();
    }
}

std::shared_ptr<AssetRequest> Assets::LoadManifest(const std::string& assetName, const std::string& abName) {
    // AddAssetRequest inserts with emplace, which keeps an entry already there. An earlier request
    // for this manifest must leave first, or the new one would never be found under its key.
    UnloadAssetNow(assetName);
    auto request = std::make_shared<BundleAssetRequestAsync>(assetName, engine::AssetType::TextAsset, abName);
    AddAssetRequest(request, LOADPRIORITY_HEIGHT, QUEUE_ASSET);
    return request;
}

// One failed manifest is logged and leaves the maps as the others filled them. The request is
// force-unloaded in both cases, which is possible because OnLoadManifest copies the strings it
// needs.
void Assets::SaveManifest(const std::shared_ptr<AssetRequest>& request) {
    std::string failure = request->error();
    if (failure.empty()) {
        auto text = std::dynamic_pointer_cast<engine::TextAsset>(request->asset);
        if (auto manifest = Versions::LoadByteToManifest(text.get())) OnLoadManifest(*manifest);
    } else {
        engine::Log::Error("LoadManifest " + request->name + " , error :" + failure);
    }
    UnloadAssetNow(request);
}

// Adds to the maps instead of replacing them, so several manifests can be merged; for a key
// present in more than one, the last merge wins. Absent lists are read as empty ones.
void Assets::OnLoadManifest(const Manifest& manifest) {
    static const std::vector<std::optional<BundleRef>> noBundles;
    static const std::vector<std::optional<AssetRef>> noAssets;
    static const std::vector<NullableString> noDirs;
    const auto& bundles = manifest.bundles ? *manifest.bundles : noBundles;
    const auto& assets = manifest.assets ? *manifest.assets : noAssets;
    const auto& dirs = manifest.dirs ? *manifest.dirs : noDirs;
    // Null means the index is out of range or its slot is empty. A non-null result can still point
    // to an absent name, which is why callers test both the pointer and what it points to.
    auto bundleName = [&](int32_t index) -> const NullableString* {
        if (index < 0 || static_cast<std::size_t>(index) >= bundles.size() || !bundles[static_cast<std::size_t>(index)]) return nullptr;
        return &bundles[static_cast<std::size_t>(index)]->name;
    };
    for (const auto& bundle : bundles) {
        if (!bundle || !bundle->name) continue;
        std::vector<std::string> deps;
        if (bundle->deps) {
            deps.reserve(bundle->deps->size());
            // Dependencies are stored as indexes into the same manifest's pack list and are turned
            // into names here. With packs a, b, c, the list 1, 2, 9 becomes b, c; the unresolvable
            // 9 is dropped without a message.
            for (int32_t index : *bundle->deps)
                if (const NullableString* dep = bundleName(index); dep && *dep) deps.push_back(**dep);
        }
        _bundleToDependencies[*bundle->name] = std::move(deps);
    }
    for (const auto& asset : assets) {
        if (!asset) continue;
        std::string dir;
        if (asset->dir >= 0 && static_cast<std::size_t>(asset->dir) < dirs.size() && dirs[static_cast<std::size_t>(asset->dir)])
            dir = *dirs[static_cast<std::size_t>(asset->dir)];
        // The directory "Assets/UI" and the name "Bag.png" give "Assets/UI/Bag.png", stored below
        // in lower case. With a missing directory the path starts with the slash.
        std::string path = dir + "/" + asset->name.value_or("");
        // An index outside the list is logged; an index inside it whose slot or name is absent is
        // skipped silently a few lines below. Neither creates a map entry.
        if (asset->bundle < 0 || static_cast<std::size_t>(asset->bundle) >= bundles.size()) {
            engine::Log::Error(path + " bundle " + std::to_string(asset->bundle) + " not exist.");
            continue;
        }
        const NullableString* pack = bundleName(asset->bundle);
        if (!pack || !*pack) continue;
        _assetToBundles[ToLower(path)] = **pack;
    }
}

// ---------------------------------------------------------------- paths

std::string Assets::GetExistPath(const std::string& path, bool isLog) {
    std::string key = ToLower(path);
    // An unknown path is only a warning and its key is still returned, since URLs and paths served
    // by the load delegate are not in the manifest map either.
    if (isLog && _assetToBundles.find(key) == _assetToBundles.end()) engine::Log::Warning("Assets 找不到资源路径 " + key);
    return key;
}

// Lower-cases its argument, so any spelling may be passed. GetBundlePath and GetAssetBundleName
// look up the string as given and need a key that is already in lower case.
bool Assets::CheckExistPath(const std::string& path) { return _assetToBundles.count(ToLower(path)) != 0; }

std::optional<std::string> Assets::GetBundlePath(const std::string& path) {
    if (_assetToBundles.count(path)) return path;
    return std::nullopt;
}

// Leaves assetBundleName unchanged when the path is unknown, so callers must look at the result
// first.
bool Assets::GetAssetBundleName(const std::string& path, std::string& assetBundleName) {
    auto it = _assetToBundles.find(path);
    if (it == _assetToBundles.end()) return false;
    assetBundleName = it->second;
    return true;
}

// Returns a reference into the map, or to one shared empty list for an unknown pack. It must not
// be kept across InitManifest, which clears the map.
const std::vector<std::string>& Assets::GetAllDependencies(const std::string& assetBundleName) {
    auto it = _bundleToDependencies.find(assetBundleName);
    return it == _bundleToDependencies.end() ? nullArrStr : it->second;
}

std::string Assets::GetDataPath(const std::string& bundleName) {
    EnvConfig* config = EnvConfig::Instance();
    // Without an update directory, or with enableHDR nonzero, packs come from basePath and the
    // download records are not consulted.
    if (updatePath.empty() || (config && config->enableHDR != 0)) return basePath;
    // Before Versions has its records, the presence of the file in updatePath decides; afterwards
    // the records do.
    bool downloaded = Versions::isDownloadedInit ? Versions::IsDownloaded(bundleName)
                                                 : std::filesystem::exists(std::filesystem::path(updatePath + bundleName));
    // A pack recorded as downloaded whose file has gone is forgotten and fetched again (an
    // asynchronous open waits for it); meanwhile the package's copy is what there is.
    if (downloaded && Versions::isDownloadedInit && Versions::ForgetMissingDownload(updatePath, bundleName)) downloaded = false;
    return downloaded ? updatePath : basePath;
}

// ---------------------------------------------------------------- resource types

bool Assets::InitResTypeData(const std::map<int, ResTypeData>& table) {
    // Replaces the whole table, so remembered paths go too: they were composed from the old roots
    // and suffixes. The result is false for an empty table.
    restTypeDataDic = table;
    s_resTypePaths.clear();
    return !restTypeDataDic.empty();
}

void Assets::SetResTypeData(int resType, const std::string& root, engine::AssetType type, const std::string& suffix) {
    ResTypeData data;
    data.root = root;
    data.type = type;
    data.suffix = suffix;
    restTypeDataDic[resType] = std::move(data);
    // Compositions made with the old entry are stale.
    std::erase_if(s_resTypePaths, [&](const auto& entry) { return entry.first.first == resType; });
}

// Composes root, path and suffix and remembers the result per type and path. The root
// "Assets/UI/", the path "Bag" and the suffix ".prefab" give "Assets/UI/Bag.prefab"; the case is
// kept, as LoadAssetQueue lower-cases later. An unknown type gives no value.
std::optional<std::string> Assets::GetResTypePath(int resType, const std::string& resPath) {
    auto type = restTypeDataDic.find(resType);
    if (type == restTypeDataDic.end()) return std::nullopt;
    auto key = std::make_pair(resType, resPath);
    auto memo = s_resTypePaths.find(key);
    if (memo != s_resTypePaths.end()) return memo->second;
    std::string composed = type->second.root + resPath + type->second.suffix;
    s_resTypePaths.emplace(std::move(key), composed);
    return composed;
}

// ---------------------------------------------------------------- loads

std::shared_ptr<AssetRequest> Assets::LoadAsset(const std::string& path, engine::AssetType type, bool isAsync, int loadPriority) {
    return LoadAssetQueue(path, type, isAsync, loadPriority, QUEUE_ASSET);
}

std::shared_ptr<AssetRequest> Assets::LoadAssetQueue(const std::string& path, engine::AssetType type, bool isAsync,
                                                     int loadPriority, int queueType) {
    if (path.empty()) {
        engine::Log::Error("invalid path " + (luaStackTrace ? luaStackTrace() : std::string()));
        return nullptr;
    }
    std::string source = path;
    // Localization has to come before the key is made, because the "Assets/UI/" test is
    // case-sensitive and would fail on a lower-cased path. A language type below 1, or none set,
    // leaves the path alone.
    if (language.languageType && language.languageType() >= 1) {
        bool uiTexture = StartsWith(source, "Assets/UI/") &&
                         (type == engine::AssetType::Texture2D || type == engine::AssetType::Sprite) &&
                         !(language.isI18NUITexturePath && language.isI18NUITexturePath(source));
        // UI textures are looked up by bare name: "Assets/UI/Bag/Icon.png" asks for "Icon", and
        // the answer is used only if the manifest lists it. They do not fall back to the general
        // hook, whose answer is taken without that check.
        if (uiTexture) {
            if (language.getI18NUITexturePath) {
                std::string localized = language.getI18NUITexturePath(BaseName(source));
                if (CheckExistPath(localized)) source = localized;
            }
        } else if (language.tryGetLanguageAssetPath) {
            std::string localized;
            if (language.tryGetLanguageAssetPath(source, localized)) source = localized;
        }
    }
    std::string key = GetExistPath(source, true);
    // The first load fixes the kind of request: a later call with another type or isAsync gets the
    // same object, so even a synchronous call must be ready for one that is not done. Each
    // successful call adds a reference that the caller has to release.
    auto existing = _assets.find(key);
    if (existing != _assets.end()) {
        existing->second->loadPriority = loadPriority;
        existing->second->Retain();
        return existing->second;
    }
    std::shared_ptr<AssetRequest> request;
    // The manifest is asked first, then the URL form, and what remains goes to the plain request.
    // The kinds receive the lower-cased key, including a URL.
    auto pack = _assetToBundles.find(key);
    if (pack != _assetToBundles.end()) {
        if (isAsync)
            request = std::make_shared<BundleAssetRequestAsync>(key, type, pack->second);
        else
            request = std::make_shared<BundleAssetRequest>(key, type, pack->second);
    } else if (IsUrl(key, true)) {
        request = std::make_shared<WebAssetRequest>(key, type);
    } else if (isAsync) {
        request = std::make_shared<AssetRequestAsync>(key, type);
    } else {
        request = std::make_shared<AssetRequest>(key, type);
    }
    AddAssetRequest(request, loadPriority, queueType);
    return request;
}

// The request is not registered, so two calls with the same path make two requests, and neither
// the unused sweep nor the timed one sees them.
std::shared_ptr<AssetRequest> Assets::LoadOutQueue(const std::string& path, int loadPriority) {
    auto request = std::make_shared<WebOutRequest>(path);
    request->loadPriority = loadPriority;
    request->Retain();
    LoadCommon::QueueAddItem(QUEUE_OUT, request, loadPriority);
    return request;
}

// The key must not be registered yet: emplace would keep the old request while the key list gained
// a duplicate. Reference and registration come before the load, because a synchronous Load
// finishes inside this call; code it runs then finds the request under its key and does not see it
// as unused.
void Assets::AddAssetRequest(const std::shared_ptr<AssetRequest>& request, int loadPriority, int queueType) {
    request->loadPriority = loadPriority;
    request->Retain();
    const std::string& key = request->guid();
    _assets.emplace(key, request);
    _assetsKeys.push_back(key);
    if (request->isAsync())
        LoadCommon::QueueAddItem(queueType, request, loadPriority);
    else
        request->Load();
}

std::shared_ptr<AssetRequest> Assets::LoadAssetByResType(int resType, const std::string& resPath, bool isAsync, int loadPriority) {
    auto path = GetResTypePath(resType, resPath);
    if (!path) {
        engine::Log::Error("LoadAssetByResType unknown resType " + std::to_string(resType) + " : " + resPath);
        return nullptr;
    }
    // Indexing cannot insert an empty entry here, since GetResTypePath has just found this type in
    // the table.
    return LoadAssetQueue(*path, restTypeDataDic[resType].type, isAsync, loadPriority, QUEUE_ASSET);
}

std::shared_ptr<AssetRequest> Assets::LoadExternalAsset(const std::string& path, engine::AssetType type, int loadPriority) {
    if (path.empty()) {
        engine::Log::Error("invalid path");
        return nullptr;
    }
    // The path is the key exactly as given, unlike in LoadAssetQueue, so a case-sensitive address
    // survives, and "A.png" and "a.png" are two requests.
    auto existing = _assets.find(path);
    if (existing != _assets.end()) {
        existing->second->loadPriority = loadPriority;
        existing->second->Retain();
        return existing->second;
    }
    auto request = std::make_shared<WebAssetRequest>(path, type);
    AddAssetRequest(request, loadPriority, QUEUE_ASSET);
    return request;
}

// Scenes are not shared by key: loading the same path twice makes two requests, each with its own
// reference.
std::shared_ptr<SceneAssetRequest> Assets::LoadSceneAsync(const std::string& path, bool additive) {
    if (path.empty()) {
        engine::Log::Error("invalid path");
        return nullptr;
    }
    // Taken from the original path to keep its case: "Assets/Scenes/Main.unity" gives the scene
    // name "Main" and the key "assets/scenes/main.unity".
    std::string sceneName = BaseName(path);
    std::string key = GetExistPath(path, true);
    auto request = std::make_shared<SceneAssetRequestAsync>(key, sceneName, additive);
    if (!additive) {
        // A non-additive load gives up the previous running scene's reference, the one taken when
        // it was requested; _runningScene adds none of its own. That scene remains in _scenes
        // until CheckSceneUnload finds it done and unused.
        if (_runningScene) _runningScene->Release();
        _runningScene = request;
    }
    request->Retain();
    _scenes.push_back(request);
    LoadCommon::QueueAddItem(QUEUE_SCENE, request, LOADPRIORITY_HEIGHT);
    return request;
}

std::shared_ptr<SceneAssetRequest> Assets::LoadSceneByResType(int resType, const std::string& resPath, bool additive) {
    auto path = GetResTypePath(resType, resPath);
    if (!path) {
        engine::Log::Error("LoadSceneByResType unknown resType " + std::to_string(resType) + " : " + resPath);
        return nullptr;
    }
    return LoadSceneAsync(*path, additive);
}

std::shared_ptr<BundleRequest> Assets::LoadBundle(const std::string& assetBundleName, bool isAsync, int loadPriority) {
    return LoadBundleQueue(assetBundleName, isAsync, loadPriority, QUEUE_BUNDLE);
}

std::shared_ptr<BundleRequest> Assets::LoadBundleQueue(const std::string& assetBundleName, bool isAsync, int loadPriority,
                                                       int queueType) {
    if (assetBundleName.empty()) {
        engine::Log::Error("assetBundleName == null");
        return nullptr;
    }
    // Pack names are compared as given, without lower-casing. As with assets, an existing request
    // is returned whatever isAsync asks for, with one more reference.
    auto existing = _bundles.find(assetBundleName);
    if (existing != _bundles.end()) {
        existing->second->loadPriority = loadPriority;
        existing->second->Retain();
        return existing->second;
    }
    // Pack names come from downloaded manifests and are joined to directories we own.
    if (!SafePath::IsSafeRelative(assetBundleName)) {
        engine::Log::Error("assetBundleName outside the resource directories: " + assetBundleName);
        return nullptr;
    }
    // The directory is chosen once, when the request is created; a download finishing later does
    // not move a registered pack.
    std::string location = GetDataPath(assetBundleName) + assetBundleName;
    std::shared_ptr<BundleRequest> request;
    if (IsUrl(location, false))
        request = std::make_shared<WebBundleRequest>(location, assetBundleName);
    else if (isAsync)
        request = std::make_shared<BundleRequestAsync>(location, assetBundleName);
    else
        request = std::make_shared<BundleRequest>(location, assetBundleName);
    request->loadPriority = loadPriority;
    request->Retain();
    // Registered before loading, so a load of the same pack started from inside Load finds this
    // request instead of opening the pack a second time.
    _bundles.emplace(assetBundleName, request);
    _bundlesKeys.push_back(assetBundleName);
    if (request->isAsync())
        LoadCommon::QueueAddItem(queueType, request, loadPriority);
    else
        request->Load();
    return request;
}

// Always loads synchronously and adds Extension to the name; the type argument has no effect.
std::shared_ptr<BundleRequest> Assets::LoadBundleType(const std::string& bundleName, engine::AssetType, int loadPriority) {
    return LoadBundle(bundleName + Extension, false, loadPriority);
}

std::shared_ptr<engine::Asset> Assets::LoadBundleAsset(const std::shared_ptr<BundleRequest>& request, const std::string& bundleName,
                                                       engine::AssetType type) {
    // Gives null while the pack is not open. Assets are looked up by bare name, so directory and
    // extension of bundleName do not matter.
    if (!request || !request->assetBundle) return nullptr;
    return request->assetBundle->LoadAsset(BaseName(bundleName), type);
}

// ---------------------------------------------------------------- built-in scenes

void Assets::LoadBuildScene(int sceneIndex, const std::string& sceneName, int loadModel, bool isAsync) {
    buildSceneIndex = sceneIndex;
    buildSceneName = sceneName;
    // A non-empty name takes precedence over the index. An empty name with index -1 loads nothing,
    // but both values have already been stored.
    bool byIndex = sceneName.empty();
    if (byIndex && sceneIndex == -1) return;
    // The number is cast without a range check, so it must be a valid LoadSceneMode value.
    auto mode = static_cast<engine::LoadSceneMode>(loadModel);
    if (!isAsync) {
        if (byIndex)
            engine::SceneManager::LoadScene(sceneIndex, mode);
        else
            engine::SceneManager::LoadScene(sceneName, mode);
        CallBuildSceneLua(true, sceneIndex, sceneName, std::nullopt);
        return;
    }
    m_buildSceneOperation =
        byIndex ? engine::SceneManager::LoadSceneAsync(sceneIndex, mode) : engine::SceneManager::LoadSceneAsync(sceneName, mode);
    StartCoroutine(BuildSceneRoutine(engine::Ref<Assets>(this), m_buildSceneOperation, sceneIndex, sceneName).Named("LoadBuildScene"));
}

// The operation and the name are held by value because the routine outlives the call that started
// it.
engine::Routine Assets::BuildSceneRoutine(engine::Ref<Assets> self, std::shared_ptr<engine::AsyncOperation> operation, int sceneIndex,
                                          std::string sceneName) {
    co_await engine::NextFrame{};
    // Reports progress once per frame until the operation is done. With no operation the loop is
    // skipped and completion is reported after the first frame.
    while (operation && !operation->isDone()) {
        if (!self) co_return;
        self->CallBuildSceneLua(false, sceneIndex, sceneName, operation->progress());
        co_await engine::NextFrame{};
    }
    if (!self) co_return;
    // Cleared before the completion call, so that an operation started by the Lua handler is not
    // wiped afterwards.
    self->m_buildSceneOperation.reset();
    self->CallBuildSceneLua(true, sceneIndex, sceneName, std::nullopt);
}

void Assets::CallBuildSceneLua(bool complete, int sceneIndex, const std::string& sceneName, std::optional<float> progress) {
    // A reference, so the function found below is kept in the member and not looked up on the next
    // call.
    BuildSceneLuaCall& call = complete ? buildLuaCompleteCall : buildLuaProgressCall;
    // Looked up once and kept; while the Lua host has none, nothing is called.
    if (!call && findLuaFunction)
        call = findLuaFunction(complete ? "SceneManager.LoadBuildSceneComplete" : "SceneManager.LoadBuildSceneProgress");
    if (call) call(sceneIndex, sceneName, progress);
}

// ---------------------------------------------------------------- release

void Assets::UnloadAsset(const std::shared_ptr<AssetRequest>& request) {
    // Gives up one reference and nothing more: the asset stays registered and can be reused until
    // a sweep removes it.
    if (request) request->Release();
}

void Assets::UnloadScene(const std::shared_ptr<AssetRequest>& request) {
    if (request) request->Release();
}

void Assets::UnloadBundle(const std::shared_ptr<AssetRequest>& request) {
    if (request) request->Release();
}

// Ignores the reference count. The key must match the registered spelling, lower case for
// LoadAsset. The entry leaves the registry before the unload, so a load started during it creates
// a new request.
bool Assets::UnloadAssetNow(const std::string& key) {
    auto it = _assets.find(key);
    if (it == _assets.end()) return false;
    std::shared_ptr<AssetRequest> request = std::move(it->second);
    _assets.erase(it);
    EraseKey(_assetsKeys, key);
    request->UnloadNow();
    return true;
}

// By request, the registry is touched only when it holds that very request: an old handle (from
// before an UnloadAssetNow or ClearAllAssetsBundlesNow) must not unload the live request loaded
// under its key since. The handle itself is force-unloaded either way.
void Assets::UnloadAssetNow(const std::shared_ptr<AssetRequest>& request) {
    if (!request) return;
    auto it = _assets.find(request->guid());
    // The key is handed on as a copy, so it stays intact while the entry is removed and the
    // request is unloaded.
    if (it != _assets.end() && it->second == request)
        UnloadAssetNow(std::string(request->guid()));
    else
        request->UnloadNow();
}

bool Assets::UnloadBundleNow(const std::string& assetBundleName) {
    auto it = _bundles.find(assetBundleName);
    if (it == _bundles.end()) return false;
    std::shared_ptr<BundleRequest> request = std::move(it->second);
    _bundles.erase(it);
    EraseKey(_bundlesKeys, assetBundleName);
    request->UnloadNow();
    return true;
}

// Follows the same identity rule as the asset version: an old handle is unloaded itself and leaves
// a newer request under the same name alone.
void Assets::UnloadBundleNow(const std::shared_ptr<BundleRequest>& request) {
    if (!request) return;
    auto it = _bundles.find(request->guid());
    if (it != _bundles.end() && it->second == request)
        UnloadBundleNow(std::string(request->guid()));
    else
        request->UnloadNow();
}

void Assets::UnloadUnusedAssetsNow() {
    // Assets first: unloading an asset releases its packs, which the second walk may then unload.
    for (std::size_t i = _assetsKeys.size(); i-- > 0;) {
        // Unload can remove other entries too, so the list may have shrunk below the index.
        // Walking from the back means that removing the current key does not shift those still to
        // be visited.
        if (i >= _assetsKeys.size()) continue;
        std::string key = _assetsKeys[i];
        auto it = _assets.find(key);
        if (it == _assets.end()) continue;
        std::shared_ptr<AssetRequest> request = it->second;
        // A request still loading is kept even without references; a later sweep takes it once it
        // is done.
        if (!request->isDone() || !request->IsUnused()) continue;
        try {
            request->Unload();
        } catch (...) {
            std::string text;
            engine::Log::Error("UnloadUnusedAssetsNow Assets " + key + " , error : " + ExceptionText(std::current_exception(), text) + " ");
        }
        // Erased by key, since Unload may have changed the map and made the iterator invalid. The
        // entry goes even when Unload threw, so a failing request is not tried again on each
        // sweep.
        _assets.erase(key);
        if (i < _assetsKeys.size() && _assetsKeys[i] == key)
            _assetsKeys.erase(_assetsKeys.begin() + static_cast<std::ptrdiff_t>(i));
        else
            EraseKey(_assetsKeys, key);
    }
    // A pack whose last reference goes during this walk is also removed if its key has yet to be
    // reached; otherwise it waits for the next sweep.
    for (std::size_t i = _bundlesKeys.size(); i-- > 0;) {
        if (i >= _bundlesKeys.size()) continue;
        std::string key = _bundlesKeys[i];
        auto it = _bundles.find(key);
        if (it == _bundles.end()) continue;
        std::shared_ptr<BundleRequest> request = it->second;
        if (!request->isDone() || !request->IsUnused()) continue;
        try {
            request->Unload();
        } catch (...) {
            std::string text;
            engine::Log::Error("UnloadUnusedAssetsNow Bundle " + key + " , error : " + ExceptionText(std::current_exception(), text) + " ");
        }
        _bundles.erase(key);
        if (i < _bundlesKeys.size() && _bundlesKeys[i] == key)
            _bundlesKeys.erase(_bundlesKeys.begin() + static_cast<std::ptrdiff_t>(i));
        else
            EraseKey(_bundlesKeys, key);
    }
}

void Assets::ClearAllAssetsBundlesNow() {
    // Reference counts stay: callers that still hold a request keep an unloaded object.
    std::vector<std::pair<std::string, std::shared_ptr<AssetRequest>>> assets;
    // The requests are copied out first because Unload can change the registries while they are
    // walked. Unlike the sweeps, this takes requests in use or still loading as well.
    assets.reserve(_assetsKeys.size());
    for (const auto& key : _assetsKeys)
        if (auto it = _assets.find(key); it != _assets.end()) assets.emplace_back(key, it->second);
    for (auto& [key, request] : assets) {
        try {
            request->Unload();
        } catch (...) {
            std::string text;
            engine::Log::Error("ClearAllAssetsNow Asset " + key + " , error : " + ExceptionText(std::current_exception(), text) + " ");
        }
    }
    _assets.clear();
    _assetsKeys.clear();
    std::vector<std::pair<std::string, std::shared_ptr<BundleRequest>>> bundles;
    bundles.reserve(_bundlesKeys.size());
    for (const auto& key : _bundlesKeys)
        if (auto it = _bundles.find(key); it != _bundles.end()) bundles.emplace_back(key, it->second);
    // Packs unloaded by the asset walk already left the registry; the others go here.
    for (auto& [key, request] : bundles) {
        try {
            request->Unload();
        } catch (...) {
            std::string text;
            engine::Log::Error("ClearAllAssetsNow Bundle " + key + " , error : " + ExceptionText(std::current_exception(), text) + " ");
        }
    }
    _bundles.clear();
    _bundlesKeys.clear();
}

void Assets::CheckSceneUnload() {
    for (std::size_t i = 0; i < _scenes.size();) {
        std::shared_ptr<SceneAssetRequest> scene = _scenes[i];
        if (!scene->isDone() || !scene->IsUnused()) {
            ++i;
            continue;
        }
        // Removed before Unload so the list is already consistent when that runs; the local
        // pointer keeps the request alive. The index stays put because the next scene has moved
        // into this place.
        _scenes.erase(_scenes.begin() + static_cast<std::ptrdiff_t>(i));
        // Otherwise the next non-additive load would release a scene that is already unloaded.
        if (_runningScene == scene) _runningScene.reset();
        scene->Unload();
    }
}

void Assets::CheckAutoUnload(bool isAuto, int checkTime, int outTime, float expendRota) {
    // Zero means no routine is running. With isAuto false the sweep just stops and the stored
    // settings keep their values.
    if (m_autoUnloadRoutine != 0) {
        StopCoroutine(m_autoUnloadRoutine);
        m_autoUnloadRoutine = 0;
    }
    if (!isAuto) return;
    autoUnloadCheckTime = checkTime;
    autoUnloadOutTime = outTime;
    autoUnloadExpendRota = expendRota;
    m_autoUnloadRoutine = StartCoroutine(AutoUnloadAssetsExceutor(engine::Ref<Assets>(this)).Named("AutoUnloadAssetsExceutor"));
}

engine::Routine Assets::AutoUnloadAssetsExceutor(engine::Ref<Assets> self) {
    for (;;) {
        if (!self) co_return;
        // A sweep in the background: it never holds start-up frames to their pace.
        co_await engine::WaitForSeconds{static_cast<double>(self->autoUnloadCheckTime), true};
        if (!self) co_return;
        // Sweeping is put off while frames are slow. With minFps at 15 and a rate of 12 it waits
        // five more seconds; if the rate is still below 15, the routine returns to the full
        // interval without a sweep.
        if (self->m_fps.fps < minFps) {
            co_await engine::WaitForSeconds{5.0, true};
            if (!self) co_return;
            if (self->m_fps.fps < minFps) continue;
        }
        // An error from one unload is logged here and does not end the routine, so later sweeps
        // still run.
        try {
            self->AutoUnloadPass();
        } catch (...) {
            std::string text;
            engine::Log::Error(std::string("AutoUnload Error , ") + ExceptionText(std::current_exception(), text));
        }
    }
}

// Walks the keys from _unloadIndex and returns true at the end of the list, false when time ran
// out, leaving the index where the next pass resumes. The index is not adjusted if keys are
// removed elsewhere between passes; an entry that is passed over this way is seen in the next
// round.
template <class Request>
bool Assets::SweepExpired(std::unordered_map<std::string, std::shared_ptr<Request>>& registry, std::vector<std::string>& keys,
                          double now, double deadline) {
    while (_unloadIndex < keys.size()) {
        std::string key = keys[_unloadIndex];
        auto it = registry.find(key);
        if (it == registry.end()) {
            keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(_unloadIndex));
        } else if (it->second->IsUseUnload(static_cast<float>(now), static_cast<float>(autoUnloadOutTime))) {
            std::shared_ptr<Request> request = it->second;
            registry.erase(it);
            // The index is not advanced after a removal: in a, b, c with b expired at index 1, the
            // list becomes a, c and index 1 now means c.
            keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(_unloadIndex));
            // The entry has left the registry whatever its unload does; an error ends the pass.
            request->Unload();
        } else {
            ++_unloadIndex;
        }
        // Tested after the work on a key, so each call handles at least one and a long list makes
        // progress even with a tiny budget.
        if (engine::Time::realtimeSinceStartup() > deadline) return false;
    }
    return true;
}

// One round covers assets, then packs; _autoUnloadAssets remembers the phase and both share
// _unloadIndex, which must return to 0 at each switch. False means the round is unfinished and
// continues from the same place on the next pass.
bool Assets::AutoUnloadPass() {
    double now = engine::Time::realtimeSinceStartup();
    // The budget is a share of the last frame's time: 0.02 seconds with a factor of 0.5 allows
    // about 10 milliseconds, shared by both phases.
    double deadline = now + static_cast<double>(engine::Time::deltaTime()) * autoUnloadExpendRota;
    if (_autoUnloadAssets) {
        if (!_assetsKeys.empty() && !SweepExpired(_assets, _assetsKeys, now, deadline)) return false;
        _autoUnloadAssets = false;
        _unloadIndex = 0;
    }
    if (_bundlesKeys.empty()) {
        _autoUnloadAssets = true;
        _unloadIndex = 0;
        return true;
    }
    if (!SweepExpired(_bundles, _bundlesKeys, now, deadline)) return false;
    _autoUnloadAssets = true;
    _unloadIndex = 0;
    return true;
}

}  // namespace kelvo
