// The diagnostics drawn by Dear ImGui on the GL path (offscreen EGL here) over the demo's frame:
// the log window with errors, the Lua message list and the frame-rate label, clicked open through
// the window's own events. The pictures match the expected ones within a tolerance, and the clicks
// that ImGui took never reach the game's input.
#include <gtest/gtest.h>

#include <SDL.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/diagnostics/DiagnosticsSwitch.h"
#include "client/diagnostics/HUDFPS.h"
#include "client/diagnostics/ImGuiStep.h"
#include "client/diagnostics/LogManager.h"
#include "client/diagnostics/OutLog.h"
#include "engine/core/Input.h"
#include "engine/core/SceneManager.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/Font.h"
#include "engine/packs/Pack.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/RenderWindow.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Screen.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPlayer.h"

using namespace kelvo;

namespace {

constexpr int kWidth = 960, kHeight = 540;

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(int x, int y) const { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

bool LoadPng(const std::string& path, Picture* p) {
    int channels = 0;
    stbi_uc* data = stbi_load(path.c_str(), &p->width, &p->height, &channels, 4);
    if (!data) return false;
    p->rgba.assign(data, data + static_cast<size_t>(p->width) * p->height * 4);
    stbi_image_free(data);
    return true;
}

// Pixels differing by more than 8 in a channel, as a share of all.
double Difference(const Picture& a, const Picture& b) {
    int off = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 4; ++c)
                if (std::abs(a.at(x, y)[c] - b.at(x, y)[c]) > 8) {
                    ++off;
                    break;
                }
    return static_cast<double>(off) / (a.width * a.height);
}

// Pixels in the rectangle that are mostly red.
int RedPixels(const Picture& p, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* c = p.at(x, y);
            n += c[0] > 150 && c[1] < 90 && c[2] < 90;
        }
    return n;
}

void Click(float x, float y, bool down) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = static_cast<Sint32>(x);
    e.motion.y = static_cast<Sint32>(y);
    SDL_PushEvent(&e);
    SDL_Event b{};
    b.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    b.button.button = SDL_BUTTON_LEFT;
    b.button.x = static_cast<Sint32>(x);
    b.button.y = static_cast<Sint32>(y);
    SDL_PushEvent(&b);
}

class DiagnosticsScreenshot : public ::testing::Test {
protected:
    void SetUp() override {
        static std::string error;
        static engine::RenderWindow* shared = [] {
            engine::WindowOptions options;
            options.title = "diagnostics";
            options.width = kWidth;
            options.height = kHeight;
            options.hidden = true;
            return engine::RenderWindow::Open(options, &error).release();
        }();
        window = shared;
        if (!window) GTEST_SKIP() << "no GL 3.3 context can be created here: " << error;
        const char* binDir = std::getenv("KELVO_BIN_DIR");
        package = (binDir ? std::filesystem::path(binDir) / ".." : kelvo::test::SourceDir() / "build") / "demo/package";
        ASSERT_TRUE(std::filesystem::exists(package / "scenes/demo.qpak")) << "build the demo package first: " << package;
    }

    engine::RenderWindow* window = nullptr;
    std::filesystem::path package;
};

TEST_F(DiagnosticsScreenshot, LogWindowMessageListAndFrameRateOverTheDemoFrame) {
    kelvo::test::TestPlayer player(engine::AsyncMode::Inline);
    kelvo::test::LogCapture log;
    log.Expect("背包");
    log.Expect("attempt to index");
    log.Expect("LuaLogError");
    engine::Screen::SetSize(kWidth, kHeight);
    kelvo::DiagnosticsSwitch::SetShown(true);
    kelvo::OutLog::mLines.Clear();
    kelvo::LogManager::getInstance().list.Clear();
    engine::RegisterRenderComponents();
    engine::RenderSystem render(window->CreateDevice());
    render.Attach(player.player());
    player.player().AddSystem(engine::Phase::PlatformEvents, [this] { window->PumpEvents(); });

    // Today's demo game: its frame scene with the logo sprites, and the font of its update pack.
    std::vector<std::shared_ptr<engine::Pack>> packs;
    for (const char* name : {"ui/textures.qpak", "scenes/demo.qpak", "ui/update.qpak"}) {
        std::string why;
        packs.push_back(engine::Pack::LoadFromFile((package / name).string(), &why));
        ASSERT_TRUE(packs.back()) << name << ": " << why;
    }
    std::string why;
    ASSERT_TRUE(engine::SceneManager::LoadScene("Assets/Scenes/DemoFrame.scene", engine::LoadSceneMode::Single, &why)) << why;
    auto font = packs[2]->LoadAsset<engine::Font>("Assets/UI/Fonts/update.ttf");
    ASSERT_TRUE(font && font->bytes() && !font->bytes()->empty());
    kelvo::DebugFonts fonts = kelvo::DebugFonts::FromSystem();
    fonts.regular = {font->bytes(), 0, "ui/update.qpak Assets/UI/Fonts/update.ttf"};
    std::string error;
    auto step = kelvo::ImGuiStep::Start(player.player(), *window, fonts, &error);
    ASSERT_TRUE(step) << error;

    auto* boot = engine::SceneObject::Create("GameInit");
    auto* outLog = boot->AddComponent<kelvo::OutLog>();
    boot->AddComponent<kelvo::HUDFPS>();
    player.Frame();

    // Errors from a worker, an exception with a Lua stack trace, and the Lua game's messages.
    std::thread([] {
        engine::Log::Error("背包: 物品 1032 不存在");
        engine::Log::Error("LuaLogError: bag slot 7 is empty");
    }).join();
    engine::Log::Exception("Game/Bag.lua:88: attempt to index a nil value (field 'slots')",
                           "stack traceback:\n  Game/Bag.lua:88: in function 'Bag.Refresh'\n  Game/Bag.lua:40: in function "
                           "'Bag.Open'\n  Game/UIManager.lua:212: in function 'UIManager.Show'\n  [C]: in ?");
    for (const char* m : {"login ok", "enter scene 3", "bag opened"}) {
        kelvo::LogManager::getInstance().showLog(m);
        player.Frames(10);
    }
    player.Frames(30);  // the frame-rate label has its first half second

    // Open the window with the red button; the press stays with ImGui.
    // (The window's events reach Input at the start of the frame after they were pumped.)
    Click(270 + 60, 1 + 20, true);
    player.Frames(2);
    EXPECT_FALSE(engine::Input::GetMouseButton(0)) << "the press on the button reached the game";
    Click(270 + 60, 1 + 20, false);
    player.Frame();
    ASSERT_TRUE(outLog->WindowSwitch);

    kelvo::test::TempDir dir;
    auto capture = [&](const std::string& name) {
        Picture p;
        render.CaptureFrame(player.player().timeState().frameCount + 1, [&](const std::vector<uint8_t>& rgba, int w, int h) {
            p.rgba = rgba;
            p.width = w;
            p.height = h;
        });
        player.Frame();
        std::string why;
        EXPECT_TRUE(engine::WritePng(dir.str() + name, p.width, p.height, p.rgba, &why)) << why;
        return p;
    };
    const Picture errors = capture("diagnostics_errors.png");
    ASSERT_EQ(errors.width, kWidth);

    // "ShowLog", the middle of the three buttons at the window's foot.
    const kelvo::GuiRect r = outLog->windowRect;
    Click(r.x + r.width / 2, r.y + r.height - 30, true);
    player.Frame();
    Click(r.x + r.width / 2, r.y + r.height - 30, false);
    player.Frame();
    ASSERT_FALSE(outLog->state);
    const Picture messages = capture("diagnostics_messages.png");
    // KELVO_SCREENSHOT_DIR=DIR keeps this run's pictures there, to look at or to take as expected.
    if (const char* keep = std::getenv("KELVO_SCREENSHOT_DIR"))
        for (const char* name : {"diagnostics_errors.png", "diagnostics_messages.png"})
            std::filesystem::copy_file(dir.str() + name, std::filesystem::path(keep) / name,
                                       std::filesystem::copy_options::overwrite_existing);

    // A click outside the diagnostics is the game's.
    Click(950, 10, true);
    player.Frames(2);
    EXPECT_TRUE(engine::Input::GetMouseButton(0));
    Click(950, 10, false);
    player.Frame();

    // What a person sees: the red button, the window over the demo's dark blue, the red label.
    EXPECT_GT(RedPixels(errors, 270, 1, 390, 41), 2000) << "the red button";
    EXPECT_GT(RedPixels(errors, 0, kHeight - 50, 200, kHeight), 150) << "the frame-rate label";
    const uint8_t* corner = errors.at(2, kHeight / 2);
    EXPECT_NEAR(corner[0], 20, 3) << "the demo's background beside the window";
    EXPECT_GT(Difference(errors, messages), 0.002) << "the message list differs from the error list";

    for (const auto& [name, picture] : {std::pair{"diagnostics_errors.png", &errors}, std::pair{"diagnostics_messages.png", &messages}}) {
        Picture expected;
        const std::string path = (kelvo::test::SourceDir() / "tests/data/diagnostics" / name).string();
        ASSERT_TRUE(LoadPng(path, &expected)) << path << " (this run's picture: " << dir.str() + name << ")";
        ASSERT_EQ(expected.width, picture->width);
        ASSERT_EQ(expected.height, picture->height);
        EXPECT_LE(Difference(*picture, expected), 0.005) << name << " differs; this run's picture: " << dir.str() + name;
    }
    kelvo::OutLog::mLines.Clear();
    kelvo::LogManager::getInstance().list.Clear();
    kelvo::DiagnosticsSwitch::SetShown(kelvo::DiagnosticsSwitch::testBuild());
    step.reset();
}

}  // namespace
