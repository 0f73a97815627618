/*
 * Keeps the map from asset type to codec behind a mutex. Both are function-local statics, created
 * on first use, so static initializers may register, and Find returns a copy that outlives the
 * lock.
 */
#include "engine/packs/AssetCodecs.h"

#include <map>
#include <mutex>

namespace engine {
namespace {
std::mutex& Lock() {
    static std::mutex m;
    return m;
}
std::map<AssetType, AssetCodec>& Codecs() {
    static std::map<AssetType, AssetCodec> codecs;
    return codecs;
}
}  // namespace

void AssetCodecs::Register(AssetType type, AssetCodec codec) {
    std::lock_guard<std::mutex> lock(Lock());
    Codecs()[type] = std::move(codec);
}

std::optional<AssetCodec> AssetCodecs::Find(AssetType type) {
    std::lock_guard<std::mutex> lock(Lock());
    auto it = Codecs().find(type);
    if (it == Codecs().end()) return std::nullopt;
    return it->second;
}

}  // namespace engine
