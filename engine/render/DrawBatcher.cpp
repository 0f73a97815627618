/*
 * Walks an ordered item list once, cutting it into consecutive runs and issuing one draw per run.
 * RunEnd finds where a run stops, a run of one goes to the executor as an uploaded mesh, and a
 * longer one is rebuilt in DrawMerged as a single vertex and index stream. The two scratch vectors
 * are reused between batches, so their contents last only until the next merge.
 */
#include "engine/render/DrawBatcher.h"

#include "engine/render/GpuResources.h"

namespace engine::detail {

// Stops at the first item that differs instead of searching further, because skipping ahead would
// change the drawing order. Items A A B A give three draws: A A merged, B, then A.
size_t DrawBatcher::RunEnd(const std::vector<const DrawItem*>& order, size_t first) const {
    const DrawItem& a = *order[first];
    size_t j = first + 1;
    if (!a.batchable || a.properties != nullptr) return j;
    const uint32_t mask = a.mesh->channelMask();
    // The first mesh is counted without a limit check, so one above the cap still draws, normally
    // alone. With 4-vertex quads, 16384 fill a batch and the next quad starts another.
    uint32_t vertices = static_cast<uint32_t>(a.mesh->vertexCount());
    while (j < order.size()) {
        const DrawItem& b = *order[j];
        if (!b.batchable || b.material != a.material || b.mainTexture != a.mainTexture || b.pass != a.pass ||
            b.properties != nullptr || b.subMesh != a.subMesh || b.mesh->channelMask() != mask ||
            vertices + b.mesh->vertexCount() > kMaxBatchVertices)
            break;
        vertices += static_cast<uint32_t>(b.mesh->vertexCount());
        ++j;
    }
    return j;
}

void DrawBatcher::Draw(const std::vector<const DrawItem*>& order, const std::vector<std::string>& tags) {
    size_t i = 0;
    while (i < order.size()) {
        const size_t j = RunEnd(order, i);
        if (j - i == 1) {
            const DrawItem& a = *order[i];
            m_executor.DrawMesh(*a.mesh, a.subMesh, a.material, a.pass, tags, a.localToWorld, a.properties, a.mainTexture);
        } else {
            DrawMerged(order, i, j, tags);
        }
        i = j;
    }
}

void DrawBatcher::DrawMerged(const std::vector<const DrawItem*>& order, size_t first, size_t last,
                             const std::vector<std::string>& tags) {
    static const Matrix4x4 kIdentity;
    const DrawItem& a = *order[first];
    // Geometry in world space, drawn with the identity model matrix.
    const VertexLayout layout = VertexLayout::For(a.mesh->channelMask());
    size_t vertexCount = 0, indexCount = 0;
    for (size_t k = first; k < last; ++k) {
        vertexCount += order[k]->mesh->vertexCount();
        indexCount += order[k]->mesh->triangles(a.subMesh).size();
    }
    m_vertices.resize(vertexCount * layout.stride);
    m_indices.resize(indexCount);
    // v is the base vertex of the current item and x the next index slot. For a second quad v is
    // 4, so its index 2 becomes 6.
    size_t v = 0, x = 0;
    for (size_t k = first; k < last; ++k) {
        const DrawItem& item = *order[k];
        Interleave(*item.mesh, layout, &item.localToWorld, m_vertices.data() + v * layout.stride);
        // An index past the item's own vertices points at its first one rather than a neighbour's.
        for (uint32_t idx : item.mesh->triangles(a.subMesh))
            m_indices[x++] = idx < static_cast<uint32_t>(item.mesh->vertexCount()) ? idx + static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        v += item.mesh->vertexCount();
    }
    m_frame.stats.batchedItems += static_cast<int>(last - first);
    // The call borrows the local layout and the scratch vectors, which must stay unchanged until
    // DrawPasses returns. Null overrides are right here because RunEnd merges no item that has
    // properties.
    DrawCall call;
    call.dynamicLayout = &layout;
    call.dynamicVertices = m_vertices.data();
    call.dynamicVertexCount = static_cast<uint32_t>(vertexCount);
    call.dynamicIndices = m_indices.data();
    call.indexCount = static_cast<uint32_t>(indexCount);
    m_executor.DrawPasses(a.material, a.pass, tags, call, nullptr, a.mainTexture, kIdentity,
                          "batch of " + std::to_string(last - first) + " ");
}

}  // namespace engine::detail
