// kelvo-client draws the demo's title screen on the GL path (offscreen EGL here) and writes it as a PNG; the
// picture matches the expected one within a tolerance.
#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(int x, int y) const { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

bool Load(const std::string& path, Image* image) {
    int channels = 0;
    stbi_uc* data = stbi_load(path.c_str(), &image->width, &image->height, &channels, 4);
    if (!data) return false;
    image->rgba.assign(data, data + static_cast<size_t>(image->width) * image->height * 4);
    stbi_image_free(data);
    return true;
}

std::string RunCommand(const std::string& command, int* exitCode) {
    kelvo::test::CommandRun run = kelvo::test::RunCommand(command);
    *exitCode = run.exitCode;
    return run.output;
}

// The picture is taken 45 frames after the title screen is up, as the demo's walk takes its
// pictures: a frame counted from the start would show a different moment whenever the machine is
// busy (the title waits for packs opened in the background), and once nothing at all.
TEST(ClientScreenshot, DemoFrameMatchesTheExpectedPicture) {
    kelvo::test::TempDir dir;
    const char* binDir = std::getenv("KELVO_BIN_DIR");
    const std::string bin = binDir ? binDir : (kelvo::test::SourceDir() / "build/bin").string();
    const std::string script = dir.str() + "title.txt";
    {
        std::ofstream out(script);
        out << "1 wait GameCanvas/Screens/Title 1800\n+45 shot frame.png\n+1 quit\n";
    }
    const std::string shot = dir.str() + "run/screenshots/frame.png";
    int code = -1;
    const std::string output = RunCommand("env -u DISPLAY SDL_VIDEODRIVER=offscreen " + (kelvo::test::SourceDir() / "demo/run.sh").string() +
                                              " --bin '" + bin + "' --work '" + dir.str() + "run' --play '" + script + "' --window 320x180",
                                          &code);
    if (output.find("cannot start the display") != std::string::npos)
        GTEST_SKIP() << "no offscreen GL context can be created here: " << output;
    ASSERT_EQ(code, 0) << output;
    ASSERT_NE(output.find("screenshot of script line 2 at frame "), std::string::npos) << output;
    ASSERT_NE(output.find("(320x180) written to frame.png"), std::string::npos) << output;
    EXPECT_EQ(output.find("[Error]"), std::string::npos) << output;

    Image actual, expected;
    ASSERT_TRUE(Load(shot, &actual)) << "the screenshot is not a readable PNG";
    ASSERT_TRUE(Load((kelvo::test::SourceDir() / "tests/data/render/demo_frame.png").string(), &expected));
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    // Rasterisers may differ by a little at edges and in blending: count pixels off by more than 8 in
    // any channel, and allow half a percent of them.
    int off = 0;
    for (int y = 0; y < actual.height; ++y)
        for (int x = 0; x < actual.width; ++x)
            for (int c = 0; c < 4; ++c)
                if (std::abs(actual.at(x, y)[c] - expected.at(x, y)[c]) > 8) {
                    ++off;
                    break;
                }
    EXPECT_LE(off, actual.width * actual.height / 200) << off << " pixels differ";
    // And what a person sees: the night sky dimmed by the first-run tutorial in the corner, and
    // the tutorial's light line of text across the middle.
    const uint8_t* corner = actual.at(2, 2);
    EXPECT_NEAR(corner[0], 8, 3);
    EXPECT_NEAR(corner[1], 12, 3);
    EXPECT_NEAR(corner[2], 32, 3);
    int bright = 0;
    for (int y = 105; y < 118; ++y)
        for (int x = 0; x < actual.width; ++x) bright += actual.at(x, y)[0] > 200 && actual.at(x, y)[1] > 200 && actual.at(x, y)[2] > 180;
    EXPECT_GT(bright, 100) << "the tutorial's text";
}

}  // namespace

namespace {

// A frame the game never reaches: the run says so in the log and in its exit code. (--zip gives the
// run a working directory of its own, apart from the other demo runs that may go in parallel.)
TEST(ClientScreenshot, AFrameAfterTheGameQuitIsReportedAndFailsTheRun) {
    kelvo::test::TempDir dir;
    const char* binDir = std::getenv("KELVO_BIN_DIR");
    const std::string bin = binDir ? binDir : (kelvo::test::SourceDir() / "build/bin").string();
    const std::string shot = dir.str() + "late.png";
    int code = -1;
    const std::string output = RunCommand("env -u DISPLAY SDL_VIDEODRIVER=offscreen " + (kelvo::test::SourceDir() / "demo/run.sh").string() +
                                              " --zip --bin '" + bin + "' --screenshot '" + shot + "' --frame 1000000 --window 64x64",
                                          &code);
    if (output.find("cannot start the display") != std::string::npos)
        GTEST_SKIP() << "no offscreen GL context can be created here: " << output;
    EXPECT_EQ(code, 5) << output;
    EXPECT_NE(output.find("no screenshot was written: the game quit at frame "), std::string::npos) << output;
    EXPECT_NE(output.find(", before frame 1000000"), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(shot));
}

// Start-up faults of the display and the options are plain errors with an exit code, before anything
// boots.
TEST(ClientScreenshot, DisplayFaultsAreStartUpErrorsNamingTheCause) {
    const char* binDir = std::getenv("KELVO_BIN_DIR");
    const std::string client =
        (binDir ? std::string(binDir) : (kelvo::test::SourceDir() / "build/bin").string()) + "/kelvo-client";
    // A package that opens, so the display is what fails.
    kelvo::test::TempDir package;
    const std::string withPackage = " --package " + package.str();
    std::ofstream(package.str() + "file") << "not a directory";
    struct Case {
        const char* label;
        std::string command;
        int exitCode;
        const char* says;
    } cases[] = {
        {"bad window size", client + " --window 0x10", 2, "--window takes WIDTHxHEIGHT"},
        {"window size not a size", client + " --window big", 2, "--window takes WIDTHxHEIGHT"},
        {"frame zero", client + " --screenshot a.png --screenshot-frame 0", 2, "--screenshot-frame takes a frame number"},
        {"frame beyond 64 bits", client + " --screenshot a.png --screenshot-frame 99999999999999999999", 2,
         "--screenshot-frame takes a frame number"},
        {"frame without a screenshot to pick it for", client + withPackage + " --headless --screenshot-frame 5", 2,
         "--screenshot-frame needs --screenshot FILE"},
        {"window size with a third side", client + " --window 640x480x2", 2, "--window takes WIDTHxHEIGHT"},
        {"count with words after it", client + withPackage + " --headless --answer ok --answer-count 3boxes", 2,
         "--answer-count takes a number of boxes from 0"},
        {"option without its value", client + " --data", 2, "--data needs a value"},
        {"screenshot in a missing directory", client + withPackage + " --screenshot " + package.str() + "no/such/a.png", 2,
         "does not exist"},
        {"screenshot path is a directory", client + withPackage + " --screenshot " + package.str(), 2, "it is a directory"},
        {"time limit not a number", client + withPackage + " --headless --quit-after-seconds soon", 2,
         "--quit-after-seconds takes a number of seconds above 0"},
        {"time limit below zero", client + withPackage + " --headless --quit-after-seconds -1", 2,
         "--quit-after-seconds takes a number of seconds above 0"},
        {"answer delay not a number", client + withPackage + " --headless --answer ok --answer-delay later", 2,
         "--answer-delay takes a number of seconds from 0"},
        {"answer count below zero", client + withPackage + " --headless --answer ok --answer-count -1", 2,
         "--answer-count takes a number of boxes from 0"},
        {"reachability file without a name", client + withPackage + " --headless --reachability-file ''", 2,
         "--reachability-file needs a file name"},
        {"boot file missing", client + withPackage + " --boot " + package.str() + "boot.json", 2, "boot.json does not exist"},
        {"data directory is a file", client + withPackage + " --headless --data " + package.str() + "file", 2,
         "as the writable directory: it is not a directory"},
        {"data directory cannot be made", client + withPackage + " --headless --data " + package.str() + "file/data", 2,
         "as the writable directory: it cannot be made"},
        {"settings file missing", client + withPackage + " --headless --settings " + package.str() + "kelvo.json", 2,
         "kelvo.json does not exist"},
        {"settings file is a directory", client + withPackage + " --headless --settings " + package.str(), 2, "is not a file"},
        {"boot file is a directory", client + withPackage + " --boot " + package.str(), 2, "is not a file"},
        {"screenshot without GL", client + withPackage + " --headless --screenshot a.png", 4, "cannot be combined with --headless"},
        {"no video driver", "env -u DISPLAY SDL_VIDEODRIVER=nosuchdriver " + client + withPackage, 4, "no video driver is available"},
    };
    for (const auto& c : cases) {
        int code = -1;
        // An option that is let through starts a game that may never quit: the guard turns that into
        // a failure (exit code 124) instead of a hang.
        const std::string output = RunCommand("timeout 20 " + c.command, &code);
        EXPECT_EQ(code, c.exitCode) << c.label << "\n" << output;
        EXPECT_NE(output.find(c.says), std::string::npos) << c.label << "\n" << output;
    }
}

// The README's option list is --help as the program prints it: both come from one table, and this
// keeps a copy edited by hand from drifting.
TEST(ClientOptions, ReadmeShowsTheHelpTextAsPrinted) {
    const char* binDir = std::getenv("KELVO_BIN_DIR");
    const std::string client =
        (binDir ? std::string(binDir) : (kelvo::test::SourceDir() / "build/bin").string()) + "/kelvo-client";
    int code = -1;
    const std::string help = RunCommand(client + " --help", &code);
    ASSERT_EQ(code, 0) << help;
    ASSERT_NE(help.find("--screenshot-frame N"), std::string::npos) << help;
    std::ifstream in(kelvo::test::SourceDir() / "apps/client/README.md");
    std::stringstream readme;
    readme << in.rdbuf();
    const std::string text = readme.str();
    const std::string open = "```text\n";
    const size_t start = text.find(open);
    ASSERT_NE(start, std::string::npos) << "the README has no ```text block";
    const size_t end = text.find("```", start + open.size());
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(text.substr(start + open.size(), end - start - open.size()), help)
        << "apps/client/README.md's option block differs from `kelvo-client --help`; paste the program's output there";
}

}  // namespace
