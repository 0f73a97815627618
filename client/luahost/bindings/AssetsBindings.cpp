// The asset manager and its requests. Lua listeners are called like native ones: a synchronous
// request that is already done calls at once, anything else from the completion dispatcher; an
// error raised by a Lua listener is logged by the request's guard and the next listener still runs.
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "client/assets/AssetRequest.h"
#include "client/assets/Assets.h"
#include "client/assets/BundleRequest.h"
#include "client/assets/BundleRequestAsync.h"
#include "client/assets/LoadState.h"
#include "client/assets/SceneAssetRequest.h"
#include "client/assets/WebBundleRequest.h"
#include "client/luahost/bindings/BindingSupport.h"
#include "client/luahost/bindings/ClientBindings.h"
#include "client/update/ResTypeData.h"
#include "engine/packs/Pack.h"

namespace kelvo::bindings {

namespace {

using engine::AssetType;
using engine::LuaFunction;

// The callable stored inside an AssetCallbackFn for a Lua function. It keeps the function together
// with the request it belongs to, because a native callback handle alone could not be found again
// from the Lua function that a script passes to RemoveListener.
struct LuaAssetListener {
    LuaFunction fn;
    // Serves as an identity. AddLuaListener and RemoveLuaListener both take the address from an
    // AssetRequest reference, so the two match even when the request is of a derived type.
    const void* list;  // the request it was added to

    // A Lua error leaves as an exception whose text carries the Lua traceback, for the request's
    // guard to log.
    void operator()(AssetRequest& request) const {
        // Only engine::LuaException is translated; an exception of another type passes through as
        // it is.
        try {
            // weak_from_this gives an empty pointer when no shared_ptr owns the request, where
            // shared_from_this would throw. An owned request goes to Lua as a shared_ptr, which
            // carries ownership; otherwise the script gets a plain pointer that does not extend
            // the request's life.
            std::shared_ptr<AssetRequest> shared = request.weak_from_this().lock();
            if (shared) fn.Invoke<void>(shared);
            else fn.Invoke<void>(&request);
        } catch (const engine::LuaException& e) {
            // what() alone lacks the traceback, so both are joined into one text here, since a
            // handler that knows only std::exception can read nothing but what().
            throw std::runtime_error(std::string(e.what()) + "\n" + e.traceback());
        }
    }
};

// One index for the whole process, built on first use and shared by AddLuaListener and
// RemoveLuaListener. It leads from a request and a Lua function back to the handle that the
// request was given.
LuaListenerIndex<AssetCallback, LuaAssetListener>& Listeners() {
    static LuaListenerIndex<AssetCallback, LuaAssetListener> index;
    return index;
}

// Wraps the function in a handle of its own and gives that handle to both the index and the
// request. Adding the same function twice therefore creates two separate handles. An empty
// function is refused here, at the script's call, and not later when the request completes.
void AddLuaListener(AssetRequest& request, LuaFunction fn) {
    if (!fn) throw std::invalid_argument("AddListener expects a function");
    auto handle = std::make_shared<const AssetCallbackFn>(LuaAssetListener{std::move(fn), &request});
    // This must come before AddListener: a request that is already done may call the listener at
    // once, and a listener that removes itself during that call has to find its handle in the
    // index.
    Listeners().Remember(handle);
    request.AddListener(handle);
}

// Looks the handle up by request and function, then passes that same handle to the request. A
// function that was not added to this request is ignored without an error.
void RemoveLuaListener(AssetRequest& request, const LuaFunction& fn) {
    if (AssetCallback handle = Listeners().Take(&request, fn)) request.RemoveListener(handle);
}

// Lua hands resource types over as { [resType] = { root = ..., type = ..., suffix = ... } } or with
// ResTypeData objects as values. An entry of any other shape is refused as a whole (nothing is
// applied): a wrong key or value would otherwise be dropped or read as defaults without a word.
std::map<int, ResTypeData> ToResTypeTable(const engine::LuaTable& table) {
    // Entries are collected here and reach the caller only if the whole table is good. Example: {
    // [3] = { root = "ui/", suffix = ".x" } } gives out[3] with those two strings and the type
    // left at its ResTypeData default.
    std::map<int, ResTypeData> out;
    // Holds the error text and doubles as the stop flag, since the visits go on after a bad entry.
    std::string bad;
    table.ForEach([&](const engine::LuaValue& key, const engine::LuaValue& value) {
        // Once an entry has failed, the remaining visits do nothing, so the message concerns the
        // first bad entry met. Within that entry a later bad field overwrites the text: if both
        // root and type are wrong, type is named.
        if (!bad.empty()) return;
        std::optional<int64_t> resType = key.AsInteger();
        // The range is checked before narrowing to int. Without it a key of 4294967297 would
        // become 1 and overwrite the entry for type 1.
        if (!resType || *resType < std::numeric_limits<int>::min() || *resType > std::numeric_limits<int>::max()) {
            bad = "a key is not a resource type number";
            return;
        }
        const std::string where = "[" + std::to_string(*resType) + "]";
        // A ResTypeData object is tried first and copied whole; only a value that is not one is
        // read field by field as a table.
        if (auto record = value.To<ResTypeData>()) {
            out[static_cast<int>(*resType)] = *record;
        } else if (auto fields = value.To<engine::LuaTable>(); fields && *fields) {
            // Starts from the defaults, so a field the script leaves out keeps its default value.
            // Only a field that is present with the wrong type counts as an error.
            ResTypeData data;
            for (const char* name : {"root", "suffix"}) {
                if (!fields->HasKey(name)) continue;
                auto text = fields->Get<std::string>(name);
                if (!text) bad = where + "." + name + " is not a string";
                else (std::string_view(name) == "root" ? data.root : data.suffix) = *text;
            }
            if (fields->HasKey("type")) {
                auto type = fields->Get<AssetType>("type");
                if (!type) bad = where + ".type is not an AssetType number";
                else data.type = *type;
            }
            // This may also store an entry whose fields failed, which does no harm because the
            // throw after the loop discards the whole map.
            out[static_cast<int>(*resType)] = std::move(data);
        } else {
            bad = where + " is neither a ResTypeData nor a table";
        }
    });
    // Thrown after the traversal, and before the caller hands anything to Assets::InitResTypeData,
    // so the earlier resource types stay in force.
    if (!bad.empty()) throw std::invalid_argument("Assets.InitResTypeData: " + bad);
    return out;
}

// Registers what the load functions hand to scripts: the request classes, with the base ahead of
// those derived from it, their states, and the ResTypeData record.
void RegisterRequests(engine::LuaEnv& env) {
    // The numbers are written out by hand and do not follow the C++ enum, so a change to
    // LoadState's values has to be repeated here.
    env.Enum<kelvo::LoadState>("LoadState", {{"Init", 0}, {"LodOut", 1}, {"LoadAssetBundle", 2}, {"LoadAsset", 3}, {"Loaded", 4}, {"Unload", 5}});

    // No constructor is registered, so a script gets its requests from the Assets load functions
    // or as a listener's argument. The two listener methods go through the helpers above instead
    // of binding the native ones, because the handle has to be remembered and found again.
    env.Class<AssetRequest>("AssetRequest")
        .ReadOnly("guid", [](const AssetRequest& r) { return r.guid(); })
        .ReadOnly("loadState", &AssetRequest::loadState)
        .ReadOnly("isDone", [](const AssetRequest& r) { return r.isDone(); })
        .ReadOnly("progress", [](const AssetRequest& r) { return r.progress(); })
        .ReadOnly("error", [](const AssetRequest& r) { return r.error(); })
        .ReadOnly("text", [](const AssetRequest& r) { return r.text; })
        .ReadOnly("bytes", [](const AssetRequest& r) { return r.bytes; })
        .ReadOnly("asset", [](const AssetRequest& r) { return r.asset; })
        .Property("name", &AssetRequest::name)
        .Method("Release", [](AssetRequest& r) { r.Release(); })
        .Method("IsUseUnload", [](AssetRequest& r, float nowTime, float outTime) { return r.IsUseUnload(nowTime, outTime); })
        .Method("AddListener", &AddLuaListener)
        .Method("RemoveListener", &RemoveLuaListener);

    env.Class<BundleRequest, AssetRequest>("BundleRequest")
        .Property("assetBundleName", &BundleRequest::assetBundleName)
        .ReadOnly("assetBundle", [](const BundleRequest& r) { return r.assetBundle; });
    // The other kinds add nothing for Lua; registered so that a request handed over through its
    // base (a listener's argument) still shows the members of what it is.
    env.Class<BundleRequestAsync, BundleRequest>("BundleRequestAsync");
    env.Class<WebBundleRequest, BundleRequest>("WebBundleRequest");
    env.Class<SceneAssetRequest, AssetRequest>("SceneAssetRequest");

    // Scripts can construct this one and fill it in; ToResTypeTable accepts such objects as values
    // beside plain tables.
    env.Class<ResTypeData>("ResTypeData")
        .Constructor<>()
        .Property("root", &ResTypeData::root)
        .Property("type", &ResTypeData::type)
        .Property("suffix", &ResTypeData::suffix);
    RegisterPooledType<ResTypeData>();
}

// Exposes the manager in groups on one class object. Getters such as those of
// _bundleToDependencies and nullArrStr return copies, so a script that wants to change them must
// assign the whole value back. InitManifest only starts the routine on the manager and returns
// nothing, so its work may still be running when the script continues.
void RegisterManager(engine::LuaEnv& env) {
    using A = Assets;
    auto cls = env.Class<A, engine::Component>("Assets");
    // Constants.
    cls.StaticReadOnly("ManifestBin", [] { return A::ManifestBin; })
        .StaticReadOnly("ManifestAbName", [] { return A::ManifestAbName; })
        .StaticReadOnly("ArtResManifestBin", [] { return A::ArtResManifestBin; })
        .StaticReadOnly("ArtResManifestAbName", [] { return A::ArtResManifestAbName; })
        .StaticReadOnly("UnResManifestBin", [] { return A::UnResManifestBin; })
        .StaticReadOnly("UnResManifestAbName", [] { return A::UnResManifestAbName; })
        .StaticReadOnly("UpdateTypeManifestBin", [] { return A::UpdateTypeManifestBin; })
        .StaticReadOnly("Extension", [] { return A::Extension; })
        .StaticReadOnly("QUEUE_SCENE", [] { return A::QUEUE_SCENE; })
        .StaticReadOnly("QUEUE_ASSET", [] { return A::QUEUE_ASSET; })
        .StaticReadOnly("QUEUE_BUNDLE", [] { return A::QUEUE_BUNDLE; })
        .StaticReadOnly("QUEUE_DEP", [] { return A::QUEUE_DEP; })
        .StaticReadOnly("QUEUE_OUT", [] { return A::QUEUE_OUT; })
        .StaticReadOnly("LOADPRIORITY_HEIGHT", [] { return A::LOADPRIORITY_HEIGHT; })
        .StaticReadOnly("LOADPRIORITY_NORMAL", [] { return A::LOADPRIORITY_NORMAL; });

    // Process-wide state.
    cls.StaticReadOnly("Instance", [] { return A::Instance(); })
        .StaticProperty("runtimeMode", [] { return A::runtimeMode; }, [](bool v) { A::runtimeMode = v; })
        .StaticProperty("loadDelegate", [] { return A::loadDelegate; }, [](A::LoadDelegate d) { A::loadDelegate = std::move(d); })
        .StaticProperty("basePath", [] { return A::basePath; }, [](std::string v) { A::basePath = std::move(v); })
        .StaticProperty("updatePath", [] { return A::updatePath; }, [](std::string v) { A::updatePath = std::move(v); })
        .StaticProperty("minFps", [] { return A::minFps; }, [](float v) { A::minFps = v; })
        .StaticProperty("minOutFps", [] { return A::minOutFps; }, [](float v) { A::minOutFps = v; })
        .StaticProperty(
            "_bundleToDependencies", [] { return A::_bundleToDependencies; },
            [](std::unordered_map<std::string, std::vector<std::string>> v) { A::_bundleToDependencies = std::move(v); })
        .StaticProperty("nullArrStr", [] { return A::nullArrStr; }, [](std::vector<std::string> v) { A::nullArrStr = std::move(v); })
        .StaticReadOnly("fps", &A::fps);

    // Instance operations.
    cls.Method("Initialize", &A::Initialize)
        .Method("InitManifest", [](A& self, bool isRun) { self.StartCoroutine(self.InitManifest(isRun)); })
        .Method("GetAllAssetPaths", &A::GetAllAssetPaths)
        .Method("LoadBuildScene", &A::LoadBuildScene)
        .Method("SetFps", &A::SetFps)
        .Method("ClearAllAssetsBundlesNow", &A::ClearAllAssetsBundlesNow)
        .Method("UnloadUnusedAssetsNow", &A::UnloadUnusedAssetsNow)
        .Method("CheckAutoUnload", &A::CheckAutoUnload);

    // Loads; the priority may be left out (normal).
    const int normal = A::LOADPRIORITY_NORMAL;
    // The table is converted and checked in full before the manager sees it. In the loads below,
    // an overload without a priority passes the normal one, which the lambdas capture by value
    // because they outlive this function. LoadAsset(p, t, true) thus equals LoadAsset(p, t, true,
    // LOADPRIORITY_NORMAL).
    cls.Static("InitResTypeData", [](const engine::LuaTable& t) { return A::InitResTypeData(ToResTypeTable(t)); })
        .Static("SetResTypeData", &A::SetResTypeData)
        .Static("LoadAsset", [normal](const std::string& p, AssetType t, bool async) { return A::LoadAsset(p, t, async, normal); })
        .Static("LoadAsset", [](const std::string& p, AssetType t, bool async, int prio) { return A::LoadAsset(p, t, async, prio); })
        .Static("LoadAssetByResType", [normal](int rt, const std::string& p, bool async) { return A::LoadAssetByResType(rt, p, async, normal); })
        .Static("LoadAssetByResType", [](int rt, const std::string& p, bool async, int prio) { return A::LoadAssetByResType(rt, p, async, prio); })
        .Static("LoadExternalAsset", [normal](const std::string& p, AssetType t) { return A::LoadExternalAsset(p, t, normal); })
        .Static("LoadExternalAsset", [](const std::string& p, AssetType t, int prio) { return A::LoadExternalAsset(p, t, prio); })
        .Static("LoadSceneAsync", &A::LoadSceneAsync)
        .Static("LoadSceneByResType", &A::LoadSceneByResType)
        .Static("LoadBundle", [normal](const std::string& n, bool async) { return A::LoadBundle(n, async, normal); })
        .Static("LoadBundle", [](const std::string& n, bool async, int prio) { return A::LoadBundle(n, async, prio); })
        .Static("LoadBundleType", [normal](const std::string& n, AssetType t) { return A::LoadBundleType(n, t, normal); })
        .Static("LoadBundleType", [](const std::string& n, AssetType t, int prio) { return A::LoadBundleType(n, t, prio); })
        .Static("LoadBundleAsset", &A::LoadBundleAsset);

    // Paths, manifests, release.
    cls.Static("CheckExistPath", &A::CheckExistPath)
        .Static("GetAllDependencies", [](const std::string& n) { return A::GetAllDependencies(n); })
        .Static("GetDataPath", &A::GetDataPath)
        .Static("UnloadAsset", &A::UnloadAsset)
        .Static("UnloadScene", &A::UnloadScene)
        .Static("UnloadBundle", &A::UnloadBundle)
        .Static("UnloadAssetNow", [](const std::string& key) { return A::UnloadAssetNow(key); })
        .Static("UnloadAssetNow", [](const std::shared_ptr<AssetRequest>& r) { A::UnloadAssetNow(r); })
        .Static("UnloadBundleNow", [](const std::string& name) { return A::UnloadBundleNow(name); })
        .Static("UnloadBundleNow", [](const std::shared_ptr<BundleRequest>& r) { A::UnloadBundleNow(r); })
        .Static("SetAsyncCallTime", &A::SetAsyncCallTime);
}

}  // namespace

// Registers the request types ahead of the manager whose functions return and accept them.
void RegisterAssets(engine::LuaEnv& env) {
    RegisterRequests(env);
    RegisterManager(env);
}

}  // namespace kelvo::bindings
