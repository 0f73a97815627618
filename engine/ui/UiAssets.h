#pragma once
// How UI components turn the asset paths of their fields into assets. The default looks the path up
// in every open pack; the client installs its asset manager instead. A path that resolves to nothing
// is logged once per component and asset (the caller decides what "nothing" draws).
// Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "engine/packs/Asset.h"

namespace engine {

class UiAssets {
public:
    using Resolver = std::function<std::shared_ptr<Asset>(const std::string& path, AssetType type)>;
    // Null restores the default (open packs).
    static void SetResolver(Resolver resolver);
    // Null when the path is empty or nothing serves it as `type`.
    static std::shared_ptr<Asset> Load(const std::string& path, AssetType type);
    template <class T>
    static std::shared_ptr<T> Load(const std::string& path) {
        return std::dynamic_pointer_cast<T>(Load(path, T::kType));
    }
};

}  // namespace engine
