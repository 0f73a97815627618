/*
 * Sends an asset path to the installed resolver or, when there is none, to the open packs in turn,
 * with the resolver and its generation kept in one static.
 */
#include "engine/packs/AssetResolver.h"

#include "engine/packs/Pack.h"

namespace engine {

namespace {
struct State {
    AssetResolver::Resolver resolver;
    uint64_t generation = 0;
};
State& Current() {
    static State state;
    return state;
}
}  // namespace

void AssetResolver::SetResolver(Resolver resolver) {
    Current().resolver = std::move(resolver);
    ++Current().generation;
}

uint64_t AssetResolver::generation() { return Current().generation; }

std::shared_ptr<Asset> AssetResolver::Load(const std::string& path, AssetType type) {
    if (path.empty()) return nullptr;
    if (Current().resolver) return Current().resolver(path, type);
    for (auto& pack : Pack::GetAllLoadedPacks()) {
        if (!pack || pack->isUnloaded() || !pack->Contains(path)) continue;
        // A pack that has the name only under another type gives null, and the search goes on.
        if (auto asset = pack->LoadAsset(path, type)) return asset;
    }
    return nullptr;
}

}  // namespace engine
