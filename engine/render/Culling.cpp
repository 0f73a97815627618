/*
 * Builds a camera's list of draw items and turns such a list into a sorted sequence of pointers.
 * CollectVisible fills the vector from the live renderers and then lets each render source append
 * to it. DrawOrder leaves that vector untouched: it filters and sorts small keys, then maps them
 * back to item addresses. The result is therefore usable only while the item vector is neither
 * resized nor refilled.
 */
#include "engine/render/Culling.h"

#include <algorithm>

#include "engine/core/SceneObject.h"
#include "engine/render/Camera.h"
#include "engine/render/Renderer.h"

namespace engine::detail {

namespace {

// The layer is reduced to 0..31 so that the shift stays defined; layer 33 tests bit 1.
bool InMask(uint32_t mask, int layer) { return (mask & (1u << (layer & 31))) != 0; }

// A negative queue means unset and falls back to the material's, so the item must have a material
// by then.
int QueueOf(const DrawItem& item) { return item.renderQueue >= 0 ? item.renderQueue : item.material->renderQueue(); }

}  // namespace

void CollectVisible(Camera& camera, const std::vector<RenderSource*>& sources, std::vector<DrawItem>& out) {
    out.clear();
    for (Renderer* r : Renderer::allRenderers()) {
        SceneObject* o = r->sceneObject();
        if (!o || !InMask(camera.cullingMask, o->layer)) continue;
        const Mesh* mesh = r->DrawMesh();
        if (!mesh || mesh->vertexCount() == 0) continue;
        const Matrix4x4 world = r->localToWorldMatrix();
        // A mesh reporting no sub-meshes still yields one item, for sub-mesh 0.
        const int subMeshes = std::max(1, mesh->subMeshCount());
        for (int s = 0; s < subMeshes; ++s) {
            DrawItem item;
            item.mesh = mesh;
            item.subMesh = s;
            // Clamps to the last material: with 2 materials, sub-mesh 3 uses index 1. An empty
            // list gives a null material, and the item is skipped below.
            const size_t mi = std::min<size_t>(s, r->sharedMaterials.empty() ? 0 : r->sharedMaterials.size() - 1);
            item.material = r->sharedMaterials.empty() ? nullptr : r->sharedMaterials[mi].get();
            if (!item.material) continue;
            item.localToWorld = world;
            item.layer = o->layer;
            item.renderingLayerMask = r->renderingLayerMask;
            item.sortingOrder = r->sortingOrder;
            item.mainTexture = r->DrawTexture();
            item.batchable = r->batchable();
            item.renderQueue = item.material->renderQueue();
            out.push_back(item);
        }
    }
    for (RenderSource* s : sources) {
        size_t before = out.size();
        s->CollectDraws(camera, out);
        // Sources cull by layer like renderers do.
        std::erase_if(out, [&, k = size_t{0}](const DrawItem& item) mutable {
            return k++ >= before && (!InMask(camera.cullingMask, item.layer) || !item.mesh || !item.material);
        });
        for (size_t k = before; k < out.size(); ++k)
            if (out[k].renderQueue < 0) out[k].renderQueue = out[k].material->renderQueue();
    }
}

std::vector<const DrawItem*> DrawOrder(const std::vector<DrawItem>& items, const FilteringSettings& filter,
                                       SortingCriteria sorting, const Matrix4x4& view) {
    struct Key {
        int queue, order;
        float depth;
        uint32_t index;
    };
    // Sorting keys moves a few bytes per swap instead of whole items with their matrices; the
    // index leads back to the item.
    std::vector<Key> keys;
    keys.reserve(items.size());
    for (uint32_t i = 0; i < items.size(); ++i) {
        const DrawItem& it = items[i];
        const int q = QueueOf(it);
        // Both ends are inclusive: a 0..2500 filter keeps queue 2500 and drops 2501.
        if (q < filter.renderQueueMin || q > filter.renderQueueMax) continue;
        if (!InMask(filter.layerMask, it.layer) || !(filter.renderingLayerMask & it.renderingLayerMask)) continue;
        const Vector3 p{it.localToWorld.at(0, 3), it.localToWorld.at(1, 3), it.localToWorld.at(2, 3)};
        // The view looks down negative z, so a point at view z -5 gets depth 5, larger meaning
        // farther. The object's origin is measured, not its bounds.
        const float depth = -view.MultiplyPoint3x4(p).z;
        keys.push_back({q, it.sortingOrder, depth, i});
    }
    // Sorting order is ignored here; only queue and depth decide.
    auto opaque = [](const Key& a, const Key& b) {
        if (a.queue != b.queue) return a.queue < b.queue;
        return a.depth < b.depth;
    };
    auto transparent = [](const Key& a, const Key& b) {
        if (a.queue != b.queue) return a.queue < b.queue;
        if (a.order != b.order) return a.order < b.order;
        return a.depth > b.depth;
    };
    // Scenes are mostly in order already (sprites of one layer and depth): check before sorting.
    if (sorting == SortingCriteria::CommonOpaque) {
        if (!std::is_sorted(keys.begin(), keys.end(), opaque)) std::stable_sort(keys.begin(), keys.end(), opaque);
    } else if (!std::is_sorted(keys.begin(), keys.end(), transparent)) {
        std::stable_sort(keys.begin(), keys.end(), transparent);
    }
    std::vector<const DrawItem*> order;
    order.reserve(keys.size());
    for (const Key& k : keys) order.push_back(&items[k.index]);
    return order;
}

}  // namespace engine::detail
