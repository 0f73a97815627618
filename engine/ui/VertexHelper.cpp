/*
 * Appends vertices and triangles to one mesh and converts between indexed form and a flat triangle
 * stream. Indices refer to vertices already added, so vertices go in before their triangles.
 */
#include "engine/ui/VertexHelper.h"

namespace engine {

void VertexHelper::AddVert(Vector3 position, Color color, Vector2 uv0) {
    // Fields not set here keep the UiVertex defaults.
    UiVertex v;
    v.position = position;
    v.color = color;
    v.uv0 = uv0;
    m_mesh.vertices.push_back(v);
}

void VertexHelper::AddTriangle(int a, int b, int c) {
    int n = currentVertCount();
    if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) return;
    m_mesh.indices.insert(m_mesh.indices.end(), {uint32_t(a), uint32_t(b), uint32_t(c)});
}

void VertexHelper::AddUIVertexQuad(const std::array<UiVertex, 4>& quad) {
    // With 4 vertices present, the quad adds triangles (4, 5, 6) and (6, 7, 4).
    int start = currentVertCount();
    for (auto& v : quad) m_mesh.vertices.push_back(v);
    AddTriangle(start, start + 1, start + 2);
    AddTriangle(start + 2, start + 3, start);
}

void VertexHelper::AddUIVertexTriangleStream(const std::vector<UiVertex>& stream) {
    // Integer division drops the remainder: 8 vertices give 6.
    size_t whole = stream.size() / 3 * 3;
    for (size_t i = 0; i < whole; ++i) {
        // The size before the push is the new vertex's index.
        m_mesh.indices.push_back(uint32_t(m_mesh.vertices.size()));
        m_mesh.vertices.push_back(stream[i]);
    }
}

void VertexHelper::AddUIVertexStream(const std::vector<UiVertex>& verts, const std::vector<int>& indices) {
    int start = currentVertCount();
    m_mesh.vertices.insert(m_mesh.vertices.end(), verts.begin(), verts.end());
    // Indices count from the start of `verts`, so they are shifted. Writing i + 2 avoids unsigned
    // wrap-around on short lists.
    for (size_t i = 0; i + 2 < indices.size(); i += 3)
        AddTriangle(start + indices[i], start + indices[i + 1], start + indices[i + 2]);
}

void VertexHelper::GetUIVertexStream(std::vector<UiVertex>& stream) const {
    stream.clear();
    stream.reserve(m_mesh.indices.size());
    // Shared vertices are repeated: a quad's 4 become 6.
    for (uint32_t i : m_mesh.indices) stream.push_back(m_mesh.vertices[i]);
}

bool VertexHelper::PopulateUIVertex(UiVertex& v, int i) const {
    if (i < 0 || i >= currentVertCount()) return false;
    v = m_mesh.vertices[size_t(i)];
    return true;
}

bool VertexHelper::SetUIVertex(const UiVertex& v, int i) {
    if (i < 0 || i >= currentVertCount()) return false;
    m_mesh.vertices[size_t(i)] = v;
    return true;
}

}  // namespace engine
