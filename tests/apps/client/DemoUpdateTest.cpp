// The demo's hot update as `./kelvo demo` runs it (demo/run.sh): version 1's package, version 2
// published on kelvo-devserver, kelvo-client drawing on offscreen GL and answering the boxes with
// OK. The first run shows the update window and its confirmation box, downloads, enters the game
// on version 2 (the script patch's title), fetches the pack left for later and talks to the game
// server; the second finds nothing new and fetches nothing.
#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace {

using kelvo::test::TempDir;

std::string RunCommand(const std::string& command, int* exitCode) {
    kelvo::test::CommandRun run = kelvo::test::RunCommand(command);
    *exitCode = run.exitCode;
    return run.output;
}

bool Has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

// A written picture of the window's size that is not one flat colour (a frame read before anything
// was drawn is).
void ExpectPicture(const std::string& path) {
    int width = 0, height = 0, channels = 0;
    stbi_uc* data = stbi_load(path.c_str(), &width, &height, &channels, 4);
    ASSERT_TRUE(data) << path << " is not a readable PNG";
    EXPECT_EQ(width, 1280) << path;
    EXPECT_EQ(height, 720) << path;
    std::set<uint32_t> colours;
    for (int i = 0; i < width * height && colours.size() < 16; i += 97) {
        const stbi_uc* p = data + static_cast<size_t>(i) * 4;
        colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    }
    stbi_image_free(data);
    EXPECT_GE(colours.size(), 8u) << path << " is nearly one colour";
}

TEST(DemoUpdate, WindowAndBoxThenVersion2WithTheLaterPackThenNothingNew) {
    TempDir dir;
    const char* binDir = std::getenv("KELVO_BIN_DIR");
    const std::string bin = binDir ? binDir : (kelvo::test::SourceDir() / "build/bin").string();
    const std::string work = dir.str() + "run";
    int code = -1;
    const std::string output = RunCommand("env -u DISPLAY SDL_VIDEODRIVER=offscreen " +
                                              (kelvo::test::SourceDir() / "demo/run.sh").string() + " --bin '" + bin +
                                              "' --work '" + work + "'",
                                          &code);
    if (Has(output, "cannot start the display"))
        GTEST_SKIP() << "no GL context on the offscreen driver: " << output.substr(output.find("cannot start the display"), 200);
    ASSERT_EQ(code, 0) << output;

    const std::string first = TempDir::Read(work + "/transcript-update-first.txt");
    const std::string second = TempDir::Read(work + "/transcript-update-second.txt");
    // The window was shown, listened, and showed the progress and the new version.
    EXPECT_TRUE(Has(first, "update window: shown under UIRoot/RootCanvas/ShowArea/Updatewindow")) << first;
    EXPECT_TRUE(Has(first, "update window: listening to the update")) << first;
    EXPECT_TRUE(Has(first, "update window: progress bar 100%")) << first;
    EXPECT_TRUE(Has(first, "update window: version label \"APP: 4.0    RES: 6\"")) << first;
    EXPECT_TRUE(Has(first, "update window: closed")) << first;
    // The confirmation box was shown, pictured while open, and answered.
    EXPECT_TRUE(Has(first, "message box: Update | An update of ")) << first;
    EXPECT_TRUE(Has(first, "message box: pressed OK")) << first;
    EXPECT_LT(first.find("screenshot of the message box"), first.find("message box: pressed OK")) << first;
    // The game ran on version 2: the script patch's title, the pack left for later, the game server.
    EXPECT_TRUE(Has(first, "[demo] title: Kelvo Demo (title fixed by the script patch)")) << first;
    // The texts the game reads are version 2's at once, not those of the packs it started with.
    EXPECT_TRUE(Has(first, "[demo] text table: Welcome to version 2 of the Kelvo demo")) << first;
    EXPECT_TRUE(Has(first, "[demo] later update: fetching ")) << first;
    EXPECT_TRUE(Has(first, "[demo] later update: complete")) << first;
    EXPECT_TRUE(Has(first, "[demo] network: got the echo and 5 pushed messages")) << first;
    EXPECT_FALSE(Has(first, "[Error]")) << first;

    // The later pack is on disk as published, and recorded as downloaded.
    const std::string data = work + "/data-update/";
    ASSERT_TRUE(std::filesystem::exists(data + "ui/gallery.qpak")) << first;
    EXPECT_EQ(TempDir::Read(data + "ui/gallery.qpak"), TempDir::Read(work + "/published/v2/ui/gallery.qpak"));
    EXPECT_TRUE(Has(TempDir::Read(data + "downloaded"), "ui/gallery.qpak,"));

    // The second run asked no question, found nothing left for later and fetched nothing but the
    // server's version file.
    EXPECT_FALSE(Has(second, "message box:")) << second;
    EXPECT_TRUE(Has(second, "[demo] title: Kelvo Demo (title fixed by the script patch)")) << second;
    EXPECT_TRUE(Has(second, "[demo] later update: nothing left for later")) << second;
    EXPECT_FALSE(Has(second, "[Error]")) << second;
    const std::string server = TempDir::Read(work + "/devserver-update.log");
    const size_t secondRun = server.find("POST /connector/client", server.find("POST /connector/client") + 1);
    ASSERT_NE(secondRun, std::string::npos) << server;
    const std::string fetched = server.substr(secondRun);
    EXPECT_TRUE(Has(fetched, "GET /Android//version -> 200")) << fetched;
    size_t gets = 0;
    for (size_t at = fetched.find("GET "); at != std::string::npos; at = fetched.find("GET ", at + 1)) ++gets;
    EXPECT_EQ(gets, 1u) << "only the version file\n" << fetched;

    ExpectPicture(work + "/screenshots/update-box.png");
    ExpectPicture(work + "/screenshots/game-v2.png");
    EXPECT_TRUE(Has(output, work + "/screenshots/update-box.png")) << "the script names the pictures";
}

}  // namespace
