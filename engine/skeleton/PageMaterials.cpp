/*
 * Finds or makes the material for a base and picture pair in a static map, checking that the
 * weakly held objects still exist before reuse and sweeping out dead entries as the map grows.
 */
#include "engine/skeleton/PageMaterials.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "engine/skeleton/SkeletonAtlas.h"

namespace engine {

std::shared_ptr<Material> PageMaterialFor(const std::shared_ptr<Material>& base, const char* defaultShader,
                                          const std::shared_ptr<Texture>& picture) {
    struct Slot {
        std::weak_ptr<Material> base;
        std::weak_ptr<Texture> picture;
        std::weak_ptr<Material> made;
    };
    using Key = std::pair<std::pair<const void*, const void*>, std::string>;
    static std::map<Key, Slot> cache;
    static size_t pruneAt = 64;
    // The shader name enters the key only without a base, because cloning a base never uses it.
    const Key key{{base.get(), picture.get()}, base ? std::string() : std::string(defaultShader)};
    if (auto it = cache.find(key); it != cache.end()) {
        // The same addresses may belong to new objects once the old ones are gone.
        auto made = it->second.made.lock();
        if (made && !it->second.picture.expired() && (!base || !it->second.base.expired())) return made;
        cache.erase(it);
    }
    std::shared_ptr<Material> made;
    if (base) {
        made = base->Clone(base->name() + " (" + picture->name() + ")");
    } else {
        made = std::make_shared<Material>(picture->name(), defaultShader);
    }
    made->SetTexture(SkeletonAtlas::kTextureProperty, picture);
    cache[key] = {base, picture, made};
    // The threshold moves with the survivors so that sweeps stay rare: if 50 of 64 entries are
    // alive, the next sweep waits until the map holds 100.
    if (cache.size() >= pruneAt) {
        std::erase_if(cache, [](const auto& e) { return e.second.made.expired(); });
        pruneAt = std::max<size_t>(64, cache.size() * 2);
    }
    return made;
}

}  // namespace engine
