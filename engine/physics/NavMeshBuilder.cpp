/*
 * Turns the marked objects of a scene into a stored navigation mesh. Collect walks the object tree
 * and appends world-space triangles, each with an area, to one geometry. Build voxelises that
 * geometry with Recast, filters and shrinks the walkable part, traces it into polygons and has
 * Detour pack them into a tile. The area travels along as a Recast id (area + 1) and ends up as a
 * flag bit that queries match against their mask. The finished bytes go back through
 * NavMeshData::FromBytes, so a built mesh meets the same checks as a loaded one.
 */
#include "engine/physics/NavMeshBuilder.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <cmath>
#include <cstring>

#include "engine/physics/NavMesh.h"

namespace engine {

namespace {

// One level of an object's transform; points go through the chain from the object up to its root.
struct Level {
    Vector3 position;
    Quaternion rotation;
    Vector3 scale;
};

// The chain is stored root first, so it is walked backwards; each level scales, then rotates, then
// moves. For unrotated levels, point (1, 0, 0) in a child at (1, 0, 0) becomes (2, 0, 0), and a
// root at (10, 0, 0) with scale 2 makes it (14, 0, 0).
Vector3 ToWorld(const std::vector<Level>& chain, Vector3 p) {
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = it->position + it->rotation.Rotate(p.Scale(it->scale));
    return p;
}

// The first component of that type, or null; the pointer is into the node and lives no longer than
// it.
const ComponentData* Find(const TemplateNode& node, const char* type) {
    for (const ComponentData& c : node.components)
        if (c.type == type) return &c;
    return nullptr;
}

bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

bool AddMesh(const std::vector<Level>& chain, const FieldMap& f, uint8_t area, NavMeshGeometry* out, const std::string& where,
             std::string* error) {
    const std::vector<double> v = f.GetNumbers("vertices");
    const std::vector<double> t = f.GetNumbers("triangles");
    if (v.size() % 3 != 0 || t.size() % 3 != 0)
        return Fail(error, where + ": MeshFilter 'vertices' and 'triangles' must hold whole triples");
    // Taken before this mesh's vertices are added: its indices count from 0, so with 100 vertices
    // already present index 2 becomes 102.
    const size_t base = out->vertices.size();
    const size_t count = v.size() / 3;
    for (size_t i = 0; i < count; ++i) {
        const Vector3 p{float(v[3 * i]), float(v[3 * i + 1]), float(v[3 * i + 2])};
        if (!p.IsFinite()) return Fail(error, where + ": a MeshFilter vertex is not finite");
        out->vertices.push_back(ToWorld(chain, p));
    }
    for (size_t i = 0; i < t.size(); ++i) {
        // The negated test catches NaN as well, and the floor test refuses fractions such as 1.5,
        // which the cast would silently cut to 1.
        if (!(t[i] >= 0) || t[i] >= static_cast<double>(count) || t[i] != std::floor(t[i]))
            return Fail(error, where + ": MeshFilter triangle index " + std::to_string(i) + " is not a vertex");
        out->triangles.push_back(static_cast<uint32_t>(base + static_cast<size_t>(t[i])));
    }
    // One area per triangle; Build refuses geometry where the two counts differ.
    out->areas.insert(out->areas.end(), t.size() / 3, area);
    return true;
}

void AddBox(const std::vector<Level>& chain, Vector3 centre, Vector3 size, uint8_t area, NavMeshGeometry* out) {
    const uint32_t base = static_cast<uint32_t>(out->vertices.size());
    for (int i = 0; i < 8; ++i) {
        // The bits of i pick the side on x, y and z: corner 5 (binary 101) is +x, -y, +z.
        const Vector3 corner{(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f};
        out->vertices.push_back(ToWorld(chain, centre + corner.Scale(size)));
    }
    // Two triangles per face, wound so that (b - a) x (c - a) points out of the box: Recast takes
    // a triangle whose normal so made points up as walkable (the top face, not the bottom one).
    const uint32_t faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    for (const auto& q : faces) {
        // Splits the quad along its q[0]-q[2] diagonal. The top face {2, 3, 7, 6} gives 2, 7, 3
        // and 2, 6, 7, both facing +y.
        for (uint32_t k : {q[0], q[2], q[1], q[0], q[3], q[2]}) out->triangles.push_back(base + k);
        out->areas.push_back(area);
        out->areas.push_back(area);
    }
}

// Adds this node's shapes, then its children's. The marker is not inherited: an unmarked node adds
// nothing itself, yet its children are still searched. The chain holds the levels from the root
// down to this node.
bool CollectNode(const TemplateNode& node, std::vector<Level>& chain, const std::string& parentPath, NavMeshGeometry* out,
                 std::string* error) {
    chain.push_back({node.localPosition, node.localRotation, node.localScale});
    const std::string path = parentPath + "/" + node.name;
    if (const ComponentData* marker = Find(node, "NavigationStatic")) {
        const int64_t area = marker->fields.GetInt("area", 0);
        if (area < 0 || area >= NavMesh::kAreaCount) return Fail(error, path + ": NavigationStatic 'area' must be 0 to 15");
        // Remembered so that a marked node which contributes no triangle is an error rather than
        // silently ignored.
        const size_t before = out->triangles.size();
        if (const ComponentData* mesh = Find(node, "MeshFilter"))
            if (!AddMesh(chain, mesh->fields, static_cast<uint8_t>(area), out, path, error)) return false;
        // Box colliders count in addition to the mesh, and all of them do, not just the first.
        for (const ComponentData& c : node.components) {
            if (c.type != "BoxCollider") continue;
            std::vector<double> size = c.fields.GetNumbers("size"), centre = c.fields.GetNumbers("center");
            // The same defaults as BoxCollider's own fields, kept when a list is absent or does
            // not hold three numbers.
            Vector3 s{1, 1, 1}, m{};
            if (size.size() == 3) s = {float(size[0]), float(size[1]), float(size[2])};
            if (centre.size() == 3) m = {float(centre[0]), float(centre[1]), float(centre[2])};
            if (!s.IsFinite() || !m.IsFinite()) return Fail(error, path + ": a BoxCollider's size or centre is not finite");
            AddBox(chain, m, s, static_cast<uint8_t>(area), out);
        }
        if (out->triangles.size() == before)
            return Fail(error, path + ": NavigationStatic needs a MeshFilter with vertices and triangles, or a BoxCollider");
    }
    for (const TemplateNode& child : node.children)
        if (!CollectNode(child, chain, path, out, error)) return false;
    // Undoes the push above, so the next sibling sees only its ancestors. The failing returns skip
    // this, which is fine because Collect then stops.
    chain.pop_back();
    return true;
}

// Recast's objects, freed together.
struct Work {
    // An allocation may give null; Build checks all five before using any. The destructor frees
    // them on each of Build's ways out.
    rcHeightfield* heightfield = rcAllocHeightfield();
    rcCompactHeightfield* compact = rcAllocCompactHeightfield();
    rcContourSet* contours = rcAllocContourSet();
    rcPolyMesh* polys = rcAllocPolyMesh();
    rcPolyMeshDetail* detail = rcAllocPolyMeshDetail();
    ~Work() {
        rcFreeHeightField(heightfield);
        rcFreeCompactHeightfield(compact);
        rcFreeContourSet(contours);
        rcFreePolyMesh(polys);
        rcFreePolyMeshDetail(detail);
    }
};

// Low byte first, as ReadU32 in NavMesh.cpp expects: 513 is written as 01 02 00 00.
void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

// Appends to `out`, so earlier contents stay. After a failure `out` holds whatever was added
// before it and should be dropped.
bool NavMeshBuilder::Collect(const std::vector<TemplateNode>& roots, NavMeshGeometry* out, std::string* error) {
    std::vector<Level> chain;
    for (const TemplateNode& root : roots)
        if (!CollectNode(root, chain, "", out, error)) return false;
    return true;
}

std::shared_ptr<const NavMeshData> NavMeshBuilder::Build(const NavMeshGeometry& g, const NavMeshBuildSettings& s, std::string* error) {
    auto fail = [&](std::string text) -> std::shared_ptr<const NavMeshData> {
        if (error) *error = "navigation mesh build: " + text;
        return nullptr;
    };
    const size_t tris = g.triangleCount();
    if (g.vertices.empty() || tris == 0) return fail("no geometry");
    if (g.triangles.size() % 3 != 0 || g.areas.size() != tris) return fail("triangles and areas do not match");
    // At most 16,777,216 of each, so the counts fit the int that Recast takes.
    if (g.vertices.size() > (1u << 24) || tris > (1u << 24)) return fail("too much geometry");
    std::vector<float> verts;
    verts.reserve(g.vertices.size() * 3);
    for (const Vector3& v : g.vertices) {
        if (!v.IsFinite()) return fail("a vertex is not finite");
        verts.insert(verts.end(), {v.x, v.y, v.z});
    }
    // Narrowed to int before the range check, but not read until each index is known to be below
    // the vertex count.
    std::vector<int> indices(g.triangles.begin(), g.triangles.end());
    for (uint32_t i : g.triangles)
        if (i >= g.vertices.size()) return fail("a triangle names a vertex past the end");
    for (uint8_t a : g.areas)
        if (a >= NavMesh::kAreaCount) return fail("an area is not 0 to 15");

    rcConfig cfg{};
    cfg.cs = s.cellSize;
    cfg.ch = s.cellHeight;
    cfg.walkableSlopeAngle = s.maxSlopeDegrees;
    // Recast counts agent sizes in whole cells. Height and radius round up and climb rounds down,
    // so the mesh does not promise more room than the agent needs: with cells 0.2 high, height 1.9
    // is 9.5 and becomes 10, climb 0.5 is 2.5 and becomes 2.
    cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / cfg.ch));
    cfg.walkableClimb = static_cast<int>(std::floor(s.agentClimb / cfg.ch));
    cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / cfg.cs));
    // Edge length, simplification error and region areas are in cells; the detail sampling values
    // are in world units, hence their factors cs and ch.
    cfg.maxEdgeLen = 40;
    cfg.maxSimplificationError = 1.3f;
    cfg.minRegionArea = 8;
    cfg.mergeRegionArea = 20;
    // Six is also the most corners a Detour polygon can hold.
    cfg.maxVertsPerPoly = 6;
    cfg.detailSampleDist = cfg.cs * 6;
    cfg.detailSampleMaxError = cfg.ch;
    rcCalcBounds(verts.data(), static_cast<int>(g.vertices.size()), cfg.bmin, cfg.bmax);
    // Width runs along x and height along z. Both are checked before the height field is made,
    // since its memory grows with their product.
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
    if (cfg.width < 1 || cfg.height < 1) return fail("the geometry covers no ground (it has no extent along x or z)");
    if (cfg.width > s.maxCellsPerSide || cfg.height > s.maxCellsPerSide)
        return fail("the geometry spans " + std::to_string(cfg.width) + " x " + std::to_string(cfg.height) + " cells, more than " +
                    std::to_string(s.maxCellsPerSide) + " per side");

    // False turns off Recast's logging and timers, so failures are told only through `error`.
    rcContext ctx(false);
    Work w;
    if (!w.heightfield || !w.compact || !w.contours || !w.polys || !w.detail) return fail("out of memory");
    if (!rcCreateHeightfield(&ctx, *w.heightfield, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
        return fail("could not make the height field");
    // Walkable triangles (by slope) take their object's area; Recast's area ids start at 1.
    std::vector<unsigned char> areas(tris, RC_NULL_AREA);
    // Triangles too steep to walk on keep RC_NULL_AREA.
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts.data(), static_cast<int>(g.vertices.size()), indices.data(),
                            static_cast<int>(tris), areas.data());
    for (size_t i = 0; i < tris; ++i)
        if (areas[i] != RC_NULL_AREA) areas[i] = static_cast<unsigned char>(g.areas[i] + 1);
    // The steep triangles are rasterised too: they are not walkable, but they still take up space
    // and block what is under or beside them.
    if (!rcRasterizeTriangles(&ctx, verts.data(), static_cast<int>(g.vertices.size()), indices.data(), areas.data(),
                              static_cast<int>(tris), *w.heightfield, cfg.walkableClimb))
        return fail("could not rasterise the triangles");
    // This filter can make a low obstacle such as a kerb walkable again, so it runs first; the
    // next two then take away ledges and places with too little headroom.
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *w.heightfield);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *w.heightfield);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *w.heightfield);
    // Each step reads what the one before it wrote, and the first failure stops the chain. Eroding
    // by the agent's radius lets the agent's centre go right up to the mesh's edge; the regions
    // are grown from the distance field.
    if (!rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *w.heightfield, *w.compact) ||
        !rcErodeWalkableArea(&ctx, cfg.walkableRadius, *w.compact) || !rcBuildDistanceField(&ctx, *w.compact) ||
        !rcBuildRegions(&ctx, *w.compact, 0, cfg.minRegionArea, cfg.mergeRegionArea) ||
        !rcBuildContours(&ctx, *w.compact, cfg.maxSimplificationError, cfg.maxEdgeLen, *w.contours) ||
        !rcBuildPolyMesh(&ctx, *w.contours, cfg.maxVertsPerPoly, *w.polys) ||
        !rcBuildPolyMeshDetail(&ctx, *w.polys, *w.compact, cfg.detailSampleDist, cfg.detailSampleMaxError, *w.detail))
        return fail("Recast could not build the mesh");
    // Reached, for instance, when all slopes are too steep or the erosion leaves nothing.
    if (w.polys->npolys == 0) return fail("no walkable surface");
    // A polygon's flag is its area's bit: queries pass the areas of their mask.
    for (int i = 0; i < w.polys->npolys; ++i)
        w.polys->flags[i] = w.polys->areas[i] == RC_NULL_AREA ? 0 : static_cast<unsigned short>(1u << (w.polys->areas[i] - 1));

    // Zeroed first, so the tile sits at grid cell (0, 0) without off-mesh connections, which
    // CheckTile refuses. Polygon vertices are still in cells and Detour scales them by cs and ch
    // from bmin, whereas the agent sizes are passed in world units.
    dtNavMeshCreateParams p{};
    p.verts = w.polys->verts;
    p.vertCount = w.polys->nverts;
    p.polys = w.polys->polys;
    p.polyAreas = w.polys->areas;
    p.polyFlags = w.polys->flags;
    p.polyCount = w.polys->npolys;
    p.nvp = w.polys->nvp;
    p.detailMeshes = w.detail->meshes;
    p.detailVerts = w.detail->verts;
    p.detailVertsCount = w.detail->nverts;
    p.detailTris = w.detail->tris;
    p.detailTriCount = w.detail->ntris;
    p.walkableHeight = s.agentHeight;
    p.walkableRadius = s.agentRadius;
    p.walkableClimb = s.agentClimb;
    std::memcpy(p.bmin, w.polys->bmin, sizeof p.bmin);
    std::memcpy(p.bmax, w.polys->bmax, sizeof p.bmax);
    p.cs = cfg.cs;
    p.ch = cfg.ch;
    // The tree lets a query skip polygons far from its box.
    p.buildBvTree = true;
    unsigned char* tile = nullptr;
    int tileSize = 0;
    if (!dtCreateNavMeshData(&p, &tile, &tileSize)) return fail("Detour could not store the mesh");

    std::string bytes = "KNAV";
    PutU32(bytes, NavMeshData::kVersion);
    PutU32(bytes, static_cast<uint32_t>(tileSize));
    bytes.append(reinterpret_cast<const char*>(tile), static_cast<size_t>(tileSize));
    // Detour allocated the tile, so Detour's own free releases it, once its bytes have been
    // copied.
    dtFree(tile);
    return NavMeshData::FromBytes(bytes, error);
}

}  // namespace engine
