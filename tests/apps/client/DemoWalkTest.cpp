// The demo as `./kelvo demo` plays it (demo/run.sh, the scripts in demo/scripts): kelvo-client on
// offscreen GL, driven through engine::Input by its scripts, against kelvo-devserver. Version 1's
// walk through every screen, the update to version 2 and what it changes, the game server down,
// a new player with the content server down and then back. Every picture the walk writes is held
// to its expected picture (tests/data/apps/demo, a quarter of the size: the screenshot is averaged
// over 4 x 4 blocks first), and each run's log to what the player saw. KELVO_WRITE_EXPECTED=1
// writes the expected pictures from this run instead (look at every one before keeping it).
#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/render/RenderSystem.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace {

using kelvo::test::TempDir;

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

bool Load(const std::string& path, Picture* p) {
    int channels = 0;
    stbi_uc* data = stbi_load(path.c_str(), &p->width, &p->height, &channels, 4);
    if (!data) return false;
    p->rgba.assign(data, data + static_cast<size_t>(p->width) * p->height * 4);
    stbi_image_free(data);
    return true;
}

// Each pixel of the result the rounded mean of a factor x factor block.
Picture Shrink(const Picture& p, int factor) {
    Picture out;
    out.width = p.width / factor;
    out.height = p.height / factor;
    out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int j = 0; j < factor; ++j)
                    for (int i = 0; i < factor; ++i) sum += p.rgba[((static_cast<size_t>(y) * factor + j) * p.width + x * factor + i) * 4 + c];
                out.rgba[(static_cast<size_t>(y) * out.width + x) * 4 + c] = static_cast<uint8_t>((sum + factor * factor / 2) / (factor * factor));
            }
    return out;
}

// Pixels off by more than 12 in a channel: rasterisers differ a little at edges and in blending,
// a moved button, a missing text or a wrong screen differ in thousands.
int PixelsOff(const Picture& a, const Picture& b) {
    int off = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(a.rgba[i + c] - b.rgba[i + c]) > 12) {
                ++off;
                break;
            }
    return off;
}

bool Has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

TEST(DemoWalk, EveryScreenMatchesItsPictureAndVersion2TheGameServerDownAndTheContentServerDownShowWhatTheyMust) {
    TempDir dir;
    const std::string work = dir.str() + "run";
    const kelvo::test::CommandRun run = kelvo::test::RunCommand("env -u DISPLAY SDL_VIDEODRIVER=offscreen '" +
                                                                (kelvo::test::SourceDir() / "demo/run.sh").string() + "' --bin '" +
                                                                kelvo::test::BinDir() + "' --work '" + work + "' 2>&1");
    if (Has(run.output, "cannot start the display"))
        GTEST_SKIP() << "no GL context on the offscreen driver: " << run.output.substr(run.output.find("cannot start the display"), 200);
    ASSERT_EQ(run.exitCode, 0) << run.output;

    // Version 1: the walk ended by its own quit, without a Lua or client error.
    const std::string v1 = TempDir::Read(work + "/run-1.txt");
    EXPECT_TRUE(Has(v1, "[demo] tutorial: done")) << v1;
    EXPECT_TRUE(Has(v1, "[demo] hero list: scrolling to hero 7777")) << v1;
    EXPECT_TRUE(Has(v1, "[demo] network: letter 1 came back: \"Hello from the demo, letter 1\" from demo")) << v1;
    EXPECT_TRUE(Has(v1, "[demo] battle: the skill hit")) << v1;
    EXPECT_TRUE(Has(v1, "script: line 75: quit with code 0")) << v1;
    EXPECT_FALSE(Has(v1, "[Error]")) << v1;

    // Version 2: the box, the download, then the patched title, the new hero, the later pack.
    const std::string v2 = TempDir::Read(work + "/run-2.txt");
    EXPECT_TRUE(Has(v2, "message box: pressed OK (\"OK\") on \"Update\"")) << v2;
    EXPECT_TRUE(Has(v2, "update window: version label \"APP: 4.0    RES: 6\"")) << v2;
    EXPECT_TRUE(Has(v2, "[demo] title: Heroes of Kelvo")) << v2;
    EXPECT_TRUE(Has(v2, "[demo] Game.Game loaded: 10001 heroes")) << v2;
    EXPECT_TRUE(Has(v2, "[demo] later update: complete, 226/226 bytes in place")) << v2;
    EXPECT_FALSE(Has(v2, "[Error]")) << v2;
    EXPECT_TRUE(std::filesystem::exists(work + "/data/ui/gallery.qpak"));

    // The game server down: said so, Retry tried again, the battle still ran, the game quit.
    const std::string offline = TempDir::Read(work + "/run-3.txt");
    EXPECT_TRUE(Has(offline, "[demo] network: the game server is unreachable or closed (cannot connect, error code 1)")) << offline;
    EXPECT_TRUE(Has(offline, "[demo] battle: the world is in")) << offline;
    EXPECT_TRUE(Has(offline, "kelvo-client: exit code 0")) << offline;

    // A new player while the content server is down: the update's box, Quit; nothing entered.
    const std::string down = TempDir::Read(work + "/run-4.txt");
    EXPECT_TRUE(Has(down, "message box: Update | The update server could not be reached.")) << down;
    EXPECT_TRUE(Has(down, "message box: pressed No (\"Quit\") on \"Update\"")) << down;
    EXPECT_FALSE(Has(down, "[demo] screen: title")) << down;
    // Once it is back, the version that was installed starts, and nothing is asked.
    const std::string later = TempDir::Read(work + "/run-4b.txt");
    EXPECT_TRUE(Has(later, "script: the title screen is up")) << later;
    EXPECT_FALSE(Has(later, "message box:")) << later;
    EXPECT_TRUE(Has(later, "kelvo-client: exit code 0")) << later;

    const std::filesystem::path expected = kelvo::test::SourceDir() / "tests/data/apps/demo";
    if (std::getenv("KELVO_WRITE_EXPECTED")) {
        for (const auto& entry : std::filesystem::directory_iterator(work + "/screenshots")) {
            Picture shot;
            ASSERT_TRUE(Load(entry.path().string(), &shot)) << entry.path();
            const Picture small = Shrink(shot, 4);
            std::string error;
            ASSERT_TRUE(engine::WritePng((expected / entry.path().filename()).string(), small.width, small.height, small.rgba, &error))
                << error;
        }
        GTEST_SKIP() << "wrote the expected pictures to " << expected;
    }
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(expected)) {
        if (entry.path().extension() != ".png") continue;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        Picture want, shot;
        ASSERT_TRUE(Load(entry.path().string(), &want));
        ASSERT_TRUE(Load(work + "/screenshots/" + name, &shot)) << "the walk did not write " << name;
        ASSERT_EQ(shot.width, 4 * want.width);
        ASSERT_EQ(shot.height, 4 * want.height);
        const int off = PixelsOff(Shrink(shot, 4), want);
        EXPECT_LE(off, want.width * want.height / 100) << off << " of " << want.width * want.height << " pixels differ";
        ++compared;
    }
    EXPECT_EQ(compared, 19) << "a picture for every screen of the walk";
}

}  // namespace
