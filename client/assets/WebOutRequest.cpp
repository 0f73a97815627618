/*
 * Follows one shared download of a pack and turns its outcome into the state of an asset request.
 * Load asks the manager for the transfer record and either claims it or becomes a waiter, and
 * Update then polls. The owner hands the ended transfer back through LoadOutOver and takes over
 * the recorded error, while a waiter reads only IsOver and IsError.
 */
#include "client/assets/WebOutRequest.h"

#include "client/assets/LaterUpdateManager.h"

namespace kelvo {

void WebOutRequest::Load() {
    if (loadState() != LoadState::Init) return;
    SetLoadState(LoadState::LodOut);
    _requestInfo = LaterUpdateManager::Instance().LoadOut(name, true);
    if (!_requestInfo || !_requestInfo->request) {
        _requestInfo.reset();
        OnError("load _requestInfo == null:" + name);
        return;
    }
    // The first fetch finds IsStart false and sets it, so a second fetch of the same pack sees
    // true and waits.
    if (_requestInfo->IsStart) {
        _isWaitLoadOut = true;
    } else {
        _requestInfo->IsStart = true;
        _isWaitLoadOut = false;
    }
}

bool WebOutRequest::Update() {
    if (isDone()) return false;
    if (loadState() != LoadState::LodOut) return true;
    if (!_requestInfo) {
        OnError("_requestInfo == null:" + name);
        return false;
    }
    if (_isWaitLoadOut) {
        if (!_requestInfo->IsOver) return true;
        if (_requestInfo->IsError) {
            _requestInfo.reset();
            OnError("load out error " + name);
            return false;
        }
        return EndStep();
    }
    if (!m_overCalled) {
        if (!_requestInfo->request) {
            _requestInfo.reset();
            OnError("_requestInfo.request == null:" + name);
            return false;
        }
        if (!_requestInfo->request->isDone()) return true;
        // Keeps later calls, made while the verdict is still pending, from handing over the same
        // transfer twice.
        m_overCalled = true;
        LaterUpdateManager::Instance().LoadOutOver(_requestInfo, _requestInfo->request->error());
    }
    // A pack with a hash is verified off the main thread: wait for the verdict.
    if (!_requestInfo->IsOver) return true;
    // Must come before EndStep, which drops the record this text is read from.
    SetError(_requestInfo->error);
    return EndStep();
}

bool WebOutRequest::EndStep() {
    _requestInfo.reset();
    SetLoadState(LoadState::Loaded);
    return false;
}

float WebOutRequest::progress() const {
    if (isDone()) return 1.0f;
    if (loadState() == LoadState::Init) return 0.0f;
    if (_requestInfo && _requestInfo->request) return _requestInfo->request->progress();
    return 1.0f;
}

void WebOutRequest::Unload() {
    if (!_isWaitLoadOut && loadState() != LoadState::Init) return;
    _requestInfo.reset();
    AssetRequest::Unload();
}

}  // namespace kelvo
