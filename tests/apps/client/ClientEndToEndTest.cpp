// The whole client: kelvo-client boots the demo package against kelvo-devserver, runs the Lua game
// to its title screen and quits, in the normal start and in the package index mode (first run, then a later run).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace {

using DemoRun = kelvo::test::CommandRun;
using kelvo::test::BinDir;
DemoRun RunShell(const std::string& command) { return kelvo::test::RunCommand(command); }

// demo/run.sh with the programs' directory given as users give it: absolute, or relative to the
// directory they run it from (the source tree here).
DemoRun RunDemo(const std::string& arguments, bool relativeBin = false) {
    const std::filesystem::path source = kelvo::test::SourceDir();
    std::string bin = BinDir();
    if (relativeBin) bin = std::filesystem::relative(bin, source).string();
    return RunShell("cd '" + source.string() + "' && demo/run.sh --bin '" + bin + "' " + arguments + " 2>&1");
}

int Count(const std::string& text, const std::string& fragment) {
    int n = 0;
    for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++n;
    return n;
}

void ExpectGameRan(const DemoRun& run) {
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The configuration came from the center server's answer.
    EXPECT_NE(run.output.find("cdn_url: http://127.0.0.1:"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("[demo] center=http://127.0.0.1:"), std::string::npos) << run.output;
    // The Lua game loaded its text tables and its 10,000 heroes, built the title screen from its
    // template, and the boot script (demo/scripts/boot.txt) saw it and quit.
    EXPECT_NE(run.output.find("[demo] text table: Welcome to the Kelvo demo"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("[demo] Game.Game loaded: 10000 heroes"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("[demo] screen: title"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("script: the title screen is up"), std::string::npos) << run.output;
    // It reached the dev server's game endpoint through NetManager.
    EXPECT_NE(run.output.find("[demo] network: connected to ws://127.0.0.1:"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("game: connection on /websocket"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("kelvo-client: exit code 0"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("[Error]"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("did not quit"), std::string::npos) << run.output;
}

TEST(ClientEndToEnd, NormalStartRunsTheLuaGameAndQuits) {
    // The walk and the hot update that demo/run.sh plays by default have a test of their own.
    DemoRun run = RunDemo("--boot-only");
    ExpectGameRan(run);
    // The package's sdkConfig.txt was copied and applied, then the center was asked once.
    EXPECT_NE(run.output.find("Channel: nosdk"), std::string::npos);
    EXPECT_EQ(Count(run.output, "center request: func=baseClientConfig"), 1) << run.output;
}

TEST(ClientEndToEnd, ZipApplicationPackageIsReadThroughArchiveEntries) {
    DemoRun run = RunDemo("--zip", /*relativeBin=*/true);
    ExpectGameRan(run);
    EXPECT_NE(run.output.find("app.zip!/"), std::string::npos) << "the base path lies inside the archive";
}

TEST(ClientEndToEnd, PackageIndexModeFirstRunSeedsThenLaterRunReadsInPlace) {
    DemoRun first = RunDemo("--index");
    ExpectGameRan(first);
    // First run: the center is asked before and after seeding the writable directory.
    EXPECT_EQ(Count(first.output, "center request: func=baseClientConfig"), 2) << first.output;
    EXPECT_NE(first.output.find("read index entries:"), std::string::npos);

    DemoRun later = RunDemo("--index --keep-data");
    ExpectGameRan(later);
    EXPECT_EQ(Count(later.output, "center request: func=baseClientConfig"), 1) << later.output;
    // The per-version directory exists, so only its sdkConfig.txt is applied.
    EXPECT_NE(later.output.find("Channel: nosdk"), std::string::npos);
}

// A package that cannot be opened ends the start at once with exit code 2 and the reason, instead of
// booting into nothing. (The time limit only keeps a regression from hanging the test.)
TEST(ClientEndToEnd, APackageThatCannotBeOpenedIsAStartUpError) {
    kelvo::test::TempDir dir;
    const std::filesystem::path demoPackage = std::filesystem::path(BinDir()) / "../demo/package";
    ASSERT_TRUE(std::filesystem::exists(demoPackage / "version")) << "the demo package is built with the project";
    const std::string zip = dir.str() + "app.zip";
    ASSERT_EQ(RunShell("cd '" + demoPackage.string() + "' && zip -qr '" + zip + "' .").exitCode, 0);
    std::filesystem::resize_file(zip, std::filesystem::file_size(zip) / 2);
    struct Case {
        const char* name;
        std::string package;
        std::string reason;
    };
    const Case cases[] = {
        {"missing", dir.str() + "nowhere", "no such file or directory"},
        {"garbage file", dir.Write("garbage.zip", "this is not an archive"), "not a readable zip archive"},
        {"truncated zip", zip, "not a readable zip archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DemoRun run = RunShell("'" + BinDir() + "/kelvo-client' --package '" + c.package + "' --data '" + dir.str() +
                          "data' --headless --quit-after-seconds 20 2>&1");
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_NE(run.output.find("kelvo-client: cannot open the application package " + c.package + ": " + c.reason),
                  std::string::npos)
            << run.output;
    }
}

}  // namespace
