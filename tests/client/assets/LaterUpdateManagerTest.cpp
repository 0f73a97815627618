// The deferred downloader against the loopback server: the walk's schedule and pauses, the
// frame-rate floor, the shared transfer table, the verification of what it adopts, the speed meter.
#include "tests/client/assets/AssetsFixture.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "client/assets/BundleRequestAsync.h"
#include "client/assets/LaterUpdateManager.h"
#include "client/assets/LoadCommon.h"
#include "client/assets/WebOutRequest.h"
#include "client/assets/WebRequestStream.h"
#include "client/updatefiles/HashUtility.h"
#include "client/updatefiles/Versions.h"
#include "engine/core/Time.h"
#include "engine/http/WebRequest.h"
#include "engine/packs/PackWriter.h"
#include "engine/packs/TextAsset.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/NginxServer.h"
#include "tests/client/updatefiles/FreshUpdateStore.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, just like an empty file, so comparing the
// result with non-empty content also checks that the file exists.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The bytes repeat every 61 positions and depend only on size and seed, so a test can rebuild them
// at will. Two seeds differ by the same amount at every position: 'z' against 'b' is off by 24 in
// each byte.
std::string Pattern(size_t size, char seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + static_cast<char>(i % 61));
    return bytes;
}

// The server outlives the player, so the player's connections are closed before the server stops.
struct ServerFirst {
    HttpTestServer server;
};

// ServerFirst is listed before AssetsTest because bases are built in the order they are listed and
// destroyed in reverse: the server is up before the player exists and goes away after it. Each
// test gets an empty update directory, a download hook pointing at the loopback server, and
// helpers that publish packs, start the walk and check what arrived.
class LaterUpdateTest : public ServerFirst, public AssetsTest {
protected:
    LaterUpdateTest() {
        update = dir.str() + "update/";
        fs::create_directories(update);
        Assets::updatePath = update;
        // The downloaded list is read right after the paths are set, so it belongs to this test's
        // own temporary directory.
        Versions::SetPaths(dir.str(), update);
        Versions::GetDownloadedList();
        LaterUpdateManager::downloadURL = [this](const std::string& name) { return server.Url("/" + name); };
        player.Frames(62);  // the frame-rate meter's first whole second: 60 fps from here on
    }
    // This body runs before the base classes are torn down, so the manager is reset while the
    // player and the server still exist.
    ~LaterUpdateTest() override { LaterUpdateManager::ResetForTests(); }

    // Puts a pack on the server and on the deferred list; returns its record.
    VFile Defer(const std::string& name, size_t size = 3000, char seed = 'a') {
        // The served bytes, the recorded length and the recorded hash all come from the same
        // content, so the pack is adopted unless a test changes what the server sends. Tests that
        // want a mismatch must do so after this call.
        content[name] = Pattern(size, seed);
        server.Put("/" + name, content[name]);
        VFile entry;
        entry.name = name;
        entry.len = static_cast<int64_t>(size);
        entry.hash = HashUtility::GetCRC32Hash(std::string_view(content[name]));
        entry.updateType = UpdateType::laterUpdate;
        Versions::laterUpdateFileList().Set(name, entry);
        return entry;
    }
    // Init, a short pause (none by default) between attempts, and the walk running. With a pause
    // the state between two attempts can be looked at after a frame.
    void StartWalk(float interval = 0) {
        // The order matters: Init puts the walk on pause, so StopLoad(false) has to come last.
        // Clearing the pause before Init would be undone by it.
        mgr().Init([this] { ++finishedCalls; });
        mgr().IntervalTime(interval);
        mgr().StopLoad(false);
    }
    // Frames of 0.1 s (10 fps) until the predicate holds; the wall-clock limit only guards a deadlock.
    bool SlowUntil(const std::function<bool()>& predicate) {
        // The predicate is checked before the first frame, so no frame runs if it already holds.
        // At the deadline it is asked one last time and its answer is returned, which lets the
        // caller's ASSERT report the failure instead of hanging.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!predicate()) {
            if (std::chrono::steady_clock::now() > deadline) return predicate();
            player.player().RunFrames(1, 0.1);
            std::this_thread::yield();
        }
        return true;
    }
    bool Adopted(const std::string& name) {
        // Adoption needs both halves: the right bytes at the final path, and an entry in the
        // downloaded list under the hash of those bytes. Either one alone does not count.
        return ReadFile(update + name) == content[name] && Versions::IsDownloadedAndHash(name, HashUtility::GetCRC32Hash(std::string_view(content[name])));
    }
    // Counts every request the server saw for the pack, including those that ended in an error or
    // a refused pack, so a retry shows up as 2.
    size_t RequestsTo(const std::string& name) { return server.RequestsTo("/" + name).size(); }
    static LaterUpdateManager& mgr() { return LaterUpdateManager::Instance(); }

    std::string update;
    std::map<std::string, std::string> content;
    // A counter and not a flag, so that a callback fired twice can be told from one fired once.
    int finishedCalls = 0;
};

TEST_F(LaterUpdateTest, WalkFetchesEveryDeferredPackOnceThenFinishes) {
    // The expected total is 1000 + 2000 + 3000 = 6000 bytes. The pack under "sub/" is there
    // because the fixture creates only the update directory itself, so its subdirectory has to be
    // made on the way to adoption.
    int64_t total = Defer("a.qpak", 1000).len + Defer("sub/b.qpak", 2000).len + Defer("c.qpak", 3000).len;
    StartWalk();
    EXPECT_EQ(mgr().downloadTotalSize(), total);
    ASSERT_TRUE(player.Until([&] { return finishedCalls == 1; }));
    for (const char* name : {"a.qpak", "sub/b.qpak", "c.qpak"}) {
        EXPECT_TRUE(Adopted(name)) << name;
        EXPECT_EQ(RequestsTo(name), 1u) << name;
        // The temporary file is the final path with the hash appended. If no hash was recorded,
        // the path falls back to the pack itself, which exists, so a missing record fails this
        // check too.
        EXPECT_FALSE(fs::exists(update + name + Versions::GetDownloadedHash(name).value_or(""))) << "no temporary file left";
    }
    EXPECT_TRUE(Versions::laterUpdateFileList().empty());
    EXPECT_EQ(mgr().currDownloadSize(), total);
    EXPECT_TRUE(mgr().isFinish);
    EXPECT_TRUE(mgr().StopLoad()) << "paused again once finished";
    EXPECT_TRUE(mgr().mInfos.empty());
    // Extra frames after the end give a second call of the finish callback a chance to show
    // itself.
    player.Frames(10);
    EXPECT_EQ(finishedCalls, 1);
}

TEST_F(LaterUpdateTest, InitPausesEvenWhenStopLoadWasClearedBefore) {
    Defer("a.qpak");
    mgr().StopLoad(false);
    player.Frames(5);
    EXPECT_TRUE(server.Requests().empty()) << "before Init the manager is inert";
    mgr().Init([] {});
    EXPECT_TRUE(mgr().StopLoad());
    mgr().IntervalTime(0);
    // The interval is zero and a pack is waiting, so the pause set by Init is the only thing these
    // frames can be testing.
    player.Frames(30);
    EXPECT_TRUE(server.Requests().empty());
    mgr().StopLoad(false);
    ASSERT_TRUE(player.Until([&] { return Adopted("a.qpak"); }));
}

// With no pause the next attempt starts in the very frame whose dispatch ran the previous
// completion handler; with a pause none starts before it has passed.
TEST_F(LaterUpdateTest, IntervalTimeSpacesAttempts) {
    for (float interval : {0.0f, 3.0f}) {
        SCOPED_TRACE(interval);
        // Each round starts with an empty deferred list and a reset manager, and the URL hook is
        // set again after the reset.
        Versions::laterUpdateFileList().Clear();
        LaterUpdateManager::ResetForTests();
        LaterUpdateManager::downloadURL = [this](const std::string& name) { return server.Url("/" + name); };
        // The interval becomes part of the names, giving x0.qpak and y0.qpak, then x3.qpak and
        // y3.qpak. Downloaded records and request counts from the first round therefore cannot
        // satisfy the checks of the second.
        const std::string tag = std::to_string(static_cast<int>(interval));
        Defer("x" + tag + ".qpak");
        Defer("y" + tag + ".qpak");
        bool done = false;
        mgr().Init([&] { done = true; });
        mgr().IntervalTime(interval);
        mgr().StopLoad(false);
        int idleFrames = 0;
        bool started = false;
        double firstEnd = -1;
        double secondStart = -1;
        // The predicate doubles as a probe that runs between frames. An idle frame is one seen
        // after the first attempt began, with nothing loading and the walk not yet done. The end
        // of x is taken from the downloaded list and the start of y from the transfer table, each
        // only the first time it is seen.
        ASSERT_TRUE(player.Until([&] {
            started = started || mgr().isLoading;
            if (started && !mgr().isLoading && !done) ++idleFrames;
            if (firstEnd < 0 && Versions::IsDownloaded("x" + tag + ".qpak")) firstEnd = engine::Time::realtimeSinceStartup();
            if (secondStart < 0 && mgr().mInfos.count("y" + tag + ".qpak")) secondStart = engine::Time::realtimeSinceStartup();
            return done;
        }));
        if (interval == 0) {
            EXPECT_EQ(idleFrames, 0) << "no frame ends between two attempts";
        } else {
            // The two moments are noticed only when the predicate runs, so the measured gap can
            // come out slightly short. The tolerance of 0.05 s equals three frames at 60 fps.
            EXPECT_GE(secondStart - firstEnd, interval - 0.05);
        }
        EXPECT_EQ(RequestsTo("x" + tag + ".qpak"), 1u);
        EXPECT_EQ(RequestsTo("y" + tag + ".qpak"), 1u);
    }
}

TEST_F(LaterUpdateTest, BelowTheFrameRateFloorNoAttemptStartsButARunningOneContinues) {
    Defer("a.qpak");
    Defer("b.qpak");
    // The held response keeps the first attempt running while the frame rate is brought down, so
    // the test can tell a running attempt from a new one.
    server.SetFault("/a.qpak", {.hold = true});
    StartWalk();
    ASSERT_TRUE(player.Until([&] { return server.Held("/a.qpak") == 1; }));
    // Ten frames a second from now on: the meter falls below 15 within its next interval.
    player.player().RunFrames(20, 0.1);
    // Without this check the rest would prove nothing: the floor has to be crossed before the held
    // response is let go.
    ASSERT_LT(Assets::fps(), Assets::minOutFps);
    server.Release("/a.qpak");
    ASSERT_TRUE(SlowUntil([&] { return Adopted("a.qpak"); })) << "the running attempt ends";
    ASSERT_TRUE(SlowUntil([&] { return !mgr().isLoading; }));
    // Thirty frames of 0.1 s are three seconds of game time. With an interval of zero, only the
    // low frame rate can be keeping b from starting.
    player.player().RunFrames(30, 0.1);
    EXPECT_EQ(RequestsTo("b.qpak"), 0u) << "no new attempt while the frame rate stays low";
    EXPECT_FALSE(mgr().isLoading);
    ASSERT_TRUE(player.Until([&] { return Adopted("b.qpak"); })) << "back at 60 fps the walk goes on";
}

TEST_F(LaterUpdateTest, NineFailuresInARowSwitchToRetriesOnlyAndOneSuccessRestoresTheNormalSchedule) {
    log.Expect("asset request error: ");
    std::vector<std::string> names;
    // Twelve packs are more than the nine attempts can use up: six are tried as new entries and
    // six stay untouched. That remainder is what shows later whether the special schedule leaves
    // new entries alone.
    for (int i = 0; i < 12; ++i) {
        names.push_back("p" + std::to_string(i) + ".qpak");
        Defer(names.back());
        server.SetFault("/" + names.back(), {.status = 503});
    }
    // The pause leaves frames in which nothing is loading, and the predicates below need such a
    // frame to look at the queues between two attempts.
    StartWalk(0.1f);
    ASSERT_TRUE(player.Until([&] { return mgr().failedAccTimes == 9 && !mgr().isLoading; }));
    EXPECT_FALSE(mgr().isNormal);
    EXPECT_EQ(mgr().index, 0u);
    // Normal schedule 0,0,1,0,0,1,0,0,2: six new entries were tried, two retried once, one retried twice.
    ASSERT_TRUE(mgr().loadOutFirst);
    EXPECT_EQ(mgr().loadOutFirst->size(), 6u);
    // One request per failed attempt: six first tries plus three retries make nine.
    size_t attempts = server.Requests().size();
    EXPECT_EQ(attempts, 9u);
    // Six more failures pass, from 9 to 15. If any of them had used a new entry, loadOutFirst
    // would have dropped below six.
    ASSERT_TRUE(player.Until([&] { return mgr().failedAccTimes == 15 && !mgr().isLoading; }));
    EXPECT_EQ(mgr().loadOutFirst->size(), 6u) << "only retries under the special schedule";
    EXPECT_FALSE(mgr().isNormal);
    EXPECT_EQ(mgr().loadOutSecond.size() + mgr().loadOutThird.size(), 6u) << "failed entries are never dropped";

    server.ClearFaults();
    // A single success is enough to bring the failure counter from 15 or more back to zero and
    // leave the special schedule. It also takes one entry off the deferred list, so 12 becomes 11.
    ASSERT_TRUE(player.Until([&] { return mgr().failedAccTimes == 0 && !mgr().isLoading; }));
    EXPECT_TRUE(mgr().isNormal);
    EXPECT_EQ(mgr().index, 0u) << "the normal schedule starts again from its first slot";
    EXPECT_EQ(Versions::laterUpdateFileList().size(), 11u);
    ASSERT_TRUE(player.Until([&] { return finishedCalls == 1; }, 60));
    for (const auto& name : names) EXPECT_TRUE(Adopted(name)) << name;
}

// A pack that is not what the deferred list says never reaches its place or the downloaded list;
// the attempt fails, the entry is retried and adopted once the server serves the right bytes.
TEST_F(LaterUpdateTest, CorruptOrShortPackIsRefusedAndFetchedAgain) {
    log.Expect("later update refused ");
    log.Expect("asset request error: ");
    struct Case {
        const char* name;
        bool shortBody;  // the server holds the first 1000 bytes only; otherwise every byte is altered once
        const char* actual;
    };
    // The two cases fail at different stages. Altered bytes keep the length of 3000, so the CRC
    // has to be computed, and the expected text stops before its value. A body of 1000 bytes
    // already fails on length, so the message says that no CRC was computed.
    const Case cases[] = {
        {"wrong.qpak", false, ", got length 3000 crc "},
        {"short.qpak", true, ", got length 1000 crc (not computed)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaterUpdateManager::ResetForTests();
        LaterUpdateManager::downloadURL = [this](const std::string& name) { return server.Url("/" + name); };
        VFile entry = Defer(c.name, 3000);
        // The server's copy is cut only after Defer has recorded the full length and hash, and
        // content keeps the whole pack for the later repair.
        if (c.shortBody)
            server.Put(std::string("/") + c.name, content[c.name].substr(0, 1000));
        else
            server.SetFault(std::string("/") + c.name, {.wrongBytes = true, .times = 1});
        // Clearing the log makes sure that the message checked below was written in this round.
        log.Clear();
        StartWalk(0.1f);
        ASSERT_TRUE(player.Until([&] { return mgr().failedAccTimes == 1 && !mgr().isLoading; }));
        EXPECT_TRUE(log.Contains(std::string("later update refused ") + c.name + ": expected length 3000 crc " + entry.hash + c.actual))
            << log.Dump();
        EXPECT_FALSE(fs::exists(update + c.name)) << "nothing moved into place";
        EXPECT_FALSE(fs::exists(update + c.name + entry.hash)) << "the temporary file is deleted";
        EXPECT_FALSE(Versions::IsDownloaded(c.name));
        EXPECT_TRUE(Versions::IsNeedDownload(c.name));
        // A first failure moves the entry from the first queue to the second, where it waits for
        // its retry.
        ASSERT_EQ(mgr().loadOutSecond.size(), 1u) << "re-queued after its first failure";
        server.Put(std::string("/") + c.name, content[c.name]);
        ASSERT_TRUE(player.Until([&] { return finishedCalls > 0 && Adopted(c.name); }));
        EXPECT_EQ(RequestsTo(c.name), 2u);
        // The counter belongs to the fixture and outlives the round. Left at 1, it would meet the
        // finished part of the next round's wait before that round's walk had ended.
        finishedCalls = 0;
    }
}

// The asynchronous pack request of a deferred pack: fetched first (progress at most 0.3), then
// opened from the update directory.
TEST_F(LaterUpdateTest, DeferredPackGoesThroughLodOutThenOpensFromTheUpdateDirectory) {
    // The pack is opened as a real bundle after the download, so Pattern bytes would not do and
    // the record is filled in by hand instead of through Defer.
    engine::PackWriter writer;
    writer.Add("Assets/Late/x.txt", engine::AssetType::TextAsset, "late");
    const std::string packBytes = writer.Build();
    server.Put("/late.qpak", packBytes);
    // Small chunks with pauses stretch the transfer over several frames, so that progress can be
    // watched while it is still running.
    server.SetFault("/late.qpak", {.dripChunk = 64, .dripPause = std::chrono::milliseconds(2)});
    VFile entry;
    entry.name = "late.qpak";
    entry.len = static_cast<int64_t>(packBytes.size());
    entry.hash = HashUtility::GetCRC32Hash(std::string_view(packBytes));
    Versions::laterUpdateFileList().Set("late.qpak", entry);
    SetManifest({{"Assets/Late/x.txt", "late.qpak"}});

    auto asset = Assets::LoadAsset("Assets/Late/x.txt", engine::AssetType::TextAsset, true);
    player.Frames(2);
    auto pack = std::dynamic_pointer_cast<BundleRequestAsync>(Assets::_bundles["late.qpak"]);
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->loadState(), LoadState::LodOut);
    EXPECT_EQ(pack->name, dir.str() + "late.qpak") << "not downloaded yet: the base location";
    auto fetch = std::dynamic_pointer_cast<WebOutRequest>(pack->outRequest());
    ASSERT_TRUE(fetch);
    EXPECT_EQ(fetch->loadPriority, Assets::LOADPRIORITY_HEIGHT);
    // The checks sit inside the predicate so that the 0.3 limit is tested again each time it runs,
    // not only once the fetch has ended. The asset is held to the same limit because it is waiting
    // for its pack.
    ASSERT_TRUE(player.Until([&] {
        EXPECT_LE(pack->progress(), 0.3f);
        EXPECT_LE(asset->progress(), 0.3f);
        return fetch->isDone();
    }));
    ASSERT_TRUE(player.Until([&] { return asset->isDone(); }));
    EXPECT_EQ(fetch->loadState(), LoadState::Loaded) << "the owning fetch is left as it is";
    EXPECT_FALSE(pack->outRequest()) << "the pack request let go of its fetch";
    // The request began with the base location as its name. It must switch to the update directory
    // once the pack is there, or it would try to open a file that does not exist.
    EXPECT_EQ(pack->name, update + "late.qpak");
    EXPECT_EQ(asset->error(), "");
    EXPECT_EQ(std::dynamic_pointer_cast<engine::TextAsset>(asset->asset)->text(), "late");
    EXPECT_EQ(server.RequestsTo("/late.qpak").size(), 1u);
    EXPECT_TRUE(Versions::IsDownloadedAndHash("late.qpak", entry.hash));
    EXPECT_FALSE(Versions::IsNeedDownload("late.qpak"));
}

// Two fetches of one pack share one transfer: the first owns it, the second waits and ends with
// the owner's outcome.
TEST_F(LaterUpdateTest, SecondFetchOfAPackWaitsForTheFirstAndSharesItsOutcome) {
    log.Expect("asset request error: ");
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing transfer" : "good transfer");
        const std::string name = fails ? "bad.qpak" : "good.qpak";
        VFile entry = Defer(name);
        // Holding the response gives the second fetch time to join. A status of 0 leaves the
        // normal reply in place, as the good round shows by being adopted.
        server.SetFault("/" + name, {.hold = true, .status = fails ? 404 : 0});
        auto first = std::dynamic_pointer_cast<WebOutRequest>(Assets::LoadOutQueue(name, Assets::LOADPRIORITY_HEIGHT));
        auto second = std::dynamic_pointer_cast<WebOutRequest>(Assets::LoadOutQueue(name, Assets::LOADPRIORITY_NORMAL));
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->progress(), 0.0f) << "not started";
        // Both conditions are needed: the owner's request has reached the server, and the second
        // fetch has entered its waiting state. Only then do the ownership checks below mean
        // something.
        ASSERT_TRUE(player.Until([&] { return server.Held("/" + name) == 1 && second->loadState() == LoadState::LodOut; }));
        EXPECT_FALSE(first->isWaitLoadOut());
        EXPECT_TRUE(second->isWaitLoadOut());
        // Both fetches point at the same transfer record, which is how the waiter learns the
        // outcome.
        EXPECT_EQ(first->requestInfo(), second->requestInfo());
        player.Frames(5);
        EXPECT_FALSE(second->isDone()) << "the waiter ends only with the owner's transfer";
        server.Release("/" + name);
        ASSERT_TRUE(player.Until([&] { return first->isDone() && second->isDone(); }));
        EXPECT_EQ(RequestsTo(name), 1u);
        if (fails) {
            // Only the owner reports the HTTP status. The waiter fails as well, but with a general
            // message that names the pack.
            EXPECT_EQ(first->error(), "HTTP/1.1 404 Not Found");
            EXPECT_EQ(second->error(), "load out error " + name);
            EXPECT_FALSE(fs::exists(update + name + entry.hash));
            EXPECT_FALSE(Versions::IsDownloaded(name));
        } else {
            EXPECT_EQ(first->error(), "");
            EXPECT_EQ(second->error(), "");
            EXPECT_TRUE(Adopted(name));
        }
        // The shared record leaves the table on success and on failure alike, so a later fetch of
        // the pack starts a transfer of its own.
        EXPECT_TRUE(mgr().mInfos.empty());
        EXPECT_EQ(first->progress(), 1.0f);
        first->UnloadNow();
        second->UnloadNow();
        EXPECT_EQ(first->loadState(), LoadState::Loaded) << "an owner is left as it is";
        EXPECT_EQ(second->loadState(), LoadState::Unload);
    }
}

// The game needs a pack the walk is fetching: it waits on the walk's transfer. A pack the game
// fetched before the walk reached it is dropped from the walk without a request.
TEST_F(LaterUpdateTest, GameFetchJoinsTheWalksTransferAndTheWalkDropsWhatTheGameFetched) {
    engine::PackWriter writerA;
    writerA.Add("Assets/A/a.txt", engine::AssetType::TextAsset, "from a");
    engine::PackWriter writerB;
    writerB.Add("Assets/B/b.txt", engine::AssetType::TextAsset, "from b");
    // Real packs are needed because both are opened as bundles later, so their deferred entries
    // are written here and not by Defer.
    for (auto [name, bytes] : {std::pair{"a.qpak", writerA.Build()}, std::pair{"b.qpak", writerB.Build()}}) {
        content[name] = bytes;
        server.Put(std::string("/") + name, bytes);
        VFile entry;
        entry.name = name;
        entry.len = static_cast<int64_t>(bytes.size());
        entry.hash = HashUtility::GetCRC32Hash(std::string_view(bytes));
        Versions::laterUpdateFileList().Set(name, entry);
    }
    SetManifest({{"Assets/A/a.txt", "a.qpak"}, {"Assets/B/b.txt", "b.qpak"}});
    server.SetFault("/a.qpak", {.hold = true});
    StartWalk();
    // With a held on the server the walk is stuck on its first entry and cannot reach b, which
    // leaves b for the game to fetch first.
    ASSERT_TRUE(player.Until([&] { return server.Held("/a.qpak") == 1; }));
    auto a = Assets::LoadAsset("Assets/A/a.txt", engine::AssetType::TextAsset, true);
    auto b = Assets::LoadAsset("Assets/B/b.txt", engine::AssetType::TextAsset, true);
    // b finishes while a is still held, so a fetch made by the game does not queue behind the
    // walk's transfer.
    ASSERT_TRUE(player.Until([&] { return b->isDone(); }));
    EXPECT_FALSE(a->isDone());
    server.Release("/a.qpak");
    ASSERT_TRUE(player.Until([&] { return a->isDone() && finishedCalls == 1; }));
    EXPECT_EQ(a->error(), "");
    EXPECT_EQ(b->error(), "");
    EXPECT_EQ(std::dynamic_pointer_cast<engine::TextAsset>(a->asset)->text(), "from a");
    EXPECT_EQ(std::dynamic_pointer_cast<engine::TextAsset>(b->asset)->text(), "from b");
    EXPECT_EQ(RequestsTo("a.qpak"), 1u) << "one transfer for the walk and the game";
    EXPECT_EQ(RequestsTo("b.qpak"), 1u) << "the walk's entry for b was dropped";
    EXPECT_TRUE(Adopted("a.qpak"));
    EXPECT_TRUE(Adopted("b.qpak"));
    EXPECT_EQ(mgr().failedAccTimes, 0);
}

TEST_F(LaterUpdateTest, SpeedMeterReadsZeroWhileOffAndCountsReceivedBytesWhileOn) {
    Defer("big.qpak", 200000);
    // 200000 bytes in chunks of 2000 make 100 chunks, and with 10 ms between them the transfer
    // takes about a second, long enough to sample.
    server.SetFault("/big.qpak", {.dripChunk = 2000, .dripPause = std::chrono::milliseconds(10)});
    StartWalk();
    int positiveWhileOff = 0;
    int64_t lastSize = 0;
    bool grew = false;
    ASSERT_TRUE(player.Until([&] {
        if (mgr().downSpeed() != 0) ++positiveWhileOff;
        // Growth counts only from a size that was already above zero, so a single jump from
        // nothing to the full size would not pass.
        if (mgr().currDownloadSize() > lastSize && lastSize > 0) grew = true;
        lastSize = mgr().currDownloadSize();
        // Stopping just past 60000 bytes leaves most of the pack still to come, which the meter
        // needs once it is switched on.
        return mgr().currDownloadSize() > 60000;
    }));
    EXPECT_EQ(positiveWhileOff, 0);
    EXPECT_TRUE(grew) << "currDownloadSize follows the running transfer";
    mgr().SwitchDownSpeed(true);
    EXPECT_EQ(mgr().downSpeed(), 0) << "re-armed";
    // The wait also ends when the pack is adopted, so if no sample is ever taken, the check below
    // fails with its own message and not as a timeout.
    ASSERT_TRUE(player.Until([&] { return mgr().downSpeed() > 0 || Adopted("big.qpak"); }));
    EXPECT_GT(mgr().downSpeed(), 0) << "a sample was taken while bytes arrived";
    mgr().SwitchDownSpeed(false);
    EXPECT_EQ(mgr().downSpeed(), 0);
    ASSERT_TRUE(player.Until([&] { return finishedCalls == 1; }));
    EXPECT_EQ(mgr().currDownloadSize(), 200000);
    EXPECT_FALSE(mgr().isCalcDownSpeed()) << "finishing switches the meter off";
}

TEST_F(LaterUpdateTest, SpeedSampledOverATinyIntervalSaturatesInsteadOfTurningNegative) {
    Defer("big.qpak", 200000);
    server.SetFault("/big.qpak", {.dripChunk = 20000, .dripPause = std::chrono::milliseconds(5)});
    StartWalk();
    mgr().SwitchDownSpeed(true);
    // One chunk of 20000 bytes over a frame of 0.000001 s is 20,000,000,000 bytes per second, far
    // above 2,147,483,647, the largest signed 32-bit value.
    mgr().calcDownIntervalTime = 0;  // as Lua may set it: a sample every frame
    int samples = 0, negative = 0;
    // Frames a microsecond apart: any chunk turns into billions of bytes per second.
    ASSERT_TRUE(player.player().RunUntil(
        [&] {
            // The samples are counted as well, because "never negative" would also hold for a
            // meter that never took one.
            if (mgr().downSpeed() != 0) ++samples;
            if (mgr().downSpeed() < 0) ++negative;
            return finishedCalls == 1;
        },
        10000000, 1e-6));
    EXPECT_GT(samples, 0);
    EXPECT_EQ(negative, 0);
}

TEST_F(LaterUpdateTest, NoTransferRecordFailsTheFetch) {
    log.Expect("LoadOut exception ");
    log.Expect("asset request error: ");
    struct Case {
        const char* name;
        const char* why;
    };
    for (const Case& c : {Case{"late.qpak", "no configuration published"}, Case{"../escape.qpak", "outside the update directory"}}) {
        SCOPED_TRACE(c.name);
        // The hook is empty in both rounds, yet the second must report the path as its reason. A
        // name that leaves the update directory is thus turned down whether or not a URL could be
        // built.
        LaterUpdateManager::downloadURL = nullptr;
        auto fetch = Assets::LoadOutQueue(c.name, Assets::LOADPRIORITY_HEIGHT);
        ASSERT_TRUE(player.Until([&] { return fetch->isDone(); }));
        EXPECT_EQ(fetch->error(), std::string("load _requestInfo == null:") + c.name);
        EXPECT_TRUE(log.Contains(std::string("LoadOut exception ") + c.name + " , ")) << log.Dump();
        EXPECT_TRUE(log.Contains(c.why)) << log.Dump();
    }
    EXPECT_TRUE(server.Requests().empty());
}

// A pack that is not on the deferred list has no hash to name its temporary file after: it is
// still fetched beside its place, so a failed fetch leaves the copy in place untouched.
TEST_F(LaterUpdateTest, FetchWithoutARecordNeverWritesOverTheCopyInPlace) {
    log.Expect("asset request error: extra.qpak");
    { std::ofstream(update + "extra.qpak", std::ios::binary) << "old copy"; }
    // The fault is used up by one request, so the first fetch fails and the second gets the new
    // copy.
    server.SetFault("/extra.qpak", {.status = 500, .times = 1});
    server.Put("/extra.qpak", "new copy");
    auto failed = Assets::LoadOutQueue("extra.qpak", Assets::LOADPRIORITY_HEIGHT);
    ASSERT_TRUE(player.Until([&] { return failed->isDone(); }));
    EXPECT_NE(failed->error(), "");
    EXPECT_EQ(ReadFile(update + "extra.qpak"), "old copy");
    // With no hash to append, the temporary name ends in ".tmp", and a failed fetch has to remove
    // that file as well.
    EXPECT_FALSE(fs::exists(update + "extra.qpak.tmp"));
    EXPECT_FALSE(Versions::IsDownloaded("extra.qpak"));
    auto fetched = Assets::LoadOutQueue("extra.qpak", Assets::LOADPRIORITY_HEIGHT);
    ASSERT_TRUE(player.Until([&] { return fetched->isDone(); }));
    EXPECT_EQ(fetched->error(), "");
    EXPECT_EQ(ReadFile(update + "extra.qpak"), "new copy");
    EXPECT_TRUE(Versions::IsDownloaded("extra.qpak"));
    EXPECT_EQ(mgr().currDownloadSize(), 0) << "only hashed entries count towards the walk's sizes";
}

// The ranged GET into a file: a partial file is continued with "Range: bytes=<kept>-"; a server that
// ignores the Range makes the file start over from byte 0 instead of growing past its size.
TEST_F(LaterUpdateTest, StreamResumesAPartialFileAndStartsOverWhenTheRangeIsIgnored) {
    const std::string bytes = Pattern(1000, 'k');
    server.Put("/r.qpak", bytes);
    for (bool ignoreRange : {false, true}) {
        SCOPED_TRACE(ignoreRange ? "Range ignored" : "Range honoured");
        server.ClearFaults();
        if (ignoreRange) server.SetFault("/r.qpak", {.ignoreRange = true});
        // The server's request log keeps growing over the rounds, so the check below compares with
        // the count taken here.
        const size_t before = server.RequestsTo("/r.qpak").size();
        const std::string path = update + "r.qpak.part";
        { std::ofstream(path, std::ios::binary) << bytes.substr(0, 400); }
        // Of the 1000 bytes expected, 400 are on disk, so the request asks for the remaining 600.
        // When the server ignores the range and sends all 1000, appending them would give a file
        // of 1400 bytes.
        WebRequestStream stream(server.Url("/r.qpak"), path, 1000, true);
        ASSERT_TRUE(stream.request());
        ASSERT_TRUE(player.Until([&] { return stream.isDone(); }));
        EXPECT_EQ(stream.error(), "");
        stream.Dispose();
        EXPECT_EQ(ReadFile(path), bytes);
        auto sent = server.RequestsTo("/r.qpak");
        ASSERT_EQ(sent.size(), before + 1);
        // The header is the same in both rounds: the client cannot know in advance that the range
        // will be ignored and finds out only from the reply.
        EXPECT_EQ(sent.back().Header("Range"), "bytes=400-");
    }
    // Without a known size nothing is resumed: the file starts empty and no Range is sent.
    const std::string path = update + "fresh.part";
    { std::ofstream(path, std::ios::binary) << "stale"; }
    // A size of 0 stands for unknown. The old bytes must not survive at the front of the file, so
    // its content has to equal the full pack.
    WebRequestStream fresh(server.Url("/r.qpak"), path, 0, true);
    ASSERT_TRUE(player.Until([&] { return fresh.isDone(); }));
    fresh.Dispose();
    EXPECT_EQ(ReadFile(path), bytes);
    EXPECT_EQ(server.RequestsTo("/r.qpak").back().Header("Range"), "");
}

}  // namespace
}  // namespace kelvo::test

namespace kelvo::test {
namespace {

// The CRC of a finished pack is computed on a worker: the verdict still decides, and a pack
// refused once is adopted at its retry.
TEST(LaterUpdateThreaded, VerdictsFromWorkerThreadsDecideAdoption) {
    // This test does without the fixture, so the order of the locals does its work: the server is
    // declared before the player and is therefore destroyed after it.
    HttpTestServer server;
    LogCapture log;
    log.Expect("later update refused bad.qpak");
    log.Expect("asset request error: bad.qpak");
    TempDir dir;
    TestPlayer player(engine::AsyncMode::Threaded);
    Assets::ResetForTests();
    FreshUpdateStore updateStore;
    const std::string update = dir.str() + "update/";
    fs::create_directories(update);
    Assets::basePath = dir.str();
    Assets::updatePath = update;
    Versions::SetPaths(dir.str(), update);
    Versions::GetDownloadedList();
    Assets::Instance();
    LaterUpdateManager::downloadURL = [&](const std::string& name) { return server.Url("/" + name); };
    std::map<std::string, std::string> bytes{{"good.qpak", Pattern(300000, 'g')}, {"bad.qpak", Pattern(300000, 'b')}};
    for (const auto& [name, data] : bytes) {
        server.Put("/" + name, data);
        VFile entry;
        entry.name = name;
        entry.len = static_cast<int64_t>(data.size());
        entry.hash = HashUtility::GetCRC32Hash(std::string_view(data));
        Versions::laterUpdateFileList().Set(name, entry);
    }
    server.SetFault("/bad.qpak", {.wrongBytes = true, .times = 1});
    // The fixture's warm-up frames are missing here. A floor of 0 keeps the frame-rate meter from
    // holding back the walk.
    Assets::minOutFps = 0;
    bool finished = false;
    LaterUpdateManager& later = LaterUpdateManager::Instance();
    later.Init([&] { finished = true; });
    later.IntervalTime(0);
    later.StopLoad(false);
    ASSERT_TRUE(player.Until([&] { return finished; }));
    for (const auto& [name, data] : bytes) {
        EXPECT_EQ(ReadFile(update + name), data) << name;
        EXPECT_TRUE(Versions::IsDownloaded(name)) << name;
    }
    // The bad pack takes two requests, one refused and one adopted. The good one must not be
    // fetched again because of its neighbour.
    EXPECT_EQ(server.RequestsTo("/bad.qpak").size(), 2u);
    EXPECT_EQ(server.RequestsTo("/good.qpak").size(), 1u);
    EXPECT_EQ(log.Count("later update refused bad.qpak"), 1);
    Assets::ResetForTests();
}

}  // namespace
}  // namespace kelvo::test

namespace kelvo::test {
namespace {

// Against nginx, with partial files left by an earlier run: a good prefix is resumed, a prefix the
// server will not continue (ranges off) is started over, and a prefix that is not the pack's ends
// in a refused pack that is fetched again from its first byte.
TEST_F(LaterUpdateTest, NginxResumesRestartsAndRefusesPartialFilesLeftByAnEarlierRun) {
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed (./kelvo setup)";
    log.Expect("later update refused bad-prefix.qpak");
    log.Expect("asset request error: bad-prefix.qpak");
    TempDir root;
    std::map<std::string, VFile> entries;
    // The first letter of each name is the seed, so the three packs hold different bytes.
    for (const char* name : {"resumed.qpak", "whole.qpak", "bad-prefix.qpak"}) {
        entries[name] = Defer(name, 150000, name[0]);
        std::ofstream(root.str() + name, std::ios::binary) << content[name];
    }
    // The first two prefixes are true beginnings of their packs. The third differs from its pack
    // in every byte, yet 50000 wrong bytes plus 100000 right ones still give the full 150000, so
    // the length looks correct and only the CRC can expose it.
    const std::string partial[] = {content["resumed.qpak"].substr(0, 50000), content["whole.qpak"].substr(0, 50000),
                                   Pattern(50000, 'z')};
    const char* names[] = {"resumed.qpak", "whole.qpak", "bad-prefix.qpak"};
    // Each partial file gets the name the fetch uses for its temporary file, the final path plus
    // the hash. Under another name it would not be found and nothing would be resumed.
    for (int i = 0; i < 3; ++i)
        std::ofstream(update + names[i] + entries[names[i]].hash, std::ios::binary) << partial[i];
    NginxServer nginx(root.str());
    ASSERT_TRUE(nginx.running()) << nginx.error();
    // Only whole.qpak goes through the /whole/ location, where the server does not continue
    // partial files. The other two use the plain path, where ranges work.
    LaterUpdateManager::downloadURL = [&](const std::string& name) {
        return nginx.Url(name == "whole.qpak" ? "/whole/" + name : "/" + name);
    };
    StartWalk();
    ASSERT_TRUE(player.Until([&] { return finishedCalls == 1; }, 60)) << log.Dump();
    for (const char* name : names) EXPECT_TRUE(Adopted(name)) << name;
    EXPECT_EQ(log.Count("later update refused bad-prefix.qpak"), 1);
    // The refusal of the bad prefix did count as a failure, but a later success set the counter
    // back to zero before the walk ended.
    EXPECT_EQ(mgr().failedAccTimes, 0);
}

}  // namespace
}  // namespace kelvo::test
