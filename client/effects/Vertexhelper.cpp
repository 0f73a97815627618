/*
 * Sizes, joins and hands over the mesh arrays of the flare quads. CombineAndFillMesh gathers the
 * leading helpers of a pool into one, whose arrays FillMesh then swaps into the mesh.
 */
#include "client/effects/Vertexhelper.h"

#include <algorithm>

namespace kelvo {

// Elements that survive a resize keep their old values, so callers must write every slot.
void Vertexhelper::Resize(size_t vertCount, size_t trisCount, size_t uvCount, size_t colorCount) {
    vertices.resize(vertCount);
    triangles.resize(trisCount);
    uv.resize(uvCount);
    color.resize(colorCount);
}

// Afterwards this helper holds the mesh's former data, which has to be overwritten before the next
// fill.
void Vertexhelper::FillMesh(engine::Mesh& mesh) {
    mesh.SwapVertices(vertices);
    mesh.SwapTriangles(triangles);
    mesh.SwapUVs(0, uv);
    mesh.SwapColors(color);
}

void Vertexhelper::CombineAndFillMesh(const std::vector<Vertexhelper>& meshes, size_t count, Vertexhelper& combined,
                                      engine::Mesh& mesh) {
    count = std::min(count, meshes.size());
    size_t v = 0, t = 0, u = 0, c = 0;
    for (size_t i = 0; i < count; ++i) {
        v += meshes[i].vertices.size();
        t += meshes[i].triangles.size();
        u += meshes[i].uv.size();
        c += meshes[i].color.size();
    }
    combined.Resize(v, t, u, c);
    v = t = u = c = 0;
    for (size_t i = 0; i < count; ++i) {
        const Vertexhelper& q = meshes[i];
        std::copy(q.vertices.begin(), q.vertices.end(), combined.vertices.begin() + static_cast<std::ptrdiff_t>(v));
        // `v` must still be the count before this quad: the second quad's indices 0, 1, 2, 0, 2, 3
        // become 4, 5, 6, 4, 6, 7.
        for (uint32_t index : q.triangles) combined.triangles[t++] = index + static_cast<uint32_t>(v);
        std::copy(q.uv.begin(), q.uv.end(), combined.uv.begin() + static_cast<std::ptrdiff_t>(u));
        std::copy(q.color.begin(), q.color.end(), combined.color.begin() + static_cast<std::ptrdiff_t>(c));
        v += q.vertices.size();
        u += q.uv.size();
        c += q.color.size();
    }
    combined.FillMesh(mesh);
}

}  // namespace kelvo
