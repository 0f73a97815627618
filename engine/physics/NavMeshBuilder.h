#pragma once
// Builds a navigation mesh (NavMesh.h) from triangles, and gathers those triangles from a scene's
// data: every object with a NavigationStatic component gives its MeshFilter's "vertices" and
// "triangles" and the boxes of its BoxColliders, in world space (the objects' transforms applied
// down from the roots), in the component's area. Recast does the voxelising; the agent and cell
// sizes are fixed below. Used by kelvo-content and tests; any thread (no engine state is touched).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Template.h"

namespace engine {

class NavMeshData;

struct NavMeshGeometry {
    std::vector<Vector3> vertices;
    std::vector<uint32_t> triangles;  // three vertex indices each
    std::vector<uint8_t> areas;       // one per triangle, 0..15
    size_t triangleCount() const { return triangles.size() / 3; }
};

struct NavMeshBuildSettings {
    float cellSize = 0.3f, cellHeight = 0.2f;
    float agentHeight = 2.0f, agentRadius = 0.6f, agentClimb = 0.8f;
    float maxSlopeDegrees = 45;
    // Largest grid (cells per side) one mesh may take; larger geometry is refused.
    int maxCellsPerSide = 4096;
};

class NavMeshBuilder {
public:
    // Appends the static geometry of the scene's objects. False with `error` (naming the object)
    // when a NavigationStatic object gives no geometry or its fields are malformed.
    static bool Collect(const std::vector<TemplateNode>& roots, NavMeshGeometry* out, std::string* error);
    // Null with `error` when the geometry is empty, too large, holds bad numbers or indices, or
    // gives no walkable surface.
    static std::shared_ptr<const NavMeshData> Build(const NavMeshGeometry& geometry, const NavMeshBuildSettings& settings,
                                                    std::string* error);
};

}  // namespace engine
