#pragma once
// The lens flares' own small mesh arrays (not the UI's vertex helper): one quad of a flare element,
// or all quads of a batch combined, written into a Mesh.
//
// The arrays keep their capacity: Resize only grows them, FillMesh exchanges them with the mesh's
// (the helper gets the mesh's previous arrays back), so a batch rebuilt every frame allocates
// nothing once its quad count has been reached. A plain value type; main thread.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/Math.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderMath.h"

namespace kelvo {

struct Vertexhelper {
    std::vector<engine::Vector3> vertices;
    std::vector<uint32_t> triangles;
    std::vector<engine::Vector2> uv;
    std::vector<engine::Color32> color;

    Vertexhelper() = default;
    Vertexhelper(size_t vertCount, size_t trisCount, size_t uvCount, size_t colorCount) {
        Resize(vertCount, trisCount, uvCount, colorCount);
    }
    void Resize(size_t vertCount, size_t trisCount, size_t uvCount, size_t colorCount);

    // Hands vertices, triangles, UVs (channel 0) and colours to `mesh`, in that order, taking the
    // mesh's previous arrays in exchange.
    void FillMesh(engine::Mesh& mesh);

    // Sums the four counts of the first `count` quads, sizes `combined` to them, copies each quad's
    // arrays in order (each triangle index moved by the vertices already copied) and fills `mesh`.
    static void CombineAndFillMesh(const std::vector<Vertexhelper>& meshes, size_t count, Vertexhelper& combined,
                                   engine::Mesh& mesh);
};

}  // namespace kelvo
