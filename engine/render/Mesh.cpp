/*
 * Holds a mesh's geometry as parallel arrays and moves a version number on with every accepted
 * change. Setters take over the caller's array, while the Swap forms trade arrays with the caller.
 * Neither checks lengths or indices, so channels can arrive in any order and disagree for a while.
 * Validate reports such a mismatch later, and ComputeChannelMask leaves a mismatched channel out
 * of the mask. The version is what tells the cached mask and the renderer that their copies are
 * stale, so code that changes an array must also raise it.
 */
#include "engine/render/Mesh.h"

namespace engine {

void Mesh::Clear() {
    m_positions.clear();
    m_colors.clear();
    for (auto& uv : m_uvs) uv.clear();
    m_normals.clear();
    m_tangents.clear();
    m_subMeshes.clear();
    ++m_version;
}

void Mesh::SetVertices(std::vector<Vector3> positions) {
    m_positions = std::move(positions);
    ++m_version;
}
void Mesh::SetColors(std::vector<Color32> colors) {
    m_colors = std::move(colors);
    ++m_version;
}
bool Mesh::SetUVs(int channel, std::vector<Vector2> uvs) {
    if (channel < 0 || channel >= kUvChannels) return false;
    m_uvs[channel] = std::move(uvs);
    ++m_version;
    return true;
}
void Mesh::SetNormals(std::vector<Vector3> normals) {
    m_normals = std::move(normals);
    ++m_version;
}
void Mesh::SetTangents(std::vector<Vector4> tangents) {
    m_tangents = std::move(tangents);
    ++m_version;
}
void Mesh::SetTriangles(std::vector<uint32_t> indices, int subMesh) {
    if (subMesh < 0) return;
    // Growing fills the gap with empty sub-meshes: setting sub-mesh 3 on a mesh that has one gives
    // four, with 1 and 2 empty.
    if (subMesh >= subMeshCount()) m_subMeshes.resize(subMesh + 1);
    m_subMeshes[subMesh] = std::move(indices);
    ++m_version;
}
void Mesh::SetSubMeshCount(int count) {
    // Shrinking discards the indices of the sub-meshes cut off; a negative count acts as zero.
    m_subMeshes.resize(count < 0 ? 0 : count);
    ++m_version;
}

void Mesh::SwapVertices(std::vector<Vector3>& positions) {
    // The caller gets back the old positions, not an empty array, and must clear them before
    // refilling.
    m_positions.swap(positions);
    ++m_version;
}
void Mesh::SwapColors(std::vector<Color32>& colors) {
    m_colors.swap(colors);
    ++m_version;
}
bool Mesh::SwapUVs(int channel, std::vector<Vector2>& uvs) {
    if (channel < 0 || channel >= kUvChannels) return false;
    m_uvs[channel].swap(uvs);
    ++m_version;
    return true;
}
void Mesh::SwapTriangles(std::vector<uint32_t>& indices, int subMesh) {
    if (subMesh < 0) return;
    if (subMesh >= subMeshCount()) m_subMeshes.resize(subMesh + 1);
    m_subMeshes[subMesh].swap(indices);
    ++m_version;
}

const std::vector<uint32_t>& Mesh::triangles(int subMesh) const {
    // A bad sub-mesh number still needs something to refer to, so one shared empty list outlives
    // the call.
    static const std::vector<uint32_t> kNone;
    return subMesh >= 0 && subMesh < subMeshCount() ? m_subMeshes[subMesh] : kNone;
}

uint32_t Mesh::ComputeChannelMask() const {
    const size_t n = m_positions.size();
    // Without this return, unset channels would match a vertex count of zero and set their bits.
    if (n == 0) return 0;
    // Bits follow VertexChannel: three positions, three colours and three values in texture
    // channel 1 give 1 + 2 + 8 = 11.
    uint32_t mask = ChannelBit(VertexChannel::Position);
    if (m_colors.size() == n) mask |= ChannelBit(VertexChannel::Color);
    for (int i = 0; i < kUvChannels; ++i)
        if (m_uvs[i].size() == n) mask |= 1u << (static_cast<uint32_t>(VertexChannel::TexCoord0) + i);
    if (m_normals.size() == n) mask |= ChannelBit(VertexChannel::Normal);
    if (m_tangents.size() == n) mask |= ChannelBit(VertexChannel::Tangent);
    return mask;
}

std::string Mesh::Validate() const {
    const size_t n = m_positions.size();
    auto check = [&](size_t size, const char* what) -> std::string {
        // A length of zero means the channel is unset, which is allowed.
        if (size != 0 && size != n)
            return std::string(what) + " has " + std::to_string(size) + " values for " + std::to_string(n) + " vertices";
        return {};
    };
    std::string why = check(m_colors.size(), "colours");
    for (int i = 0; i < kUvChannels && why.empty(); ++i)
        why = check(m_uvs[i].size(), ("texture coordinates " + std::to_string(i)).c_str());
    if (why.empty()) why = check(m_normals.size(), "normals");
    if (why.empty()) why = check(m_tangents.size(), "tangents");
    for (int s = 0; s < subMeshCount() && why.empty(); ++s) {
        const auto& idx = m_subMeshes[s];
        if (idx.size() % 3 != 0) why = "sub-mesh " + std::to_string(s) + " has " + std::to_string(idx.size()) + " indices, not whole triangles";
        // Runs even after a bad index count, and its message then replaces that one. With 3
        // vertices, index 3 gives "uses vertex 3 of 3".
        for (uint32_t i : idx)
            if (i >= n) {
                why = "sub-mesh " + std::to_string(s) + " uses vertex " + std::to_string(i) + " of " + std::to_string(n);
                break;
            }
    }
    return why.empty() ? why : "mesh '" + name() + "': " + why;
}

}  // namespace engine
