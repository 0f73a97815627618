/*
 * Prepares the static state that the update window, its message boxes and the asset manager share,
 * and undoes it after each test. The constructor clears leftovers, then sets the configuration,
 * the base path and the asset hooks. A test next calls WriteUiPack, which copies the pack and
 * loads a manifest, and then BuildRoot, which finds its template through that manifest. ShowWindow
 * runs the whole sequence. Taps are injected as touches and take effect as the player's frames
 * run.
 */
#pragma once
// A screen for the update window and its boxes: a manual-clock player (inline async mode), the
// demo's own UI pack (UI root, window, box, logo, font) as built and its background, in a temporary
// base directory and listed in the manifest, an EnvConfig for package 7, and helpers to tap the
// screen through engine::Input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "client/assets/AssetRequest.h"
#include "client/assets/Assets.h"
#include "client/assets/BundleRequest.h"
#include "client/updatefiles/Manifest.h"
#include "client/updateui/MessageBox.h"
#include "client/boot/ClientWiring.h"
#include "client/updateui/UpdateWindow.h"
#include "client/updatefiles/Versions.h"
#include "client/util/EnvConfig.h"
#include "engine/core/Input.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/PackWriter.h"
#include "engine/packs/Template.h"
#include "engine/ui/Button.h"
#include "engine/ui/Screen.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/UiRect.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPlayer.h"
#include "tests/client/updatefiles/FreshUpdateStore.h"

namespace kelvo::test {

// A file that cannot be opened gives an empty string and no error, so a wrong path shows only in
// what the caller does with the bytes.
inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class UpdateWindowTest : public ::testing::Test {
protected:
    kelvo::test::FreshUpdateStore updateStore;
    static constexpr const char* kUiPack = "ui/update.qpak";
    static constexpr const char* kRootTemplate = "Assets/UI/Kasto/UIRoot.kasto";

    // Members are built before this body runs, so dir already exists when its path becomes the
    // asset base path. The resets come first, because an earlier test in the same process may have
    // left static state behind.
    UpdateWindowTest() : player(engine::AsyncMode::Inline) {
        Assets::ResetForTests();
        MessageBox::Dispose();
        engine::RegisterUiComponents();
        UpdateWindow::RegisterComponents();
        engine::Input::Reset();
        engine::Screen::SetSize(1280, 720);
        auto config = std::make_shared<EnvConfig>();
        config->package = 7;
        EnvConfig::SetInstance(config);
        Assets::basePath = dir.str();
        Assets::Instance();
        // The slot hands out the address of a member of this fixture, so it must be emptied before
        // the fixture goes away.
        UpdateWindow::listenerSlot = [this] { return &listener; };
        ClientWiring::InstallUpdateWindowAssets();  // the asset manager behind the window, as the client has it
        player.Frame();
    }
    // The body runs while dir and player still exist, so boxes and assets are released before
    // their files and scene are gone.
    ~UpdateWindowTest() override {
        UpdateWindow::listenerSlot = nullptr;
        MessageBox::Dispose();
        UpdateWindow::assets = {};
        engine::Input::Reset();
        Assets::ResetForTests();
        EnvConfig::SetInstance(nullptr);
    }

    // The demo's UI pack as the build made it (kelvo-content converts the readable ".kasto" sources),
    // listed in the manifest with the templates it is asked to offer (all three by default).
    void WriteUiPack(bool window = true, bool box = true) {
        // Without the variable the path is relative to the working directory:
        // build/bin/../demo/package/ui/update.qpak.
        const char* bin = std::getenv("KELVO_BIN_DIR");
        const std::filesystem::path built = std::filesystem::path(bin ? bin : "build/bin") / "../demo/package" / kUiPack;
        // ASSERT leaves only this function. The caller carries on, and BuildRoot then reports the
        // missing template as well.
        ASSERT_TRUE(std::filesystem::exists(built)) << built << ": the demo package is built with the tests";
        std::filesystem::create_directories(dir.path() / "ui");
        std::filesystem::copy_file(built, dir.path() / kUiPack, std::filesystem::copy_options::overwrite_existing);
        std::vector<std::pair<std::string, std::string>> listed = {{kRootTemplate, kUiPack},
                                                                    {"Assets/UI/Kasto/Update/logo.png", kUiPack},
                                                                    {"Assets/UI/Fonts/update.ttf", kUiPack}};
        // Leaving a template out changes only the manifest; the copied pack still contains it.
        if (window) listed.push_back({UpdateWindow::TemplatePath, kUiPack});
        if (box) listed.push_back({MessageBox::TemplatePath, kUiPack});
        SetManifest(listed);
    }
    // The "7" in the directory matches the package set in the constructor. This pack is not added
    // to the manifest.
    void WriteBackgroundPack() {
        engine::PackWriter writer;
        ASSERT_TRUE(writer.Add("Extra/ui_dl_bg_01.jpg", engine::AssetType::Texture2D,
                               ReadBytes(SourceDir().string() + "/demo/content/Extra/ui_dl_bg_01.jpg")));
        std::filesystem::create_directories(dir.path() / "extra/7");
        ASSERT_TRUE(writer.WriteFile(dir.str() + "extra/7/ui_dl_bg_01.jpg.qpak"));
    }
    // Turns path and pack pairs into the manifest's index tables, storing each pack and directory
    // once. The default UI list gives one bundle, 0, shared by every asset, and directories 0 for
    // Assets/UI/Kasto, 1 for its Update folder and 2 for Assets/UI/Fonts. Each path needs a "/".
    static void SetManifest(const std::vector<std::pair<std::string, std::string>>& assets) {
        Manifest manifest;
        for (const auto& [path, pack] : assets) {
            int32_t bundle = -1;
            for (size_t i = 0; i < manifest.bundles->size(); ++i)
                if ((*manifest.bundles)[i]->name == pack) bundle = int32_t(i);
            if (bundle < 0) {
                BundleRef ref;
                ref.name = pack;
                // Taken before the push, so the id equals the position the bundle is about to get,
                // and assets refer to it by that number.
                ref.id = int32_t(manifest.bundles->size());
                bundle = ref.id;
                manifest.bundles->push_back(ref);
            }
            const auto slash = path.find_last_of('/');
            const std::string d = path.substr(0, slash);
            int32_t dirIndex = -1;
            for (size_t i = 0; i < manifest.dirs->size(); ++i)
                if ((*manifest.dirs)[i] == d) dirIndex = int32_t(i);
            if (dirIndex < 0) {
                dirIndex = int32_t(manifest.dirs->size());
                manifest.dirs->push_back(d);
            }
            AssetRef ref;
            ref.name = path.substr(slash + 1);
            ref.dir = dirIndex;
            ref.bundle = bundle;
            manifest.assets->push_back(ref);
        }
        Assets::OnLoadManifest(manifest);
    }
    // The UI root of the demo (canvas, ShowArea, letter-box bars, event system), laid out.
    engine::SceneObject* BuildRoot() {
        // Needs the manifest from WriteUiPack. EXPECT is used because ASSERT cannot return from a
        // function with a result, so a missing template gives null as well as a failure.
        auto prefab = std::dynamic_pointer_cast<engine::Template>(UpdateWindow::GetAsset(kRootTemplate, engine::AssetType::Template, false));
        EXPECT_TRUE(prefab);
        engine::SceneObject* root = prefab ? prefab->Instantiate() : nullptr;
        player.Frame();
        return root;
    }
    // Everything: packs, the UI root, the window (started).
    engine::SceneObject* ShowWindow() {
        // The packs must be in place before the root is loaded, and the root is built before the
        // window is shown.
        WriteUiPack();
        WriteBackgroundPack();
        BuildRoot();
        engine::SceneObject* window = UpdateWindow::Show();
        player.Frame();
        return window;
    }

    static engine::Vector2 Centre(engine::SceneObject* o) {
        // Corners 0 and 2 are opposite, so their mean is the centre: (100, 50) and (300, 90) give
        // (200, 70). The object must have a UiRect.
        auto c = o->GetComponent<engine::UiRect>()->GetWorldCorners();
        return {(c[0].x + c[2].x) * 0.5f, (c[0].y + c[2].y) * 0.5f};
    }
    // Press and release fall in separate frames at the same point, so a tap always advances the
    // player by two frames.
    void Tap(engine::Vector2 at) {
        engine::Touch t;
        t.position = at;
        t.phase = engine::TouchPhase::Began;
        engine::Input::InjectTouch(t);
        player.Frame();
        t.phase = engine::TouchPhase::Ended;
        engine::Input::InjectTouch(t);
        player.Frame();
    }

    // Members are destroyed in reverse order, so the player goes before the directory it loads
    // from, and the log outlasts both.
    LogCapture log;
    TempDir dir;
    TestPlayer player;
    IUpdater* listener = nullptr;
};

}  // namespace kelvo::test
