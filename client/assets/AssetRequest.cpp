/*
 * Carries one load from Init to Loaded or Unload and delivers the outcome to its listeners.
 * SetLoadState is the gate: it stores the state, logs the error and, on Loaded, runs Complete,
 * which calls the listeners directly for a synchronous request or queues the request with
 * LoadAsyncCall, to be worked off later through AsyncCallback. Dropping the last reference
 * discards waiting listeners but keeps the asset until Unload.
 */
#include "client/assets/AssetRequest.h"

#include <algorithm>
#include <exception>

#include "client/assets/Assets.h"
#include "client/assets/LoadAsyncCall.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace kelvo {

void AssetRequest::Retain() { ++refCount; }

void AssetRequest::Release() {
    --refCount;
    // Also true below zero: after UnloadNow has set the count to 0, a holder's own Release takes
    // it to -1. The time stamp starts the wait that IsUseUnload measures.
    if (refCount <= 0) {
        callbackList.reset();
        lastUseTime = static_cast<float>(engine::Time::realtimeSinceStartup());
    }
}

bool AssetRequest::IsUseUnload(float nowTime, float outTime) {
    // Released at 100 s with an outTime of 30, a finished request qualifies from 130 s on.
    return isDone() && IsUnused() && nowTime - lastUseTime >= outTime;
}

void AssetRequest::Load() {
    if (_loadState != LoadState::Init) return;
    if (!Assets::runtimeMode && Assets::loadDelegate) asset = Assets::loadDelegate(name, assetType);
    if (!asset)
        OnError("AssetRequest asset = nil: " + name);
    else
        SetLoadState(LoadState::Loaded);
}

void AssetRequest::UnloadNow() {
    refCount = 0;
    Unload();
}

void AssetRequest::Unload() {
    asset.reset();
    // Cleared before SetLoadState, which logs whatever error() returns and would report the old
    // failure again.
    _error.clear();
    SetLoadState(LoadState::Unload);
    callbackList.reset();
}

void AssetRequest::OnError(const std::string& message) {
    // The error goes first, because SetLoadState reads it for the log and then runs listeners that
    // may look at it.
    SetError(message);
    SetLoadState(LoadState::Loaded);
}

void AssetRequest::SetLoadState(LoadState state) {
    _loadState = state;
    std::string failure = error();
    if (!failure.empty()) engine::Log::Error("asset request error: " + name + "\n" + failure);
    if (state == LoadState::Loaded) Complete();
}

void AssetRequest::Complete() {
    if (!callbackList || callbackList->empty()) return;
    if (isAsync()) {
        LoadAsyncCall::Instance().AddAsyncCall(shared_from_this(), loadPriority);
        return;
    }
    // A listener may drop the last registry copy of this request.
    auto self = weak_from_this().lock();
    auto callbacks = std::move(callbackList);
    for (const auto& callback : *callbacks) InvokeGuarded(callback);
}

void AssetRequest::InvokeGuarded(const AssetCallback& callback) {
    if (!callback || !*callback) return;
    try {
        (*callback)(*this);
    } catch (const std::exception& e) {
        engine::Log::Exception("AsyncCallback error , Asset " + name + "\n" + e.what());
    } catch (...) {
        engine::Log::Exception("AsyncCallback error , Asset " + name + "\nunknown exception");
    }
}

void AssetRequest::AddListener(const AssetCallback& callback) {
    if (!callback) return;
    if (isDone() && !isAsync()) {
        InvokeGuarded(callback);
        return;
    }
    if (!callbackList) {
        callbackList = std::make_unique<std::vector<AssetCallback>>();
        callbackList->reserve(5);
    }
    if (isDone()) LoadAsyncCall::Instance().AddAsyncCall(shared_from_this(), loadPriority);
    callbackList->push_back(callback);
}

AssetCallback AssetRequest::AddListener(AssetCallbackFn callback) {
    auto handle = std::make_shared<const AssetCallbackFn>(std::move(callback));
    AddListener(handle);
    return handle;
}

void AssetRequest::RemoveListener(const AssetCallback& callback) {
    if (!callbackList) return;
    auto it = std::find(callbackList->begin(), callbackList->end(), callback);
    if (it != callbackList->end()) callbackList->erase(it);
}

bool AssetRequest::AsyncCallback(double deadline) {
    if (refCount < 1 || !callbackList || _loadState == LoadState::Unload) return true;
    while (!callbackList->empty()) {
        // Taken off the list before the call, so a listener that adds or removes others cannot
        // disturb the walk.
        AssetCallback callback = callbackList->front();
        callbackList->erase(callbackList->begin());
        InvokeGuarded(callback);
        // Released or unloaded by the listener: the rest is dropped with the list.
        if (!callbackList) return true;
        if (engine::Time::realtimeSinceStartup() > deadline) return false;
    }
    callbackList.reset();
    return true;
}

}  // namespace kelvo
