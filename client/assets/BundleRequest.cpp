/*
 * Opens a pack within the Load call, closes it in Unload, and computes the combined progress of
 * requests that wait for several packs.
 */
#include "client/assets/BundleRequest.h"

#include "engine/core/AsyncOperation.h"

#include "client/updatefiles/Versions.h"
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

float PackPhaseProgress(const std::shared_ptr<BundleRequest>& pack, const std::vector<std::shared_ptr<BundleRequest>>& children,
                        const engine::AsyncOperation* load) {
    if (load) return load->progress() * 0.7f + 0.3f;
    if (!pack) return 1.0f;
    float sum = pack->progress();
    for (const auto& child : children) sum += child->progress();
    // The + 1 counts the pack itself, so the divisor is never zero. With the pack at 1.0 and two
    // children at 0.5 and 0, this gives 1.5 / 3 * 0.3 = 0.15.
    return sum / static_cast<float>(children.size() + 1) * 0.3f;
}

}  // namespace kelvo
