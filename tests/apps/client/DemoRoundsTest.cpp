// The leak rounds: the demo booted headless (the null device) and walked through every screen and
// back 20 times by demo/scripts/rounds.txt, a full Lua collection after each round. The first
// round's live engine objects, textures and Lua memory are the baseline; no later round may hold
// more objects or textures, nor notably more Lua memory, and no Lua error may be logged. Played at
// the frame pace, so it takes minutes: label slow.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace {

struct Counts {
    long objects = 0, textures = 0, luaKiB = 0;
};

TEST(DemoRounds, TwentyWalksThroughEveryScreenGrowNoObjectsTexturesOrLuaMemory) {
    kelvo::test::TempDir dir;
    const std::string work = dir.str() + "run";
    const kelvo::test::CommandRun run = kelvo::test::RunCommand(
        "'" + (kelvo::test::SourceDir() / "demo/run.sh").string() + "' --bin '" + kelvo::test::BinDir() + "' --work '" + work +
        "' --play '" + (kelvo::test::SourceDir() / "demo/scripts/rounds.txt").string() + "' --quit-after 900 2>&1");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("[Error]"), std::string::npos) << run.output;

    std::vector<Counts> rounds;
    const std::regex stats(R"(script: stats at frame \d+: (\d+) live objects, (\d+) textures, (\d+) KiB of Lua memory)");
    for (std::sregex_iterator it(run.output.begin(), run.output.end(), stats), end; it != end; ++it)
        rounds.push_back({std::stol((*it)[1]), std::stol((*it)[2]), std::stol((*it)[3])});
    ASSERT_EQ(rounds.size(), 20u) << run.output;
    for (size_t i = 0; i < rounds.size(); ++i)
        std::printf("round %2zu: %ld live objects, %ld textures, %ld KiB of Lua memory\n", i + 1, rounds[i].objects, rounds[i].textures,
                    rounds[i].luaKiB);
    const Counts& first = rounds.front();
    ASSERT_GT(first.objects, 0);
    ASSERT_GT(first.luaKiB, 0);
    for (size_t i = 1; i < rounds.size(); ++i) {
        SCOPED_TRACE("round " + std::to_string(i + 1));
        EXPECT_LE(rounds[i].objects, first.objects);
        EXPECT_LE(rounds[i].textures, first.textures);
    }
    // Lua's heap after a full collection moves by a few KiB with its string and table caches; a
    // leak of a screen's tables each round would pass 32 KiB well before the 20th.
    EXPECT_LE(rounds.back().luaKiB, first.luaKiB + 32) << "Lua memory grew from " << first.luaKiB << " KiB";
}

}  // namespace
