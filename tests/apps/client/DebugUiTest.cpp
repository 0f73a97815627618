// kelvo-client --debug-ui over the demo game on offscreen GL: the package's "isDebug=true" put the
// log window on the boot object, the failed center request is an error it caught (its red button
// is drawn), and the frame-rate label sits at the bottom-left. Without the option neither is drawn.
#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace {

// Mostly red pixels in the rectangle of a w x h RGBA picture.
int RedPixels(const std::vector<uint8_t>& rgba, int w, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* c = rgba.data() + (static_cast<size_t>(y) * w + x) * 4;
            n += c[0] > 150 && c[1] < 90 && c[2] < 90;
        }
    return n;
}

TEST(ClientDebugUi, TheDemoShowsTheLogWindowButtonAndTheFrameRateOnlyWhenAskedFor) {
    const char* binDir = std::getenv("KELVO_BIN_DIR");
    const std::string bin = binDir ? binDir : (kelvo::test::SourceDir() / "build/bin").string();
    kelvo::test::TempDir dir;
    // Port 9 on loopback takes no connection: the center request fails at once, as an error.
    std::ofstream(dir.str() + "boot.json") << R"({"centerServerUrl": "http://127.0.0.1:9", "centerServerType": 3,
        "resServerType": 3, "checkVersion": false, "version": "1.0.0", "channel": "nosdk", "package": 7})";
    for (bool debugUi : {true, false}) {
        const std::string shot = dir.str() + (debugUi ? "on.png" : "off.png");
        const kelvo::test::CommandRun run = kelvo::test::RunCommand(
            "env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 60 '" + bin + "/kelvo-client' --package '" + bin +
            "/../demo/package' --data '" + dir.str() + (debugUi ? "data-on" : "data-off") + "' --boot '" + dir.str() +
            "boot.json' --window 640x360 --screenshot '" + shot + "' --screenshot-frame 60 --quit-after-seconds 20 --script '" +
            (kelvo::test::SourceDir() / "demo/scripts/boot.txt").string() + "'" +
            (debugUi ? " --debug-ui" : ""));
        if (run.output.find("cannot start the display") != std::string::npos)
            GTEST_SKIP() << "no offscreen GL context can be created here: " << run.output;
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.output.find("diagnostics drawn with Dear ImGui") != std::string::npos, debugUi) << run.output;
        int w = 0, h = 0, channels = 0;
        stbi_uc* data = stbi_load(shot.c_str(), &w, &h, &channels, 4);
        ASSERT_NE(data, nullptr) << run.output;
        std::vector<uint8_t> rgba(data, data + static_cast<size_t>(w) * h * 4);
        stbi_image_free(data);
        ASSERT_EQ(w, 640);
        const int button = RedPixels(rgba, w, 270, 1, 390, 41), label = RedPixels(rgba, w, 0, h - 50, 200, h);
        if (debugUi) {
            EXPECT_GT(button, 3000) << "the red button of the log window";
            EXPECT_GT(label, 150) << "the frame-rate label";
        } else {
            EXPECT_EQ(button, 0);
            EXPECT_EQ(label, 0);
        }
    }
}

}  // namespace
