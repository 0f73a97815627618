/*
 * Turns an asset path into an asset through one process-wide resolver or, when none is set, by
 * searching the loaded packs.
 */
#include "engine/ui/UiAssets.h"

#include "engine/packs/Pack.h"

namespace engine {

namespace {
UiAssets::Resolver& Current() {
    static UiAssets::Resolver resolver;
    return resolver;
}
}  // namespace

void UiAssets::SetResolver(Resolver resolver) { Current() = std::move(resolver); }

std::shared_ptr<Asset> UiAssets::Load(const std::string& path, AssetType type) {
    if (path.empty()) return nullptr;
    // An installed resolver has the last word: its null does not fall back to the packs.
    if (Current()) return Current()(path, type);
    for (auto& pack : Pack::GetAllLoadedPacks()) {
        if (!pack || pack->isUnloaded() || !pack->Contains(path)) continue;
        if (auto asset = pack->LoadAsset(path, type)) return asset;
    }
    return nullptr;
}

}  // namespace engine
