// The boot routine, the application facade and the game manager on a small real package: manifest
// packs, script packs with a Lua game that records the calls it gets, and a center server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/assets/Assets.h"
#include "client/boot/AppFacade.h"
#include "client/boot/ClientWiring.h"
#include "client/boot/GameInit.h"
#include "client/boot/GameManager.h"
#include "client/i18n/LanguageEffect.h"
#include "client/i18n/LanguageMgr.h"
#include "client/luahost/XLuaManager.h"
#include "client/platform/BuglyManager.h"
#include "client/platform/SDKManager.h"
#include "client/ui/OutlineEx.h"
#include "client/updatefiles/Manifest.h"
#include "client/util/EnvConfig.h"
#include "client/util/PlatformUtility.h"
#include "client/util/Settings.h"
#include "client/util/Utility.h"
#include "engine/audio/AudioSystem.h"
#include "engine/bridge/JavaBridge.h"
#include "engine/core/Application.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Input.h"
#include "engine/core/SceneManager.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/Material.h"
#include "engine/packs/PackWriter.h"
#include "engine/text/TextLanguage.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPlayer.h"

using namespace kelvo;

namespace {

// Both counters start at 0 and sit in a global table, so the tests can read them from C++ by the
// dotted paths "Game.clicks" and "Game.resets". That they can be read at all is also the sign that
// this script has run.
const char* kGameLua = R"(
Game = { clicks = 0, resets = 0 }
function Game.ClickEffect() Game.clicks = Game.clicks + 1 end
function Game.ResetClickEffect() Game.resets = Game.resets + 1 end
)";

// A 4 x 4 fully transparent PNG (the demo's placeholder).
const std::string kTransparentPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00\x04\x08\x06\x00\x00"
    "\x00\xa9\xf1\x9e\x7e\x00\x00\x00\x0c\x49\x44\x41\x54\x78\xda\x63\x60\xa0\x1c\x00\x00\x00\x44\x00\x01\xe9\x1e\x9b"
    "\x51\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    69);

// Each entry is name, type and raw bytes. The helper returns void because the fatal ASSERT macros
// need that. A failure ends only this function, so the calling test is marked failed but runs on.
void WritePack(const std::string& path, const std::vector<std::tuple<std::string, engine::AssetType, std::string>>& entries) {
    engine::PackWriter writer;
    for (const auto& [name, type, bytes] : entries) ASSERT_TRUE(writer.Add(name, type, bytes));
    std::string error;
    ASSERT_TRUE(writer.WriteFile(path, &error)) << error;
}

class GameShell : public ::testing::Test {
protected:
    // Clears what an earlier test may have left in the global services, writes the whole package
    // to disk, and only then names it as the application's package. The components are wired last.
    // No boot starts here: each test first adjusts files, settings or platform and then calls
    // Boot.
    void SetUp() override {
        engine::AudioSystem::Configure(engine::AudioSystem::Output::Manual);
        PlatformUtility::ResetForTests();
        engine::JavaBridge::Reset();
        // Writes each Java call as target.method(arguments), for example activity.Pay("a", "b"),
        // so tests compare plain strings. The lambda holds this fixture, which is why TearDown
        // resets the bridge before the fixture goes.
        engine::JavaBridge::SetRecorder([this](const std::string& target, const std::string& method, const std::vector<engine::JavaArg>& args) {
            calls.push_back(target + "." + method + engine::JavaBridge::Describe(args));
        });
        engine::JavaBridge::SetActivity([](const std::string&, const std::vector<engine::JavaArg>&) { return std::string(); });
        engine::JavaBridge::RegisterClass("com.tavo.common.BuglyUtils", [](const std::string&, const std::vector<engine::JavaArg>&) { return std::string(); });
        engine::Application::SetPersistentDataPath(dir.str() + "data");
        // These paths are static and would otherwise carry one test's temporary directory into the
        // next, so they are emptied here and again in TearDown.
        kelvo::Assets::basePath.clear();
        kelvo::Assets::updatePath.clear();
        std::string base = dir.str() + "package/";
        kelvo::Manifest empty;
        // One encoded empty manifest serves both packs below; only the third manifest lists an
        // asset.
        std::string manifest = kelvo::EncodeManifest(empty);
        WritePack(base + "manifest.qpak", {{"Assets/Manifest.bytes", engine::AssetType::TextAsset, manifest}});
        WritePack(base + "artresmanifest.qpak", {{"Assets/ArtResManifest.bytes", engine::AssetType::TextAsset, manifest}});
        // Every game start loads the placeholder of language-specific textures; packages ship it.
        kelvo::Manifest unres;
        kelvo::BundleRef placeholder;
        placeholder.name = "ui/texturedynamic.qpak";
        unres.bundles->push_back(placeholder);
        unres.dirs->push_back("Assets/UI/TextureDynamic/bg");
        unres.assets->push_back(kelvo::AssetRef{"ui_common_bg_alpha0.png", 0, 0});
        WritePack(base + "unresmanifest.qpak", {{"Assets/UnResManifest.bytes", engine::AssetType::TextAsset, kelvo::EncodeManifest(unres)}});
        WritePack(base + "ui/texturedynamic.qpak",
                  {{kelvo::LanguageEffect::kAlphaTexturePath, engine::AssetType::Texture2D, kTransparentPng}});
        WritePack(base + "assets/ui/material.qpak", {{"UIGray.shader", engine::AssetType::Shader, R"({"name":"UIGray","source":""})"}});
        WritePack(base + "lua/game.qpak", {{"Game", engine::AssetType::TextAsset, kGameLua}});
        WritePack(base + "lua/core.qpak", {{"Util", engine::AssetType::TextAsset, "return {}"}});
        WritePack(base + "lua/config.qpak", {{"langConfig", engine::AssetType::TextAsset,
                                              R"({"exportDirPrefix":"lang_","languageAll":[{"languageType":0,"enabled":true}]})"}});
        // The channel "nosdk" keeps the SDK manager from being added, and the package number 3 is
        // what VersionBase looks for to see that the boot applied this file.
        dir.Write("package/sdkConfig.txt", "channel=nosdk\npackage=3\n");
        engine::Application::SetPackage(base);
        // The handler reads the answer member when the request arrives, not when it is registered,
        // so a test can change the reply at any point before Boot.
        center.OnPost("/connector/client", [this](const kelvo::test::RecordedRequest&) { return std::make_pair(200, answer); });
        ClientWiring::Install();
    }

    // The managers, the Lua environment and the configuration are global and outlive the fixture,
    // so each is put back by hand. Loaded bundles are dropped first, while the package and the
    // paths are still set. TryInstance may give null, in which case there are no bundles to clear.
    void TearDown() override {
        if (auto* assets = kelvo::Assets::TryInstance()) assets->ClearAllAssetsBundlesNow();
        kelvo::LanguageEffect::ResetForTests();
        Utility::UnloadShaderNow();
        XLuaManager::ResetForTests();
        BuglyManager::Instance().ResetForTests();
        AppFacade::Instance().ResetForTests();
        EnvConfig::SetInstance(nullptr);
        engine::JavaBridge::Reset();
        engine::AudioSystem::Shutdown();
        engine::Application::Reset();
        kelvo::Assets::basePath.clear();
        kelvo::Assets::updatePath.clear();
    }

    // Runs the boot component until it hands over (the game then starts from the script packs).
    GameInit* Boot(const std::function<void(EnvConfig&)>& configure) {
        // The object stays inactive while it is being set up, because activating it is what starts
        // GameInit. The server address is filled in before configure runs, so a test's changes
        // come last and win.
        auto* object = engine::SceneObject::Create("GameInit");
        object->SetActive(false);
        auto* init = object->AddComponent<GameInit>();
        init->envConfig->centerServerUrl = center.BaseUrl();
        configure(*init->envConfig);
        object->SetActive(true);
        // A non-fatal check, since the fatal ones cannot be used in a function that returns a
        // value. After a timeout the test therefore goes on with a boot that has not handed over.
        EXPECT_TRUE(player.Until([&] { return init->handedOver(); })) << log.Dump();
        return init;
    }

    bool LuaReady() {
        // The tests run in order: loaded flag, environment, then the script's own table. The last
        // one asks whether the value exists, not whether it is non-zero, so a counter of 0 counts
        // as ready.
        return player.Until([] { return XLuaManager::isLoad && XLuaManager::luaEnv && XLuaManager::luaEnv->Get<int64_t>("Game.clicks"); });
    }

    // A missing counter reads as -1, so it cannot pass for a counter that is still 0. It needs a
    // live Lua environment, so call it after LuaReady.
    int64_t LuaCount(const char* path) { return XLuaManager::luaEnv->Get<int64_t>(path).value_or(-1); }

    // Declared first and so destroyed last: the package files stay on disk until the player and
    // the server are gone.
    kelvo::test::TempDir dir;
    // Before the player, so the player (and its open connections) goes first.
    kelvo::test::HttpTestServer center;
    kelvo::test::TestPlayer player;
    kelvo::test::LogCapture log;
    // The JSON body the center server sends; the default carries no settings at all.
    std::string answer = "{}";
    std::vector<std::string> calls;
};

// The version check is switched on and must come out switched off on this platform, so the game
// manager is there as soon as the boot hands over.
TEST_F(GameShell, DesktopProfileNeverRunsTheHotUpdate) {
    engine::Application::SetPlatform(engine::RuntimePlatform::WindowsPlayer);
    bool updateAdded = false;
    // Replaces the step that would add the hot update, so the test only notes whether the boot
    // asked for it.
    AppFacade::Instance().addVersionManager = [&](AppFacade&) { updateAdded = true; };
    GameInit* init = Boot([](EnvConfig& c) { c.checkVersion = true; });
    EXPECT_FALSE(init->envConfig->checkVersion);
    EXPECT_FALSE(updateAdded);
    EXPECT_NE(AppFacade::Instance().GetManager<GameManager>(), nullptr);
    ASSERT_TRUE(LuaReady()) << log.Dump();
    // The start also loaded the placeholder language-specific textures show while they load.
    EXPECT_TRUE(player.Until([] { return kelvo::LanguageEffect::alphaTexture() != nullptr; })) << log.Dump();
}

// The settings' fallback font for the start language is a font asset of the package: the boot sets
// the language before the manifests are loaded, and the font is found once the game starts.
TEST_F(GameShell, TheStartLanguagesFallbackFontsComeFromThePackageOnceTheGameStarts) {
    const std::string base = dir.str() + "package/";
    kelvo::Manifest manifest;
    kelvo::BundleRef bundle;
    bundle.name = "assets/ui/font.qpak";
    manifest.bundles->push_back(bundle);
    manifest.dirs->push_back("Assets/UI/Font");
    // The directory pushed above and this name together make Assets/UI/Font/fallback.ttf, the path
    // under which the pack stores the font and the settings name it.
    manifest.assets->push_back(kelvo::AssetRef{"fallback.ttf", 0, 0});
    // Overwrites the empty manifest from SetUp. This has to happen before Boot, which loads the
    // manifests.
    WritePack(base + "manifest.qpak", {{"Assets/Manifest.bytes", engine::AssetType::TextAsset, kelvo::EncodeManifest(manifest)}});
    WritePack(base + "assets/ui/font.qpak", {{"Assets/UI/Font/fallback.ttf", engine::AssetType::Font,
                                              kelvo::test::TempDir::Read("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")}});
    Settings settings;
    // Entry 0 is the one the start language picks here, as the tag "ja" checked below confirms.
    settings.textLanguages[0] = {"ja", {"Assets/UI/Font/fallback.ttf"}};
    Settings::Override scoped(settings);
    engine::Application::SetPlatform(engine::RuntimePlatform::WindowsPlayer);
    Boot([](EnvConfig&) {});
    ASSERT_NE(AppFacade::Instance().GetManager<GameManager>(), nullptr);
    const auto language = engine::TextLanguage::Current();
    EXPECT_EQ(language->tag, "ja");
    ASSERT_EQ(language->fallback.size(), 1u);
    // DejaVu Sans has this Hebrew letter, so finding it shows that the font's real data was loaded
    // and not just an empty font object.
    EXPECT_TRUE(language->fallback[0]->HasCodepoint(U'ש'));
    // The current text language is global and TearDown does not touch it, so the test puts it back
    // itself.
    engine::TextLanguage::SetCurrent({});
}

// No platform is set, so the player's default one applies, and there the version check stays on.
// As the replaced hook only sets a flag, no game manager appears after the hand-over.
TEST_F(GameShell, MobileProfileWithCheckVersionHandsOverToTheHotUpdate) {
    bool updateAdded = false;
    AppFacade::Instance().addVersionManager = [&](AppFacade&) { updateAdded = true; };
    Boot([](EnvConfig& c) { c.checkVersion = true; });
    EXPECT_TRUE(updateAdded);
    EXPECT_EQ(AppFacade::Instance().GetManager<GameManager>(), nullptr) << "the update starts the game later";
}

TEST_F(GameShell, EnableHDRSkipsTheVersionCheckAndCrashReporting) {
    // The boot copies is_ts from the server's reply into enableHDR. The value 2 then turns
    // checkVersion off, although the test had switched it on.
    answer = R"({"is_ts":2})";
    // A package version with no stored base version beside it gives a comparison something to act
    // on, so the absence of both files below means that it did not run.
    dir.Write("package/version", "res=9\n");
    GameInit* init = Boot([](EnvConfig& c) { c.checkVersion = true; });
    EXPECT_EQ(init->envConfig->enableHDR, 2);
    EXPECT_FALSE(init->envConfig->checkVersion);
    EXPECT_FALSE(std::filesystem::exists(dir.str() + "data/manifest.qpak")) << "no version comparison, no manifest copy";
    EXPECT_FALSE(std::filesystem::exists(dir.str() + "data/version.tmp"));
    for (const auto& call : calls) EXPECT_EQ(call.find("BuglyUtils.Init"), std::string::npos) << "crash reporting stays off";
    ASSERT_TRUE(LuaReady()) << log.Dump();
}

// Follows the id all the way: from the settings into the boot's configuration, and from there into
// the JSON argument of the Java call.
TEST_F(GameShell, CrashReportingStartsWithTheSettingsFilesApplicationId) {
    Settings settings;
    settings.crashReport.androidAppId = "abcdef0123";
    Settings::Override scoped(settings);
    GameInit* init = Boot([](EnvConfig&) {});
    EXPECT_EQ(init->envConfig->buglyAndroidId, "abcdef0123");
    EXPECT_TRUE(BuglyManager::Instance().IsInitialized());
    int inits = 0;
    // Calls other than Init are passed over. The count afterwards matters as much as the id,
    // because with no Init call the loop would check nothing and still pass.
    for (const auto& call : calls) {
        if (call.find("BuglyUtils.Init") == std::string::npos) continue;
        ++inits;
        EXPECT_NE(call.find(R"("AppId":"abcdef0123")"), std::string::npos) << call;
    }
    EXPECT_EQ(inits, 1);
}

// One row of the table below: the res number of the package and whether its manifest must then be
// found in the data directory.
struct BaseCase {
    const char* name;
    int packageRes;
    bool copied;
};

// Joins the fixture with the parameter, so each row gets its own SetUp, package and boot.
class VersionBase : public GameShell, public ::testing::WithParamInterface<BaseCase> {};

TEST_P(VersionBase, ManifestIsCopiedOnlyWhenThePackageIsNewer) {
    // The stored base is always res 5. A package with res 5 is not newer and copies nothing, while
    // res 6 is newer and its manifest is copied.
    dir.Write("data/version.base", "res=5\n");
    dir.Write("package/version", "res=" + std::to_string(GetParam().packageRes) + "\n");
    Boot([](EnvConfig&) {});
    EXPECT_EQ(std::filesystem::exists(dir.str() + "data/manifest.qpak"), GetParam().copied);
    EXPECT_FALSE(std::filesystem::exists(dir.str() + "data/version.tmp")) << "the temporary copy is removed";
    EXPECT_EQ(EnvConfig::Instance()->package, 3) << "the package's sdkConfig.txt was applied";
}

// The row's name becomes the suffix of the test's name, where GoogleTest accepts only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, VersionBase, ::testing::Values(BaseCase{"SameRes", 5, false}, BaseCase{"NewerRes", 6, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameShell, FacadeAttachesToAnExistingGameManagerObjectWithoutMakingItPersistent) {
    // The object is made before the facade is first asked, so the facade finds it by name and
    // leaves it in its scene.
    auto* existing = engine::SceneObject::Create("GameManager");
    EXPECT_EQ(AppFacade::Instance().AppGameManager(), existing);
    EXPECT_NE(existing->scene(), engine::SceneManager::PersistentScene());
    // The reset makes the facade forget the object it holds, and the immediate destruction keeps
    // the next lookup from finding it in the same frame. With neither left, the facade has to
    // create its own, which goes into the persistent scene.
    AppFacade::Instance().ResetForTests();
    engine::Object::DestroyImmediate(existing);
    auto* created = AppFacade::Instance().AppGameManager();
    EXPECT_NE(created, nullptr);
    EXPECT_EQ(created->scene(), engine::SceneManager::PersistentScene());
}

TEST_F(GameShell, TapsReachLuaOnceLoadedAndTheBackKeyFollowsTheChannel) {
    Boot([](EnvConfig&) {});
    EXPECT_EQ(AppFacade::Instance().GetManager<SDKManager>(), nullptr) << "nosdk adds no SDK manager";
    // Touches before the Lua environment is ready do nothing.
    engine::Input::InjectTouch({0, {1, 1}, {}, engine::TouchPhase::Began, 1});
    player.Frame();
    engine::Input::InjectTouch({0, {1, 1}, {}, engine::TouchPhase::Ended, 1});
    player.Frame();
    ASSERT_TRUE(LuaReady()) << log.Dump();
    EXPECT_EQ(LuaCount("Game.clicks"), 0);
    EXPECT_EQ(LuaCount("Game.resets"), 0);

    // Two fingers, the first with tap count 1: one click effect, then one reset when all are lifted.
    engine::Input::InjectTouch({0, {5, 5}, {}, engine::TouchPhase::Began, 1});
    engine::Input::InjectTouch({1, {9, 9}, {}, engine::TouchPhase::Began, 1});
    // Both fingers stay down for three frames and the clicks still rise only from 0 to 1: neither
    // the second finger nor a held touch adds another.
    player.Frames(3);
    EXPECT_EQ(LuaCount("Game.clicks"), 1);
    EXPECT_EQ(LuaCount("Game.resets"), 0);
    // Lifting the first finger alone must not reset, as the reset waits until no touch is left.
    engine::Input::InjectTouch({0, {5, 5}, {}, engine::TouchPhase::Ended, 1});
    player.Frames(2);
    EXPECT_EQ(LuaCount("Game.resets"), 0) << "one finger is still down";
    engine::Input::InjectTouch({1, {9, 9}, {}, engine::TouchPhase::Ended, 1});
    player.Frames(2);
    EXPECT_EQ(LuaCount("Game.clicks"), 1);
    EXPECT_EQ(LuaCount("Game.resets"), 1);

    // With channel "nosdk" the back key calls nothing.
    calls.clear();
    engine::Input::InjectKey(engine::KeyCode::Escape, true);
    player.Frame();
    engine::Input::InjectKey(engine::KeyCode::Escape, false);
    EXPECT_TRUE(calls.empty());
    // With an SDK channel it asks the SDK to exit, with no arguments.
    EnvConfig::Instance()->channel = "store";
    // The channel was changed after the boot and still takes effect, so it is looked up when the
    // key is pressed and not kept from the start.
    engine::Input::InjectKey(engine::KeyCode::Escape, true);
    player.Frame();
    EXPECT_EQ(calls, std::vector<std::string>{"activity.Exit()"});
}

// The second argument counts only when the first is set: "a" and "b" give two arguments, "a" alone
// gives one, and an empty first with "b" gives none. The calls are cleared for each row so that
// exactly one is compared.
TEST_F(GameShell, CallSDKInterfacePassesOnlyTheArgumentsThatAreSet) {
    struct Case {
        std::string p1, p2, expected;
    } cases[] = {{"a", "b", "activity.Pay(\"a\", \"b\")"}, {"a", "", "activity.Pay(\"a\")"}, {"", "b", "activity.Pay()"}, {"", "", "activity.Pay()"}};
    for (const auto& c : cases) {
        calls.clear();
        SDKManager::CallSDKInterface("Pay", c.p1, c.p2);
        EXPECT_EQ(calls, std::vector<std::string>{c.expected}) << c.p1 << "," << c.p2;
    }
    // With no activity the Java call fails, and the exception must pass through CallSDKInterface.
    // TearDown resets the bridge afterwards.
    engine::JavaBridge::SetActivity(nullptr);
    EXPECT_THROW(SDKManager::CallSDKInterface("Pay", "", ""), engine::JavaException) << "a failing Java call reaches the caller";
}

}  // namespace

namespace {

// Data refers to components by these strings, so renaming a class or dropping its registration
// breaks the packages that use the name. The loop reports each missing name and goes on.
TEST(ClientWiring, RegistersTheComponentsDataMayName) {
    ClientWiring::Install();
    for (const char* type : {"GameInit", "GameManager", "SDKManager", "AudioManager", "AudioButtonClickComponent", "AudioSource",
                             "Delay", "DelayedDestroyController", "LuaUpdater", "ImageEx", "TextEx", "OutlineEx",
                             "DynamicTextItem", "Outline"})
        EXPECT_TRUE(engine::ComponentRegistry::Has(type)) << type;
}

TEST(ClientWiring, AFullReloadDropsTheSharedOutlineMaterial) {
    kelvo::test::TestPlayer player(engine::AsyncMode::Inline);
    ClientWiring::Install();
    auto material = std::make_shared<engine::Material>("OutlineEx", "Custom/OutlineEx");
    // The test keeps its own reference beside the shared slot. It holds the object in memory after
    // the slot is emptied, so that its destroyed state can still be asked.
    kelvo::OutlineEx::outlineMat = material;
    // Runs the hooks by hand in place of a real reload; the wiring has put the one that drops the
    // material among them.
    for (const auto& hook : kelvo::Assets::reloadBeforeClear) hook();
    EXPECT_FALSE(kelvo::OutlineEx::outlineMat);
    EXPECT_TRUE(material->IsDestroyed());
    kelvo::Assets::ResetForTests();
}

}  // namespace
