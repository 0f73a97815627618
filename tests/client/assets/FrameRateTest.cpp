// The frame-rate meter, the singleton and the load host.
#include "tests/client/assets/AssetsFixture.h"

#include "client/assets/FPS.h"
#include "client/assets/LoadCommon.h"
#include "engine/core/Player.h"
#include "engine/core/SceneManager.h"
#include "engine/core/SceneObject.h"

namespace kelvo::test {
namespace {

// The meter publishes a value only when a whole interval of one second has passed, and averages
// the values published so far. The frame times are chosen to fall just short of or just past that
// limit.
TEST(FPS, RateOverTheLastWholeIntervalAndItsAverage) {
    TestPlayer player;
    FPS meter;
    meter.isCalcAve = true;
    meter.Start();
    // The meter is not attached to a scene object here, so Start and Update are called by hand.
    auto run = [&](int frames, double dt) {
        for (int i = 0; i < frames; ++i) {
            player.player().RunFrames(1, dt);
            meter.Update();
        }
    };
    // 59 frames of 1/60 s are about 0.98 s. The two frames that follow bring it to about 1.02 s.
    run(59, 1.0 / 60);
    EXPECT_EQ(meter.fps, 0.0f) << "nothing before the first whole second";
    run(2, 1.0 / 60);
    EXPECT_NEAR(meter.fps, 60.0f, 1.0f);
    run(10, 0.1);
    EXPECT_NEAR(meter.fps, 10.0f, 1.0f);
    // The mean of 60 and 10 is 35. Counting empty slots as zero would pull it down.
    EXPECT_NEAR(meter.aveFPS, 35.0f, 1.0f) << "mean of the filled slots only";
    EXPECT_EQ(meter.DisplayText().rfind("FPS:", 0), 0u);
}

TEST_F(AssetsTest, SingletonLivesOnOnePersistentObjectAndIsFoundAgain) {
    EXPECT_EQ(Assets::Instance(), assets);
    ASSERT_NE(assets->sceneObject(), nullptr);
    EXPECT_EQ(assets->sceneObject()->name(), "Assets");
    EXPECT_EQ(assets->sceneObject()->scene(), engine::SceneManager::PersistentScene());
    EXPECT_EQ(LoadCommon::host(), assets);
    player.Frames(62);
    EXPECT_NEAR(Assets::fps(), 60.0f, 1.0f);
}

TEST(AssetsSingleton, AnExistingComponentIsAdopted) {
    LogCapture log;
    TestPlayer player;
    Assets::ResetForTests();
    auto* holder = engine::SceneObject::Create("Boot");
    auto* existing = holder->AddComponent<Assets>();
    // Only the static reference is forgotten. The component lives on, so Instance has to find it
    // again.
    Assets::ResetForTests();  // forget it, as a fresh process would
    EXPECT_EQ(Assets::Instance(), existing);
    Assets::ResetForTests();
}

TEST(LoadCommonHost, MissingHostQuits) {
    LogCapture log;
    log.Expect("loadAttachBehaviour == null");
    TestPlayer player;
    LoadCommon::Reset();
    LoadCommon::Start(nullptr);
    EXPECT_EQ(log.Count("loadAttachBehaviour == null"), 1);
    EXPECT_TRUE(player.player().quitRequested());
}

}  // namespace
}  // namespace kelvo::test
