/*
 * Reads stored navigation meshes and finds the nearest point on them. FromBytes checks the header,
 * copies the tile, has CheckTile go through it and only then lets Detour use it. AddData files the
 * result in a table under a handle, and SamplePosition asks each mesh in that table and keeps the
 * closest hit. The table belongs to one player: the first access under another player's serial
 * empties it.
 */
#include "engine/physics/NavMesh.h"

#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "engine/core/Log.h"
#include "engine/core/Player.h"

namespace engine {

// Owns one mesh's Detour objects. The destructor frees the query before the mesh it reads, and the
// tile goes last, as members are destroyed after the destructor's body.
struct NavMeshData::Query {
    std::vector<unsigned char> tile;  // Detour writes its links into the tile: a copy of our own
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
    ~Query() {
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
    }
};

// Defined here because unique_ptr can delete a Query only where the struct is complete.
NavMeshData::~NavMeshData() = default;

namespace {

constexpr char kMagic[4] = {'K', 'N', 'A', 'V'};
// Four bytes of magic, four of version and four of tile length.
constexpr size_t kHead = 12;
// Keeps the size products in CheckTile small: a million structures of a few dozen bytes are tens
// of megabytes, far from overflow.
constexpr int kMaxCount = 1 << 20;
// Queries and tiles stay within this distance of the origin. Detour walks its tile grid over the
// query box; one grid cell far larger than the reach keeps that walk to a cell or two whatever the
// box (a query box of 1e30 would otherwise walk for ever).
constexpr float kReach = 1e7f;
// A query box lies within 2e7 of the origin and is at most 2e7 wide, a fifth of a cell.
constexpr float kGridCell = 1e8f;

// Reads low byte first whatever the machine's own order, and needs no alignment: 01 02 00 00 gives
// 513. Without the unsigned cast a byte of 0x80 or more could be sign-extended over the others.
uint32_t ReadU32(const char* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

bool Finite(const float* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// The negated comparison refuses NaN too, since NaN <= kReach is false.
bool Within(const float* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!(std::fabs(v[i]) <= kReach)) return false;
    return true;
}

template <class T>
const T* At(const unsigned char* base, size_t offset) {
    // Only a view into the buffer: the caller keeps the offset inside it and aligned for T.
    return reinterpret_cast<const T*>(base + offset);
}

// Every check Detour leaves to its caller: the layout its counts imply must be the tile's size,
// and every index must point inside the tile. Empty when the tile is sound.
std::string CheckTile(const unsigned char* data, size_t size) {
    if (size < sizeof(dtMeshHeader)) return "the tile is shorter than its header";
    dtMeshHeader h;
    std::memcpy(&h, data, sizeof h);
    if (h.magic != DT_NAVMESH_MAGIC || h.version != DT_NAVMESH_VERSION) return "the tile is not of this navigation-mesh version";
    for (int c : {h.polyCount, h.vertCount, h.maxLinkCount, h.detailMeshCount, h.detailVertCount, h.detailTriCount, h.bvNodeCount,
                  h.offMeshConCount})
        if (c < 0 || c > kMaxCount) return "a count in the tile is out of range";
    if (h.offMeshConCount != 0 || h.offMeshBase != h.polyCount) return "the tile holds off-mesh connections";
    // The polygon loop below reads details[i] for polygon i, so the two counts must agree.
    if (h.detailMeshCount != h.polyCount) return "the tile's detail meshes do not match its polygons";
    if (!Finite(h.bmin, 3) || !Finite(h.bmax, 3) || !std::isfinite(h.bvQuantFactor)) return "the tile's bounds are not finite";
    if (!(h.bmin[0] <= h.bmax[0] && h.bmin[1] <= h.bmax[1] && h.bmin[2] <= h.bmax[2])) return "the tile's bounds are inverted";
    for (int k = 0; k < 3; ++k)
        if (std::fabs(h.bmin[k]) > kReach || std::fabs(h.bmax[k]) > kReach) return "the tile lies outside the reach of queries";
    if (h.bvNodeCount > 0 && !(h.bvQuantFactor > 0)) return "the tile's bounding-volume scale is not positive";

    // The sections in the order Detour lays them out, each rounded up to 4 bytes. The sum must
    // equal the size exactly; that is what keeps the section pointers below inside the buffer.
    const size_t headerSize = dtAlign4(sizeof(dtMeshHeader));
    const size_t vertsSize = dtAlign4(sizeof(float) * 3 * h.vertCount);
    const size_t polysSize = dtAlign4(sizeof(dtPoly) * h.polyCount);
    const size_t linksSize = dtAlign4(sizeof(dtLink) * h.maxLinkCount);
    const size_t detailMeshesSize = dtAlign4(sizeof(dtPolyDetail) * h.detailMeshCount);
    const size_t detailVertsSize = dtAlign4(sizeof(float) * 3 * h.detailVertCount);
    const size_t detailTrisSize = dtAlign4(sizeof(unsigned char) * 4 * h.detailTriCount);
    const size_t bvSize = dtAlign4(sizeof(dtBVNode) * h.bvNodeCount);
    const size_t offMeshSize = dtAlign4(sizeof(dtOffMeshConnection) * h.offMeshConCount);
    if (headerSize + vertsSize + polysSize + linksSize + detailMeshesSize + detailVertsSize + detailTrisSize + bvSize + offMeshSize != size)
        return "the tile's size does not match its counts";

    size_t at = headerSize;
    const float* verts = At<float>(data, at);
    at += vertsSize;
    const dtPoly* polys = At<dtPoly>(data, at);
    // The links are stepped over unchecked, because Detour writes them afresh when the tile is
    // added.
    at += polysSize + linksSize;
    const dtPolyDetail* details = At<dtPolyDetail>(data, at);
    at += detailMeshesSize;
    const float* detailVerts = At<float>(data, at);
    at += detailVertsSize;
    const unsigned char* detailTris = At<unsigned char>(data, at);
    at += detailTrisSize;
    const dtBVNode* bv = At<dtBVNode>(data, at);

    // Within reach, so no distance Detour squares overflows.
    if (!Within(verts, 3 * h.vertCount) || !Within(detailVerts, 3 * h.detailVertCount))
        return "a vertex in the tile is not finite or out of reach";
    for (int i = 0; i < h.polyCount; ++i) {
        const dtPoly& p = polys[i];
        if (p.vertCount < 3 || p.vertCount > DT_VERTS_PER_POLYGON) return "a polygon in the tile has a bad vertex count";
        if (p.getType() != DT_POLYTYPE_GROUND) return "a polygon in the tile is not a ground polygon";
        for (int j = 0; j < p.vertCount; ++j) {
            if (p.verts[j] >= h.vertCount) return "a polygon in the tile names a vertex past the end";
            // Neighbours are stored plus one, 0 meaning none: with 10 polygons, 10 names the last
            // and 11 is refused. With DT_EXT_LINK set the value describes a tile border, not a
            // polygon.
            const unsigned short n = p.neis[j];
            if (!(n & DT_EXT_LINK) && n > h.polyCount) return "a polygon in the tile names a neighbour past the end";
        }
        const dtPolyDetail& d = details[i];
        // Summed in 64 bits: a base of 4294967295 plus 1 would wrap to 0 in 32 bits and pass.
        if (static_cast<int64_t>(d.vertBase) + d.vertCount > h.detailVertCount ||
            static_cast<int64_t>(d.triBase) + d.triCount > h.detailTriCount)
            return "a detail mesh in the tile reaches past the end";
        // The closest point on a polygon is looked for along the boundary edges of its detail
        // triangles: a polygon without one leaves Detour with no edge to read.
        bool boundary = false;
        for (int t = 0; t < d.triCount; ++t) {
            const unsigned char* tri = &detailTris[(d.triBase + t) * 4];
            for (int k = 0; k < 3; ++k) {
                // Indices below p.vertCount mean the polygon's own corners, the rest its extra
                // detail vertices: 4 corners and 2 extras allow 0 to 5.
                if (tri[k] >= p.vertCount + d.vertCount) return "a detail triangle names a vertex past the end";
                boundary = boundary || (dtGetDetailTriEdgeFlags(tri[3], k) & DT_DETAIL_EDGE_BOUNDARY) != 0;
            }
        }
        if (!boundary) return "a polygon in the tile has no boundary edge in its detail mesh";
    }
    // A node's i is a polygon index when 0 or more; when negative it is how many nodes to skip:
    // node 3 with -4 goes on at 7. Landing exactly on the node count ends the walk and is allowed.
    // The lower bound is tested first, so the subtraction cannot overflow.
    for (int i = 0; i < h.bvNodeCount; ++i)
        if (bv[i].i >= h.polyCount || bv[i].i < -h.bvNodeCount || (bv[i].i < 0 && i - bv[i].i > h.bvNodeCount))
            return "a bounding-volume node in the tile points outside it";
    return {};
}

// Handles start at 1, leaving 0 for "nothing added". nextHandle is not reset when the meshes are
// cleared, so a handle kept from an earlier player cannot name a newer mesh.
struct Loaded {
    uint64_t playerSerial = 0;
    int nextHandle = 1;
    std::map<int, std::shared_ptr<const NavMeshData>> meshes;
};

// The table is reached only through here, so stale meshes are dropped before they can be seen.
// With no player the serial counts as 0.
Loaded& Meshes() {
    static Loaded loaded;
    Player* p = Player::TryCurrent();
    const uint64_t serial = p ? p->serial() : 0;
    if (loaded.playerSerial != serial) {
        loaded.playerSerial = serial;
        loaded.meshes.clear();
    }
    return loaded;
}

}  // namespace

std::shared_ptr<const NavMeshData> NavMeshData::FromBytes(std::string_view bytes, std::string* error) {
    auto fail = [&](std::string text) -> std::shared_ptr<const NavMeshData> {
        if (error) *error = "navigation mesh: " + text;
        return nullptr;
    };
    if (bytes.size() < kHead || std::memcmp(bytes.data(), kMagic, 4) != 0) return fail("not a navigation mesh (no KNAV header)");
    if (ReadU32(bytes.data() + 4) != kVersion) return fail("version " + std::to_string(ReadU32(bytes.data() + 4)) + " is not known");
    const uint32_t tileSize = ReadU32(bytes.data() + 8);
    // Cannot wrap: the size was found to be at least kHead above.
    if (tileSize != bytes.size() - kHead) return fail("the tile's length does not match the file's");
    auto query = std::make_unique<Query>();
    // Aligned for the tile's structures: vector storage comes from operator new.
    query->tile.assign(bytes.begin() + kHead, bytes.end());
    if (std::string problem = CheckTile(query->tile.data(), query->tile.size()); !problem.empty()) return fail(problem);

    dtMeshHeader header;
    std::memcpy(&header, query->tile.data(), sizeof header);
    query->mesh = dtAllocNavMesh();
    query->query = dtAllocNavMeshQuery();
    if (!query->mesh || !query->query) return fail("out of memory");
    dtNavMeshParams params{};
    // The grid starts at the tile's lower corner and holds this one tile.
    dtVcopy(params.orig, header.bmin);
    params.tileWidth = kGridCell;
    params.tileHeight = kGridCell;
    params.maxTiles = 1;
    params.maxPolys = header.polyCount > 0 ? header.polyCount : 1;
    if (dtStatusFailed(query->mesh->init(&params))) return fail("Detour refused the mesh parameters");
    // Flags 0 leave the memory with us: Detour keeps pointers into query->tile, so that vector
    // must not be resized or freed while the mesh lives.
    if (dtStatusFailed(query->mesh->addTile(query->tile.data(), static_cast<int>(query->tile.size()), 0, 0, nullptr)))
        return fail("Detour refused the tile");
    if (dtStatusFailed(query->query->init(query->mesh, 2048))) return fail("Detour could not make a query");

    // The constructor is private, which rules out make_shared.
    std::shared_ptr<NavMeshData> data(new NavMeshData());
    // The bytes as given, not the tile copy, which Detour has written to by now.
    data->m_bytes.assign(bytes);
    data->m_polygons = header.polyCount;
    data->m_min = {header.bmin[0], header.bmin[1], header.bmin[2]};
    data->m_max = {header.bmax[0], header.bmax[1], header.bmax[2]};
    data->m_query = std::move(query);
    return data;
}

// Gives 0 for a null mesh; otherwise the table shares ownership until RemoveData or a change of
// player.
int NavMesh::AddData(std::shared_ptr<const NavMeshData> data) {
    if (!data) return 0;
    Loaded& l = Meshes();
    const int handle = l.nextHandle++;
    l.meshes[handle] = std::move(data);
    return handle;
}

// An unknown handle, 0 included, does nothing.
void NavMesh::RemoveData(int handle) { Meshes().meshes.erase(handle); }

int NavMesh::dataCount() { return static_cast<int>(Meshes().meshes.size()); }

bool NavMesh::SamplePosition(Vector3 source, NavMeshHit* hit, float maxDistance, uint32_t areaMask, std::string* error) {
    std::string problem;
    if (!source.IsFinite()) problem = "NavMesh.SamplePosition: the point is not finite";
    else if (!std::isfinite(maxDistance) || maxDistance < 0)
        problem = "NavMesh.SamplePosition: the distance must be a finite number, 0 or more";
    // Only bad arguments are reported; finding nothing just returns false and leaves `error` as it
    // was.
    if (!problem.empty()) {
        if (error) *error = problem;
        else Log::Warning(problem);
        return false;
    }
    dtQueryFilter filter;
    // A polygon passes when its flags share a bit with the mask: mask 5 lets areas 0 and 2
    // through, and mask 0 finds nothing.
    filter.setIncludeFlags(static_cast<unsigned short>(areaMask & kAllAreas));
    filter.setExcludeFlags(0);
    if (std::fabs(source.x) > kReach || std::fabs(source.y) > kReach || std::fabs(source.z) > kReach) return false;
    const float centre[3] = {source.x, source.y, source.z};
    // The box is cut to the reach, while the distance test below still uses the caller's
    // maxDistance.
    const float reach = std::min(maxDistance, kReach);
    const float extents[3] = {reach, reach, reach};
    bool found = false;
    NavMeshHit best;
    for (const auto& [handle, data] : Meshes().meshes) {
        NavMeshData::Query& q = data->query();
        dtPolyRef ref = 0;
        float nearest[3];
        // Detour reports success with a zero reference when the box holds no matching polygon.
        if (dtStatusFailed(q.query->findNearestPoly(centre, extents, &filter, &ref, nearest)) || ref == 0) continue;
        const Vector3 point{nearest[0], nearest[1], nearest[2]};
        const float d = (point - source).Length();
        // The search box reaches further than the distance at its corners.
        if (d > maxDistance || (found && d >= best.distance)) continue;
        const dtMeshTile* tile = nullptr;
        const dtPoly* poly = nullptr;
        // The unchecked lookup is enough, as the reference has just come from this same mesh.
        q.mesh->getTileAndPolyByRefUnsafe(ref, &tile, &poly);
        // Area ids are stored plus one, so id 5 is area 4. On equal distances the earlier mesh,
        // with the lower handle, stays.
        best = {point, d, poly->getArea() - 1};
        found = true;
    }
    // On a miss `hit` is left untouched; it may be null when only the answer matters.
    if (found && hit) *hit = best;
    return found;
}

}  // namespace engine
