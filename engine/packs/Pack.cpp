/*
 * Opens packs from files or memory, finds their entries by name and type, and turns these into
 * shared asset objects. An open reserves the pack's identity, builds immutable PackData, gives the
 * reservation back and puts the pack on a process-wide list; the asynchronous forms read and build
 * on workers. A load runs from Resolve to Decode to CompleteLoad, which links textures and records
 * the outcome in the cache or the failure table. Those tables belong to the main thread, and
 * Unload empties them and drops the data.
 */
#include "engine/packs/Pack.h"

#include <algorithm>
#include <cassert>
#include <filesystem>
#include <mutex>
#include <set>

#include "engine/core/FileSystem.h"
#include "engine/core/Log.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/Player.h"
#include "engine/core/SceneManager.h"
#include "engine/packs/AssetCodecs.h"
#include "engine/packs/PackData.h"
#include "engine/packs/SceneAsset.h"
#include "engine/packs/Sprite.h"
#include "engine/packs/SpriteAtlas.h"

namespace engine {

// make_shared needs a constructor it can reach, so Pack's takes this token; `explicit` stops a
// bare `{}` from standing in for it.
struct Pack::Token {
    explicit Token() = default;
};

// One entry can give two different objects: a texture entry asked for as a texture has the key
// {entry, Texture2D}, asked for as a sprite {entry, Sprite}. The cache and the failure table both
// use this key, so the two results never mix.
struct Pack::Target {
    uint32_t entry;
    AssetType produce;
    std::pair<uint32_t, AssetType> key() const { return {entry, produce}; }
};

namespace detail {

// Registered with SceneManager while the pack is open; never keeps the pack alive.
class PackSceneSource : public ISceneSource {
public:
    explicit PackSceneSource(std::weak_ptr<Pack> pack) : m_pack(std::move(pack)) {}
    std::optional<std::vector<TemplateNode>> FindScene(const std::string& name) override {
        auto pack = m_pack.lock();
        if (!pack) return std::nullopt;
        return pack->FindScene(name);
    }

private:
    std::weak_ptr<Pack> m_pack;
};

}  // namespace detail

namespace {

// Open packs and the identities of asynchronous opens still running. Main thread in practice; the
// lock keeps tools that open packs from several threads honest.
struct Registry {
    std::mutex mutex;
    // Weak, so the list keeps no pack alive; Open sweeps out the expired ones.
    std::vector<std::weak_ptr<Pack>> open;
    std::set<std::string> pending;
};

Registry& R() {
    static Registry registry;
    return registry;
}

std::string AlreadyLoaded(const std::string& location) {
    return "Pack '" + location + "' can't be loaded because it is already loaded; unload it first";
}

// Reserves `key` for an open in progress; false when that pack is open or being opened.
bool Reserve(const std::string& key, const std::string& location, std::string* error) {
    // A pack from memory without an identity has an empty key, so any number of them can be open
    // together.
    if (key.empty()) return true;
    auto& r = R();
    std::lock_guard lock(r.mutex);
    bool taken = r.pending.count(key) != 0;
    // An unloaded pack no longer counts, even if someone still holds the object, so its file can
    // be opened again.
    for (auto& weak : r.open)
        if (auto pack = weak.lock(); pack && !pack->isUnloaded() && pack->identity() == key) taken = true;
    if (taken) {
        *error = AlreadyLoaded(location);
        return false;
    }
    r.pending.insert(key);
    return true;
}

void ReleaseReservation(const std::string& key) {
    if (key.empty()) return;
    auto& r = R();
    std::lock_guard lock(r.mutex);
    r.pending.erase(key);
}

// Held by the steps of an asynchronous open. Released by the last step, or when the steps are
// dropped unfinished, so a key is never reserved forever.
class Reservation {
public:
    explicit Reservation(std::string key) : m_key(std::move(key)) {}
    ~Reservation() { Release(); }
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;
    // The flag makes repeated calls harmless. The abandon hook, the last step and the destructor
    // may each call this, and by the second call another open may hold the same key, which must
    // not be erased.
    void Release() {
        if (m_held) ReleaseReservation(m_key);
        m_held = false;
    }

private:
    std::string m_key;
    bool m_held = true;
};

std::string Normalize(const std::string& path) {
    std::error_code ec;
    // weakly_canonical follows links in the part of the path that exists and accepts a missing
    // rest, so a file that isn't there still gets a key. The fallback below works on the text
    // alone and doesn't see through links.
    std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    if (ec) p = std::filesystem::absolute(path, ec).lexically_normal();
    return p.string();
}

// The identity of a pack file for the "already loaded" rule: the same file by any spelling.
std::string FileKey(const std::string& pathOrUrl) {
    const std::string plain = FileSystem::StripFileScheme(pathOrUrl);
    std::string archive, entry;
    // The archive is normalised against the file system, but the entry only as text, because it
    // has no path of its own on disk: entry `x/./y` becomes `x/y`, joined to the archive's path by
    // `!/`.
    if (FileSystem::SplitArchivePath(plain, &archive, &entry))
        return Normalize(archive) + "!/" + std::filesystem::path(entry).lexically_normal().string();
    return Normalize(plain);
}

std::string DisplayName(const std::string& location) {
    // Takes what follows the last `/` or `!`: `dir/ui.pack` gives `ui.pack`, and `memory` stays as
    // it is. A location that ends in one of these characters is used whole instead of giving an
    // empty name.
    size_t cut = location.find_last_of("/!");
    std::string name = cut == std::string::npos ? location : location.substr(cut + 1);
    return name.empty() ? location : name;
}

// Pack state belongs to the main thread; tools without a player may use packs from their one thread.
void AssertMainThread() { assert(!Player::TryCurrent() || Player::IsMainThread()); }

// Besides the assignable types, a texture entry can serve a request for a sprite; Resolve and
// LoadAllAssets then set the type to produce to Sprite.
bool Serves(AssetType requested, AssetType stored) {
    return IsAssignable(requested, stored) || (requested == AssetType::Sprite && stored == AssetType::Texture2D);
}

std::string OpenFailure(const std::string& location, const std::string& why) {
    return "Pack '" + location + "' can't be opened: " + why;
}

// Completes `operation` at the next drain, so no operation is ever done when it is returned.
template <class Op, class Result>
void FinishLater(std::shared_ptr<Op> operation, Result result, std::string error) {
    // There is no work to run, only a completion; `mutable` lets it move the captured result and
    // error into Finish.
    Async::Run(nullptr, [operation, result = std::move(result), error = std::move(error)]() mutable {
        operation->Finish(std::move(result), std::move(error));
    });
}

// An abandoned open completes without opening what it read; nobody wants the result, so nothing
// is logged.
void FinishAbandoned(PackLoadOperation& operation, const std::string& location) {
    operation.Finish(nullptr, "Pack '" + location + "' open was abandoned");
}

}  // namespace

Pack::Pack(const Token&, std::string name, std::string location, std::string identityKey,
           std::shared_ptr<const detail::PackData> data)
    : Object(std::move(name)), m_location(std::move(location)), m_key(std::move(identityKey)), m_data(std::move(data)) {}

Pack::~Pack() {
    // This matters for a pack that is dropped without Unload, whose source is still registered.
    // After Unload the pointer is null and nothing happens here.
    if (m_sceneSource && Player::TryCurrent()) SceneManager::RemoveSource(m_sceneSource);
}

// Callers must have got the key through Reserve first, since no duplicate is looked for here.
std::shared_ptr<Pack> Pack::Open(std::shared_ptr<const detail::PackData> data, std::string name, std::string location,
                                 std::string key) {
    auto pack = std::make_shared<Pack>(Token{}, std::move(name), std::move(location), std::move(key), std::move(data));
    {
        auto& r = R();
        std::lock_guard lock(r.mutex);
        std::erase_if(r.open, [](const std::weak_ptr<Pack>& w) { return w.expired(); });
        r.open.push_back(pack);
    }
    bool hasScenes = std::any_of(pack->m_data->entries.begin(), pack->m_data->entries.end(),
                                 [](const PackEntry& e) { return e.type == AssetType::Scene; });
    // A pack without scene entries registers no source. The source gets only a weak pointer to the
    // pack, and the pack keeps the source so that it can remove it later.
    if (hasScenes && Player::TryCurrent()) {
        pack->m_sceneSource = std::make_shared<detail::PackSceneSource>(pack);
        SceneManager::AddSource(pack->m_sceneSource);
    }
    return pack;
}

// The strong pointers are collected under the lock, so callers can walk the result without holding
// it while packs are opened or dropped. The order is that of opening, which makes the earliest
// opened pack the first one asked in AssetResolver::Load.
std::vector<std::shared_ptr<Pack>> Pack::GetAllLoadedPacks() {
    auto& r = R();
    std::lock_guard lock(r.mutex);
    std::vector<std::shared_ptr<Pack>> out;
    for (auto& weak : r.open)
        if (auto pack = weak.lock(); pack && !pack->isUnloaded()) out.push_back(std::move(pack));
    return out;
}

std::shared_ptr<Pack> Pack::LoadFromFile(const std::string& path, std::string* error) {
    AssertMainThread();
    std::string why;
    auto fail = [&](std::string text) -> std::shared_ptr<Pack> {
        // Logged first, because the text is then moved into `error`.
        Log::Warning(text);
        if (error) *error = std::move(text);
        return nullptr;
    };
    const std::string key = FileKey(path);
    if (!Reserve(key, path, &why)) return fail(why);
    auto bytes = FileSystem::ReadAll(path, &why);
    std::shared_ptr<const detail::PackData> data;
    if (bytes) data = detail::PackData::Build(std::make_shared<const std::string>(std::move(*bytes)), &why);
    // Given back on success and failure alike, so a failed open can be tried again. `data` is null
    // whether reading or building failed, and `why` holds the message of the step that did.
    ReleaseReservation(key);
    if (!data) return fail(OpenFailure(path, why));
    return Open(std::move(data), DisplayName(path), path, key);
}

std::shared_ptr<Pack> Pack::LoadFromMemory(std::shared_ptr<const std::string> bytes, const std::string& identity,
                                           std::string* error) {
    std::string why;
    AssertMainThread();
    auto fail = [&](std::string text) -> std::shared_ptr<Pack> {
        Log::Warning(text);
        if (error) *error = std::move(text);
        return nullptr;
    };
    const std::string location = identity.empty() ? std::string("memory") : identity;
    // An identity is treated like a path, so bytes loaded under a file's path clash with the same
    // file opened by LoadFromFile. Without one the key stays empty and the duplicate rule doesn't
    // apply.
    const std::string key = identity.empty() ? std::string() : FileKey(identity);
    if (!Reserve(key, location, &why)) return fail(why);
    auto data = detail::PackData::Build(std::move(bytes), &why);
    ReleaseReservation(key);
    if (!data) return fail(OpenFailure(location, why));
    return Open(std::move(data), DisplayName(location), location, key);
}

// Takes four steps: a worker reads the file, a completion checks the result, a second worker
// builds the pack data, and a last completion opens the pack.
std::shared_ptr<PackLoadOperation> Pack::LoadFromFileAsync(const std::string& path) {
    AssertMainThread();
    auto operation = std::make_shared<PackLoadOperation>();
    const std::string key = FileKey(path);
    std::string why;
    if (!Reserve(key, path, &why)) {
        Log::Warning(why);
        FinishLater(operation, std::shared_ptr<Pack>(), why);
        return operation;
    }
    // Shared by all steps without a lock, because each step starts only after the one before it
    // has ended.
    struct State {
        std::optional<std::string> bytes;
        std::shared_ptr<const detail::PackData> data;
        std::string error;
    };
    auto state = std::make_shared<State>();
    auto reservation = std::make_shared<Reservation>(key);
    // Lets go of the key on abandonment without waiting for the remaining steps.
    operation->SetAbandonRelease([reservation] { reservation->Release(); });
    Async::Run([state, path] { state->bytes = FileSystem::ReadAll(path, &state->error); },
               [state, operation, path, key, reservation] {
                   if (operation->abandoned()) return FinishAbandoned(*operation, path);
                   auto finishFailed = [&] {
                       reservation->Release();
                       std::string text = OpenFailure(path, state->error);
                       Log::Warning(text);
                       operation->Finish(nullptr, std::move(text));
                   };
                   if (!state->bytes) return finishFailed();
                   operation->SetProgress(0.5f);
                   Async::Run(
                       [state] {
                           // Moved, not copied, so a large pack isn't held in memory twice.
                           auto bytes = std::make_shared<const std::string>(std::move(*state->bytes));
                           state->bytes.reset();
                           state->data = detail::PackData::Build(std::move(bytes), &state->error);
                       },
                       [state, operation, path, key, reservation] {
                           // Comes before the three ways out (abandoned, failed, opened), so each
                           // of them leaves the key free. For an opened pack the list of open
                           // packs takes over the duplicate check.
                           reservation->Release();
                           if (operation->abandoned()) return FinishAbandoned(*operation, path);
                           if (!state->data) {
                               std::string text = OpenFailure(path, state->error);
                               Log::Warning(text);
                               operation->Finish(nullptr, std::move(text));
                               return;
                           }
                           operation->Finish(Open(std::move(state->data), DisplayName(path), path, key), {});
                       });
               });
    return operation;
}

std::shared_ptr<PackLoadOperation> Pack::LoadFromMemoryAsync(std::shared_ptr<const std::string> bytes,
                                                             const std::string& identity) {
    AssertMainThread();
    auto operation = std::make_shared<PackLoadOperation>();
    const std::string location = identity.empty() ? std::string("memory") : identity;
    const std::string key = identity.empty() ? std::string() : FileKey(identity);
    std::string why;
    if (!Reserve(key, location, &why)) {
        Log::Warning(why);
        FinishLater(operation, std::shared_ptr<Pack>(), why);
        return operation;
    }
    struct State {
        std::shared_ptr<const detail::PackData> data;
        std::string error;
    };
    auto state = std::make_shared<State>();
    auto reservation = std::make_shared<Reservation>(key);
    operation->SetAbandonRelease([reservation] { reservation->Release(); });
    // The bytes are already in memory, so a single worker step is enough.
    Async::Run([state, bytes = std::move(bytes)]() mutable { state->data = detail::PackData::Build(std::move(bytes), &state->error); },
               [state, operation, location, key, reservation] {
                   reservation->Release();
                   if (operation->abandoned()) return FinishAbandoned(*operation, location);
                   if (!state->data) {
                       std::string text = OpenFailure(location, state->error);
                       Log::Warning(text);
                       operation->Finish(nullptr, std::move(text));
                       return;
                   }
                   operation->Finish(Open(std::move(state->data), DisplayName(location), location, key), {});
               });
    return operation;
}

// Each rule maps case-folded names to entry indexes, and the rules are tried in order. The first
// rule with a fitting entry decides: one fit is the answer, several are an ambiguity error, and
// later rules aren't asked. A rule that knows the name only under unsuitable types is passed over.
std::optional<Pack::Target> Pack::Resolve(const std::string& name, AssetType type, std::string* error) const {
    if (!m_data) {
        *error = "pack '" + this->name() + "' has been unloaded";
        return std::nullopt;
    }
    const auto& entries = m_data->entries;
    const std::string folded = PackFormat::FoldCase(name);
    bool anyType = false;
    for (const auto& rule : m_data->keys) {
        auto it = rule.find(folded);
        if (it == rule.end()) continue;
        // If a rule lists a material and a texture under one name, a request for a sprite leaves
        // only the texture in `fits`, so the name isn't ambiguous for that request.
        std::vector<uint32_t> fits;
        for (uint32_t index : it->second)
            if (Serves(type, entries[index].type)) fits.push_back(index);
        // Set even when nothing fits, so the message at the end can tell a wrong type from an
        // unknown name.
        anyType = true;
        if (fits.size() == 1) {
            AssetType stored = entries[fits[0]].type;
            // Except for a sprite made from a texture, this is the stored type and not the
            // requested one. A material asked for as Object or as Material therefore has one key
            // and gives one shared object.
            AssetType produce = (type == AssetType::Sprite && stored == AssetType::Texture2D) ? AssetType::Sprite : stored;
            return Target{fits[0], produce};
        }
        if (fits.size() > 1) {
            std::string list;
            // At most four names are listed: six candidates give four names followed by `...`.
            for (size_t i = 0; i < fits.size() && i < 4; ++i) list += (i ? ", '" : "'") + entries[fits[i]].name + "'";
            if (fits.size() > 4) list += ", ...";
            *error = "asset name '" + name + "' is ambiguous in pack '" + this->name() + "': " + list;
            return std::nullopt;
        }
    }
    if (anyType)
        *error = "asset '" + name + "' in pack '" + this->name() + "' is not of type " + AssetTypeName(type);
    else
        *error = "no asset named '" + name + "' in pack '" + this->name() + "'";
    return std::nullopt;
}

std::shared_ptr<Asset> Pack::Cached(const Target& target) const {
    auto it = m_cache.find(target.key());
    // A destroyed object counts as absent, so the next load makes a new one and Remember replaces
    // the old. The pointer needs no null test, because only successful loads are remembered.
    if (it == m_cache.end() || it->second->IsDestroyed()) return nullptr;
    return it->second;
}

// The cache holds the asset strongly, while m_created notes weakly what this pack has made, for
// Unload to destroy. An atlas's sprites have no cache key of their own, so they are noted one by
// one.
void Pack::Remember(const Target& target, const std::shared_ptr<Asset>& asset) {
    m_cache[target.key()] = asset;
    m_created.push_back(asset);
    if (auto atlas = std::dynamic_pointer_cast<SpriteAtlas>(asset))
        for (const auto& sprite : atlas->sprites()) m_created.push_back(sprite);
    // Forget released assets now and then, not on every load: pruning each time made loading N
    // assets cost N^2.
    if (m_created.size() >= m_pruneAt) {
        std::erase_if(m_created, [](const std::weak_ptr<Asset>& w) { return w.expired(); });
        // A sweep that leaves 100 records sets the next one at 200, and one that leaves 10 sets it
        // at 64, so the cost per load stays roughly constant.
        m_pruneAt = std::max<size_t>(64, m_created.size() * 2);
    }
}

namespace {
// Sprites, atlases and bitmap fonts out of their descriptions and the pack's texture objects.
std::shared_ptr<Asset> Link(detail::Decoded& decoded, const std::vector<std::shared_ptr<Texture2D>>& textures,
                            std::string* error) {
    // An external description is turned into an asset by the codec registered for its type, which
    // gets the textures in the order Decode listed them.
    if (decoded.external) {
        auto codec = AssetCodecs::Find(decoded.externalType);
        if (!codec) {
            *error = std::string("no decoder is registered for ") + AssetTypeName(decoded.externalType) + " entries";
            return nullptr;
        }
        return codec->link(decoded.external, decoded.name, textures, error);
    }
    if (decoded.bitmapFont) {
        // Relies on Decode having listed at least one texture for a bitmap font, and likewise for
        // a single sprite below.
        const auto& texture = textures.front();
        if (!AssetEncoding::BitmapFontFitsTexture(*decoded.bitmapFont, texture->width(), texture->height(), error))
            return nullptr;
        // The description is moved out of `decoded`, so one decoded result can be linked only
        // once.
        return std::make_shared<Font>(decoded.name, std::make_shared<const BitmapFontDesc>(std::move(*decoded.bitmapFont)),
                                      texture);
    }
    if (decoded.sprite) {
        const SpriteDesc& d = *decoded.sprite;
        const auto& texture = textures.front();
        // Without a rectangle the sprite covers the texture: 256 by 128 pixels give {0, 0, 256,
        // 128}.
        Rect rect = d.rect.value_or(
            Rect{0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())});
        return Sprite::Create(decoded.name, texture, rect, d.pivot, d.pixelsPerUnit, d.border, error);
    }
    // Whatever gets this far must carry an atlas description.
    std::vector<std::shared_ptr<Sprite>> sprites;
    for (const auto& d : decoded.atlas->sprites) {
        // The index counts within the atlas's own texture list, so `textures` must have the same
        // order and length as that list.
        const auto& texture = textures[static_cast<size_t>(d.textureIndex)];
        Rect rect = d.rect.value_or(
            Rect{0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())});
        auto sprite = Sprite::Create(d.name, texture, rect, d.pivot, d.pixelsPerUnit, d.border, error);
        // One sprite that can't be made fails the whole atlas; the message then names the atlas
        // before the sprite's own error.
        if (!sprite) {
            *error = "atlas '" + decoded.name + "': " + *error;
            return nullptr;
        }
        sprites.push_back(std::move(sprite));
    }
    return std::make_shared<SpriteAtlas>(decoded.name, textures, std::move(sprites));
}

std::shared_ptr<Asset> Failed(std::string text, std::string* error) {
    Log::Warning(text);
    if (error) *error = std::move(text);
    return nullptr;
}
}  // namespace

// The synchronous way in. It decodes on the calling thread and passes an empty map of decoded
// textures, so CompleteLoad loads the missing ones by calling back here.
std::shared_ptr<Asset> Pack::LoadEntry(const Target& target, std::string* error) {
    if (auto cached = Cached(target)) return cached;
    // A target that failed once gives the same message again without another decode or warning,
    // until Unload clears the table.
    if (auto failed = m_failed.find(target.key()); failed != m_failed.end()) {
        if (error) *error = failed->second;
        return nullptr;
    }
    detail::Decoded decoded = detail::Decode(*m_data, target.entry, target.produce);
    std::map<uint32_t, detail::Decoded> none;
    return CompleteLoad(target, decoded, none, error);
}

// The last step of synchronous and asynchronous loads. It looks at the cache and the failure table
// again, because another load may have settled the same target while a worker was decoding.
std::shared_ptr<Asset> Pack::CompleteLoad(const Target& target, detail::Decoded& decoded,
                                          std::map<uint32_t, detail::Decoded>& predecoded, std::string* error) {
    if (auto cached = Cached(target)) return cached;
    if (auto failed = m_failed.find(target.key()); failed != m_failed.end()) {
        if (error) *error = failed->second;
        return nullptr;
    }
    // Records the failure before reporting it, so the warning is logged once for each target.
    auto fail = [&](std::string text) {
        m_failed[target.key()] = text;
        return Failed(std::move(text), error);
    };
    if (!decoded.error.empty()) return fail(decoded.error);
    // Set when decoding alone gave the finished object; otherwise the description still has to be
    // linked with its textures.
    std::shared_ptr<Asset> asset = decoded.asset;
    if (!asset) {
        std::vector<std::shared_ptr<Texture2D>> textures;
        for (uint32_t index : decoded.textures) {
            const Target textureTarget{index, AssetType::Texture2D};
            std::shared_ptr<Asset> texture = Cached(textureTarget);
            std::string why;
            if (!texture) {
                auto it = predecoded.find(index);
                std::map<uint32_t, detail::Decoded> none;
                // Textures go through the same cache and failure table as direct loads, so a
                // sprite and a direct request share one texture object. LoadEntry covers what the
                // worker didn't decode, for instance a texture that was cached when the
                // asynchronous load began but has been destroyed since.
                texture = it != predecoded.end() ? CompleteLoad(textureTarget, it->second, none, &why)
                                                 : LoadEntry(textureTarget, &why);
            }
            // The texture's own failure is logged under its name; this one names what needed it.
            if (!texture) return fail("entry '" + m_data->entries[target.entry].name + "' can't be decoded: " + why);
            // The cast is unchecked and relies on a Texture2D target always producing a Texture2D.
            textures.push_back(std::static_pointer_cast<Texture2D>(std::move(texture)));
        }
        std::string why;
        asset = Link(decoded, textures, &why);
        if (!asset) return fail("entry '" + m_data->entries[target.entry].name + "' can't be decoded: " + why);
    }
    Remember(target, asset);
    return asset;
}

std::shared_ptr<Asset> Pack::LoadAsset(const std::string& name, AssetType type, std::string* error) {
    AssertMainThread();
    std::string why;
    auto target = Resolve(name, type, &why);
    // A name that can't be resolved is reported through `error` alone and isn't entered in the
    // failure table.
    if (!target) {
        if (error) *error = std::move(why);
        return nullptr;
    }
    return LoadEntry(*target, error);
}

std::shared_ptr<AssetLoadOperation> Pack::LoadAssetAsync(const std::string& name, AssetType type) {
    AssertMainThread();
    auto operation = std::make_shared<AssetLoadOperation>();
    std::string why;
    auto target = Resolve(name, type, &why);
    if (!target) {
        FinishLater(operation, std::shared_ptr<Asset>(), why);
        return operation;
    }
    // A known failure is answered without starting a worker.
    if (auto failed = m_failed.find(target->key()); failed != m_failed.end() && !Cached(*target)) {
        FinishLater(operation, std::shared_ptr<Asset>(), failed->second);
        return operation;
    }
    // Decoding runs off the main thread on the immutable pack data; the cache is only touched in
    // the completion, which also keeps one object per entry when a synchronous load got there first.
    struct Work {
        detail::Decoded main;
        std::map<uint32_t, detail::Decoded> textures;
    };
    auto work = std::make_shared<Work>();
    // Copied here because the worker must not touch m_cache. It only saves decoding: CompleteLoad
    // looks each texture up again and doesn't depend on this set still being right.
    std::set<uint32_t> cachedTextures;
    for (const auto& [key, asset] : m_cache)
        if (key.second == AssetType::Texture2D && !asset->IsDestroyed()) cachedTextures.insert(key.first);
    // Weak, so a running load doesn't keep the pack open. The worker has its own pointer to the
    // data and can finish even after Unload.
    std::weak_ptr<Pack> weak = shared_from_this();
    Async::Run(
        [work, data = m_data, t = *target, cachedTextures] {
            work->main = detail::Decode(*data, t.entry, t.produce);
            if (!work->main.error.empty()) return;
            // The second test keeps a texture that is listed twice from being decoded twice.
            for (uint32_t index : work->main.textures)
                if (!cachedTextures.count(index) && !work->textures.count(index))
                    work->textures.emplace(index, detail::Decode(*data, index, AssetType::Texture2D));
        },
        [weak, operation, work, t = *target, name] {
            auto pack = weak.lock();
            if (!pack || pack->isUnloaded()) {
                operation->Finish(nullptr, "pack was unloaded before '" + name + "' finished loading");
                return;
            }
            std::string error;
            auto asset = pack->CompleteLoad(t, work->main, work->textures, &error);
            if (asset) error.clear();
            operation->Finish(std::move(asset), std::move(error));
        });
    return operation;
}

// Goes through the entries in stored order and leaves out those that fail, so the result can be
// shorter than the number of matching entries. An unloaded pack gives an empty list.
std::vector<std::shared_ptr<Asset>> Pack::LoadAllAssets(AssetType type) {
    std::vector<std::shared_ptr<Asset>> out;
    if (!m_data) return out;
    for (uint32_t i = 0; i < m_data->entries.size(); ++i) {
        AssetType stored = m_data->entries[i].type;
        if (!Serves(type, stored)) continue;
        // The same choice as in Resolve, so these loads share keys, and with them objects, with
        // LoadAsset.
        AssetType produce = (type == AssetType::Sprite && stored == AssetType::Texture2D) ? AssetType::Sprite : stored;
        if (auto asset = LoadEntry({i, produce}, nullptr)) out.push_back(std::move(asset));
    }
    return out;
}

std::vector<std::string> Pack::GetAllAssetNames() const {
    std::vector<std::string> out;
    if (!m_data) return out;
    for (const auto& e : m_data->entries) out.push_back(e.name);
    return out;
}

std::vector<std::string> Pack::GetAllScenePaths() const {
    std::vector<std::string> out;
    if (!m_data) return out;
    for (const auto& e : m_data->entries)
        if (e.type == AssetType::Scene) out.push_back(e.name);
    return out;
}

bool Pack::Contains(const std::string& name) const {
    std::string ignored;
    return Resolve(name, AssetType::Object, &ignored).has_value();
}

std::optional<std::vector<TemplateNode>> Pack::FindScene(const std::string& name) {
    std::string why;
    auto target = Resolve(name, AssetType::Scene, &why);
    if (!target) return std::nullopt;
    // Uses the same cache as LoadAsset, so a scene asked for again isn't decoded again. The caller
    // gets its own vector of roots, and a scene that can't be decoded looks like one that isn't
    // there.
    auto scene = std::static_pointer_cast<SceneAsset>(LoadEntry(*target, nullptr));
    if (!scene) return std::nullopt;
    return scene->roots();
}

void Pack::Unload(bool unloadAllLoadedObjects) {
    AssertMainThread();
    if (isUnloaded()) return;
    // Marked before any object is destroyed, so an Unload called again from there stops at the
    // check above.
    MarkDestroyed();
    if (m_sceneSource && Player::TryCurrent()) SceneManager::RemoveSource(m_sceneSource);
    m_sceneSource.reset();
    // With true, the assets still alive are destroyed even if others hold pointers to them; with
    // false, they live on for as long as someone holds them.
    if (unloadAllLoadedObjects)
        for (auto& weak : m_created)
            if (auto asset = weak.lock()) Object::DestroyImmediate(asset.get());
    m_created.clear();
    // Must come after the loop above: the cache's strong pointers keep assets nobody else holds
    // alive, so that the weak ones can still be locked and their objects destroyed.
    m_cache.clear();
    m_failed.clear();
    // Workers still decoding hold their own reference to the bytes.
    m_data.reset();
}

// Destroying the pack object takes the assets it made with it.
void Pack::DestroyNow() { Unload(true); }

}  // namespace engine
