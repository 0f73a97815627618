#include "client/assets/BundleRequest.h"

#include "client/update/Versions.h"
#include "engine/packs/Pack.h"

namespace kelvo {

void BundleRequest::Load() {
    if (loadState() != LoadState::Init) return;
    assetBundle = Versions::LoadAssetBundleFromFile(name);
    asset = assetBundle;
    if (!assetBundle)
        OnError("BundleRequest failed. " + name);
    else
        SetLoadState(LoadState::Loaded);
}

void BundleRequest::Unload() {
    if (assetBundle) {
        assetBundle->Unload(true);
        assetBundle.reset();
    }
    AssetRequest::Unload();
}

}  // namespace kelvo
