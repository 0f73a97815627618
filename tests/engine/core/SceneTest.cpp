/*
 * Drives small scenes one frame at a time through a TestPlayer and checks what becomes of objects,
 * references and loaded scenes. Most checks sit on either side of a frame call, because
 * destruction and scene activation take effect there and not at the call that asks for them. Each
 * test builds its own player before it touches the scene, and the pointers that
 * SceneObject::Create returns are held raw, with Ref used where an object is expected to die. The
 * later tests cover load errors and the position arithmetic of reparenting.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/core/Scene.h"
#include "engine/core/SceneManager.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/core/Time.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

using namespace engine;

namespace {

// Counts its own Update calls, so a test can tell how many frames a component lived through. It
// also serves as a plain component for references to point at.
class Marker : public Component {
    KELVO_COMPONENT(Marker)
public:
    int updates = 0;
    void Update() override { ++updates; }
};

TEST(Scenes, DeferredDestroyTurnsRefsNullAtFrameEnd) {
    kelvo::test::TestPlayer player;
    auto* object = SceneObject::Create("doomed");
    auto* child = SceneObject::Create("child", object);
    Ref<SceneObject> ref(object);
    // The watched component sits on the child while the parent is the one destroyed, so this
    // reference turning null shows that destruction reaches down the hierarchy.
    Ref<Marker> componentRef(child->AddComponent<Marker>());
    Object::Destroy(object);
    EXPECT_TRUE(ref) << "still there until the frame ends";
    EXPECT_TRUE(componentRef);
    player.Frame();
    EXPECT_FALSE(ref);
    EXPECT_FALSE(componentRef);
    EXPECT_EQ(SceneObject::Find("doomed"), nullptr);
}

TEST(Scenes, DestroyImmediateTurnsRefsNullAtOnce) {
    kelvo::test::TestPlayer player;
    auto* object = SceneObject::Create("doomed");
    Ref<Marker> marker(object->AddComponent<Marker>());
    // Destroying the component first leaves its object usable: GetComponent can still be called on
    // it and answers null. The object itself goes in a second step.
    Object::DestroyImmediate(marker.get());
    EXPECT_FALSE(marker);
    EXPECT_EQ(object->GetComponent<Marker>(), nullptr);
    Ref<SceneObject> ref(object);
    Object::DestroyImmediate(object);
    EXPECT_FALSE(ref);
    player.Frame();
}

TEST(Scenes, FindByNameAndPath) {
    kelvo::test::TestPlayer player;
    auto* ui = SceneObject::Create("UIRoot");
    auto* canvas = SceneObject::Create("RootCanvas", ui);
    auto* area = SceneObject::Create("ShowArea", canvas);
    // A path with slashes is followed from a root object, with or without a leading slash, while a
    // bare name matches at any depth.
    EXPECT_EQ(SceneObject::Find("UIRoot/RootCanvas/ShowArea"), area);
    EXPECT_EQ(SceneObject::Find("/UIRoot/RootCanvas"), canvas);
    EXPECT_EQ(SceneObject::Find("ShowArea"), area);
    // FindChild takes a path relative to the object it is called on, so the name of ui itself is
    // not part of it.
    EXPECT_EQ(ui->FindChild("RootCanvas/ShowArea"), area);
    EXPECT_EQ(SceneObject::Find("UIRoot/Missing"), nullptr);
    // Only the middle object is switched off. The area below it disappears from name lookup
    // through its parent, yet its Path is still the full one.
    canvas->SetActive(false);
    EXPECT_EQ(SceneObject::Find("ShowArea"), nullptr) << "inactive objects are not found by name";
    EXPECT_EQ(area->Path(), "UIRoot/RootCanvas/ShowArea");
}

TEST(Scenes, PersistentObjectsSurviveASceneChange) {
    kelvo::test::TestPlayer player;
    TemplateNode level;
    level.name = "LevelRoot";
    int index = SceneManager::AddBuildScene("Level", {level});
    auto* keeper = SceneObject::Create("GameManager");
    auto* keptMarker = keeper->AddComponent<Marker>();
    // This must come before the load. The marker's object is kept, while Transient, created the
    // same way but not marked, goes with the old scene.
    SceneObject::DontDestroyOnLoad(keeper);
    Ref<SceneObject> transient(SceneObject::Create("Transient"));
    player.Frame();

    ASSERT_TRUE(SceneManager::LoadScene(index));
    player.Frame();
    EXPECT_FALSE(transient);
    EXPECT_EQ(SceneObject::Find("GameManager"), keeper);
    EXPECT_NE(SceneObject::Find("LevelRoot"), nullptr);
    EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Level");
    // One frame ran before the load and one after it, so a count of 2 shows that the kept
    // component missed no update and got no extra one.
    EXPECT_EQ(keptMarker->updates, 2);
    // The level clock restarts with the load, so after a single frame it reads one frame's length
    // and not two.
    EXPECT_NEAR(Time::timeSinceLevelLoad(), player.frameSeconds(), 1e-9);
}

TEST(Scenes, AsyncLoadHoldsActivationAtNinetyPercent) {
    kelvo::test::TestPlayer player;
    TemplateNode root;
    root.name = "ArenaRoot";
    SceneManager::AddBuildScene("Arena", {root});
    auto op = SceneManager::LoadSceneAsync("Arena", LoadSceneMode::Additive);
    ASSERT_NE(op, nullptr);
    // Set before any frame runs, so the load cannot activate first. Progress then stops at 0.9
    // however many frames pass, and the scene's objects cannot be found until the flag is set
    // again.
    op->allowSceneActivation = false;
    player.Frames(5);
    EXPECT_FALSE(op->isDone());
    EXPECT_FLOAT_EQ(op->progress(), 0.9f);
    EXPECT_EQ(SceneObject::Find("ArenaRoot"), nullptr);
    op->allowSceneActivation = true;
    player.Frame();
    EXPECT_TRUE(op->isDone());
    EXPECT_NE(SceneObject::Find("ArenaRoot"), nullptr);
    // An additive load keeps the scene that was already open, which gives 1 + 1 = 2.
    EXPECT_EQ(SceneManager::sceneCount(), 2);

    auto unload = SceneManager::UnloadSceneAsync("Arena");
    ASSERT_NE(unload, nullptr);
    player.Frame();
    EXPECT_TRUE(unload->isDone());
    EXPECT_EQ(SceneObject::Find("ArenaRoot"), nullptr);
}

TEST(Scenes, UnknownSceneIsAnError) {
    kelvo::test::TestPlayer player;
    kelvo::test::LogCapture log;
    log.Expect("couldn't be loaded");
    EXPECT_EQ(SceneManager::LoadSceneAsync("Nowhere"), nullptr);
    EXPECT_FALSE(SceneManager::LoadScene(7));
    // One message for the failed lookup by name and one for the failed lookup by index.
    EXPECT_EQ(log.Count("couldn't be loaded"), 2);
    // Callers that report the failure elsewhere get the same sentence, naming the scene.
    struct Case {
        const char* what;
        std::function<bool(std::string*)> load;
        const char* error;
    } cases[] = {
        {"async by name", [](std::string* e) { return SceneManager::LoadSceneAsync("Nowhere", LoadSceneMode::Single, e) != nullptr; },
         "Scene 'Nowhere' couldn't be loaded: it is neither a build scene nor in an open pack"},
        {"async by index", [](std::string* e) { return SceneManager::LoadSceneAsync(3, LoadSceneMode::Additive, e) != nullptr; },
         "Scene with build index 3 couldn't be loaded: no such build scene"},
        {"sync by name", [](std::string* e) { return SceneManager::LoadScene("Nowhere", LoadSceneMode::Single, e); },
         "Scene 'Nowhere' couldn't be loaded: it is neither a build scene nor in an open pack"},
        {"sync by index", [](std::string* e) { return SceneManager::LoadScene(7, LoadSceneMode::Single, e); },
         "Scene with build index 7 couldn't be loaded: no such build scene"},
    };
    // Async loads signal failure with a null operation and sync loads with false. The lambdas turn
    // both into a bool, so one loop can check all four.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(c.load(&error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(Scenes, ReparentKeepsWorldPositionWhenAsked) {
    kelvo::test::TestPlayer player;
    auto* a = SceneObject::Create("a");
    a->localPosition = {10, 0, 0};
    auto* b = SceneObject::Create("b");
    b->localPosition = {1, 1, 0};
    // With true the world position stays put and the local one is recomputed: (1, 1, 0) minus the
    // parent's (10, 0, 0) gives (-9, 1, 0).
    b->SetParent(a, true);
    EXPECT_EQ(b->parent(), a);
    EXPECT_EQ(b->position(), (Vector3{1, 1, 0}));
    EXPECT_EQ(b->localPosition, (Vector3{-9, 1, 0}));
    b->SetParent(nullptr);
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(SceneObject::Find("b"), b);
}

}  // namespace
