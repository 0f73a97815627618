#pragma once
// An open .qpak pack (docs/formats/qpak.md): named entries that load as assets by name and type.
//
// Threads: every member is main-thread only. The asynchronous forms read, check and decode on a
// worker (or inline at the next frame drain, per the player's async mode) and complete on the main
// thread. The pack's bytes are immutable and shared with the workers, so Unload never waits.
//
// Lifetime: a pack lives while someone holds its shared_ptr; Unload closes it at once (it then reads
// as destroyed). One file is open at most once: opening it again before Unload (or while an
// asynchronous open of it runs, unless that open was abandoned) fails with "already loaded". Each
// asset is created once and cached: loading it again gives the same object until the pack is
// unloaded or the object destroyed.
// Unload(true) destroys every asset loaded from the pack; Unload(false) leaves them usable.
//
// A pack holding scenes makes them loadable through SceneManager by name while it is open.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/Template.h"
#include "engine/packs/Asset.h"
#include "engine/packs/AssetLoadOperation.h"
#include "engine/packs/PackLoadOperation.h"

namespace engine {

namespace detail {
struct PackData;
struct Decoded;
class PackSceneSource;
}  // namespace detail

class Pack : public Object, public std::enable_shared_from_this<Pack> {
public:
    // `path` is read through FileSystem: plain paths, "file://" URLs and "<archive>!/<entry>".
    // Null on failure, with `error` (when given) saying why; the reason is also logged as a warning.
    static std::shared_ptr<Pack> LoadFromFile(const std::string& path, std::string* error = nullptr);
    // `identity`, when not empty, is the path the bytes stand for: it names the pack and takes part
    // in the "already loaded" rule like a file path (so it also collides with a file open of that
    // path). Packs opened from memory without one are never considered the same.
    static std::shared_ptr<Pack> LoadFromMemory(std::shared_ptr<const std::string> bytes,
                                                const std::string& identity = {}, std::string* error = nullptr);
    // Never done before the call returns, not even on failure.
    static std::shared_ptr<PackLoadOperation> LoadFromFileAsync(const std::string& path);
    static std::shared_ptr<PackLoadOperation> LoadFromMemoryAsync(std::shared_ptr<const std::string> bytes,
                                                                  const std::string& identity = {});

    // The asset named `name` (rules in docs/formats/qpak.md) that can serve `type`. Null when there
    // is none, the name is ambiguous, the entry is damaged or the pack is unloaded; `error` says which.
    std::shared_ptr<Asset> LoadAsset(const std::string& name, AssetType type = AssetType::Object,
                                     std::string* error = nullptr);
    template <class T>
    std::shared_ptr<T> LoadAsset(const std::string& name, std::string* error = nullptr) {
        return std::static_pointer_cast<T>(LoadAsset(name, T::kType, error));
    }
    // Never done before the call returns.
    std::shared_ptr<AssetLoadOperation> LoadAssetAsync(const std::string& name, AssetType type = AssetType::Object);
    // Every entry that can serve `type`, in table order; entries that fail to decode are left out.
    std::vector<std::shared_ptr<Asset>> LoadAllAssets(AssetType type = AssetType::Object);

    // Stored entry names in table order; empty once unloaded.
    std::vector<std::string> GetAllAssetNames() const;
    // Names of the scene entries, in table order.
    std::vector<std::string> GetAllScenePaths() const;
    // True when `name` finds exactly one entry (of any type).
    bool Contains(const std::string& name) const;
    // The roots of the scene `name`, or nothing when this pack has no such scene.
    std::optional<std::vector<TemplateNode>> FindScene(const std::string& name);

    void Unload(bool unloadAllLoadedObjects);
    bool isUnloaded() const { return IsDestroyed(); }
    // What the pack was opened from: the path as given, or the identity of a memory pack.
    const std::string& location() const { return m_location; }
    // The key of the "already loaded" rule: the normalised path (of the file, or of a memory pack's
    // identity), or empty for an anonymous memory pack.
    const std::string& identity() const { return m_key; }

    // Every pack currently open, in no particular order.
    static std::vector<std::shared_ptr<Pack>> GetAllLoadedPacks();

    struct Token;
    Pack(const Token&, std::string name, std::string location, std::string identityKey,
         std::shared_ptr<const detail::PackData> data);
    ~Pack() override;

protected:
    void DestroyNow() override;

private:
    static std::shared_ptr<Pack> Open(std::shared_ptr<const detail::PackData> data, std::string name,
                                      std::string location, std::string key);
    struct Target;
    std::optional<Target> Resolve(const std::string& name, AssetType type, std::string* error) const;
    std::shared_ptr<Asset> LoadEntry(const Target& target, std::string* error);
    // Main-thread half of a load: links textures (decoded already when found in `predecoded`) and
    // caches the result, unless a live object for the target exists, which wins.
    std::shared_ptr<Asset> CompleteLoad(const Target& target, detail::Decoded& decoded,
                                        std::map<uint32_t, detail::Decoded>& predecoded, std::string* error);
    std::shared_ptr<Asset> Cached(const Target& target) const;
    void Remember(const Target& target, const std::shared_ptr<Asset>& asset);

    std::string m_location;
    std::string m_key;
    std::shared_ptr<const detail::PackData> m_data;
    // Keyed by (entry index, produced type): a texture entry can also yield a whole-texture sprite.
    std::map<std::pair<uint32_t, AssetType>, std::shared_ptr<Asset>> m_cache;
    // Entries that failed to decode, with the reason. Pack bytes never change, so a failure is
    // final: later loads report it again without decoding or logging again.
    std::map<std::pair<uint32_t, AssetType>, std::string> m_failed;
    // Everything created from this pack, atlas sprites included, for Unload(true).
    std::vector<std::weak_ptr<Asset>> m_created;
    size_t m_pruneAt = 64;
    std::shared_ptr<detail::PackSceneSource> m_sceneSource;
};

}  // namespace engine
