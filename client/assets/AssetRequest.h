#pragma once
// The handle every load returns: the state of one asset, pack or scene from creation to release,
// the references callers hold on it, and the listeners called when it completes.
//
// Requests are shared (std::shared_ptr, created with std::make_shared) between the asset manager's
// registries, the load queues, the completion dispatcher and callers. Failures are reported on the
// request (error set, state Loaded), never thrown. Main thread only.
//
// The plain kind defined here has no pack: it obtains its asset from Assets::loadDelegate when the
// manager is not in runtime mode, and otherwise fails.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/assets/LoadState.h"
#include "client/assets/Reference.h"
#include "engine/core/Awaitable.h"
#include "engine/core/Object.h"
#include "engine/packs/Asset.h"

namespace kelvo {

class AssetRequest;

using AssetCallbackFn = std::function<void(AssetRequest&)>;
// Listeners are compared by identity: keep the handle to remove a listener later.
using AssetCallback = std::shared_ptr<const AssetCallbackFn>;

class AssetRequest : public Reference, public engine::IAwaitable, public std::enable_shared_from_this<AssetRequest> {
public:
    AssetRequest() = default;
    AssetRequest(std::string path, engine::AssetType type) : name(std::move(path)), assetType(type) {}
    ~AssetRequest() override = default;
    AssetRequest(const AssetRequest&) = delete;
    AssetRequest& operator=(const AssetRequest&) = delete;

    std::string name;  // the key and the thing to load
    engine::AssetType assetType = engine::AssetType::Object;
    int loadPriority = 1;
    float lastUseTime = 0;  // real time since start-up when the last reference went
    std::string text;
    std::string bytes;
    std::shared_ptr<engine::Object> asset;

    void Retain() override;
    void Release() override;

    // A routine awaiting the request resumes once it is done.
    bool IsDone() const override { return isDone(); }

    virtual bool isAsync() const { return false; }
    virtual const std::string& guid() const { return name; }
    virtual bool IsUseUnload(float nowTime, float outTime);
    virtual bool isDone() const { return _loadState == LoadState::Loaded || _loadState == LoadState::Unload; }
    virtual float progress() const { return 1.0f; }
    virtual std::string error() const { return _error; }
    virtual void SetError(std::string value) { _error = std::move(value); }
    virtual void Load();
    void UnloadNow();
    virtual void Unload();
    virtual void OnError(const std::string& message);
    // Stepped once per frame by a load executor; true while there is more to do.
    virtual bool Update() { return !isDone(); }

    LoadState loadState() const { return _loadState; }

    // A finished synchronous request calls the listener at once; a finished asynchronous one hands
    // itself to the completion dispatcher, so it never calls back inside AddListener.
    void AddListener(const AssetCallback& callback);
    AssetCallback AddListener(AssetCallbackFn callback);
    void RemoveListener(const AssetCallback& callback);
    std::size_t listenerCount() const { return callbackList ? callbackList->size() : 0; }

    // The dispatcher's step on this request: calls listeners in order until they are all called
    // (true) or the real time passes `deadline` (false: call again next frame). At least one
    // listener runs per call. Nothing runs once the request is released, listener-less or unloaded.
    bool AsyncCallback(double deadline);

protected:
    // Stores the state, logs the error when there is one, and completes on Loaded.
    void SetLoadState(LoadState state);
    void InvokeGuarded(const AssetCallback& callback);

private:
    void Complete();

    LoadState _loadState = LoadState::Init;
    std::string _error;
    std::unique_ptr<std::vector<AssetCallback>> callbackList;  // absent until the first listener
};

}  // namespace kelvo
