#pragma once
// The vertex format of UI meshes and the helper graphics fill them through. Mesh modifiers (outline,
// spacing, gradient effects) read and rewrite the same helper, in component order, before the mesh
// is handed to the canvas.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/Math.h"

namespace engine {

struct UiVertex {
    Vector3 position{};
    Color color{1, 1, 1, 1};
    Vector2 uv0{}, uv1{}, uv2{}, uv3{};
    Vector3 normal{0, 0, -1};
    std::array<float, 4> tangent{1, 0, 0, -1};
    // Which of its graphic's materials draws the triangles this vertex starts (the first vertex of a
    // triangle decides): 0 the graphic's own, else Graphic::SubMeshMaterial. Modifiers that copy
    // vertices keep it.
    int subMesh = 0;
    bool operator==(const UiVertex&) const = default;
};

// A built mesh: vertices and triangle indices (three per triangle).
struct UiMesh {
    std::vector<UiVertex> vertices;
    std::vector<uint32_t> indices;
    void Clear() {
        vertices.clear();
        indices.clear();
    }
};

class VertexHelper {
public:
    void Clear() { m_mesh.Clear(); }
    int currentVertCount() const { return static_cast<int>(m_mesh.vertices.size()); }
    int currentIndexCount() const { return static_cast<int>(m_mesh.indices.size()); }

    void AddVert(const UiVertex& v) { m_mesh.vertices.push_back(v); }
    void AddVert(Vector3 position, Color color, Vector2 uv0);
    // Indices out of range are refused (the triangle is dropped), so a modifier's mistake cannot
    // make the renderer read past the vertices.
    void AddTriangle(int a, int b, int c);
    // Four corners in order; two triangles (0, 1, 2) and (2, 3, 0).
    void AddUIVertexQuad(const std::array<UiVertex, 4>& quad);
    // Replaces nothing: appends a stream of triangles, three vertices each (a trailing partial
    // triangle is ignored).
    void AddUIVertexTriangleStream(const std::vector<UiVertex>& stream);
    void AddUIVertexStream(const std::vector<UiVertex>& verts, const std::vector<int>& indices);

    // The mesh as a triangle stream: three vertices per triangle, in index order.
    void GetUIVertexStream(std::vector<UiVertex>& stream) const;
    // Vertex i; out of range leaves `v` unchanged and returns false.
    bool PopulateUIVertex(UiVertex& v, int i) const;
    bool SetUIVertex(const UiVertex& v, int i);

    void FillMesh(UiMesh& mesh) const { mesh = m_mesh; }
    const UiMesh& mesh() const { return m_mesh; }

private:
    UiMesh m_mesh;
};

}  // namespace engine
