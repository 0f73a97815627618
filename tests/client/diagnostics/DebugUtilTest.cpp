// Named stopwatches: the debug switch, the threshold rule and its warning text, keys that were never
// started, restarts, the summaries and the pool the stopwatches come from.
#include <gtest/gtest.h>

#include <memory>

#include "client/diagnostics/DebugUtil.h"
#include "client/pools/ObjectPool.h"
#include "client/util/EnvConfig.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

using namespace kelvo;

namespace {

using kelvo::DebugUtil;

// Drives the keyed stopwatches with a clock the tests move by hand, so an elapsed time is an exact
// number and not a measurement. The stopwatches and the installed config are global, so SetUp
// clears the former and installs a config with the debug flag on, and TearDown undoes both. Timed
// starts a key, advances the clock and stops the key again; the tests then look at the returned
// milliseconds, the captured warnings, the summaries or the pool.
class DebugUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        DebugUtil::Reset();
        config->isDebug = true;
        EnvConfig::SetInstance(config);
    }
    void TearDown() override {
        DebugUtil::Reset();
        EnvConfig::SetInstance(nullptr);
    }
    // Runs the stopwatch of `key` for `ms` milliseconds of clock time.
    int64_t Timed(const std::string& key, double ms, int64_t threshold = 0, const std::string& info = "") {
        DebugUtil::Start(key);
        player.clock().Advance(ms / 1000.0);
        return DebugUtil::Stop(key, threshold, info);
    }

    kelvo::test::TestPlayer player{engine::AsyncMode::Inline};
    kelvo::test::LogCapture log;
    std::shared_ptr<EnvConfig> config = std::make_shared<EnvConfig>();
};

TEST_F(DebugUtilTest, WarnsOnlyAboveTheThresholdInWholeMilliseconds) {
    player.Frames(30);  // game time 0.5 s
    struct Case {
        double ms;
        int64_t threshold;
        int64_t returned;
        bool warns;
    } cases[] = {
        {30, 0, 30, false},   // the default threshold is not exceeded by exactly 30 ms
        {30.9, 0, 30, false}, // whole milliseconds count
        {31, 0, 31, true},
        {40, 50, 40, false},
        {51, 50, 51, true},
        {0, 0, 0, false},
    };
    for (const auto& c : cases) {
        // The count below is per case: without clearing, the warning of the 31 ms case would still
        // be there for the 40 ms case, which expects none.
        log.Clear();
        EXPECT_EQ(Timed("section", c.ms, c.threshold, "|bag"), c.returned) << c.ms;
        EXPECT_EQ(log.Count("section", engine::LogType::Warning), c.warns ? 1 : 0) << c.ms;
    }
    log.Clear();
    Timed("Net.Read", 31, 0, "info");
    // The text is key, whole milliseconds, info and game time. Advancing the clock runs no frame,
    // so the game time is still the 0.5 s of the 30 frames.
    EXPECT_EQ(log.Count("Net.Read耗时:31毫秒。info0.5", engine::LogType::Warning), 1) << log.Dump();

    DebugUtil::SetThreshold(100);
    log.Clear();
    // A threshold argument of 0 now means 100, so 99 ms stays quiet where the earlier default of
    // 30 would have warned.
    EXPECT_EQ(Timed("section", 99), 99);
    EXPECT_EQ(log.Count("耗时:"), 0);
}

TEST_F(DebugUtilTest, KeysNeverStartedOrStoppedTwiceReturnZeroSilently) {
    EXPECT_EQ(DebugUtil::Stop("never", 0, ""), 0);
    EXPECT_EQ(Timed("once", 40), 40);
    // The first stop ended the run, so this one finds nothing running and must not report the 40
    // ms again.
    EXPECT_EQ(DebugUtil::Stop("once", 0, ""), 0);
    EXPECT_EQ(log.Count("never"), 0);
    EXPECT_EQ(log.Count("once"), 1) << "only the real stop warns";
    EXPECT_EQ(DebugUtil::SummaryOf("never"), nullptr);
}

TEST_F(DebugUtilTest, NothingIsTimedWithoutTheDebugFlag) {
    config->isDebug = false;
    EXPECT_EQ(Timed("off", 100), 0);
    EXPECT_FALSE(DebugUtil::IsRunning("off"));
    // With no config installed at all, timing counts as switched off.
    EnvConfig::SetInstance(nullptr);
    EXPECT_EQ(Timed("no record", 100), 0);
    EXPECT_EQ(log.Count("耗时:"), 0);
}

TEST_F(DebugUtilTest, AStartReplacesARunningStopwatchAndAnUnstoppedOneStays) {
    DebugUtil::Start("load");
    player.clock().Advance(0.5);
    DebugUtil::Start("load");  // starts over
    player.clock().Advance(0.010);
    // Counted from the second start; had the first run gone on, this would be 510.
    EXPECT_EQ(DebugUtil::Stop("load", 0, ""), 10);

    DebugUtil::Start("left");
    player.Frames(10);
    EXPECT_TRUE(DebugUtil::IsRunning("left"));
}

TEST_F(DebugUtilTest, SummariesCountMinMeanAndMax) {
    for (double ms : {2.0, 4.0, 9.0}) Timed("NetStream.OnRead", ms, 1000);
    // The returned value would be cut to 1, but the summary keeps nanoseconds, so the report can
    // show 1.250 ms.
    Timed("Bag.Open", 1.25, 1000);
    const DebugUtil::Summary* s = DebugUtil::SummaryOf("NetStream.OnRead");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, 3);
    EXPECT_EQ(s->minNs, 2000000);
    EXPECT_EQ(s->maxNs, 9000000);
    EXPECT_DOUBLE_EQ(s->meanMs(), 5.0);
    EXPECT_EQ(DebugUtil::Report(),
              "Bag.Open: count 1, min 1.250 ms, mean 1.250 ms, max 1.250 ms\n"
              "NetStream.OnRead: count 3, min 2.000 ms, mean 5.000 ms, max 9.000 ms\n");

    // Keys made up on the fly (a counter in the name) stop being summarised past the limit, but are
    // still timed and warned about.
    for (int i = 0; i < 1100; ++i) Timed("load_" + std::to_string(i), 1, 1000);
    EXPECT_NE(DebugUtil::SummaryOf("load_1021"), nullptr);
    // The limit is 1024 keys: the two above plus load_0 to load_1021 fill it, so load_1022 is the
    // first one left out.
    EXPECT_EQ(DebugUtil::SummaryOf("load_1022"), nullptr) << "two keys were summarised before";
    EXPECT_FALSE(DebugUtil::IsRunning("load_1099"));
    EXPECT_EQ(Timed("load_2000", 40), 40);
    EXPECT_EQ(log.Count("load_2000耗时:40", engine::LogType::Warning), 1);
}

TEST_F(DebugUtilTest, StopwatchesComeFromAndGoBackToTheSharedPool) {
    // Starts from an empty pool, so that the sizes below count only the stopwatch pushed here.
    ObjectPool::Remove<kelvo::Stopwatch>();
    auto pooled = std::make_shared<kelvo::Stopwatch>();
    ObjectPool::Push(pooled);
    DebugUtil::Start("pooled");
    EXPECT_EQ(ObjectPool::content().at(typeid(kelvo::Stopwatch)).size(), 0u) << "the pooled one was taken";
    // Some time has to pass, or the zero at the end would hold even without a reset.
    player.clock().Advance(0.003);
    DebugUtil::Stop("pooled", 1000, "");
    ASSERT_EQ(ObjectPool::content().at(typeid(kelvo::Stopwatch)).size(), 1u);
    EXPECT_EQ(ObjectPool::content().at(typeid(kelvo::Stopwatch)).front().get(), pooled.get());
    EXPECT_EQ(pooled->ElapsedNanoseconds(), 0) << "reset before it went back";
}

}  // namespace
