/*
 * Exercises coroutines started on a component and advanced by the player's frames. StartCoroutine
 * runs a routine at once up to its first suspension; after that each frame resumes those whose
 * wait is over, be it a frame, a time, a condition, an operation or another routine. The tests
 * step a TestPlayer by hand and read what the routines wrote into shared objects. They also cover
 * how a routine ends early, through its host, an explicit stop or an exception.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/AsyncOperation.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

using namespace engine;

namespace {

// Has no behaviour of its own; it exists because a routine needs a component as its host.
class Host : public Component {
    KELVO_COMPONENT(Host)
};

// The pointer is taken by value, so the coroutine's frame holds its own share of the vector across
// suspensions. A reference parameter could dangle once the caller's argument is gone. The other
// routines here take their shared state the same way.
Routine Steps(std::shared_ptr<std::vector<std::string>> out) {
    out->push_back("begin");
    co_await NextFrame{};
    out->push_back("frame " + std::to_string(Time::frameCount()));
    co_await NextFrame{};
    out->push_back("frame " + std::to_string(Time::frameCount()));
}

TEST(Routines, RunToFirstSuspensionWhenStartedThenOncePerFrame) {
    kelvo::test::TestPlayer player;
    auto* host = SceneObject::Create("h")->AddComponent<Host>();
    auto out = std::make_shared<std::vector<std::string>>();
    host->StartCoroutine(Steps(out));
    ASSERT_EQ(*out, std::vector<std::string>{"begin"});
    // Two frames finish the routine; the third shows that nothing more is written and that the
    // finished routine is no longer counted as running.
    player.Frames(3);
    EXPECT_EQ(*out, (std::vector<std::string>{"begin", "frame 1", "frame 2"}));
    EXPECT_EQ(player.player().runningRoutines(), 0u);
}

// Records clock time for both kinds of wait, so game time that runs slower shows up as a later
// mark.
Routine WaitThenMark(double seconds, bool realtime, std::shared_ptr<double> doneAt) {
    if (realtime)
        co_await WaitForSecondsRealtime{seconds};
    else
        co_await WaitForSeconds{seconds};
    *doneAt = Time::realtimeSinceStartup();
}

struct SecondsCase {
    const char* name;
    float timeScale;
    bool realtime;
    double expectDoneAt;  // clock seconds, <0: never within the run
};

class RoutineSeconds : public ::testing::TestWithParam<SecondsCase> {};

TEST_P(RoutineSeconds, ResumeAfterGameOrClockTime) {
    const auto& c = GetParam();
    kelvo::test::TestPlayer player(AsyncMode::Threaded, 0.125);
    Time::SetTimeScale(c.timeScale);
    // -1 stands for not resumed, since clock time is not negative; the check for the case that
    // never resumes relies on it.
    auto doneAt = std::make_shared<double>(-1);
    SceneObject::Create("h")->AddComponent<Host>()->StartCoroutine(WaitThenMark(2.0, c.realtime, doneAt));
    player.Seconds(10.0);
    if (c.expectDoneAt < 0)
        EXPECT_LT(*doneAt, 0);
    else
        EXPECT_NEAR(*doneAt, c.expectDoneAt, 1e-6);
}

// Two game seconds at scale 0.5 take 2 / 0.5 = 4 clock seconds, and at scale 0 they never pass,
// while a realtime wait ignores the scale. The names become part of the test names, where
// GoogleTest accepts only letters, digits and underscores, hence no spaces.
INSTANTIATE_TEST_SUITE_P(Table, RoutineSeconds,
                         ::testing::Values(SecondsCase{"Scale1", 1.0f, false, 2.0}, SecondsCase{"ScaleHalf", 0.5f, false, 4.0},
                                           SecondsCase{"ScaleZeroNeverResumes", 0.0f, false, -1},
                                           SecondsCase{"RealtimeIgnoresScaleZero", 0.0f, true, 2.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Counts before it suspends, so starting it already adds one.
Routine Forever(std::shared_ptr<int> ticks) {
    for (;;) {
        ++*ticks;
        co_await NextFrame{};
    }
}

// All three routines share one counter: 3 after starting, 6 after one frame, then 7, as only one
// of them gets another tick.
TEST(Routines, StopWithHostDestroyedDeactivatedOrStopped) {
    kelvo::test::TestPlayer player;
    auto ticks = std::make_shared<int>(0);
    auto* destroyed = SceneObject::Create("a")->AddComponent<Host>();
    auto* deactivated = SceneObject::Create("b")->AddComponent<Host>();
    auto* stopped = SceneObject::Create("c")->AddComponent<Host>();
    destroyed->StartCoroutine(Forever(ticks));
    deactivated->StartCoroutine(Forever(ticks));
    RoutineId id = stopped->StartCoroutine(Forever(ticks));
    EXPECT_EQ(*ticks, 3);
    player.Frame();
    EXPECT_EQ(*ticks, 6);
    Object::Destroy(destroyed->sceneObject());
    // Deactivating the host and stopping by id both take effect before the next frame, so neither
    // routine ticks again.
    deactivated->sceneObject()->SetActive(false);
    stopped->StopCoroutine(id);
    player.Frames(3);
    // Destroy is deferred: the destroyed host's routine still ticks in that frame, then never again.
    EXPECT_EQ(*ticks, 7);
    EXPECT_EQ(player.player().runningRoutines(), 0u);
    // Reactivating does not bring a stopped routine back.
    deactivated->sceneObject()->SetActive(true);
    player.Frame();
    EXPECT_EQ(*ticks, 7);
}

Routine Child(std::shared_ptr<std::vector<std::string>> out) {
    out->push_back("child start");
    co_await NextFrame{};
    co_await NextFrame{};
    out->push_back("child end");
}

Routine Parent(std::shared_ptr<std::vector<std::string>> out) {
    out->push_back("parent start");
    co_await Child(out);
    out->push_back("parent after child " + std::to_string(Time::frameCount()));
}

TEST(Routines, AwaitAnotherRoutine) {
    kelvo::test::TestPlayer player;
    auto out = std::make_shared<std::vector<std::string>>();
    SceneObject::Create("h")->AddComponent<Host>()->StartCoroutine(Parent(out));
    player.Frames(4);
    // Awaiting the child starts it straight away, without spending a frame. It needs two frames,
    // and the parent goes on in the same frame in which the child ends, hence 2 and not 3.
    EXPECT_EQ(*out, (std::vector<std::string>{"parent start", "child start", "child end", "parent after child 2"}));
}

// An operation whose completion the test switches by hand.
class FakeOperation : public IAwaitable {
public:
    bool done = false;
    bool IsDone() const override { return done; }
};

Routine AwaitOperation(std::shared_ptr<FakeOperation> op, std::shared_ptr<int64_t> resumedAt) {
    co_await op;
    *resumedAt = Time::frameCount();
}

TEST(Routines, AwaitAnAsyncOperationUntilDone) {
    kelvo::test::TestPlayer player;
    auto op = std::make_shared<FakeOperation>();
    auto resumedAt = std::make_shared<int64_t>(-1);
    SceneObject::Create("h")->AddComponent<Host>()->StartCoroutine(AwaitOperation(op, resumedAt));
    player.Frames(5);
    EXPECT_EQ(*resumedAt, -1);
    op->done = true;
    // The flag alone resumes nothing; the routine goes on when the next frame finds the operation
    // done. After five idle frames that is frame 6.
    player.Frame();
    EXPECT_EQ(*resumedAt, 6);
    // Awaiting something already done does not suspend at all.
    auto already = std::make_shared<FakeOperation>();
    already->done = true;
    SceneObject::Create("h2")->AddComponent<Host>()->StartCoroutine(AwaitOperation(already, resumedAt));
    EXPECT_EQ(*resumedAt, 6);
}

Routine Predicate(std::shared_ptr<int> counter, std::shared_ptr<bool> finished) {
    // The lambda holds its own share of the counter and is itself a local of the coroutine, so it
    // stays alive while the routine is suspended.
    auto reached = [counter] { return *counter >= 3; };
    co_await WaitUntil{reached};
    *finished = true;
}

TEST(Routines, WaitUntilPredicate) {
    kelvo::test::TestPlayer player;
    auto counter = std::make_shared<int>(0);
    auto finished = std::make_shared<bool>(false);
    SceneObject::Create("h")->AddComponent<Host>()->StartCoroutine(Predicate(counter, finished));
    // Two rounds bring the counter to 2, one short of the condition; the third increment below
    // reaches 3, and the frame after it resumes the routine.
    for (int i = 0; i < 2; ++i) {
        ++*counter;
        player.Frame();
    }
    EXPECT_FALSE(*finished);
    ++*counter;
    player.Frame();
    EXPECT_TRUE(*finished);
}

// Suspends first, so the exception comes out during a later frame and not from inside
// StartCoroutine.
Routine Throws() {
    co_await NextFrame{};
    throw std::runtime_error("boom");
}

TEST(Routines, EscapingExceptionIsLoggedWithTheRoutineName) {
    kelvo::test::TestPlayer player;
    kelvo::test::LogCapture log;
    log.Expect("routine 'Loader' failed: boom");
    SceneObject::Create("h")->AddComponent<Host>()->StartCoroutine(Throws().Named("Loader"));
    player.Frames(2);
    // Logged once although a second frame follows: a failed routine is not resumed again.
    EXPECT_EQ(log.Count("routine 'Loader' failed: boom", LogType::Exception), 1);
}

// The child's exception is thrown again at the co_await, so an ordinary try block around it works
// even though the child failed in a later frame.
Routine ParentOfThrower(std::shared_ptr<bool> caught) {
    try {
        co_await Throws();
    } catch (const std::runtime_error&) {
        *caught = true;
    }
}

TEST(Routines, ChildExceptionReachesAwaitingParent) {
    kelvo::test::TestPlayer player;
    auto caught = std::make_shared<bool>(false);
    SceneObject::Create("h")->AddComponent<Host>()->StartCoroutine(ParentOfThrower(caught));
    player.Frames(2);
    EXPECT_TRUE(*caught);
}

}  // namespace

namespace {

Routine WaitSeconds(double seconds, bool background) { co_await WaitForSeconds{seconds, background}; }
Routine WaitRealtime(double seconds) { co_await WaitForSecondsRealtime{seconds}; }
Routine WaitFrame() { co_await NextFrame{}; }
// Waits on time only through its child, to check that the question looks into awaited routines.
Routine AwaitChildWaitingOnTime() { co_await WaitRealtime(0.5); }

}  // namespace

// Frame pacing asks whether anything waits for time to pass: a time wait does, directly or in an
// awaited child, until it resumes; a background sweep's wait and a frame wait do not.
TEST(Routines, TheyTellWhetherTheyWaitOnTime) {
    // A plain function pointer is enough because the lambdas capture nothing. The routine is made
    // inside the loop, after that case's player exists.
    struct Case {
        const char* name;
        Routine (*make)();
        bool waitsOnTime;
    };
    const Case cases[] = {
        {"game seconds", [] { return WaitSeconds(0.5, false); }, true},
        {"clock seconds", [] { return WaitRealtime(0.5); }, true},
        {"child waiting on clock seconds", [] { return AwaitChildWaitingOnTime(); }, true},
        {"background sweep", [] { return WaitSeconds(0.5, true); }, false},
        {"next frame", [] { return WaitFrame(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kelvo::test::TestPlayer player;
        EXPECT_FALSE(player.player().RoutinesWaitOnTime());
        SceneObject::Create("h")->AddComponent<Host>()->StartCoroutine(c.make());
        // No frame is needed before asking: starting the routine has already run it to its wait.
        EXPECT_EQ(player.player().RoutinesWaitOnTime(), c.waitsOnTime);
        // One second outlasts the half-second waits, so every case has finished by the checks that
        // follow.
        player.Seconds(1.0);
        EXPECT_FALSE(player.player().RoutinesWaitOnTime()) << "a resumed wait no longer counts";
        EXPECT_EQ(player.player().runningRoutines(), 0u);
    }
}
