/*
 * Translates between asset type codes and names through one table indexed by code. The order of
 * kNames has to follow the numeric values of AssetType, so a new type needs its name at its own
 * code.
 */
#include "engine/packs/Asset.h"

#include <array>

namespace engine {
namespace {
constexpr std::array<const char*, kHighestAssetTypeCode + 1> kNames = {
    "Object", "TextAsset", "Texture2D", "Sprite",        "SpriteAtlas", "AudioClip", "Font",
    "Material", "Shader",  "Template",  "Scene",         "RenderTexture", "SkeletonData",
};
}  // namespace

const char* AssetTypeName(AssetType type) {
    auto code = static_cast<size_t>(type);
    return code < kNames.size() ? kNames[code] : "Unknown";
}

std::optional<AssetType> AssetTypeFromName(std::string_view name) {
    for (size_t i = 0; i < kNames.size(); ++i)
        if (name == kNames[i]) return static_cast<AssetType>(i);
    return std::nullopt;
}

}  // namespace engine
