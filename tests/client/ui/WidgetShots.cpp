/*
 * Draws a test's widgets offscreen and compares the frame with a stored PNG. The constructor sets
 * up renderer and background page, Take runs the player to grab one frame as a Shot, and
 * ExpectMatches holds that Shot against the picture or rewrites the picture.
 */
#include "tests/client/ui/WidgetShots.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "engine/core/Player.h"
#include "engine/ui/Image.h"
#include "tests/engine/ui/UiWindow.h"

namespace kelvo::test {

WidgetShotTest::WidgetShotTest() {
    window = uitest::SharedWindow(&openError);
    // Without a window, render and ui stay null, so Take must not be called.
    if (!window) return;
    render = std::make_unique<engine::RenderSystem>(window->CreateDevice());
    render->Attach(player.player());
    ui = std::make_unique<engine::UiRenderer>(*render);
    engine::SceneObject* page = PlaceUi(canvasObject, "Page", {0, 0});
    auto* rect = page->GetComponent<engine::UiRect>();
    rect->SetAnchors({0, 0}, {1, 1});
    page->AddComponent<engine::Image>()->SetColor({0.55f, 0.6f, 0.65f, 1});
}

WidgetShotTest::~WidgetShotTest() {
    // ui was built on *render, so it goes first.
    ui.reset();
    render.reset();
}

Shot WidgetShotTest::Take() {
    player.Frame();
    Shot shot;
    // The callback writes to a local by reference, so the capture has to finish within the next
    // Frame, before Take returns.
    render->CaptureFrame(player.player().timeState().frameCount + 1, [&](const std::vector<uint8_t>& rgba, int w, int h) {
        shot.rgba = rgba;
        shot.w = w;
        shot.h = h;
    });
    player.Frame();
    return shot;
}

void WidgetShotTest::ExpectMatches(const Shot& shot, const std::string& name, int tolerance) {
    ASSERT_EQ(shot.w, 320);
    ASSERT_EQ(shot.h, 240);
    const char* source = std::getenv("KELVO_SOURCE_DIR");
    const std::string path = std::string(source ? source : ".") + "/tests/data/widgets/" + name;
    std::string error;
    // Any value, even an empty one, switches to writing, and nothing is compared.
    if (std::getenv("KELVO_WRITE_EXPECTED")) {
        ASSERT_TRUE(engine::WritePng(path, shot.w, shot.h, shot.rgba, &error)) << error;
        std::cout << "wrote " << path << "\n";
        return;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    auto expected = engine::Texture2D::Decode(bytes.str(), name, &error);
    ASSERT_TRUE(expected) << path << ": " << error;
    ASSERT_EQ(expected->width(), shot.w);
    ASSERT_EQ(expected->height(), shot.h);
    int off = 0;
    for (int y = 0; y < shot.h; ++y)
        for (int x = 0; x < shot.w; ++x) {
            auto e = expected->GetPixel(x, y);
            auto a = shot.Px(x, y);
            for (int c = 0; c < 3; ++c)
                if (std::abs(a[size_t(c)] - int(e[size_t(c)])) > tolerance) {
                    // A pixel counts once however many channels differ; alpha is not compared.
                    ++off;
                    break;
                }
        }
    // At 320 x 240 this allows 76800 / 200 = 384 differing pixels.
    EXPECT_LE(off, shot.w * shot.h / 200) << off << " pixels differ from " << path;
}

}  // namespace kelvo::test
