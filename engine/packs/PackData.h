#pragma once
// Internal to engine/packs: the checked, immutable content of an open pack and the decoding of one
// entry. Everything here is safe on any thread; nothing touches the asset cache.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/packs/AssetEncoding.h"
#include "engine/packs/PackFormat.h"

namespace engine::detail {

struct PackData {
    std::shared_ptr<const std::string> bytes;
    std::vector<PackEntry> entries;
    // Folded look-up keys by rule: full name, full name without extension, file name, file name
    // without extension. Each maps to the entries having that key, in table order.
    std::array<std::unordered_map<std::string, std::vector<uint32_t>>, 4> keys;

    std::string_view EntryBytes(uint32_t index) const {
        const auto& e = entries[index];
        return std::string_view(*bytes).substr(e.offset, e.length);
    }
    // Null (with `error`) when the bytes are not a sound pack.
    static std::shared_ptr<const PackData> Build(std::shared_ptr<const std::string> bytes, std::string* error);
};

// The object name of an entry's asset: its file name without extension.
std::string AssetNameOf(std::string_view entryName);

// One entry decoded as `produce`. Assets that need textures of the pack (sprites, atlases, bitmap
// fonts) come back as a description plus the texture entries to link on the main thread.
struct Decoded {
    std::shared_ptr<Asset> asset;
    std::optional<SpriteDesc> sprite;
    std::optional<AtlasDesc> atlas;
    std::optional<BitmapFontDesc> bitmapFont;
    // A type decoded by a registered codec: its description, linked by the same codec.
    std::shared_ptr<const void> external;
    AssetType externalType = AssetType::Object;
    std::vector<uint32_t> textures;
    std::string name;
    std::string error;
};
Decoded Decode(const PackData& data, uint32_t entry, AssetType produce);

}  // namespace engine::detail
