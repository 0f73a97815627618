// kelvo-content builds a scene's navigation mesh into its pack; the client loads the scene and can
// sample the mesh at once, and loses it with the scene.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/core/SceneManager.h"
#include "engine/packs/Pack.h"
#include "engine/physics/NavMesh.h"
#include "engine/physics/NavigationComponents.h"
#include "engine/render/Renderer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPlayer.h"

namespace fs = std::filesystem;

namespace {

// The ground is a 12 x 12 quad at height 0 whose indices wind so that both triangles face up. The
// well is a box 1 high centred at y 0.5, so its top lies at y 1 and spans -2 to 2 in x and z. The
// sample points and heights checked below follow from these numbers.
constexpr const char* kCourtyard = R"({"roots": [
  {"name": "Ground", "components": [
     {"type": "MeshFilter", "fields": {"vertices": [-6, 0, -6, 6, 0, -6, 6, 0, 6, -6, 0, 6], "triangles": [0, 2, 1, 0, 3, 2]}},
     {"type": "MeshRenderer"}, {"type": "NavigationStatic"}]},
  {"name": "Well", "position": [0, 0.5, 0], "components": [{"type": "BoxCollider", "fields": {"size": [4, 1, 4]}},
     {"type": "NavigationStatic", "fields": {"area": 2}}]}]})";

// Whatever scene text is passed is stored as Courtyard.scene, so error messages carry that path
// even when the objects have other names. Stdout is dropped, and stderr goes to err.txt for the
// caller to read.
int Build(const kelvo::test::TempDir& d, const std::string& scene) {
    d.Write("src/Assets/Scenes/Courtyard.scene", scene);
    d.Write("layout.json", R"({ "packs": [ { "name": "scenes.qpak", "sources": ["Assets/Scenes"] } ], "version": { "res": 1 } })");
    const char* bin = std::getenv("KELVO_BIN_DIR");
    const std::string tool = (fs::path(bin ? bin : "build/bin") / "kelvo-content").string();
    const std::string cmd = "'" + tool + "' build --source '" + (d / "src").string() + "' --layout '" + (d / "layout.json").string() +
                            "' --out '" + (d / "out").string() + "' >/dev/null 2>'" + (d / "err.txt").string() + "'";
    // This is a wait status rather than an exit code, so callers compare it with 0 and not with a
    // particular code.
    return std::system(cmd.c_str());
}

TEST(NavigationBuild, TheToolBuildsAScenesMeshAndTheSceneBringsItAlong) {
    kelvo::test::LogCapture log;
    kelvo::test::TempDir d;
    ASSERT_EQ(Build(d, kCourtyard), 0) << kelvo::test::TempDir::Read(d / "err.txt");

    kelvo::test::TestPlayer player(engine::AsyncMode::Inline);
    engine::RegisterRenderComponents();
    engine::RegisterPhysicsComponents();
    std::string error;
    auto pack = engine::Pack::LoadFromFile((d / "out" / "scenes.qpak").string(), &error);
    ASSERT_TRUE(pack) << error;
    EXPECT_TRUE(pack->Contains("Assets/Scenes/Courtyard.navmesh"));

    ASSERT_TRUE(engine::SceneManager::LoadScene("Courtyard", engine::LoadSceneMode::Additive, &error)) << error;
    player.Frame();
    EXPECT_EQ(engine::NavMesh::dataCount(), 1);
    engine::NavMeshHit hit;
    // At x and z 4 the point is outside the well, and the ground 0.5 below is within the search
    // distance of 1.
    ASSERT_TRUE(engine::NavMesh::SamplePosition({4, 0.5f, 4}, &hit, 1));
    EXPECT_NEAR(hit.position.y, 0, 0.25f);
    EXPECT_EQ(hit.area, 0);
    // The mask 1u << 2 admits area 2 alone. The well's top is 0.5 below this point; the ground,
    // 1.5 below, is out of reach.
    ASSERT_TRUE(engine::NavMesh::SamplePosition({0, 1.5f, 0}, &hit, 1, 1u << 2)) << "the well's top, in area 2";
    EXPECT_EQ(hit.area, 2);
    EXPECT_NEAR(hit.position.y, 1, 0.25f);

    auto unload = engine::SceneManager::UnloadSceneAsync("Courtyard");
    ASSERT_TRUE(unload);
    // The unload is asynchronous, so frames run until it reports done before the mesh count is
    // read.
    player.Until([&] { return unload->isDone(); });
    player.Frame();
    EXPECT_EQ(engine::NavMesh::dataCount(), 0);
    EXPECT_FALSE(engine::NavMesh::SamplePosition({4, 0.5f, 4}, &hit, 1));
}

TEST(NavigationBuild, BadGeometryFailsTheBuildNamingTheObject) {
    kelvo::test::TempDir d;
    // Area 40 is outside 0 to 15. The message has to give both the scene's path and the object's
    // path inside it.
    EXPECT_NE(Build(d, R"({"roots": [{"name": "Ramp", "components": [{"type": "NavigationStatic", "fields": {"area": 40}},
        {"type": "BoxCollider"}]}]})"), 0);
    const std::string err = kelvo::test::TempDir::Read(d / "err.txt");
    EXPECT_NE(err.find("Assets/Scenes/Courtyard.scene"), std::string::npos) << err;
    EXPECT_NE(err.find("/Ramp: NavigationStatic 'area' must be 0 to 15"), std::string::npos) << err;
}

}  // namespace
