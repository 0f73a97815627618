// The Lua message list: its stamp, its limit, its cache.
#include <gtest/gtest.h>

#include "client/diagnostics/LogManager.h"
#include "tests/support/TestPlayer.h"

using namespace kelvo;

namespace {

using kelvo::LogManager;

// Checks the message list through the one shared LogManager, which is why the first test clears
// the list before and after itself. A message gets its stamp from the clock when it is shown, and
// past 100 entries the oldest is dropped. The number format and the HTTP cache are checked on
// their own.
TEST(LogManager, StampsMessagesWithTheRealTimeAndKeepsTheNewest100) {
    kelvo::test::TestPlayer player(engine::AsyncMode::Inline);
    LogManager& m = LogManager::getInstance();
    m.list.Clear();
    player.clock().Advance(1.5);
    m.showLog("hello");
    m.showLog("");
    ASSERT_EQ(m.list.size(), 2u);
    EXPECT_EQ(*m.list.Snapshot()[0], "hello Time: 1.5");
    EXPECT_EQ(*m.list.Snapshot()[1], " Time: 1.5");
    // Two messages are already in, so these 99 make 101 and push out "hello" alone.
    for (int i = 3; i <= 101; ++i) m.showLog("m" + std::to_string(i));
    const auto all = m.list.Snapshot();
    ASSERT_EQ(all.size(), 100u);
    EXPECT_EQ(*all.front(), " Time: 1.5") << "the 101st message removed only the oldest";
    EXPECT_EQ(*all.back(), "m101 Time: 1.5");
    m.list.Clear();
}

TEST(LogManager, SecondsAreWrittenInTheirShortestSinglePrecisionForm) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {{0, "0"}, {3, "3"}, {1.5, "1.5"}, {1.0 / 60, "0.016666668"}, {12345.678, "12345.678"}};
    // 1/60 tells the precisions apart: its shortest form as a double has far more digits than
    // 0.016666668.
    for (const auto& c : cases) EXPECT_EQ(LogManager::SecondsText(c.seconds), c.text) << c.seconds;
}

TEST(LogManager, ClearLogCacheEmptiesTheHttpCache) {
    LogManager& m = LogManager::getInstance();
    m.mHttpLogCache["http://a"] = 5;
    EXPECT_EQ(m.cacheTime, 300000000);
    m.clearLogCache();
    EXPECT_TRUE(m.mHttpLogCache.empty());
}

}  // namespace
