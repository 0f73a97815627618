// Kill points: the spec's parsing, and a process armed through its environment that dies at exactly
// the named point's Nth hit and not before (death tests re-run this program, so the variable set
// here is read by the child at its start, as a campaign's client reads it).
#include "engine/core/KillPoint.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>

namespace {

TEST(KillPoint, ParsesANameWithAnOptionalHitNumber) {
    const struct {
        const char* text;
        const char* name;
        long hit;
    } cases[] = {
        {"download.verified", "download.verified", 1},
        {"download.verified:7", "download.verified", 7},
        {"a:1", "a", 1},
        {"", "", 0},
        {":3", "", 0},
        {"a:", "", 0},
        {"a:0", "", 0},
        {"a:-2", "", 0},
        {"a:+2", "", 0},
        {"a:2x", "", 0},
        {"a:99999999999999999999999", "", 0},
    };
    for (const auto& c : cases) {
        engine::killpoint::Spec spec = engine::killpoint::Parse(c.text);
        EXPECT_EQ(spec.hit, c.hit) << c.text;
        EXPECT_EQ(std::string(spec.name), c.name) << c.text;
    }
    EXPECT_EQ(engine::killpoint::Parse(std::string(64, 'n').c_str()).hit, 0) << "a name longer than the spec holds";
    EXPECT_EQ(engine::killpoint::Parse(std::string(63, 'n').c_str()).hit, 1);
}

// Passes `point` `times` times among passes of other points, then exits normally.
[[noreturn]] void PassAndExit(const char* point, int times) {
    for (int i = 0; i < times; ++i) {
        engine::KillPoint("another.point");
        engine::KillPoint(point);
    }
    std::exit(0);
}

class KillPointProcess : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    void TearDown() override { unsetenv("KELVO_KILL_AT"); }
};

TEST_F(KillPointProcess, TheArmedPointEndsTheProcessAtItsNthHitOnly) {
    setenv("KELVO_KILL_AT", "test.point:3", 1);
    EXPECT_EXIT(PassAndExit("test.point", 2), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(PassAndExit("test.point", 3), ::testing::KilledBySignal(SIGKILL), "kill point test.point:3 reached");
    EXPECT_EXIT(PassAndExit("other.point", 5), ::testing::ExitedWithCode(0), "");
    setenv("KELVO_KILL_AT", "test.point", 1);
    EXPECT_EXIT(PassAndExit("test.point", 1), ::testing::KilledBySignal(SIGKILL), "kill point test.point:1 reached");
}

TEST_F(KillPointProcess, AMalformedSpecArmsNothingAndSaysSo) {
    setenv("KELVO_KILL_AT", "test.point:0", 1);
    EXPECT_EXIT(PassAndExit("test.point", 3), ::testing::ExitedWithCode(0), "KELVO_KILL_AT is not NAME or NAME:N");
}

}  // namespace
