// The stopwatches and the message list from Lua, with the values a script can get wrong.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/diagnostics/DebugUtil.h"
#include "client/diagnostics/LogManager.h"
#include "client/util/EnvConfig.h"
#include "tests/client/luahost_bindings/BindingsFixture.h"

namespace kelvo::test {
namespace {

// The stopwatches, the message list and the installed EnvConfig are process-wide, so they are put
// back both before and after a test.
class DiagnosticsBindingsTest : public BindingsTest {
protected:
    DiagnosticsBindingsTest() {
        DebugUtil::Reset();
        LogManager::getInstance().list.Clear();
        // config is built by its member initialiser before this body runs, and isDebug is set
        // before the object is installed, so no reader sees it with the default value.
        config->isDebug = true;
        EnvConfig::SetInstance(config);
    }
    ~DiagnosticsBindingsTest() override {
        DebugUtil::Reset();
        LogManager::getInstance().list.Clear();
        EnvConfig::SetInstance(nullptr);
    }
    std::shared_ptr<EnvConfig> config = std::make_shared<EnvConfig>();
};

TEST_F(DiagnosticsBindingsTest, StopwatchesFromLua) {
    ASSERT_EQ(Run(R"LUA(
        DebugUtil.Start("Bag.Open")
        eq(DebugUtil.Stop("Bag.Open"), 0, "no time passed, optional threshold and info")
        eq(DebugUtil.Stop("never started", 0, "x"), 0)
        DebugUtil.SetThreshold(5)
        eq(DebugUtil.defaultThreshold, 5)
        DebugUtil.Start("slow")
    )LUA"),
              "");
    // The manual clock moves only here, which is why stopping "Bag.Open" inside the first chunk
    // gave 0. These 0.006 seconds become 6 ms, above the threshold of 5 set earlier, so stopping
    // "slow" writes the warning checked at the end.
    player.clock().Advance(0.006);
    ASSERT_EQ(Run(R"LUA(
        eq(DebugUtil.Stop("slow", 0, 42), 6, "a number is a fine info")
        assert(DebugUtil.Report():find("slow: count 1", 1, true), DebugUtil.Report())
        fails("string expected", DebugUtil.Start, nil)
        fails("string expected", DebugUtil.Stop, {})
        fails("integer expected", DebugUtil.Stop, "slow", "soon")
    )LUA"),
              "");
    EXPECT_EQ(log.Count("slow耗时:6毫秒。42", engine::LogType::Warning), 1) << log.Dump();
}

TEST_F(DiagnosticsBindingsTest, MessagesWithNilAndNonStringPartsAreWritten) {
    ASSERT_EQ(Run(R"LUA(
        local m = LogManager.getInstance()
        assert(rawequal(m, LogManager.getInstance()), "one list")
        m:showLog("plain")
        m:showLog()
        m:showLog(nil, 3, 2.5, true, "end")
        local loud = setmetatable({}, { __tostring = function() error("no text for you") end })
        m:showLog("table", loud)
        m:clearLogCache()
        eq(m.cacheTime, 300000000)
    )LUA"),
              "");
    const auto all = LogManager::getInstance().list.Snapshot();
    // Four showLog calls give four messages, and the clearLogCache call after them removed none.
    // The check is fatal because the lines below index the list.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(*all[0], "plain Time: 0");
    EXPECT_EQ(*all[1], " Time: 0");
    EXPECT_EQ(*all[2], "nil, 3, 2.5, true, end Time: 0");
    // Only the start is compared, since the address differs from run to run. The table's
    // __tostring raises an error, so the message falls back to the raw "table: 0x" form instead of
    // being lost.
    EXPECT_EQ(all[3]->rfind("table, table: 0x", 0), 0u) << *all[3];
}

}  // namespace
}  // namespace kelvo::test
