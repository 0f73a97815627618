#pragma once
// How the engine turns an asset path named by data (a material's texture, a UI component's sprite,
// a renderer's material) into an asset. The default looks the path up in every open pack; the
// client may install its own resolver (its asset manager), and then every such lookup, the UI's
// and the renderer's alike, goes through it.
//
// Contracts: Load answers null for an empty path or when nothing serves the path as `type`; it
// never logs (callers say what "nothing" means for them). `generation()` changes whenever the
// resolver is replaced, so callers that cache answers know to drop them. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/packs/Asset.h"

namespace engine {

class AssetResolver {
public:
    using Resolver = std::function<std::shared_ptr<Asset>(const std::string& path, AssetType type)>;
    // Null restores the default (open packs).
    static void SetResolver(Resolver resolver);
    static std::shared_ptr<Asset> Load(const std::string& path, AssetType type);
    template <class T>
    static std::shared_ptr<T> Load(const std::string& path) {
        return std::dynamic_pointer_cast<T>(Load(path, T::kType));
    }
    static uint64_t generation();
};

}  // namespace engine
