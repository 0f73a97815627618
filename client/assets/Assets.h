#pragma once
// The asset manager: the single entry through which the Lua game and the framework load assets,
// packs and scenes. A load call becomes a request (shared by key and counted: every load of the
// same key returns the same request with one more reference), loaded at once or put on a load
// queue. The manager's per-frame step dispatches completion callbacks, measures the frame rate,
// releases unused scenes and steps the deferred downloader (LaterUpdateManager); a background
// routine sweeps unused assets and packs away.
//
// One component on a persistent scene object named "Assets". Every registry is process-wide and
// used from the main thread only; only the creation of the instance takes a lock.
//
// Keys: asset requests by lower-cased asset path, pack requests by pack name as the manifests spell
// it. Pack names from manifests are joined to the package and update directories, so a name that
// is absolute or climbs out of them is refused.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/assets/AssetRequest.h"
#include "client/assets/FPS.h"
#include "client/assets/LoadCommon.h"
#include "client/updatefiles/Manifest.h"
#include "client/updatefiles/ResTypeData.h"
#include "engine/core/AsyncOperation.h"
#include "engine/core/Component.h"
#include "engine/packs/Asset.h"

namespace engine {
class Pack;
}

namespace kelvo {

class BundleRequest;
class SceneAssetRequest;

class Assets : public engine::Component {
    KELVO_COMPONENT(Assets)

public:
    static constexpr const char* ManifestBin = "Assets/Manifest.bytes";
    static constexpr const char* ManifestAbName = "manifest.qpak";
    static constexpr const char* ArtResManifestBin = "Assets/ArtResManifest.bytes";
    static constexpr const char* ArtResManifestAbName = "artresmanifest.qpak";
    static constexpr const char* UnResManifestBin = "Assets/UnResManifest.bytes";
    static constexpr const char* UnResManifestAbName = "unresmanifest.qpak";
    static constexpr const char* UpdateTypeManifestBin = "Assets/UpdateTypeManifestBin.bytes";
    static constexpr const char* Extension = ".qpak";

    static constexpr int QUEUE_SCENE = LoadCommon::QUEUE_SCENE;
    static constexpr int QUEUE_ASSET = LoadCommon::QUEUE_ASSET;
    static constexpr int QUEUE_BUNDLE = LoadCommon::QUEUE_BUNDLE;
    static constexpr int QUEUE_DEP = LoadCommon::QUEUE_DEP;
    static constexpr int QUEUE_OUT = LoadCommon::QUEUE_OUT;
    static constexpr int LOADPRIORITY_HEIGHT = LoadCommon::LOADPRIORITY_HEIGHT;
    static constexpr int LOADPRIORITY_NORMAL = LoadCommon::LOADPRIORITY_NORMAL;

    using LoadDelegate = std::function<std::shared_ptr<engine::Object>(const std::string& path, engine::AssetType type)>;

    // ---- process-wide state ----
    static inline bool runtimeMode = true;
    static inline LoadDelegate loadDelegate;
    static inline std::string basePath;
    static inline std::string updatePath;
    static inline float minFps = 15.0f;
    static inline float minOutFps = 15.0f;
    static inline std::unordered_map<std::string, std::vector<std::string>> _bundleToDependencies;
    static inline std::vector<std::string> nullArrStr;  // the one array handed out for "no dependencies"

    // The registries. A key is in the map and its key list, or in neither; the lists keep insertion
    // order so every sweep walks a stable order.
    static inline std::unordered_map<std::string, std::shared_ptr<AssetRequest>> _assets;
    static inline std::vector<std::string> _assetsKeys;
    static inline std::unordered_map<std::string, std::shared_ptr<BundleRequest>> _bundles;
    static inline std::vector<std::string> _bundlesKeys;
    static inline std::unordered_map<std::string, std::string> _assetToBundles;  // lower-cased path → pack
    static inline std::map<int, ResTypeData> restTypeDataDic;
    static inline std::vector<std::shared_ptr<SceneAssetRequest>> _scenes;
    static inline std::shared_ptr<SceneAssetRequest> _runningScene;

    // ---- hooks installed by later subsystems; each is optional ----
    // The Lua host: the current Lua stack trace (appended to "invalid path "), and a look-up of a
    // Lua function by dotted path for the built-in scene notifications (empty when there is none).
    using BuildSceneLuaCall = std::function<void(int sceneIndex, const std::string& sceneName, std::optional<float> progress)>;
    static inline std::function<std::string()> luaStackTrace;
    static inline std::function<BuildSceneLuaCall(const std::string& dottedPath)> findLuaFunction;
    // The language manager: language substitution of asset paths.
    struct LanguageHooks {
        std::function<int()> languageType;
        std::function<bool(const std::string& path)> isI18NUITexturePath;
        std::function<std::string(const std::string& fileNameWithoutExtension)> getI18NUITexturePath;
        std::function<bool(const std::string& path, std::string& languagePath)> tryGetLanguageAssetPath;
    };
    static inline LanguageHooks language;
    // InitManifest(true): run before every request is dropped (Lua script packs, outline materials,
    // the preloaded shader pack) and after (preloading the shader pack again), in order.
    static inline std::vector<std::function<void()>> reloadBeforeClear;
    static inline std::vector<std::function<void()>> reloadAfterClear;
    // GameStartAfterCallback: the language-specific texture swapper.
    static inline std::function<void()> gameStartAfter;

    // ---- the instance ----
    static Assets* Instance();
    // The instance when one exists, without creating it.
    static Assets* TryInstance();
    void Initialize();
    // Reloads every manifest over frames; start it on a host: StartCoroutine(InitManifest(false)).
    engine::Routine InitManifest(bool isRun);
    std::vector<std::string> GetAllAssetPaths() const;
    void LoadBuildScene(int sceneIndex, const std::string& sceneName, int loadModel, bool isAsync);
    void SetFps(bool isShowGUI, bool isCalcAve);
    static float fps();
    const FPS& meter() const { return m_fps; }
    void GameStartAfterCallback();

    // ---- resource types ----
    static bool InitResTypeData(const std::map<int, ResTypeData>& table);
    static void SetResTypeData(int resType, const std::string& root, engine::AssetType type, const std::string& suffix);
    // root + resPath + suffix, formatted once per (type, path). Nothing for an unknown type.
    static std::optional<std::string> GetResTypePath(int resType, const std::string& resPath);

    // ---- loads ----
    static std::shared_ptr<AssetRequest> LoadAsset(const std::string& path, engine::AssetType type, bool isAsync,
                                                   int loadPriority = LOADPRIORITY_NORMAL);
    static std::shared_ptr<AssetRequest> LoadAssetQueue(const std::string& path, engine::AssetType type, bool isAsync,
                                                        int loadPriority, int queueType);
    static std::shared_ptr<AssetRequest> LoadAssetByResType(int resType, const std::string& resPath, bool isAsync,
                                                            int loadPriority = LOADPRIORITY_NORMAL);
    static std::shared_ptr<AssetRequest> LoadExternalAsset(const std::string& path, engine::AssetType type,
                                                           int loadPriority = LOADPRIORITY_NORMAL);
    static std::shared_ptr<SceneAssetRequest> LoadSceneAsync(const std::string& path, bool additive);
    static std::shared_ptr<SceneAssetRequest> LoadSceneByResType(int resType, const std::string& resPath, bool additive);
    static std::shared_ptr<BundleRequest> LoadBundle(const std::string& assetBundleName, bool isAsync,
                                                     int loadPriority = LOADPRIORITY_NORMAL);
    static std::shared_ptr<BundleRequest> LoadBundleQueue(const std::string& assetBundleName, bool isAsync,
                                                          int loadPriority, int queueType);
    static std::shared_ptr<BundleRequest> LoadBundleType(const std::string& bundleName, engine::AssetType type,
                                                         int loadPriority = LOADPRIORITY_NORMAL);
    static std::shared_ptr<engine::Asset> LoadBundleAsset(const std::shared_ptr<BundleRequest>& request,
                                                          const std::string& bundleName, engine::AssetType type);
    // A remote-pack fetch of the deferred pack `path` (WebOutRequest) with one reference, on
    // QUEUE_OUT and not registered: the caller owns it and unloads it once it is done.
    static std::shared_ptr<AssetRequest> LoadOutQueue(const std::string& path, int loadPriority);
    // Registers a request created elsewhere under its key and loads or queues it.
    static void AddAssetRequest(const std::shared_ptr<AssetRequest>& request, int loadPriority, int queueType);

    // ---- paths and manifests ----
    static std::string GetExistPath(const std::string& path, bool isLog);
    static bool CheckExistPath(const std::string& path);
    static std::optional<std::string> GetBundlePath(const std::string& path);
    static bool GetAssetBundleName(const std::string& path, std::string& assetBundleName);
    static const std::vector<std::string>& GetAllDependencies(const std::string& assetBundleName);
    static std::string GetDataPath(const std::string& bundleName);
    static void OnLoadManifest(const Manifest& manifest);

    // ---- release ----
    static void UnloadAsset(const std::shared_ptr<AssetRequest>& request);
    static void UnloadScene(const std::shared_ptr<AssetRequest>& request);
    static void UnloadBundle(const std::shared_ptr<AssetRequest>& request);
    static bool UnloadAssetNow(const std::string& key);
    static void UnloadAssetNow(const std::shared_ptr<AssetRequest>& request);
    static bool UnloadBundleNow(const std::string& assetBundleName);
    static void UnloadBundleNow(const std::shared_ptr<BundleRequest>& request);
    void ClearAllAssetsBundlesNow();
    void UnloadUnusedAssetsNow();
    void CheckAutoUnload(bool isAuto, int checkTime, int outTime, float expendRota);
    void CheckSceneUnload();
    bool autoUnloadRunning() const { return m_autoUnloadRoutine != 0; }

    static void SetAsyncCallTime(float timeRota, float maxTime);

    // Back to the start-up state: registries, settings, hooks, queues and dispatcher (tests).
    static void ResetForTests();

    // ---- automatic release settings and cursor ----
    int autoUnloadCheckTime = 30;
    int autoUnloadOutTime = 60;
    float autoUnloadExpendRota = 0.05f;
    bool _autoUnloadAssets = false;
    std::size_t _unloadIndex = 0;

    // ---- built-in scene loading ----
    int buildSceneIndex = -1;
    std::string buildSceneName;

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;
    uint32_t WantedCallbacks() const override { return kUpdate; }

private:
    static engine::Routine InitManifestRoutine(engine::Ref<Assets> self, bool isRun);
    static engine::Routine AutoUnloadAssetsExceutor(engine::Ref<Assets> self);
    static engine::Routine BuildSceneRoutine(engine::Ref<Assets> self, std::shared_ptr<engine::AsyncOperation> operation,
                                             int sceneIndex, std::string sceneName);
    static std::shared_ptr<AssetRequest> LoadManifest(const std::string& assetName, const std::string& abName);
    static void SaveManifest(const std::shared_ptr<AssetRequest>& request);
    // One pass of the background sweep; false when it ran out of time.
    bool AutoUnloadPass();
    template <class Request>
    bool SweepExpired(std::unordered_map<std::string, std::shared_ptr<Request>>& registry, std::vector<std::string>& keys,
                      double now, double deadline);
    void CallBuildSceneLua(bool complete, int sceneIndex, const std::string& sceneName, std::optional<float> progress);

    FPS m_fps;
    engine::RoutineId m_autoUnloadRoutine = 0;
    std::shared_ptr<engine::AsyncOperation> m_buildSceneOperation;
    BuildSceneLuaCall buildLuaProgressCall;
    BuildSceneLuaCall buildLuaCompleteCall;

    static inline std::mutex s_lock;
    static inline engine::Ref<Assets> s_instance;
    static inline std::map<std::pair<int, std::string>, std::string> s_resTypePaths;
};

}  // namespace kelvo
