// The update window with a box open, drawn on offscreen GL from what the build made of the demo:
// its UI pack (templates, logo, font), the background of its extra pack and its Chinese text
// table. The frame is compared with tests/data/apps/update_window.png (how it was made:
// tests/data/apps/README.md); the same picture is the README's screenshot.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/assets/AssetRequest.h"
#include "client/assets/Assets.h"
#include "client/assets/BundleRequest.h"
#include "client/i18n/Localization.h"
#include "client/ui/UiWidgets.h"
#include "client/updateui/MessageBox.h"
#include "client/updateui/UpdateWindow.h"
#include "client/updatefiles/Versions.h"
#include "client/util/EnvConfig.h"
#include "client/util/Utility.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/Pack.h"
#include "engine/packs/Template.h"
#include "engine/packs/TextAsset.h"
#include "engine/packs/Texture2D.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/RenderWindow.h"
#include "engine/ui/Image.h"
#include "engine/ui/Screen.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/UiRenderer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPlayer.h"
#include "tests/client/updatefiles/FreshUpdateStore.h"

using namespace kelvo;

namespace {

// Runs the update window inside the test process, with no client program around it. The asset
// hooks on UpdateWindow are pointed at kelvo::Assets, the manifest and text table are loaded, and
// only then are the UI root, the window and a message box created and stepped through frames. One
// frame is captured into memory and judged twice: against the stored picture, and by a few pixels
// read directly. The asset manager, configuration, text table and hooks are static state, so they
// are set up before the drawing scope and reset after it.
std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(UpdateWindowScreenshot, WindowWithADownloadBoxMatchesTheExpectedPicture) {
    const char* bin = std::getenv("KELVO_BIN_DIR");
    // The package is found beside the binaries: build/bin/../demo/package means
    // build/demo/package. Without KELVO_BIN_DIR the path is relative, so it depends on the
    // directory the test is started from.
    const std::filesystem::path package = std::filesystem::path(bin ? bin : "build/bin") / "../demo/package";
    ASSERT_TRUE(std::filesystem::exists(package / "ui/update.qpak")) << "the demo package is built with the tests";

    // The window stays for the process: the GL driver drops memory at every context teardown.
    static std::string openError;
    // The initialiser runs once per process, and release() gives up ownership so no destructor
    // closes the window. openError is static too: if the test is repeated in one process, the
    // lambda does not run again, yet the skip message still has its reason.
    static engine::RenderWindow* window = [] {
        engine::WindowOptions options;
        options.title = "update window";
        options.width = 1280;
        options.height = 720;
        options.hidden = true;
        return engine::RenderWindow::Open(options, &openError).release();
    }();
    if (!window) GTEST_SKIP() << "no GL 3.3 context can be created here: " << openError;
    std::string error;

    kelvo::test::LogCapture log;
    kelvo::test::TestPlayer player(engine::AsyncMode::Inline);
    kelvo::Assets::ResetForTests();
    kelvo::test::FreshUpdateStore updateStore;
    engine::RegisterUiComponents();
    kelvo::RegisterUiWidgets();  // the window's background is an extended image
    UpdateWindow::RegisterComponents();
    // The window reaches the asset manager as kelvo-client lets it.
    UpdateWindow::assets.loadAsset = [](const std::string& path, engine::AssetType type, bool, bool*) {
        auto request = kelvo::Assets::LoadAsset(path, type, false);
        // A null request and an asset of another type both come back as null, so the caller has
        // one failure case to handle.
        return request ? std::dynamic_pointer_cast<engine::Asset>(request->asset) : nullptr;
    };
    UpdateWindow::assets.loadBundleAsset = [](const std::string& bundleName, const std::string& assetName,
                                              engine::AssetType type, std::shared_ptr<engine::Asset>* asset) {
        auto request = kelvo::Assets::LoadBundleType(bundleName, type);
        *asset = kelvo::Assets::LoadBundleAsset(request, assetName, type);
        return UpdateWindow::PackHandle(request);
    };
    UpdateWindow::assets.unloadBundleNow = [](const UpdateWindow::PackHandle& r) {
        // The static cast is unchecked. It holds because the handles come from the loadBundleAsset
        // hook above, which wraps a BundleRequest; a hook returning another type under the same
        // handle would break it.
        kelvo::Assets::UnloadBundleNow(std::static_pointer_cast<kelvo::BundleRequest>(r));
    };
    auto config = std::make_shared<EnvConfig>();
    config->package = 7;
    EnvConfig::SetInstance(config);
    // weakly_canonical folds the "bin/.." part away and leaves no trailing separator, so the slash
    // is added here.
    kelvo::Assets::basePath = std::filesystem::weakly_canonical(package).string() + "/";
    kelvo::Assets::Instance();
    {
        // The manifest is parsed and handed to the asset manager before its pack is unloaded,
        // because the bytes come out of that pack.
        auto manifestPack = kelvo::Assets::LoadBundle("manifest.qpak", false);
        ASSERT_TRUE(manifestPack && manifestPack->assetBundle);
        auto bytes = manifestPack->assetBundle->LoadAsset<engine::TextAsset>("Assets/Manifest.bytes");
        auto manifest = kelvo::Versions::LoadByteToManifest(bytes.get());
        ASSERT_TRUE(manifest);
        kelvo::Assets::OnLoadManifest(*manifest);
        kelvo::Assets::UnloadBundleNow(manifestPack);
    }
    // ReadBytes reports no error: a file that cannot be opened gives an empty string, and the
    // mistake would show only later, as wrong text in the picture.
    Localization::Set("lang", ReadBytes(kelvo::test::SourceDir() / "demo/content/Lua/Config/lang_2/lang.txt"));
    {
        // This scope ends before the static state is reset. Inside it, ui is declared after render
        // because it is built on it, so it is destroyed first; the window outlives both.
        engine::RenderSystem render(window->CreateDevice());
        render.Attach(player.player());
        engine::UiRenderer ui(render);
        auto root = std::dynamic_pointer_cast<engine::Template>(
            UpdateWindow::GetAsset("Assets/UI/Kasto/UIRoot.kasto", engine::AssetType::Template, false));
        ASSERT_TRUE(root);
        root->Instantiate();
        player.Frame();
        engine::SceneObject* shown = UpdateWindow::Show();
        ASSERT_TRUE(shown);
        player.Frame();
        auto* w = shown->GetComponent<UpdateWindow>();
        // A missing background is caught here with the captured log, rather than later as an
        // unexplained count of differing pixels.
        ASSERT_TRUE(w && w->bg && w->bg->sprite()) << log.Dump();
        w->OnVersion("5");
        // Half progress is what the bar checks at the end rely on; changing it means moving their
        // sample points.
        w->OnProgress(0.5f);
        // The sizes are in bytes: 12 << 20 is 12582912, or 12 MiB, and 1.5f * 1048576 is 1572864
        // bytes per second.
        w->OnMessage(Localization::Format("921", {Utility::GetDisplaySize(12 << 20), Utility::GetDisplaySize(24 << 20),
                                                  Utility::GetDisplaySpeed(1.5f * 1048576)}));
        auto box = MessageBox::Show(Localization::Get("903"), Localization::Format("902", {Utility::GetDisplaySize(24 << 20)}),
                                    Localization::Get("904"), Localization::Get("905"));
        ASSERT_TRUE(box->dialog());
        player.Frame();

        std::vector<uint8_t> shot;
        int width = 0, height = 0;
        // The request names the next frame, so it must come before the Frame() call that draws it.
        // The callback copies the pixels into locals captured by reference; if it never ran, width
        // would still be 0 and the size check below would fail.
        render.CaptureFrame(player.player().timeState().frameCount + 1, [&](const std::vector<uint8_t>& rgba, int cw, int ch) {
            shot = rgba;
            width = cw;
            height = ch;
        });
        player.Frame();
        ASSERT_EQ(width, 1280);
        ASSERT_EQ(height, 720);
        const std::string expectedPath = (kelvo::test::SourceDir() / "tests/data/apps/update_window.png").string();
        // With KELVO_WRITE_EXPECTED set, the captured frame replaces the stored picture. The test
        // then ends as skipped, not passed, since nothing was compared.
        if (std::getenv("KELVO_WRITE_EXPECTED")) {
            ASSERT_TRUE(engine::WritePng(expectedPath, width, height, shot, &error)) << error;
            GTEST_SKIP() << "wrote " << expectedPath;
        }
        auto expected = engine::Texture2D::Decode(ReadBytes(expectedPath), "expected", &error);
        ASSERT_TRUE(expected) << expectedPath << ": " << error;
        ASSERT_EQ(expected->width(), width);
        ASSERT_EQ(expected->height(), height);
        // Rasterisers differ a little at glyph and triangle edges: every channel within 40 of the
        // expected value on at least 99.5 % of the pixels.
        int off = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                auto e = expected->GetPixel(x, y);
                const uint8_t* a = shot.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
                // Only red, green and blue are compared, not alpha. A difference of 40 passes and
                // 41 counts, and the break counts a pixel once however many channels are off. At
                // 1280x720 the limit is 921600 / 200 = 4608 pixels.
                for (int c = 0; c < 3; ++c)
                    if (std::abs(int(a[c]) - int(e[size_t(c)])) > 40) {
                        ++off;
                        break;
                    }
            }
        EXPECT_LE(off, width * height / 200) << off << " pixels differ from " << expectedPath;
        // What the picture must show, whatever the stored file says (rows from the top): the
        // progress bar half filled and empty beyond, the box's OK button green.
        auto px = [&](int x, int y) {
            const uint8_t* a = shot.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
            return std::array<int, 3>{a[0], a[1], a[2]};
        };
        // Row 648, counted from the top: 72 pixels above the bottom edge.
        const int barRow = 720 - 64 - 8;
        // The box's backdrop dims the window: amber shows as a darker amber.
        auto filled = px(7 + 300, barRow), empty = px(7 + 1000, barRow);
        EXPECT_GT(filled[0], 80) << "filled part of the bar";
        EXPECT_GT(filled[0], filled[2] + 50) << "filled part of the bar";
        EXPECT_LT(empty[0], 40) << "the bar's empty part is dark";
        // This is pixel (800, 498), worked out from the screen centre (640, 360). Green is
        // compared with red rather than with a fixed value, so the check is about hue more than
        // brightness.
        auto ok = px(640 + 160, 360 + 200 - 30 - 32);
        EXPECT_GT(ok[1], ok[0] + 40) << "the OK button is green";
        // The box and the UI tree are destroyed while the render system and UI renderer still
        // exist.
        MessageBox::Dispose();
        engine::Object::DestroyImmediate(engine::SceneObject::Find("UIRoot"));
    }
    // Assigning an empty value drops the lambdas, so later tests in this process do not load
    // through hooks installed here.
    UpdateWindow::assets = {};
    kelvo::Assets::ResetForTests();
    EnvConfig::SetInstance(nullptr);
    Localization::Reset();
}

}  // namespace
