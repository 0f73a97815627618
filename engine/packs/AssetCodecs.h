#pragma once
// Decoders for stored asset types whose classes live above engine/packs (skeleton data). The room
// that owns such a type registers its codec once at start-up; a pack entry of a type without a
// codec fails to load with a sentence saying so, never crashes.
//
// A codec works in two steps, like sprites and atlases: `decode` turns the entry's bytes into a
// description and names the texture entries of the same pack it needs (any thread, no shared
// state); `link` builds the asset from that description and the loaded textures (main thread).
// Registration is guarded by a lock, so a worker decoding while a test registers sees either the
// old or the new codec.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/packs/Asset.h"

namespace engine {

class Texture2D;

struct AssetCodec {
    // Null (with `error`) when the bytes are not a valid entry of the type. `textures` receives full
    // stored names of Texture2D entries of the same pack, in the order `link` expects them.
    std::function<std::shared_ptr<const void>(std::string_view bytes, const std::string& name,
                                              std::vector<std::string>* textures, std::string* error)>
        decode;
    std::function<std::shared_ptr<Asset>(const std::shared_ptr<const void>& description, const std::string& name,
                                         const std::vector<std::shared_ptr<Texture2D>>& textures, std::string* error)>
        link;
};

class AssetCodecs {
public:
    // Replaces any codec registered for `type`.
    static void Register(AssetType type, AssetCodec codec);
    // A copy of the codec for `type`, if one is registered.
    static std::optional<AssetCodec> Find(AssetType type);
};

}  // namespace engine
