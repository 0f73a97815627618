/*
 * Loads one asset out of a pack in two polled phases. Load starts the packs, and Update then waits
 * for them, starts the asset load and takes its result. Both phases share one state, so
 * m_operation being set is what tells Update and progress which phase is running.
 */
#include "client/assets/BundleAssetRequestAsync.h"

#include "client/assets/BundleRequest.h"
#include "engine/packs/AssetLoadOperation.h"
#include "engine/packs/Pack.h"

namespace kelvo {

void BundleAssetRequestAsync::Load() {
    if (loadState() != LoadState::Init) return;
    LoadPacks(true);
    SetLoadState(LoadState::LoadAssetBundle);
}

bool BundleAssetRequestAsync::Update() {
    if (isDone()) return false;
    if (loadState() == LoadState::Init) return true;
    if (m_operation) {
        if (!m_operation->isDone()) return true;
        asset = m_operation->asset();
        if (asset)
            SetLoadState(LoadState::Loaded);
        else
            OnError("BundleAssetRequestAsync asset == null:" + name);
        return false;
    }
    // The pack's own error is tested before the wait for children, so a broken pack fails the
    // request at once, even while dependencies are still opening.
    if (bundleRequest) {
        if (!bundleRequest->isDone()) return true;
        std::string packError = bundleRequest->error();
        if (!packError.empty()) {
            OnError(packError);
            return false;
        }
        // Children's errors are not examined: a missing dependency shows in the asset itself.
        for (const auto& child : children)
            if (!child->isDone()) return true;
        if (bundleRequest->assetBundle) {
            m_operation = bundleRequest->assetBundle->LoadAssetAsync(AssetNameIn(*bundleRequest->assetBundle), assetType);
            if (m_operation) return true;
        }
    }
    // Three cases end here: no pack request, a finished pack request without a pack, and a pack
    // that returned no load operation.
    OnError("request == null:" + name);
    return false;
}

float BundleAssetRequestAsync::progress() const {
    if (isDone()) return 1.0f;
    if (loadState() == LoadState::Init) return 0.0f;
    return PackPhaseProgress(bundleRequest, children, m_operation.get());
}

void BundleAssetRequestAsync::Unload() {
    m_operation.reset();
    BundleAssetRequest::Unload();
}

}  // namespace kelvo
