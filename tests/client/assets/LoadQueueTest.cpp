// Load queues, executors, the watchdog and the completion dispatcher's budget.
#include "tests/client/assets/AssetsFixture.h"

#include "client/assets/LoadAsyncCall.h"
#include "client/assets/LoadCommon.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/packs/TextAsset.h"

namespace kelvo::test {
namespace {

// Steps a test player one frame at a time and checks in which frame requests are loaded, stepped,
// finished and reported to listeners. Scripted requests finish after a set number of updates, so
// each expectation follows from counting frames. Most cases put requests straight into a queue,
// where executors take them; the dispatcher cases finish requests by hand and watch only the
// callbacks. The queues and the dispatcher are shared static state, so the cases that run without
// the fixture or loop over settings reset it themselves.
constexpr int kSpareQueue = 9;  // a queue type with no entry in the table: two executors

// Adds the request directly to the queue, without registering it with Assets. Priority 0 goes to
// the high list and 1 to the normal list. The request is retained before it is queued, so it
// counts as in use from the start.
std::shared_ptr<ScriptedRequest> Queue(int queueType, const std::string& name, int updatesNeeded, int priority) {
    auto request = std::make_shared<ScriptedRequest>(name, updatesNeeded);
    request->Retain();
    LoadCommon::QueueAddItem(queueType, request, priority);
    return request;
}

class LoadQueueTest : public AssetsTest {};

TEST_F(LoadQueueTest, ExecutorCountsPerQueueType) {
    const std::pair<int, int> table[] = {{LoadCommon::QUEUE_SCENE, 1}, {LoadCommon::QUEUE_ASSET, 16}, {LoadCommon::QUEUE_BUNDLE, 16},
                                         {LoadCommon::QUEUE_DEP, 16},  {LoadCommon::QUEUE_OUT, 6},    {kSpareQueue, 2},
                                         {0, 2}};
    for (auto [type, count] : table) {
        SCOPED_TRACE(type);
        EXPECT_EQ(LoadCommon::QueueCoroutineCount(type), count);
        // The probe is added before the lookup so that there is a queue whose executors can be
        // counted.
        Queue(type, "probe", 1, 1);
        ASSERT_NE(LoadCommon::GetQueue(type), nullptr);
        EXPECT_EQ(LoadCommon::GetQueue(type)->executors().size(), static_cast<size_t>(count));
    }
}

TEST_F(LoadQueueTest, SeventeenthAssetRequestStartsOnlyAfterOneOfTheFirstSixteenFinished) {
    std::vector<std::shared_ptr<ScriptedRequest>> requests;
    // Only r0 finishes after a single update; the others need ten, so exactly one executor comes
    // free during the frames checked here.
    for (int i = 0; i < 17; ++i) requests.push_back(Queue(LoadCommon::QUEUE_ASSET, "r" + std::to_string(i), i == 0 ? 1 : 10, 1));
    player.Frame();
    int64_t startFrame = engine::Time::frameCount();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(requests[static_cast<size_t>(i)]->loadFrame, startFrame) << i;
    EXPECT_EQ(requests[16]->loads, 0);
    player.Frame();  // r0's only Update: done
    EXPECT_TRUE(requests[0]->isDone());
    EXPECT_EQ(requests[16]->loads, 0);
    player.Frame();  // the freed executor takes the next request the frame after
    EXPECT_EQ(requests[16]->loadFrame, startFrame + 2);
    // The first frame only loads the request, and the second and third step it once each, which
    // gives 2.
    EXPECT_EQ(requests[1]->updates, 2) << "a request is stepped once per frame";
}

TEST_F(LoadQueueTest, HighPriorityIsTakenFirstAndRunningRequestsAreNotPreempted) {
    auto busyA = Queue(kSpareQueue, "busyA", 3, 1);
    auto busyB = Queue(kSpareQueue, "busyB", 5, 1);
    // This frame lets both executors take the busy requests; otherwise the high request queued
    // below would be taken ahead of them.
    player.Frame();
    auto normal1 = Queue(kSpareQueue, "normal1", 1, 1);
    auto normal2 = Queue(kSpareQueue, "normal2", 1, 1);
    auto high = Queue(kSpareQueue, "high", 1, 0);
    ASSERT_TRUE(player.player().RunUntil([&] { return high->loads > 0; }, 20));
    EXPECT_EQ(normal1->loads, 0) << "the high list empties before the normal list is touched";
    // If the busy requests load in frame F, busyA ends in F+3 and high loads in F+4, when busyB
    // has had four of its five updates.
    EXPECT_FALSE(busyB->isDone()) << "the running normal request kept its executor";
    ASSERT_TRUE(player.player().RunUntil([&] { return normal2->isDone(); }, 20));
    EXPECT_LT(normal1->loadFrame, normal2->loadFrame + 1) << "first in, first out";
    // Equal frames are allowed because two executors can start both requests together: high and
    // busyB both end in F+5, so both normal requests can load in F+6.
    EXPECT_LE(normal1->loadFrame, normal2->loadFrame);
}

TEST_F(LoadQueueTest, RequestAlreadyDoneWhenTakenIsSkippedAndADoubleEntryLoadsOnce) {
    auto done = std::make_shared<ScriptedRequest>("done", 1);
    // Finished before it is queued, which the Queue helper could not arrange.
    done->Finish();
    LoadCommon::QueueAddItem(kSpareQueue, done, 1);
    auto twice = std::make_shared<ScriptedRequest>("twice", 3);
    LoadCommon::QueueAddItem(kSpareQueue, twice, 1);
    // With two executors, the second entry can be taken while the first is still being worked on,
    // so the load count must hold in that case too.
    LoadCommon::QueueAddItem(kSpareQueue, twice, 1);
    player.Frames(6);
    EXPECT_EQ(done->loads, 0);
    EXPECT_EQ(done->updates, 0);
    EXPECT_EQ(twice->loads, 1);
    EXPECT_TRUE(twice->isDone());
}

TEST_F(LoadQueueTest, WatchdogRestartsABrokenExecutorWithinTwoFramesAndFailsTheRequestItHeld) {
    log.Expect("LoadExecutor is break!");
    log.Expect("scripted failure");
    // Holding executor 0 pushes the broken request onto executor 1, which is the index expected in
    // the watchdog's line.
    auto slow = Queue(kSpareQueue, "slow", 30, 1);  // occupies executor 0 for many frames without alarms
    // Registered like any load, so the sweeps and later loads of its key meet it.
    auto broken = std::make_shared<ScriptedRequest>("broken", 5);
    broken->throwOnUpdate = true;
    Assets::AddAssetRequest(broken, 1, kSpareQueue);
    std::vector<std::string> heard;
    broken->AddListener([&heard](AssetRequest& r) { heard.push_back(r.error()); });
    player.Frame();  // both loaded; neither executor stamps when it starts a request
    int64_t loadedAt = engine::Time::frameCount();
    player.Frame();  // broken's first Update throws before its executor could stamp: the routine ends
    // The last stamp dates from the frame before the load. With a load in frame 100, the line
    // reads FrameCount:99, now FrameCount:101, a gap of two frames; the name at the end is the
    // queue type.
    std::string line = "LoadExecutor is break!, index:1, LoadingAsset:broken, FrameCount:" + std::to_string(loadedAt - 1) +
                       ", now FrameCount:" + std::to_string(loadedAt + 1) + " name:9";
    EXPECT_EQ(log.Count(line), 2) << "the watchdog's line, and the request failing with it\n" << log.Dump();
    EXPECT_EQ(log.Count("asset request error: broken\n" + line), 1);
    player.Frame();
    EXPECT_EQ(log.Count("LoadExecutor is break!"), 2) << "restarted, so not flagged again";
    EXPECT_TRUE(broken->isDone()) << "the abandoned request ends instead of staying stuck";
    EXPECT_EQ(broken->error(), line);
    // Comparing the whole list also proves that the listener ran exactly once.
    EXPECT_EQ(heard, std::vector<std::string>{line}) << "its waiters see the failure";

    auto next = Queue(kSpareQueue, "next", 1, 1);
    // The slow request still holds executor 0 with most of its 30 updates to go, so only the
    // restarted executor can finish this one in five frames.
    ASSERT_TRUE(RunUntilDone(next, 5)) << "the restarted executor takes new work";
    ASSERT_TRUE(RunUntilDone(slow, 60));
    EXPECT_EQ(broken->updates, 1) << "never stepped again";
    EXPECT_EQ(log.Count("LoadExecutor is break!"), 2);

    Assets::UnloadAsset(broken);
    assets->UnloadUnusedAssetsNow();
    EXPECT_EQ(Assets::_assets.count("broken"), 0u) << "a finished, unused request can be swept";
}

// Without the fixture: the asset manager does not exist when the first loads are queued.
TEST(LoadQueueHost, LoadsQueuedWithoutAManagerRunOnceOneBinds) {
    TestPlayer player(engine::AsyncMode::Inline);
    LogCapture log;
    Assets::ResetForTests();
    Assets::runtimeMode = false;
    Assets::loadDelegate = [](const std::string& path, engine::AssetType) -> std::shared_ptr<engine::Object> {
        return std::make_shared<engine::TextAsset>(path, nullptr);
    };
    // TryInstance only looks, whereas the Instance call further down brings a manager into being;
    // using that here would defeat the setup.
    ASSERT_EQ(Assets::TryInstance(), nullptr);
    auto early = Assets::LoadAsset("a/early.txt", engine::AssetType::TextAsset, true);
    auto scripted = Queue(kSpareQueue, "early", 2, 0);
    player.Frames(3);
    EXPECT_FALSE(early->isDone()) << "nothing can run them yet";
    EXPECT_EQ(scripted->loads, 0);

    Assets* assets = Assets::Instance();
    ASSERT_TRUE(player.player().RunUntil([&] { return early->isDone() && scripted->isDone(); }, 10)) << "kept, then run";
    EXPECT_EQ(early->error(), "");
    EXPECT_TRUE(early->asset);

    // The manager's object goes while a request is half-way; a later manager picks the queues up.
    auto running = Queue(kSpareQueue, "running", 4, 1);
    player.Frames(2);
    ASSERT_EQ(running->loads, 1);
    ASSERT_FALSE(running->isDone());
    engine::Object::DestroyImmediate(assets->sceneObject());
    auto waiting = Queue(kSpareQueue, "waiting", 1, 1);
    player.Frames(3);
    EXPECT_EQ(waiting->loads, 0);
    // Read before the next manager exists, to show that the request really was unfinished at the
    // handover.
    int stepsBefore = running->updates;
    Assets::Instance();
    ASSERT_TRUE(player.player().RunUntil([&] { return running->isDone() && waiting->isDone(); }, 20));
    EXPECT_EQ(running->loads, 1) << "taken up again where it was, not loaded twice";
    // The updates add up across both managers: one step under the first leaves three for the
    // second.
    EXPECT_EQ(running->updates, 4);
    EXPECT_LT(stepsBefore, 4);
    EXPECT_EQ(log.Count("LoadExecutor is break!"), 0);
    Assets::ResetForTests();
}

TEST_F(LoadQueueTest, DispatcherBudgetAllowsAtLeastOneCallbackPerFrame) {
    // Each listener costs 10 ms of real time. Frames are 1/60 s.
    struct Case {
        float timeRota, maxTime;
        int perFrame;
    } cases[] = {
        {0.2f, 0.015f, 1},   // default budget 3.3 ms: one listener, then out of time
        {1.0f, 0.025f, 2},   // 16.7 ms: 10, 20 (past) -> the second request waits for the next frame
        {10.0f, 0.025f, 3},  // capped at 25 ms: 10, 20, then the next request's first at 30 (past)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxTime);
        // Clears what the previous case left, so that the count of waiting requests starts from
        // zero.
        LoadAsyncCall::Instance().Reset();
        Assets::SetAsyncCallTime(c.timeRota, c.maxTime);
        std::vector<std::shared_ptr<ScriptedRequest>> requests;
        int called = 0;
        for (int i = 0; i < 3; ++i) {
            auto request = std::make_shared<ScriptedRequest>("cb" + std::to_string(i), 1);
            request->Retain();
            for (int k = 0; k < 2; ++k)
                request->AddListener([&](AssetRequest&) {
                    ++called;
                    // The listener's cost is simulated by moving the player's clock, so nothing
                    // really sleeps and the budget runs out at the same point on each run.
                    player.clock().Advance(0.010);
                });
            // Finishing only hands the request to the dispatcher; the listeners run in a later
            // frame.
            request->Finish();
            requests.push_back(request);
        }
        // Counts requests, not listeners: three are waiting although six callbacks are due.
        EXPECT_EQ(LoadAsyncCall::Instance().callCount, 3);
        player.Frame();
        EXPECT_EQ(called, c.perFrame);
        // In the slowest case one callback runs per frame, so five more frames are needed. A
        // request cut off between its two listeners must resume with the second, or the total
        // would not be exactly 6.
        player.Frames(6);
        EXPECT_EQ(called, 6);
        EXPECT_EQ(LoadAsyncCall::Instance().callCount, 0);
    }
}

TEST_F(LoadQueueTest, DispatcherServesHighPriorityRequestsFirst) {
    std::vector<std::string> order;
    auto make = [&](const std::string& name, int priority) {
        auto request = std::make_shared<ScriptedRequest>(name, 1);
        request->Retain();
        // Set before Finish, because that is when the request is handed to the dispatcher.
        request->loadPriority = priority;
        request->AddListener([&order](AssetRequest& r) { order.push_back(r.name); });
        request->Finish();
        return request;
    };
    auto n1 = make("n1", 1), n2 = make("n2", 1), h1 = make("h1", 0);
    player.Frame();
    // h1 finishes last yet is called first, while n1 and n2 keep their finishing order. One frame
    // is enough because these listeners do not advance the clock.
    EXPECT_EQ(order, (std::vector<std::string>{"h1", "n1", "n2"}));
}

}  // namespace
}  // namespace kelvo::test
