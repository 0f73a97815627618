// The demo's character as the content build made it (build/demo/package/role/hero.qpak), drawn by
// the skeletal UI graphic on offscreen GL at fixed times of its idle, its attack and the cross-fade
// from one to the other, each compared with its expected picture in tests/data/skeleton (how they
// were made: tests/data/skeleton/README.md).
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>

#include "engine/packs/Pack.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/RenderWindow.h"
#include "engine/skeleton/SkeletalGraphic.h"
#include "engine/skeleton/SkeletonComponents.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiRenderer.h"
#include "tests/engine/ui/UiFixture.h"

namespace {

using namespace uitest;
namespace fs = std::filesystem;

struct Shot {
    const char* file;
    // What plays: `first` for `firstSeconds`, then (when set) `second` for `secondSeconds`.
    const char* first;
    double firstSeconds;
    const char* second;
    double secondSeconds;
};

std::string PackPath() {
    const char* bin = std::getenv("KELVO_BIN_DIR");
    return (fs::path(bin ? bin : "build/bin") / ".." / "demo" / "package" / "role" / "hero.qpak").string();
}

class SkeletonScreenshot : public UiFixture {};

TEST_F(SkeletonScreenshot, TheCharacterAtFixedTimesMatchesTheExpectedPictures) {
    // One window for the process, never torn down: the GL driver leaks on every context teardown.
    static std::string openError;
    static RenderWindow* window = [] {
        WindowOptions options;
        options.title = "skeleton screenshot";
        options.width = 320;
        options.height = 240;
        options.hidden = true;
        return RenderWindow::Open(options, &openError).release();
    }();
    if (!window) GTEST_SKIP() << "no GL 3.3 context can be created here: " << openError;

    RegisterSkeletonComponents();
    std::string error;
    auto pack = Pack::LoadFromFile(PackPath(), &error);
    ASSERT_TRUE(pack) << "the demo package is built with the project: " << error;
    auto hero = pack->LoadAsset<SkeletonData>("hero", &error);
    ASSERT_TRUE(hero) << error;

    RenderSystem render(window->CreateDevice());
    render.Attach(player.player());
    UiRenderer ui(render);
    Screen::SetSize(320, 240);
    SceneObject* backdrop = Place(canvasObject, "Backdrop", {320, 240});
    backdrop->AddComponent<Image>()->SetColor({0.55f, 0.62f, 0.70f, 1});

    const Shot shots[] = {
        {"idle.png", "idle", 0.6, nullptr, 0},
        {"attack.png", "attack", 0.3, nullptr, 0},
        // Half-way through the 0.15 s cross-fade from the idle to the attack.
        {"mix.png", "idle", 0.5, "attack", 0.075},
    };
    const char* source = std::getenv("KELVO_SOURCE_DIR");
    std::vector<std::vector<uint8_t>> taken;
    for (const Shot& shot : shots) {
        SceneObject* object = Place(canvasObject, "Hero", {200, 220}, {-50, -100});
        auto* g = object->AddComponent<SkeletalGraphic>();
        g->SetSkeletonData(hero);
        ASSERT_TRUE(g->playback().Play(0, shot.first, true, -1, &error)) << error;
        player.Seconds(shot.firstSeconds);
        if (shot.second) {
            ASSERT_TRUE(g->playback().Play(0, shot.second, false, -1, &error)) << error;
            player.Seconds(shot.secondSeconds);
        }
        std::vector<uint8_t> picture;
        int w = 0, h = 0;
        render.CaptureFrame(player.player().timeState().frameCount + 1, [&](const std::vector<uint8_t>& rgba, int cw, int ch) {
            picture = rgba;
            w = cw;
            h = ch;
        });
        // The capture frame draws at the time reached; a zero-length frame keeps the pose.
        player.player().RunFrames(1, 0.0);
        ASSERT_EQ(w, 320);
        ASSERT_EQ(h, 240);
        Object::DestroyImmediate(object);
        taken.push_back(picture);

        const std::string expectedPath = std::string(source ? source : ".") + "/tests/data/skeleton/" + shot.file;
        if (std::getenv("KELVO_WRITE_EXPECTED")) {
            ASSERT_TRUE(WritePng(expectedPath, w, h, picture, &error)) << error;
            continue;
        }
        auto bytes = ReadFile(expectedPath);
        auto expected = Texture2D::Decode(*bytes, "expected", &error);
        ASSERT_TRUE(expected) << expectedPath << ": " << error;
        ASSERT_EQ(expected->width(), w);
        ASSERT_EQ(expected->height(), h);
        // Rasterisers differ a little at triangle edges: every channel within 40 of the expected
        // value on at least 99.5 % of the pixels.
        int off = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                auto e = expected->GetPixel(x, y);
                const uint8_t* a = picture.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
                for (int c = 0; c < 3; ++c)
                    if (std::abs(int(a[c]) - int(e[size_t(c)])) > 40) {
                        ++off;
                        break;
                    }
            }
        EXPECT_LE(off, w * h / 200) << off << " pixels differ from " << expectedPath;
    }
    // Whatever the stored pictures say, the three poses must differ from each other visibly.
    for (size_t i = 0; i < taken.size(); ++i)
        for (size_t j = i + 1; j < taken.size(); ++j) {
            int differing = 0;
            for (size_t p = 0; p + 3 < taken[i].size(); p += 4)
                differing += std::abs(int(taken[i][p]) - int(taken[j][p])) + std::abs(int(taken[i][p + 1]) - int(taken[j][p + 1])) > 60;
            EXPECT_GT(differing, 320 * 240 / 100) << shots[i].file << " and " << shots[j].file << " show nearly the same pose";
        }
    if (std::getenv("KELVO_WRITE_EXPECTED")) GTEST_SKIP() << "wrote the expected pictures";
}

}  // namespace
