#pragma once
// Base of every loadable asset and the asset types a pack entry can have. Assets are immutable data
// held by std::shared_ptr; destroying one (or unloading its pack with its objects) only marks it
// destroyed, so Ref<T> and IsDestroyed read "gone" while holders of the shared_ptr keep valid memory.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Object.h"

namespace engine {

// The numeric values are the type codes stored in packs; never renumber them.
enum class AssetType : uint8_t {
    Object = 0,  // "any": only ever requested, never stored
    TextAsset = 1,
    Texture2D = 2,
    Sprite = 3,
    SpriteAtlas = 4,
    AudioClip = 5,
    Font = 6,
    Material = 7,
    Shader = 8,
    Template = 9,
    Scene = 10,
    // Made at run time only, never stored in a pack.
    RenderTexture = 11,
    // Decoded by the room that registers its codec (AssetCodecs.h); stored like the others.
    SkeletonData = 12,
};

// The last code of the first block of stored types; RenderTexture follows it and is never stored.
constexpr uint8_t kLastAssetTypeCode = 10;
// The highest code of any type (stored or not).
constexpr uint8_t kHighestAssetTypeCode = 12;

// True for the codes a pack entry may carry: 1..kLastAssetTypeCode and SkeletonData.
constexpr bool IsStoredAssetTypeCode(uint8_t code) {
    return (code >= 1 && code <= kLastAssetTypeCode) || code == static_cast<uint8_t>(AssetType::SkeletonData);
}

// True when an asset of type `actual` may be handed to a caller that asked for `requested`.
// `Object` accepts everything; otherwise the types must be equal (a Sprite is not a Texture2D).
constexpr bool IsAssignable(AssetType requested, AssetType actual) {
    return requested == AssetType::Object || requested == actual;
}

// "Texture2D", "Sprite", ... (the enum names); "Unknown" for a code out of range.
const char* AssetTypeName(AssetType type);
// Inverse of AssetTypeName, case-sensitive.
std::optional<AssetType> AssetTypeFromName(std::string_view name);

class Asset : public Object {
public:
    using Object::Object;
    virtual AssetType type() const = 0;
};

}  // namespace engine
