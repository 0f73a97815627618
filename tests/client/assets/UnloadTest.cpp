// Release: the background sweep (expiry, frame-rate floor, time budget, saved cursor), the
// immediate sweeps' failure texts, and scene release.
#include "tests/client/assets/AssetsFixture.h"

#include <stdexcept>

#include "client/assets/SceneAssetRequest.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneManager.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/core/Time.h"

namespace kelvo::test {
namespace {

// 1/64 s frames keep every clock reading exact.
class AutoUnload : public AssetsTest {
protected:
    AutoUnload() : AssetsTest(1.0 / 64.0) {}
};

// The age counts from the release that drops the last reference, here at clock 100. Reading the
// clock at 159.99 gives 59.99 s, which is not expired, while 160.0 gives exactly 60 s, which is.
// Even after 600 s, a request that has not finished or that was retained again stays.
TEST(AssetRequestExpiry, ExpiredFromSixtySecondsWithoutReferences) {
    TestPlayer player;
    struct Case {
        double since;
        bool done;
        int refs;
        bool expired;
    } cases[] = {{59.0, true, 0, false}, {59.99, true, 0, false}, {60.0, true, 0, true},
                 {600.0, true, 0, true}, {600.0, false, 0, false}, {600.0, true, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.since);
        auto request = std::make_shared<ScriptedRequest>("r", 1);
        if (c.done) request->Finish();
        request->Retain();
        // The clock is set between Retain and Release so that the moment of release is a known
        // number, which the case's age is then added to.
        player.clock().Set(100.0);
        request->Release();
        for (int i = 0; i < c.refs; ++i) request->Retain();
        EXPECT_EQ(request->IsUseUnload(static_cast<float>(100.0 + c.since), 60.0f), c.expired);
    }
}

// Counting from the first release, early is released at 0 s and late at 30 s. At 55 s their ages
// are 55 and 25, so both stay; at 63 s they are 63 and 33, so early goes; at 93 s late is 63 and
// goes too. The margin of 3 s leaves the walk time to reach an entry after it expires.
TEST_F(AutoUnload, SweepUnloadsOnlyEntriesExpiredWhenAPassReachesThem) {
    assets->CheckAutoUnload(true, 1, 60, 0.05f);
    auto early = Register("early");
    auto late = Register("late");
    Assets::UnloadAsset(early);
    player.Seconds(30.0);
    Assets::UnloadAsset(late);
    player.Seconds(25.0);
    EXPECT_EQ(Assets::_assets.size(), 2u) << "nothing expired yet";
    player.Seconds(8.0);  // early has been unused for more than 60 s, late for about 33
    // The key list and the map describe the same entries, so an unload has to remove the entry
    // from both. A key left behind would point the walk at an entry that is gone.
    EXPECT_EQ(Assets::_assetsKeys, std::vector<std::string>{"late"});
    EXPECT_EQ(early->loadState(), LoadState::Unload);
    player.Seconds(30.0);
    EXPECT_TRUE(Assets::_assets.empty());
    EXPECT_TRUE(Assets::_assetsKeys.empty());
}

TEST_F(AutoUnload, PassesAreSkippedWhileTheFrameRateIsBelowTheFloor) {
    assets->CheckAutoUnload(true, 1, 60, 0.05f);
    auto request = Register("idle");
    Assets::UnloadAsset(request);
    // The 100 s are well past the expiry age, so if the entry survives, it is the frame rate that
    // kept it and not its age.
    player.player().RunFrames(1000, 0.1);  // 100 s at 10 frames per second
    EXPECT_LT(Assets::fps(), Assets::minFps);
    EXPECT_EQ(request->examined, 0) << "no entry is examined in a skipped pass";
    EXPECT_EQ(Assets::_assets.size(), 1u);
    // Back on the fixture's 1/64 s frames the measured rate climbs above the floor again, and the
    // entry, long expired by now, is taken by one of the next passes.
    player.Seconds(10.0);
    EXPECT_GT(request->examined, 0);
    EXPECT_TRUE(Assets::_assets.empty());
}

// The entries expire together, but each unload uses up the whole budget of a pass, so they leave
// over several frames. Watching one live entry alongside them shows whether a pass goes on from
// where the last one stopped or starts again from the beginning.
TEST_F(AutoUnload, OutOfTimePassKeepsItsCursorForTheNextPass) {
    assets->CheckAutoUnload(true, 1, 60, 0.05f);
    // This entry keeps its reference and cannot be unloaded. Its count of examinations therefore
    // rises when the walk passes it and stands still while the walk is busy elsewhere.
    auto kept = Register("kept");
    std::vector<std::shared_ptr<ScriptedRequest>> expired;
    for (int i = 0; i < 3; ++i) {
        auto request = Register("expired" + std::to_string(i));
        // Each unload takes longer than the pass's budget (5 % of a 1/64 s frame, 0.78 ms).
        request->onUnload = [this] { player.clock().Advance(0.001); };
        Assets::UnloadAsset(request);
        expired.push_back(request);
    }
    // 59 s is just under the expiry age, so the loop below can step frame by frame through the
    // moment when the entries expire.
    player.Seconds(59.0);  // passes so far found nothing expired: the walk went round every time
    auto unloaded = [&] {
        int n = 0;
        for (auto& r : expired) n += r->loadState() == LoadState::Unload;
        return n;
    };
    ASSERT_EQ(unloaded(), 0);
    int examinedAtFirst = -1, last = 0;
    // The limit of 640 frames, 10 s of game time, makes a sweep that gets stuck fail at the
    // assertion below instead of looping forever.
    for (int i = 0; i < 64 * 10 && unloaded() < 3; ++i) {
        player.Frame();
        int now = unloaded();
        EXPECT_LE(now - last, 1) << "one entry per pass: each unload overruns the budget";
        // The count is saved on the frame of the first unload. The check below looks at the
        // previous frame's total in last, so it starts one frame later and compares against a
        // value that is already set.
        if (last == 0 && now == 1) examinedAtFirst = kept->examined;
        if (last >= 1) {
            EXPECT_EQ(kept->examined, examinedAtFirst) << "later passes resume at the saved position";
        }
        last = now;
    }
    ASSERT_EQ(unloaded(), 3);
    EXPECT_EQ(Assets::_assetsKeys, std::vector<std::string>{"kept"});
    player.Seconds(3.0);  // the walk reaches the end, sweeps the (empty) packs, starts over
    EXPECT_GT(kept->examined, examinedAtFirst);
}

// The entry gathers 120 s without use while the routine is stopped, so it is already expired when
// the routine starts again. Its unload then throws, and 4 s leave room for several passes. A
// single log line shows that the failing entry is dropped and not tried again in each pass.
TEST_F(AutoUnload, StoppedRoutineUnloadsNothingAndErrorsEndOnlyThePass) {
    log.Expect("AutoUnload Error , ");
    assets->CheckAutoUnload(true, 1, 60, 0.05f);
    EXPECT_TRUE(assets->autoUnloadRunning());
    assets->CheckAutoUnload(false, 1, 60, 0.05f);
    EXPECT_FALSE(assets->autoUnloadRunning());
    auto idle = Register("idle");
    Assets::UnloadAsset(idle);
    player.Seconds(120.0);
    EXPECT_EQ(idle->examined, 0);

    idle->onUnload = [] { throw std::runtime_error("unload broke"); };
    assets->CheckAutoUnload(true, 1, 60, 0.05f);
    player.Seconds(4.0);
    EXPECT_EQ(log.Count("AutoUnload Error , unload broke"), 1);
    EXPECT_TRUE(Assets::_assets.empty()) << "the entry leaves the registry anyway";
    EXPECT_TRUE(assets->autoUnloadRunning()) << "the routine goes on with the next pass";
}

// The two sweeps differ in what they take. The first removes entries without references and leaves
// "used" alone, and the second removes that one as well although it is still referenced. In both,
// an unload that throws is logged with its key and the entry is still dropped.
TEST_F(AutoUnload, ImmediateSweepsLogUnloadErrorsWithTheKeyAndDropTheEntry) {
    log.Expect("UnloadUnusedAssetsNow Assets ");
    log.Expect("ClearAllAssetsNow Asset ");
    auto unused = Register("unused");
    auto used = Register("used");
    unused->onUnload = [] { throw std::runtime_error("bad"); };
    Assets::UnloadAsset(unused);
    // No frame has run since the release, so the entry has no age to speak of. This sweep goes by
    // the reference count and does not wait for the expiry time.
    assets->UnloadUnusedAssetsNow();
    EXPECT_EQ(log.Count("UnloadUnusedAssetsNow Assets unused , error : bad "), 1);
    EXPECT_EQ(Assets::_assetsKeys, std::vector<std::string>{"used"});
    used->onUnload = [] { throw std::runtime_error("worse"); };
    assets->ClearAllAssetsBundlesNow();
    EXPECT_EQ(log.Count("ClearAllAssetsNow Asset used , error : worse "), 1);
    EXPECT_TRUE(Assets::_assets.empty());
}

class SceneRelease : public AssetsTest {
protected:
    // The order of these calls fixes the build indices: "First" gets index 0, by which a later
    // test loads it.
    SceneRelease() {
        engine::SceneManager::AddBuildScene("First", {});
        engine::SceneManager::AddBuildScene("Second", {});
    }
};

// Loading a non-additive scene makes it the running scene and leaves it one reference. The next
// such load takes over that role and drops the earlier scene to zero references within the call
// itself, while the unload waits for the following frame, before the new scene has to be finished.
TEST_F(SceneRelease, SecondNonAdditiveSceneReleasesTheFirstWhichGoesAtTheNextStep) {
    auto first = Assets::LoadSceneAsync("Assets/Scenes/First.scene", false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sceneName, "First");
    // The request's name is the whole path in lower case, but sceneName keeps its capitals, as the
    // engine knows the build scene as "First".
    EXPECT_EQ(first->name, "assets/scenes/first.scene");
    ASSERT_TRUE(RunUntilDone(first));
    EXPECT_EQ(first->error(), "");
    ASSERT_NE(engine::SceneManager::GetActiveScene(), nullptr);
    EXPECT_EQ(engine::SceneManager::GetActiveScene()->name(), "First");
    player.Frames(2);
    EXPECT_EQ(Assets::_scenes.size(), 1u) << "held by its reference";

    auto second = Assets::LoadSceneAsync("Assets/Scenes/Second.scene", false);
    EXPECT_EQ(first->refCount, 0);
    EXPECT_EQ(Assets::_runningScene, second);
    player.Frame();
    EXPECT_EQ(first->loadState(), LoadState::Unload);
    EXPECT_EQ(Assets::_scenes.size(), 1u);
    ASSERT_TRUE(RunUntilDone(second));
    EXPECT_EQ(engine::SceneManager::GetActiveScene()->name(), "Second");
    EXPECT_TRUE(Assets::_assets.empty()) << "scene requests are not asset registry entries";
}

// The manifest sends the scene path to the pack, so the request has to open the pack before it can
// load the scene. Finding "Arena" proves that the scene's content came from there. An additive
// scene is not released by a later load, so the caller has to hand it back with UnloadScene.
TEST_F(SceneRelease, AdditiveSceneFromAPackUnloadsSceneAndPackOnceReleased) {
    WritePack("battle.qpak", {{"Assets/Scenes/Battle.scene", engine::AssetType::Scene, R"({"roots":[{"name":"Arena"}]})"}});
    SetManifest({{"Assets/Scenes/Battle.scene", "battle.qpak"}});
    auto scene = Assets::LoadSceneAsync("Assets/Scenes/Battle.scene", true);
    EXPECT_EQ(scene->assetBundleName, "battle.qpak");
    ASSERT_TRUE(RunUntilDone(scene));
    EXPECT_EQ(scene->error(), "");
    ASSERT_NE(engine::SceneManager::GetSceneByName("Battle"), nullptr);
    EXPECT_NE(engine::SceneObject::Find("Arena"), nullptr);
    EXPECT_EQ(Assets::_runningScene, nullptr) << "additive scenes never become the running scene";
    Assets::UnloadScene(scene);
    player.Frames(3);
    EXPECT_EQ(scene->loadState(), LoadState::Unload);
    EXPECT_TRUE(Assets::_bundles.empty()) << "its pack's last reference went: unloaded at once";
    EXPECT_EQ(engine::SceneManager::GetSceneByName("Battle"), nullptr);
}

TEST_F(SceneRelease, SceneLoadThatCannotStartFailsOnceAndFreesTheSceneQueue) {
    log.Expect("couldn't be loaded");
    WritePack("battle.qpak", {{"Assets/Scenes/Battle.scene", engine::AssetType::Scene, R"({"roots":[{"name":"Arena"}]})"}});
    // The pack is real and opens, but it holds Battle and not Ghost. The failure thus comes from
    // starting the scene load and not from opening the pack.
    SetManifest({{"Assets/Scenes/Ghost.scene", "battle.qpak"}});
    struct Case {
        const char* what;
        const char* path;
        const char* error;
    } cases[] = {
        {"built-in scene with an unknown name", "Assets/Scenes/Nowhere.scene",
         "Scene 'Nowhere' couldn't be loaded: it is neither a build scene nor in an open pack"},
        {"pack that does not hold the scene", "Assets/Scenes/Ghost.scene",
         "Scene 'Ghost' couldn't be loaded: it is neither a build scene nor in an open pack"},
    };
    std::vector<std::shared_ptr<SceneAssetRequest>> failing;
    std::vector<std::string> heard;
    for (const auto& c : cases) {
        failing.push_back(Assets::LoadSceneAsync(c.path, true));
        // The listeners are added before any frame runs, so they are in place when the requests
        // fail. They append to one list, which also shows that the failures arrive in the order of
        // the requests.
        failing.back()->AddListener([&heard](AssetRequest& r) { heard.push_back(r.error()); });
    }
    // Queued behind both on the scene queue's single executor.
    auto next = Assets::LoadSceneAsync("Assets/Scenes/First.scene", true);
    ASSERT_TRUE(RunUntilDone(next, 30)) << "a scene that could not start must not hold the queue";
    EXPECT_EQ(next->error(), "");
    player.Frames(10);
    for (size_t i = 0; i < failing.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_TRUE(failing[i]->isDone());
        EXPECT_EQ(failing[i]->error(), cases[i].error);
        // Two lines are expected for each error because the engine logs the failed load and the
        // request logs its own error. A third would mean the request had failed twice.
        EXPECT_EQ(log.Count(cases[i].error, engine::LogType::Error), 2) << "the engine's line and the request's, once\n" << log.Dump();
    }
    EXPECT_EQ(heard, (std::vector<std::string>{cases[0].error, cases[1].error})) << "waiters see the failure";

    // The synchronous kind reports it the same way instead of ending as a success.
    SceneAssetRequest sync("assets/scenes/nowhere.scene", "Nowhere", false);
    // Load is called directly, with no queue and no frames in between, so the error has to be set
    // by the time it returns.
    sync.Load();
    EXPECT_TRUE(sync.isDone());
    EXPECT_EQ(sync.error(), cases[0].error);
}

TEST_F(SceneRelease, BuiltInScenesNotifyTheLuaFunctionsWhenTheyExist) {
    std::vector<std::string> calls;
    Assets::findLuaFunction = [&calls](const std::string& path) -> Assets::BuildSceneLuaCall {
        // The path is captured by value because the returned function runs after the lookup has
        // ended. A call is written down as, say, "X(-1,Second,p)" when it carries a progress value
        // and "X(-1,Second)" when it does not.
        return [&calls, path](int index, const std::string& name, std::optional<float> progress) {
            calls.push_back(path + "(" + std::to_string(index) + "," + name + (progress ? ",p" : "") + ")");
        };
    };
    assets->LoadBuildScene(-1, "", 0, true);
    player.Frames(3);
    EXPECT_TRUE(calls.empty()) << "index -1 without a name does nothing";

    // The synchronous form reports completion before it returns and makes no progress call. The
    // name is passed on as it was given, empty, and is not filled in from the index.
    assets->LoadBuildScene(0, "", 0, false);
    EXPECT_EQ(calls, std::vector<std::string>{"SceneManager.LoadBuildSceneComplete(0,)"});
    EXPECT_EQ(engine::SceneManager::GetActiveScene()->name(), "First");

    calls.clear();
    assets->LoadBuildScene(-1, "Second", 1, true);
    EXPECT_TRUE(calls.empty()) << "the routine waits a frame first";
    // Just the first and last calls are checked, since the number of progress calls in between
    // depends on how many frames the load takes.
    player.Frames(30);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "SceneManager.LoadBuildSceneComplete(-1,Second)");
    EXPECT_EQ(calls.front(), "SceneManager.LoadBuildSceneProgress(-1,Second,p)");
    EXPECT_NE(engine::SceneManager::GetSceneByName("Second"), nullptr);
    EXPECT_NE(engine::SceneManager::GetSceneByName("First"), nullptr) << "loadModel 1 adds";
}

}  // namespace
}  // namespace kelvo::test
