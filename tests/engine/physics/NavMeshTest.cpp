/*
 * Builds a navigation mesh from a small scene written as JSON and checks the nearest-point queries
 * on it. The data passes through decoding, geometry collection and mesh building, each able to
 * fail with its own message. A built mesh answers queries only after it is added to the shared
 * NavMesh state, directly by handle or through a component, and stops once it is removed. Its
 * stored bytes are also damaged on purpose to check how they are read back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/packs/AssetEncoding.h"
#include "engine/physics/NavMesh.h"
#include "engine/physics/NavMeshBuilder.h"
#include "engine/physics/NavigationComponents.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

namespace {

using namespace engine;

// A 10 x 10 floor (area 0) with a 2 x 2 pillar in its middle, and a raised terrace (area 3) off to
// the side, under a parent that moves everything 20 units along x.
constexpr const char* kScene = R"({"roots": [{"name": "Level", "position": [20, 0, 0], "children": [
  {"name": "Floor", "components": [
     {"type": "MeshFilter", "fields": {"vertices": [-5, 0, -5, 5, 0, -5, 5, 0, 5, -5, 0, 5], "triangles": [0, 2, 1, 0, 3, 2]}},
     {"type": "NavigationStatic"}]},
  {"name": "Pillar", "position": [0, 1, 0], "components": [
     {"type": "BoxCollider", "fields": {"size": [2, 2, 2]}}, {"type": "NavigationStatic"}]},
  {"name": "Terrace", "position": [12, 3, 0], "scale": [2, 1, 2], "components": [
     {"type": "BoxCollider", "fields": {"size": [3, 0.4, 3]}}, {"type": "NavigationStatic", "fields": {"area": 3}}]},
  {"name": "Decoration", "components": [{"type": "BoxCollider"}]}
]}]})";

// Each stage stops the build on failure and leaves its message in error. With the parent's offset
// the floor spans x 15 to 25 and z -5 to 5 at height 0, and the pillar x 19 to 21 up to y 2. The
// terrace is scaled by 2, so its 3 units become 6: x 29 to 35, with its top at 3 + 0.2 = 3.2. The
// query points in the tests are picked from these numbers.
std::shared_ptr<const NavMeshData> BuildScene(std::string* error) {
    std::vector<TemplateNode> roots;
    if (!AssetEncoding::DecodeScene(kScene, &roots, error)) return nullptr;
    NavMeshGeometry geometry;
    if (!NavMeshBuilder::Collect(roots, &geometry, error)) return nullptr;
    return NavMeshBuilder::Build(geometry, {}, error);
}

class NavMeshTest : public ::testing::Test {
protected:
    // GoogleTest's ASSERT macros cannot be used in a constructor, so a failed build is only
    // recorded here, and each test asserts data again before using it.
    NavMeshTest() {
        std::string error;
        data = BuildScene(&error);
        EXPECT_TRUE(data) << error;
    }
    kelvo::test::LogCapture log;
    kelvo::test::TestPlayer player{AsyncMode::Inline};
    std::shared_ptr<const NavMeshData> data;
};

TEST_F(NavMeshTest, SamplesTheNearestWalkablePointByDistanceAndArea) {
    ASSERT_TRUE(data);
    // Queries are static and see whatever has been added; the handle is what later takes this mesh
    // out again.
    const int handle = NavMesh::AddData(data);
    NavMeshHit hit;
    ASSERT_TRUE(NavMesh::SamplePosition({17, 1, 2}, &hit, 2));
    EXPECT_NEAR(hit.position.x, 17, 0.35f);
    EXPECT_NEAR(hit.position.z, 2, 0.35f);
    EXPECT_NEAR(hit.position.y, 0, 0.25f) << "on the floor";
    EXPECT_EQ(hit.area, 0);
    EXPECT_LE(hit.distance, 2);

    // Inside the pillar there is no floor: the nearest walkable point lies beyond its edge (grown
    // by the agent's radius) or on its top.
    ASSERT_TRUE(NavMesh::SamplePosition({20, 0, 0}, &hit, 3));
    // The pillar reaches 1 unit from its centre at x 20, z 0, and the agent's radius pushes the
    // walkable edge out to at least 1.4. Its top is at y 2, so a height above 1.5 can only mean
    // the top.
    EXPECT_TRUE(std::fabs(hit.position.x - 20) >= 1.4f || std::fabs(hit.position.z) >= 1.4f || hit.position.y > 1.5f)
        << hit.position.x << ", " << hit.position.y << ", " << hit.position.z;

    // The floor lies 6 below this point, three times the allowed distance.
    EXPECT_FALSE(NavMesh::SamplePosition({17, 6, 2}, &hit, 2)) << "too far above the floor";
    EXPECT_FALSE(NavMesh::SamplePosition({60, 0, 0}, &hit, 5)) << "nowhere near";

    // The terrace is area 3: a mask without it finds the floor, one with only it finds the terrace.
    ASSERT_TRUE(NavMesh::SamplePosition({30, 2.5f, 0}, &hit, 8));
    // The terrace top is only 0.7 above the point. The floor's edge is about 5.6 away, 5 across
    // and 2.5 down, so the distance of 8 reaches both and the mask alone decides the next query.
    EXPECT_EQ(hit.area, 3);
    EXPECT_NEAR(hit.position.y, 3.2f, 0.25f);
    ASSERT_TRUE(NavMesh::SamplePosition({30, 2.5f, 0}, &hit, 8, NavMesh::kAllAreas & ~(1u << 3)));
    EXPECT_EQ(hit.area, 0);
    EXPECT_NEAR(hit.position.y, 0, 0.25f);
    EXPECT_FALSE(NavMesh::SamplePosition({17, 0, 2}, &hit, 2, 1u << 3)) << "the floor is not on the mask";

    NavMesh::RemoveData(handle);
    EXPECT_FALSE(NavMesh::SamplePosition({17, 0, 2}, &hit, 2)) << "no mesh loaded";
}

TEST_F(NavMeshTest, BadPointsDistancesAndGeometryAreRefused) {
    ASSERT_TRUE(data);
    NavMesh::AddData(data);
    NavMeshHit hit;
    const float nan = std::nanf("");
    const struct {
        Vector3 point;
        float distance;
        const char* fragment;
    } bad[] = {
        {{nan, 0, 0}, 1, "point is not finite"},
        {{0, INFINITY, 0}, 1, "point is not finite"},
        {{17, 0, 2}, -1, "distance must be"},
        {{17, 0, 2}, nan, "distance must be"},
        {{17, 0, 2}, INFINITY, "distance must be"},
    };
    // The error argument is optional; here it shows which check refused the call, as a plain false
    // could also mean that nothing was near.
    for (const auto& b : bad) {
        std::string error;
        EXPECT_FALSE(NavMesh::SamplePosition(b.point, &hit, b.distance, NavMesh::kAllAreas, &error));
        EXPECT_NE(error.find(b.fragment), std::string::npos) << error;
    }
    // Points far out and huge distances answer at once.
    EXPECT_FALSE(NavMesh::SamplePosition({1e30f, 0, 0}, &hit, 3e38f));
    // 3e38 is still a finite float and passes the distance check, but its square overflows to
    // infinity. The query has to cope with that and still find the floor.
    ASSERT_TRUE(NavMesh::SamplePosition({17, 0, 2}, &hit, 3e38f));

    const struct {
        const char* scene;
        const char* fragment;
    } scenes[] = {
        {R"({"roots": [{"name": "A", "components": [{"type": "NavigationStatic"}]}]})", "/A: NavigationStatic needs"},
        {R"({"roots": [{"name": "A", "components": [{"type": "NavigationStatic", "fields": {"area": 16}}, {"type": "BoxCollider"}]}]})",
         "'area' must be 0 to 15"},
        {R"({"roots": [{"name": "A", "children": [{"name": "B", "components": [{"type": "NavigationStatic"},
            {"type": "MeshFilter", "fields": {"vertices": [0, 0, 0, 1, 0, 0, 0, 0, 1], "triangles": [0, 1, 3]}}]}]}]})",
         "/A/B: MeshFilter triangle index 2 is not a vertex"},
        {R"({"roots": [{"name": "A", "components": [{"type": "NavigationStatic"},
            {"type": "MeshFilter", "fields": {"vertices": [0, 0], "triangles": []}}]}]})", "whole triples"},
    };
    // Decoding must succeed, so that the fault is found by Collect. In the /A/B scene the triangle
    // list is 0, 1, 3 with three vertices: the message's 'index 2' is the position in that list,
    // where the value 3 points past the last vertex.
    for (const auto& s : scenes) {
        std::vector<TemplateNode> roots;
        std::string error;
        ASSERT_TRUE(AssetEncoding::DecodeScene(s.scene, &roots, &error)) << error;
        NavMeshGeometry g;
        EXPECT_FALSE(NavMeshBuilder::Collect(roots, &g, &error));
        EXPECT_NE(error.find(s.fragment), std::string::npos) << error;
    }
    std::string error;
    EXPECT_FALSE(NavMeshBuilder::Build({}, {}, &error));
    EXPECT_NE(error.find("no geometry"), std::string::npos);
    NavMeshGeometry wall;  // standing upright: nothing to walk on
    wall.vertices = {{0, 0, 0}, {1, 0, 1}, {0, 5, 0}};
    wall.triangles = {0, 1, 2};
    wall.areas = {0};
    EXPECT_FALSE(NavMeshBuilder::Build(wall, {}, &error));
    EXPECT_NE(error.find("no walkable surface"), std::string::npos) << error;
    // The wall's base runs diagonally, so its bounds cover 1 by 1 on the ground and only its slope
    // rules it out. Moving one corner to z 0 puts all three on one line seen from above, which
    // leaves no ground area, and an earlier check answers.
    NavMeshGeometry line = wall;
    line.vertices[1] = {1, 0, 0};
    EXPECT_FALSE(NavMeshBuilder::Build(line, {}, &error));
    EXPECT_NE(error.find("covers no ground"), std::string::npos) << error;
    NavMeshGeometry huge = wall;
    // One corner 5000 units out stretches the bounds past the size limit. The shape is still
    // upright, so the message also shows that size is checked before walkability.
    huge.vertices[1] = {5000, 0, 1};
    EXPECT_FALSE(NavMeshBuilder::Build(huge, {}, &error));
    EXPECT_NE(error.find("more than 4096 per side"), std::string::npos) << error;
}

// Stored meshes come from packs a server sent: every damaged form is refused and none is walked.
TEST_F(NavMeshTest, DamagedDataIsRefusedNotWalked) {
    ASSERT_TRUE(data);
    const std::string& good = data->bytes();
    std::string error;
    ASSERT_TRUE(NavMeshData::FromBytes(good, &error)) << error;
    EXPECT_EQ(NavMeshData::FromBytes(good, &error)->polygonCount(), data->polygonCount());

    // The bytes start with a 4-byte tag, a 4-byte version and a 4-byte length, both little-endian,
    // and the tile follows at offset 12. The last case declares 16 bytes and supplies exactly 16,
    // so the length check passes and the tile's own header check must refuse it. The explicit
    // length 4 keeps the zero bytes in the literals.
    const struct {
        std::string bytes;
        const char* fragment;
    } bad[] = {
        {"", "no KNAV header"},
        {"KNAX" + good.substr(4), "no KNAV header"},
        {good.substr(0, 4) + std::string("\x02\0\0\0", 4) + good.substr(8), "version 2"},
        {good.substr(0, good.size() - 1), "length does not match"},
        {good.substr(0, 8) + std::string("\x10\0\0\0", 4) + good.substr(12, 16), "shorter than its header"},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(NavMeshData::FromBytes(b.bytes, &error));
        EXPECT_NE(error.find(b.fragment), std::string::npos) << error;
    }

    // Every single byte of the tile changed: either refused, or a mesh whose queries stay inside it.
    int refused = 0;
    // Starts at the tile, since the cases above cover the fields before it. The masks flip the
    // lowest bit, the highest bit and all bits, which gives small changes, sign changes and large
    // jumps in counts, indices and coordinates.
    for (size_t i = 12; i < good.size(); ++i) {
        for (unsigned char flip : {0x01, 0x80, 0xFF}) {
            std::string bytes = good;
            bytes[i] = static_cast<char>(bytes[i] ^ flip);
            auto damaged = NavMeshData::FromBytes(bytes, &error);
            if (!damaged) {
                ++refused;
                continue;
            }
            const int handle = NavMesh::AddData(damaged);
            NavMeshHit hit;
            // The answers are not compared, because an altered coordinate may still form a valid
            // mesh. What counts is that both searches return, the second with a radius that spans
            // the whole mesh.
            NavMesh::SamplePosition({17, 0, 2}, &hit, 4);
            NavMesh::SamplePosition({30, 3, 0}, &hit, 1e6f);
            // Removed before the next round, so that each query meets only the mesh under test.
            NavMesh::RemoveData(handle);
        }
    }
    // Guards against a reader that accepts everything, with which the loop above would still pass.
    EXPECT_GT(refused, 0);
}

TEST_F(NavMeshTest, ANavigationMeshComponentTakesPartWhileEnabled) {
    ASSERT_TRUE(data);
    RegisterPhysicsComponents();
    SceneObject* o = SceneObject::Create("NavigationMesh");
    auto* mesh = o->AddComponent<NavigationMesh>();
    EXPECT_EQ(NavMesh::dataCount(), 0);
    // The object is already active, so setting the data adds the mesh at once. Deactivating
    // withdraws it, activating brings it back without a second SetData, and destroying the object
    // leaves nothing behind.
    mesh->SetData(data);
    EXPECT_EQ(NavMesh::dataCount(), 1);
    o->SetActive(false);
    EXPECT_EQ(NavMesh::dataCount(), 0);
    o->SetActive(true);
    EXPECT_EQ(NavMesh::dataCount(), 1);
    Object::DestroyImmediate(o);
    EXPECT_EQ(NavMesh::dataCount(), 0);

    // A path that no open pack holds is an error, and adds nothing.
    log.Expect("is in no open pack");
    TemplateNode node;
    node.name = "Missing";
    node.components.push_back({"NavigationMesh", true, {}});
    // Here the mesh is named by path, as scene data would do it, instead of being handed over as a
    // built object.
    node.components.back().fields.values["data"] = std::string("Assets/Scenes/None.navmesh");
    Instantiate(node);
    EXPECT_EQ(NavMesh::dataCount(), 0);
    EXPECT_EQ(log.Count("NavigationMesh: 'Assets/Scenes/None.navmesh' is in no open pack"), 1);
}

}  // namespace
