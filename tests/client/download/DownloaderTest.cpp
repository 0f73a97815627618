// The download scheduler against the loopback server: the in-flight bound and list order, the
// single completion, sizes of resumed tasks, the stall restart and its reset by a fast sample,
// and restarts after out-of-order finishes.
#include <algorithm>
#include <set>

#include "tests/client/download/DownloadTestSupport.h"

using namespace kelvo;
using namespace kelvo::test;

namespace {

class Scheduler : public DownloadFixture {
protected:
    // n tasks "t<i>.qpak", each held by the server until released.
    void AddHeld(int n, size_t bytes = 600) {
        for (int i = 0; i < n; ++i) {
            const std::string name = "t" + std::to_string(i) + ".qpak";
            Add(name, Pattern(bytes, 100 + i));
            server.SetFault("/" + name, {.hold = true});
        }
    }
    static std::string Path(int i) { return "/t" + std::to_string(i) + ".qpak"; }
    int HeldTotal(int n) const {
        int held = 0;
        for (int i = 0; i < n; ++i) held += server.Held(Path(i));
        return held;
    }
    int Requests(int i) const { return static_cast<int>(server.RequestsTo(Path(i)).size()); }
    // Paths in the order their first request arrived.
    std::vector<std::string> FirstRequestOrder() const {
        std::vector<std::string> order;
        for (const auto& request : server.Requests())
            if (std::find(order.begin(), order.end(), request.path) == order.end()) order.push_back(request.path);
        return order;
    }
    bool Verified(int i) const { return Versions::IsDownloaded("t" + std::to_string(i) + ".qpak"); }
};

TEST_F(Scheduler, ThreeTasksAllStartInTheFirstStepAndFinishOnce) {
    AddHeld(3);
    downloader->StartDownload();
    player.Frame();
    EXPECT_EQ(downloader->progressing().size(), 3u);
    ASSERT_TRUE(RunUntil([&] { return HeldTotal(3) == 3; }));
    server.Release(Path(0));
    server.Release(Path(1));
    ASSERT_TRUE(RunUntil([&] { return Verified(0) && Verified(1); }));
    EXPECT_EQ(finishedCalls, 0);
    server.Release(Path(2));
    ASSERT_TRUE(RunUntil([&] { return finishedCalls > 0; }));
    player.Frames(30);
    EXPECT_EQ(finishedCalls, 1);
    EXPECT_FALSE(downloader->started());
    EXPECT_EQ(downloader->GetDownloadSize(), downloader->size);
}

TEST_F(Scheduler, FiftyTasksKeepTwentyInFlightAndStartInListOrder) {
    constexpr int kTasks = 50;
    AddHeld(kTasks);
    downloader->StartDownload();
    ASSERT_TRUE(RunUntil([&] { return HeldTotal(kTasks) == 20; }));
    player.Frames(10);
    EXPECT_EQ(HeldTotal(kTasks), 20);
    EXPECT_EQ(downloader->progressing().size(), 20u);
    // Finish tasks out of order; each verification starts the next unstarted task in list order.
    const int releaseOrder[] = {7, 3, 19, 0, 12};
    int started = 20;
    for (int i : releaseOrder) {
        server.Release(Path(i));
        ASSERT_TRUE(RunUntil([&] { return Verified(i) && Requests(started) == 1; })) << "task " << started;
        ++started;
        player.Frames(3);
        EXPECT_EQ(downloader->progressing().size(), 20u);
        EXPECT_EQ(Requests(started), 0) << "only one task starts per verification";
    }
    server.ReleaseAll();
    ASSERT_TRUE(RunUntil([&] { return finishedCalls > 0; }));
    player.Frames(10);
    EXPECT_EQ(finishedCalls, 1);
    // The first twenty start in one step, so they reach the server in any order; after them,
    // one at a time in list order.
    auto order = FirstRequestOrder();
    ASSERT_EQ(order.size(), static_cast<size_t>(kTasks));
    std::set<std::string> firstBatch(order.begin(), order.begin() + 20), expectedBatch;
    for (int i = 0; i < 20; ++i) expectedBatch.insert(Path(i));
    EXPECT_EQ(firstBatch, expectedBatch);
    for (int i = 20; i < 25; ++i) EXPECT_EQ(order[i], Path(i));
    for (int i = 0; i < kTasks; ++i) EXPECT_EQ(Requests(i), 1) << Path(i);
}

TEST_F(Scheduler, SizeCountsOnlyTheBytesStillToFetch) {
    const std::string content = Pattern(1000, 1);
    dir.Write("update/r.qpak.tmp" + Crc(content), content.substr(0, 300));
    Add("fresh.qpak", content);
    EXPECT_EQ(downloader->size, 1000);
    Add("r.qpak", content);
    EXPECT_EQ(downloader->size, 1700) << "300 of 1000 bytes are already on disk";
    downloader->AddApkDownload(server.Url("/p"), "p", Save("p"), Download::PlaceholderHash, Download::PlaceholderLength);
    EXPECT_EQ(downloader->size, 1700) << "a late length is added when it arrives";
    EXPECT_TRUE(downloader->isDownloadApk);
}

// Temporaries are found by one listing per directory while tasks are added; a clear forgets the
// listings, so files written since are seen.
TEST_F(Scheduler, SizeFindsTemporariesInEachDirectoryAndLooksAgainAfterAClear) {
    const std::string a = Pattern(1000, 1), b = Pattern(800, 2), c = Pattern(500, 3), d = Pattern(400, 4);
    dir.Write("update/x/a.qpak.tmp" + Crc(a), a.substr(0, 100));
    dir.Write("update/y/b.qpak.tmp" + Crc(b), b.substr(0, 200));
    dir.Write("update/y/c.qpak.tmp" + Crc(c), std::string(900, 'z'));  // longer than the file: counts nothing
    dir.Write("update/y/b.qpak.tmp" + Crc(a), a.substr(0, 50));        // another hash's temporary
    Add("x/a.qpak", a);
    Add("y/b.qpak", b);
    Add("y/c.qpak", c);
    Add("x/d.qpak", d);
    Add("z/a.qpak", a);  // a directory that does not exist
    EXPECT_EQ(downloader->size, 900 + 600 + 500 + 400 + 1000);
    downloader->Clear();
    dir.Write("update/x/d.qpak.tmp" + Crc(d), d.substr(0, 150));
    Add("x/d.qpak", d);
    EXPECT_EQ(downloader->size, 250) << "the temporary written after the first listing counts";
}

TEST_F(Scheduler, SlowFramesRestartTheTransfersInFlightAndAFastSampleResetsTheCount) {
    AddHeld(2, 200000);
    int samples = 0;
    float lastSpeed = -1;
    downloader->onUpdate = [&](int64_t position, int64_t size, float speed) {
        ++samples;
        lastSpeed = speed;
        EXPECT_LE(position, size);
        EXPECT_GE(speed, 0.0f);
    };
    downloader->StartDownload();
    ASSERT_TRUE(RunUntil([&] { return HeldTotal(2) == 2; }));

    // 250 frames without a sample above 5120 bytes per second restart both transfers.
    downloader->checkTime = 250;
    downloader->nowCheckTime = 0;
    samples = 0;
    player.Frames(249);
    EXPECT_EQ(downloader->restartNum, 0);
    EXPECT_NEAR(samples, 249 / 24, 1) << "one sample per 0.4 s of real time";
    player.Frame();
    EXPECT_EQ(downloader->restartNum, 2);
    // Frames run fast while the new requests connect: no further restart may come of them.
    downloader->checkTime = 1 << 30;
    ASSERT_TRUE(RunUntil([&] { return Requests(0) == 2 && Requests(1) == 2; }));

    // Task 1 arrives at once: its sample is fast and the count starts over.
    float fastest = 0;
    downloader->onUpdate = [&](int64_t, int64_t, float speed) { fastest = std::max(fastest, speed); };
    server.Release(Path(1));
    ASSERT_TRUE(RunUntil([&] { return fastest > 5120.0f; }));
    EXPECT_EQ(downloader->nowCheckTime, 0);
    // Waiting for the verification (a worker's) runs frames as fast as the machine allows, so on a
    // busy machine those alone could reach the limit: the count is checked from the next sample on.
    ASSERT_TRUE(RunUntil([&] { return Verified(1); }));
    // Let one more sample pass, so every later sample sees no bytes at all.
    samples = 0;
    downloader->onUpdate = [&](int64_t, int64_t, float) { ++samples; };
    ASSERT_TRUE(RunUntil([&] { return samples > 0; }));
    downloader->checkTime = 250;
    downloader->nowCheckTime = 0;
    player.Frames(249);
    EXPECT_EQ(Requests(0), 2) << "no restart within 250 frames";
    player.Frame();
    EXPECT_EQ(downloader->restartNum, 1) << "only the transfer still in flight is restarted";
    server.ReleaseAll();
    ASSERT_TRUE(RunUntil([&] { return finishedCalls > 0; }));
    EXPECT_EQ(Requests(1), 2);
}

// A server that never answers: every stall restart uses up an attempt of the transfer that got
// nothing, and the fifth ends in the failure box; a transfer that got bytes meanwhile is only slow
// and resumes without losing an attempt.
TEST_F(Scheduler, AStallCountsAsAnAttemptOfATransferThatGotNothingAndTheFifthAsks) {
    log.Expect("transfer stalled");
    Add("silent.qpak", Pattern(1000, 3));
    server.SetFault("/silent.qpak", {.hold = true});
    Add("slow.qpak", Pattern(1000, 4));
    server.SetFault("/slow.qpak", {.dripChunk = 100, .dripPause = std::chrono::seconds(60)});
    downloader->StartDownload();
    for (int stall = 1; stall <= 5; ++stall) {
        SCOPED_TRACE(stall);
        // Frames run fast while the requests connect: only the 250 frames below count.
        downloader->checkTime = 1 << 30;
        ASSERT_TRUE(RunUntil([&] {
            return server.Held("/silent.qpak") == stall && downloader->downloads()[1]->attemptBytes() == 100;
        }));
        EXPECT_EQ(downloader->downloads()[0]->retryTime, stall - 1);
        EXPECT_EQ(downloader->downloads()[1]->retryTime, 0);
        EXPECT_TRUE(box->shown.empty());
        downloader->checkTime = 250;
        downloader->nowCheckTime = 0;
        player.Frames(250);
    }
    ASSERT_EQ(box->shown.size(), 1u);
    EXPECT_EQ(box->shown[0].content, "916");
    EXPECT_TRUE(log.Contains("download retryTime 4 , error: transfer stalled")) << log.Dump();
    auto silent = downloader->downloads()[0];
    EXPECT_TRUE(silent->finished());
    EXPECT_FALSE(silent->verified());
    EXPECT_EQ(downloader->restartNum, 1) << "the slow transfer alone goes on";
    downloader->checkTime = 1 << 30;
    ASSERT_TRUE(RunUntil([&] { return server.RequestsTo("/slow.qpak").size() == 6; }));
    EXPECT_EQ(server.RequestsTo("/silent.qpak").size(), 5u);
    server.ReleaseAll();
}

TEST_F(Scheduler, DripFeedThatStallsIsRestartedAndResumesFromItsTemporaryFile) {
    const std::string content = Pattern(1000, 2);
    Add("d.qpak", content);
    server.SetFault("/d.qpak", {.dripChunk = 100, .dripPause = std::chrono::seconds(60), .times = 1});
    downloader->StartDownload();
    auto first = downloader->downloads()[0];
    ASSERT_TRUE(RunUntil([&] { return first->position == 100; }));
    downloader->checkTime = 250;
    downloader->nowCheckTime = 0;
    ASSERT_TRUE(RunUntil([&] { return downloader->downloads()[0] != first; }));
    // The restart is made: the resumed transfer's connection, its bytes and its verification may
    // take many fast frames on a busy machine, which must not count as another stall.
    downloader->checkTime = 1 << 30;
    ASSERT_TRUE(RunUntil([&] { return finishedCalls > 0; }));
    auto requests = server.RequestsTo("/d.qpak");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Header("Range"), "bytes=100-");
    EXPECT_EQ(TempDir::Read(Save("d.qpak")), content);
    EXPECT_NE(downloader->downloads()[0], first) << "the stalled task was replaced by its clone";
    EXPECT_TRUE(box->shown.empty());
}

TEST_F(Scheduler, RestartAfterOutOfOrderFinishesStartsEachRemainingTaskOnce) {
    Downloader::maxDownloads = 3;
    AddHeld(6);
    downloader->StartDownload();
    ASSERT_TRUE(RunUntil([&] { return HeldTotal(6) == 3; }));
    server.Release(Path(2));
    ASSERT_TRUE(RunUntil([&] { return Verified(2) && server.Held(Path(3)) == 1; }));
    server.Release(Path(3));
    ASSERT_TRUE(RunUntil([&] { return Verified(3) && server.Held(Path(4)) == 1; }));
    // In flight: 0, 1, 4; verified: 2, 3; never started: 5.
    downloader->Restart();
    EXPECT_EQ(downloader->restartNum, 3);
    ASSERT_TRUE(RunUntil([&] { return Requests(0) == 2 && Requests(1) == 2 && Requests(4) == 2; }));
    player.Frames(5);
    EXPECT_EQ(Requests(5), 0) << "the bound holds: three clones in flight";
    server.ReleaseAll();
    ASSERT_TRUE(RunUntil([&] { return finishedCalls > 0; }));
    player.Frames(10);
    EXPECT_EQ(finishedCalls, 1);
    const int expected[] = {2, 2, 1, 1, 2, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Requests(i), expected[i]) << Path(i);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(TempDir::Read(Save("t" + std::to_string(i) + ".qpak")), Pattern(600, 100 + i));
}

TEST_F(Scheduler, MaxDownloadsBelowOneCountsAsOne) {
    Downloader::maxDownloads = 0;
    AddHeld(3);
    downloader->StartDownload();
    ASSERT_TRUE(RunUntil([&] { return HeldTotal(3) == 1; }));
    player.Frames(10);
    EXPECT_EQ(HeldTotal(3), 1);
    EXPECT_GE(log.Count("maxDownloads is 0", engine::LogType::Warning), 1);
    server.ReleaseAll();
    ASSERT_TRUE(RunUntil([&] { return finishedCalls > 0; }));
    EXPECT_EQ(FirstRequestOrder(), (std::vector<std::string>{Path(0), Path(1), Path(2)}));
}

TEST_F(Scheduler, StopPausesSchedulingAndRestartResumes) {
    Downloader::maxDownloads = 1;
    AddHeld(2);
    downloader->StartDownload();
    ASSERT_TRUE(RunUntil([&] { return server.Held(Path(0)) == 1; }));
    downloader->Stop();
    server.ReleaseAll();
    // The transfer in flight still lands; the next task waits for the scheduler.
    ASSERT_TRUE(RunUntil([&] { return Verified(0); }));
    player.Frames(30);
    EXPECT_EQ(Requests(1), 0);
    downloader->Restart();
    ASSERT_TRUE(RunUntil([&] { return finishedCalls > 0; }));
    EXPECT_EQ(Requests(0), 1);
    EXPECT_EQ(Requests(1), 1);
}

}  // namespace
