#include "client/assets/BundleRequestAsync.h"

#include "client/assets/Assets.h"
#include "client/updatefiles/Versions.h"
#include "engine/packs/Pack.h"
#include "engine/packs/PackLoadOperation.h"

namespace kelvo {

void BundleRequestAsync::Load() {
    if (loadState() != LoadState::Init) return;
    if (Versions::IsNeedDownload(assetBundleName)) {
        _outRequest = Assets::LoadOutQueue(assetBundleName, Assets::LOADPRIORITY_HEIGHT);
        SetLoadState(LoadState::LodOut);
        return;
    }
    Open();
}

void BundleRequestAsync::Open() {
    if (m_operation) return;
    m_operation = Versions::LoadAssetBundleFromFileAsync(name);
    if (!m_operation)
        OnError("BundleRequestAsync failed." + name);
    else
        SetLoadState(LoadState::LoadAsset);
}

bool BundleRequestAsync::Update() {
    if (isDone()) return false;
    if (_outRequest) {
        if (_outRequest->isDone()) {
            // The fetch's own error is not examined: a failed fetch shows up as a failed open.
            _outRequest->UnloadNow();
            _outRequest.reset();
            name = Assets::GetDataPath(assetBundleName) + assetBundleName;
            Open();
        }
        return true;
    }
    if (loadState() == LoadState::LoadAsset && m_operation && m_operation->isDone()) {
        assetBundle = m_operation->pack();
        asset = assetBundle;
        if (!assetBundle) {
            m_operation.reset();
            OnError("unable to load assetBundle: " + name);
        } else {
            SetLoadState(LoadState::Loaded);
        }
        return false;
    }
    return true;
}

float BundleRequestAsync::progress() const {
    if (isDone()) return 1.0f;
    if (loadState() == LoadState::Init) return 0.0f;
    if (_outRequest) return _outRequest->progress() * 0.3f;
    if (m_operation) return m_operation->progress() * 0.7f + 0.3f;
    return 1.0f;
}

void BundleRequestAsync::Unload() {
    if (_outRequest) {
        _outRequest->UnloadNow();
        _outRequest.reset();
    }
    if (m_operation) {
        // An open still running gives its file up now, so the next request for this pack is not
        // refused as already loaded; a finished one not yet taken is closed with the others below.
        m_operation->Abandon();
        if (!assetBundle) assetBundle = m_operation->pack();
        m_operation.reset();
    }
    BundleRequest::Unload();
}

}  // namespace kelvo
