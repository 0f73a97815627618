/*
 * Turns a canvas's entries into draw batches, redoing as little as possible. Build first reduces
 * each entry to a key and compares the keys with those of the last build; when they match, the
 * batches stay and the version does not move. Otherwise it walks the entries in draw order, gets
 * each one's canvas-space vertices from the placement cache, skips what is empty or clipped away,
 * and appends the rest to the last batch or a new one. The build counter must move before placing
 * starts, because the final sweep drops placements that do not carry its current value.
 */
#include "engine/ui/CanvasBatcher.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine {

namespace {

// Edges count as overlapping: spans 0 to 10 and 10 to 20 meet at 10 and pass, so a graphic that
// just touches its clip rectangle is still drawn.
bool Overlaps(Rect a, Rect b) {
    return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

Color Multiply(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

constexpr Color kWhite{1, 1, 1, 1};

}  // namespace

bool CanvasBatcher::Key::operator==(const Key& o) const {
    // The matrix is compared bit by bit, so 0 and -0 differ and cost a rebuild. The clip rectangle
    // is ignored when neither key clips.
    return graphic == o.graphic && meshVersion == o.meshVersion && std::memcmp(matrix, o.matrix, sizeof matrix) == 0 &&
           color == o.color && clip == o.clip && (!clip || clipRect == o.clipRect) && stencil == o.stencil &&
           material == o.material && texture == o.texture && textureLayout == o.textureLayout;
}

void CanvasBatcher::Clear() {
    m_batches.clear();
    ++m_version;
    m_lastKeys.clear();
    m_placements.clear();
}

void CanvasBatcher::MakeKeys(const std::vector<CanvasEntry>& entries) {
    m_keys.clear();
    m_keys.reserve(entries.size());
    for (const CanvasEntry& e : entries) {
        Key k{};
        k.graphic = e.graphic;
        k.meshVersion = e.graphic->meshVersion();
        std::memcpy(k.matrix, e.toCanvas.m, sizeof k.matrix);
        Color tint = e.graphic->tint();
        // Group alpha is folded into the tint, so a fade changes the key: tint alpha 0.8 under
        // group alpha 0.5 gives 0.4.
        tint.a *= e.alpha;
        k.color = tint;
        k.clip = e.clip;
        k.clipRect = e.clipRect;
        k.stencil = e.stencil;
        k.material = e.graphic->material().get();
        k.texture = e.graphic->mainTexture();
        k.textureLayout = k.texture.font ? k.texture.font->layoutVersion() : 0;
        m_keys.push_back(k);
    }
}

bool CanvasBatcher::KeepIfUnchanged(int order) {
    // The emptiness test matters after Invalidate: with no entries both key lists are empty and
    // equal, yet old batches may remain and have to go.
    if (!(m_keys == m_lastKeys && !m_batches.empty() == !m_keys.empty())) return false;
    for (auto& b : m_batches) b.sortingOrder = order;
    return true;
}

const CanvasBatcher::Placement& CanvasBatcher::Place(const CanvasEntry& e, const Key& k) {
    Placement& placed = m_placements[e.graphic];
    if (placed.owner.get() != e.graphic) {
        // New here, or another graphic at a destroyed one's address: nothing cached is its own.
        placed = Placement{};
        placed.owner = Ref<Graphic>(e.graphic);
    }
    // Stamped before the early return, or a reused placement would be swept at the end of this
    // build.
    placed.usedInBuild = m_builds;
    const UiMesh& mesh = e.graphic->mesh();
    if (placed.meshVersion == k.meshVersion && std::memcmp(placed.matrix, k.matrix, sizeof k.matrix) == 0) return placed;
    placed.meshVersion = k.meshVersion;
    std::memcpy(placed.matrix, k.matrix, sizeof k.matrix);
    // Vertex colours are copied untinted; the tint is applied on append, so a colour change alone
    // does not transform the mesh again.
    placed.vertices = mesh.vertices;
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (auto& v : placed.vertices) {
        v.position = e.toCanvas.MultiplyPoint(v.position);
        x0 = std::min(x0, v.position.x);
        y0 = std::min(y0, v.position.y);
        x1 = std::max(x1, v.position.x);
        y1 = std::max(y1, v.position.y);
    }
    placed.bounds = placed.vertices.empty() ? Rect{} : Rect{x0, y0, x1 - x0, y1 - y0};
    placed.subMeshes.clear();
    // A triangle takes the tag of its first vertex, so triangles tagged 2, 0, 2 leave {0, 2}. An
    // untagged mesh leaves the list empty, which makes Build append it whole.
    if (std::any_of(mesh.vertices.begin(), mesh.vertices.end(), [](const UiVertex& v) { return v.subMesh != 0; })) {
        for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3)
            if (uint32_t first = mesh.indices[t]; first < mesh.vertices.size()) placed.subMeshes.push_back(mesh.vertices[first].subMesh);
        std::sort(placed.subMeshes.begin(), placed.subMeshes.end());
        placed.subMeshes.erase(std::unique(placed.subMeshes.begin(), placed.subMeshes.end()), placed.subMeshes.end());
    }
    return placed;
}

bool CanvasBatcher::Culled(const CanvasEntry& e, const Placement& placed) {
    const bool stencilEntry = e.stencil.op != UiStencilOp::Keep;
    return e.clip && !stencilEntry && !Overlaps(placed.bounds, e.clipRect);
}

UiBatch& CanvasBatcher::BatchFor(const std::shared_ptr<Material>& material, const CanvasEntry& e, const Key& k, int order) {
    // A stencil mask's draws never share a batch: each changes the stencil for what follows.
    const bool stencilEntry = e.stencil.op != UiStencilOp::Keep;
    // Only the last batch is a candidate, since joining an earlier one would change the draw
    // order: materials A, B, A make three batches.
    UiBatch* batch = m_batches.empty() ? nullptr : &m_batches.back();
    if (!batch || batch->material != material || !(batch->texture == k.texture) || batch->clip != e.clip ||
        (e.clip && !(batch->clipRect == e.clipRect)) || !(batch->stencil == e.stencil) || stencilEntry) {
        batch = &m_batches.emplace_back();
        batch->material = material;
        batch->texture = k.texture;
        batch->clip = e.clip;
        batch->clipRect = e.clipRect;
        batch->stencil = e.stencil;
        batch->sortingOrder = order;
    }
    return *batch;
}

void CanvasBatcher::AppendWhole(const CanvasEntry& e, const Key& k, const Placement& placed, int order) {
    UiBatch& batch = BatchFor(e.graphic->material(), e, k, order);
    const bool white = k.color == kWhite;
    // Mesh indices start at 0, so they are shifted past the vertices already there: with 4 in the
    // batch, triangle 0, 1, 2 becomes 4, 5, 6.
    const uint32_t base = uint32_t(batch.vertices.size());
    for (UiVertex v : placed.vertices) {
        if (!white) v.color = Multiply(v.color, k.color);
        batch.vertices.push_back(v);
    }
    for (uint32_t idx : e.graphic->mesh().indices) batch.indices.push_back(base + idx);
}

void CanvasBatcher::AppendBySubMesh(const CanvasEntry& e, const Key& k, const Placement& placed, int order) {
    const UiMesh& mesh = e.graphic->mesh();
    const bool white = k.color == kWhite;
    for (int tag : placed.subMeshes) {
        UiBatch& batch = BatchFor(tag == 0 ? e.graphic->material() : e.graphic->SubMeshMaterial(tag), e, k, order);
        // Reset for each tag, because a mapped index holds only for the batch it was made for.
        // With 10 vertices in the batch, triangles 4, 5, 6 and 4, 6, 7 become 10, 11, 12 and 10,
        // 12, 13, adding four vertices.
        m_remap.assign(placed.vertices.size(), UINT32_MAX);
        for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
            const uint32_t first = mesh.indices[t];
            if (first >= placed.vertices.size() || placed.vertices[first].subMesh != tag) continue;
            for (size_t c = 0; c < 3; ++c) {
                const uint32_t idx = mesh.indices[t + c];
                if (m_remap[idx] == UINT32_MAX) {
                    m_remap[idx] = uint32_t(batch.vertices.size());
                    UiVertex v = placed.vertices[idx];
                    if (!white) v.color = Multiply(v.color, k.color);
                    batch.vertices.push_back(v);
                }
                batch.indices.push_back(m_remap[idx]);
            }
        }
    }
}

void CanvasBatcher::DropUnusedPlacements() {
    std::erase_if(m_placements, [&](const auto& p) { return p.second.usedInBuild != m_builds; });
}

bool CanvasBatcher::Build(const std::vector<CanvasEntry>& entries, int order) {
    MakeKeys(entries);
    if (KeepIfUnchanged(order)) return false;
    m_batches.clear();
    ++m_version;
    ++m_builds;
    for (size_t i = 0; i < entries.size(); ++i) {
        const CanvasEntry& e = entries[i];
        const Key& k = m_keys[i];
        // Placed before the cull test, which needs the bounds; a culled graphic thus keeps its
        // copy for when it comes back into view.
        const Placement& placed = Place(e, k);
        if (placed.vertices.empty() || e.graphic->mesh().indices.empty() || Culled(e, placed)) continue;
        if (placed.subMeshes.empty()) AppendWhole(e, k, placed, order);
        else AppendBySubMesh(e, k, placed, order);
    }
    DropUnusedPlacements();
    // Swapping makes these keys the next comparison's baseline and leaves the old buffer for
    // MakeKeys to refill.
    m_lastKeys.swap(m_keys);
    return true;
}

}  // namespace engine
