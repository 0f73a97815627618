// A fighter's pause waits game time and then calls Continue once, whatever happens to the wait in
// between: restarted, stopped, slowed, frozen, its object hidden or destroyed, or fed bad lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "client/battle/BattleComponents.h"
#include "client/battle/FighterPause.h"
#include "engine/core/Template.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

namespace {

using kelvo::FighterPause;

// Frames of 1/8 s: every time below is exact in binary.
constexpr double kFrame = 0.125;

// Each Continue is stored as a clock time, so the tests can check both how often it was called and
// on which frame. The player's clock starts at 0 for each test.
class FighterPauseTest : public ::testing::Test {
protected:
    FighterPauseTest() {
        fighter = engine::SceneObject::Create("Fighter");
        pause = fighter->AddComponent<FighterPause>();
        pause->Continue = [this] { calls.push_back(player.clock().Now()); };
    }
    kelvo::test::LogCapture log;
    kelvo::test::TestPlayer player{engine::AsyncMode::Inline, kFrame};
    engine::SceneObject* fighter = nullptr;
    FighterPause* pause = nullptr;
    std::vector<double> calls;  // clock time of each Continue
};

TEST_F(FighterPauseTest, ContinueFollowsOnceAfterTheGameTimeStretchedByTheTimeScale) {
    struct Case {
        float timeScale;
        float pause;
        double realSeconds;  // until Continue
    };
    for (const Case c : {Case{1, 1, 1}, Case{0.5f, 1, 2}, Case{2, 1, 0.5}, Case{1, 0, kFrame}}) {
        SCOPED_TRACE(testing::Message() << "time scale " << c.timeScale << ", pause " << c.pause);
        calls.clear();
        engine::Time::SetTimeScale(c.timeScale);
        const double start = player.clock().Now();
        ASSERT_TRUE(pause->Pause(c.pause));
        EXPECT_EQ(pause->pauseTime, c.pause);
        EXPECT_TRUE(pause->isPausing());
        // Runs up to one frame before the end. For the zero-length case this is 0 s, so the check
        // shows that Pause does not call Continue from within itself.
        player.Seconds(c.realSeconds - kFrame);
        EXPECT_TRUE(calls.empty()) << "not before its time";
        player.Seconds(3);
        ASSERT_EQ(calls.size(), 1u) << "exactly once";
        EXPECT_DOUBLE_EQ(calls[0] - start, c.realSeconds);
        EXPECT_FALSE(pause->isPausing());
    }
}

// The scale is changed after Pause, so the wait has to follow the current scale, not the one it
// started with. The 5 frozen seconds add nothing, and the full 0.5 s is still to run afterwards.
TEST_F(FighterPauseTest, AFrozenGameHoldsThePauseUntilTimeRunsAgain) {
    ASSERT_TRUE(pause->Pause(0.5f));
    engine::Time::SetTimeScale(0);
    player.Seconds(5);
    EXPECT_TRUE(calls.empty());
    engine::Time::SetTimeScale(1);
    player.Seconds(0.5);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(FighterPauseTest, ASecondPauseRestartsTheWaitAndStopCancelsIt) {
    ASSERT_TRUE(pause->Pause(1));
    player.Seconds(0.5);
    ASSERT_TRUE(pause->Pause(1));  // 0.5 s into the first
    // This reaches 1.375 s: past 1.0, when the first wait would have ended, and one frame before
    // 1.5, when the second is due.
    player.Seconds(0.875);
    EXPECT_TRUE(calls.empty()) << "the first wait is gone";
    player.Seconds(2);
    ASSERT_EQ(calls.size(), 1u) << "only the second wait calls";
    EXPECT_DOUBLE_EQ(calls[0], 1.5) << "one second after the second Pause";

    calls.clear();
    ASSERT_TRUE(pause->Pause(0.25f));
    pause->Stop();
    EXPECT_FALSE(pause->isPausing());
    player.Seconds(1);
    EXPECT_TRUE(calls.empty()) << "stopped";
    pause->Stop();  // nothing pending: nothing happens
}

// A refused length changes neither pauseTime nor the running wait. No frame passes during the
// loop, so the original pause still ends after its 1 s, and each of the three values logs one
// warning.
TEST_F(FighterPauseTest, BadLengthsAreRefusedAndLeaveThePendingWaitAsItWas) {
    ASSERT_TRUE(pause->Pause(1));
    for (float bad : {-0.5f, std::nanf(""), INFINITY}) {
        EXPECT_FALSE(pause->Pause(bad)) << bad;
        EXPECT_EQ(pause->pauseTime, 1.0f);
    }
    EXPECT_EQ(log.Count("FighterPause.Pause: the time must be a finite number", engine::LogType::Warning), 3);
    player.Seconds(1);
    EXPECT_EQ(calls.size(), 1u) << "the wait already running still ends on time";
}

// The wait does not depend on the object being active, but it does end with the object. The second
// half destroys the fighter with 0.25 s still to go, and the count stays at the 1 left by the
// first half.
TEST_F(FighterPauseTest, AHiddenFighterStillContinuesAndADestroyedOneNever) {
    ASSERT_TRUE(pause->Pause(0.5f));
    fighter->SetActive(false);
    player.Seconds(1);
    EXPECT_EQ(calls.size(), 1u) << "hiding the fighter does not drop its pause";

    fighter->SetActive(true);
    ASSERT_TRUE(pause->Pause(0.5f));
    player.Seconds(0.25);
    engine::Object::Destroy(fighter);
    player.Seconds(2);
    EXPECT_EQ(calls.size(), 1u) << "no call for a fighter that is gone";
}

TEST_F(FighterPauseTest, ContinueMayPauseAgainAndItsFailureIsLogged) {
    int rounds = 0;
    pause->Continue = [&] {
        if (++rounds < 3) pause->Pause(0.25f);
        else throw std::runtime_error("the fighter script broke");
    };
    log.Expect("FighterPause: Continue failed: the fighter script broke");
    ASSERT_TRUE(pause->Pause(0.25f));
    player.Seconds(2);
    EXPECT_EQ(rounds, 3) << "each Continue started the next pause";
    EXPECT_EQ(log.Count("Continue failed"), 1);
    EXPECT_FALSE(pause->isPausing());

    // An empty std::function throws when called, so the end of a wait has to check for one. This
    // also drops the lambda that refers to the local rounds.
    pause->Continue = nullptr;
    ASSERT_TRUE(pause->Pause(0.25f));
    player.Seconds(1);
    EXPECT_FALSE(pause->isPausing()) << "a pause without a callback ends quietly";
}

// pauseTime from a template is only stored; the wait needs a call to Pause. The second instance is
// built from the same node with -3, so it keeps the default of 0 and logs the single warning.
TEST_F(FighterPauseTest, ATemplateGivesTheLengthAndStartsNothing) {
    kelvo::RegisterBattleComponents();
    engine::TemplateNode node;
    node.name = "Fighter";
    node.components.push_back({"FighterPause", true, {}});
    node.components[0].fields.values["pauseTime"] = 0.75;
    auto* made = engine::Instantiate(node)->GetComponent<FighterPause>();
    ASSERT_TRUE(made);
    EXPECT_FLOAT_EQ(made->pauseTime, 0.75f);
    EXPECT_FALSE(made->isPausing()) << "a pause starts only through Pause";
    node.components[0].fields.values["pauseTime"] = -3.0;
    EXPECT_FLOAT_EQ(engine::Instantiate(node)->GetComponent<FighterPause>()->pauseTime, 0) << "a negative length is refused";
    EXPECT_EQ(log.Count("FighterPause: 'pauseTime' must be a finite number of seconds"), 1);
}

}  // namespace
