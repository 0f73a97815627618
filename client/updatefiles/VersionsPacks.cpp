// Versions members that open packs; kept apart so that users of the file formats alone do not pull
// in the pack loader.
#include <memory>

#include "client/updatefiles/UpdateStore.h"
#include "client/updatefiles/Versions.h"
#include "client/util/EnvConfig.h"
#include "engine/core/Log.h"
#include "engine/packs/Pack.h"
#include "engine/packs/TextAsset.h"

namespace kelvo {

namespace {

// The bytes of `url` from the packed store when the store is in use and holds it; nothing otherwise
// (including an entry that could not be read: that has been logged, and the plain file is tried).
std::shared_ptr<const std::string> FromPackedStore(const std::string& url) {
    const EnvConfig* config = EnvConfig::Instance();
    if (!config || !config->initGameRes) return nullptr;
    UpdateStore& store = UpdateStore::Current();
    const std::string& base = store.basePath();
    if (url.compare(0, base.size(), base) != 0) return nullptr;
    const std::string entry = url.substr(base.size());
    if (!store.packed().Contains(entry)) return nullptr;
    std::optional<std::vector<uint8_t>> bytes = store.packed().ReadFromFile(store.updatePath(), entry);
    if (!bytes) return nullptr;
    return std::make_shared<const std::string>(bytes->begin(), bytes->end());
}

}  // namespace

std::shared_ptr<engine::Pack> Versions::LoadAssetBundleFromFile(const std::string& url) {
    if (auto bytes = FromPackedStore(url)) return engine::Pack::LoadFromMemory(std::move(bytes), url);
    return engine::Pack::LoadFromFile(url);
}

std::shared_ptr<engine::PackLoadOperation> Versions::LoadAssetBundleFromFileAsync(const std::string& url) {
    if (auto bytes = FromPackedStore(url)) return engine::Pack::LoadFromMemoryAsync(std::move(bytes), url);
    return engine::Pack::LoadFromFileAsync(url);
}

std::optional<Manifest> Versions::LoadByteToManifest(const engine::TextAsset* asset) {
    if (!asset) {
        engine::Log::Error("LoadByteToManifest error: no asset");
        return std::nullopt;
    }
    return LoadByteToManifest(asset->text());
}

}  // namespace kelvo
