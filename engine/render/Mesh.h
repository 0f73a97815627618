#pragma once
// Geometry: per-vertex positions, colours, up to four texture-coordinate channels, normals and
// tangents, and one or more sub-meshes of triangle indices (one material each). Channels other than
// positions are optional; a channel that is set must have one value per vertex. The renderer
// uploads a mesh when its `version()` changes and releases the GPU copy when the mesh is destroyed
// or freed. Held by std::shared_ptr. Main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Object.h"
#include "engine/render/RenderMath.h"

namespace engine {

enum class VertexChannel : uint8_t { Position, Color, TexCoord0, TexCoord1, TexCoord2, TexCoord3, Normal, Tangent, Count };

constexpr uint32_t ChannelBit(VertexChannel c) { return 1u << static_cast<uint32_t>(c); }

class Mesh : public Object {
public:
    static constexpr int kUvChannels = 4;
    explicit Mesh(std::string name = "Mesh") : Object(std::move(name)) {}

    // Removes every vertex, channel and sub-mesh.
    void Clear();

    void SetVertices(std::vector<Vector3> positions);
    void SetColors(std::vector<Color32> colors);
    // `channel` 0..3; out-of-range channels are refused (false).
    bool SetUVs(int channel, std::vector<Vector2> uvs);
    void SetNormals(std::vector<Vector3> normals);
    void SetTangents(std::vector<Vector4> tangents);
    // Triangle indices of sub-mesh `subMesh` (the list grows as needed).
    void SetTriangles(std::vector<uint32_t> indices, int subMesh = 0);
    void SetSubMeshCount(int count);
    // The same, exchanging arrays: the mesh takes `values` and hands back the array it held, with
    // its capacity, so a mesh rebuilt every frame (after Clear, which keeps capacities) allocates
    // nothing once its arrays have grown.
    void SwapVertices(std::vector<Vector3>& positions);
    void SwapColors(std::vector<Color32>& colors);
    bool SwapUVs(int channel, std::vector<Vector2>& uvs);
    void SwapTriangles(std::vector<uint32_t>& indices, int subMesh = 0);

    const std::vector<Vector3>& vertices() const { return m_positions; }
    const std::vector<Color32>& colors() const { return m_colors; }
    const std::vector<Vector2>& uv(int channel) const { return m_uvs[channel]; }
    const std::vector<Vector3>& normals() const { return m_normals; }
    const std::vector<Vector4>& tangents() const { return m_tangents; }
    const std::vector<uint32_t>& triangles(int subMesh = 0) const;
    int subMeshCount() const { return static_cast<int>(m_subMeshes.size()); }
    int vertexCount() const { return static_cast<int>(m_positions.size()); }
    // Channels that hold one value per vertex. Worked out once per version: the batcher asks for
    // every item it considers merging.
    uint32_t channelMask() const {
        if (m_maskVersion != m_version) {
            m_mask = ComputeChannelMask();
            m_maskVersion = m_version;
        }
        return m_mask;
    }

    // Empty when the mesh can be drawn; otherwise why not (a channel of the wrong length, an index
    // past the vertices, a sub-mesh whose index count is not a multiple of three).
    std::string Validate() const;
    uint64_t version() const { return m_version; }

private:
    std::vector<Vector3> m_positions;
    std::vector<Color32> m_colors;
    std::vector<Vector2> m_uvs[kUvChannels];
    std::vector<Vector3> m_normals;
    std::vector<Vector4> m_tangents;
    std::vector<std::vector<uint32_t>> m_subMeshes;
    uint64_t m_version = 1;
    uint32_t ComputeChannelMask() const;
    mutable uint64_t m_maskVersion = 0;
    mutable uint32_t m_mask = 0;
};

}  // namespace engine
