#pragma once
// Navigation meshes: the walkable surfaces of a scene, built offline by kelvo-content from the
// scene's static geometry (NavMeshBuilder.h) and stored in its pack; at run time NavMesh answers
// "the nearest point on the mesh to this one, within a distance, on these areas".
//
// Areas: every triangle of the source geometry belongs to an area 0..15 (NavigationStatic's
// "area"); an area mask has bit n for area n (kAllAreas: every area).
//
// Data: NavMeshData is the stored form ("KNAV", a version, one Detour tile) checked in full when
// read: sizes, counts and every index inside the tile, so damaged or hostile bytes are refused
// instead of being walked. Several meshes may be loaded at once (additive scenes); a query looks
// in all of them. Loaded meshes belong to the running player.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"

namespace engine {

struct NavMeshHit {
    Vector3 position{};
    float distance = 0;
    int area = 0;
};

class NavMeshData {
public:
    static constexpr uint32_t kVersion = 1;

    // Null, with `error`, when the bytes are not a navigation mesh of this version or do not hold
    // together.
    static std::shared_ptr<const NavMeshData> FromBytes(std::string_view bytes, std::string* error);
    // The stored form.
    const std::string& bytes() const { return m_bytes; }
    int polygonCount() const { return m_polygons; }
    Vector3 boundsMin() const { return m_min; }
    Vector3 boundsMax() const { return m_max; }

    ~NavMeshData();
    struct Query;
    Query& query() const { return *m_query; }

private:
    NavMeshData() = default;
    std::string m_bytes;
    int m_polygons = 0;
    Vector3 m_min{}, m_max{};
    std::unique_ptr<Query> m_query;
};

class NavMesh {
public:
    static constexpr uint32_t kAllAreas = 0xFFFFu;
    static constexpr int kAreaCount = 16;

    // Makes the mesh take part in queries; the handle removes it again.
    static int AddData(std::shared_ptr<const NavMeshData> data);
    static void RemoveData(int handle);
    static int dataCount();

    // The nearest point of the loaded meshes to `source` on an area of `areaMask`, at most
    // `maxDistance` away (straight-line distance; a point more than 10,000,000 units from the
    // origin finds nothing, meshes reach no further). False when there is none; false with `error`
    // (or a warning when no `error` is given) when `source` is not finite or the distance is
    // negative or not finite.
    static bool SamplePosition(Vector3 source, NavMeshHit* hit, float maxDistance, uint32_t areaMask = kAllAreas,
                               std::string* error = nullptr);
};

}  // namespace engine
