// The Lua host's start and its script loader, on real script packs in a temporary base directory.
#include "tests/client/luahost/LuaHostFixture.h"

#include <filesystem>

#include "client/assets/Assets.h"
#include "client/assets/BundleRequest.h"
#include "client/i18n/LanguageConfig.h"
#include "client/i18n/LanguageMgr.h"
#include "client/luahost/LuaUpdater.h"
#include "client/util/EnvConfig.h"
#include "engine/core/SceneObject.h"

namespace kelvo::test {
namespace {

using ScriptLoader = LuaHostTest;

// The first part of a module name picks the pack and the rest names the asset: 'Game.UI.Main'
// opens lua/game.qpak and reads "UI.Main", while 'Game.Game' reads "Game" from the same pack.
TEST_F(ScriptLoader, ThreePartModuleOpensTheFolderPackOnceAndLoadsTheAssetNamedByTheLastTwoParts) {
    // "UI" would be picked by a loader that cut the name at its last dot.
    WriteScripts("Game", {{"UI.Main", "return 'ui main'"}, {"UI", "return 'wrong'"}, {"Game", "return 'entry'"}});
    ASSERT_TRUE(StartHost());

    EXPECT_EQ(*Run("return require 'Game.UI.Main'").AsString(), "ui main");
    EXPECT_EQ(*Run("return require 'Game.Game'").AsString(), "entry");

    // The host's map is keyed by the folder as written in the module name, whereas the asset
    // manager's key is the lower-cased relative path.
    ASSERT_EQ(XLuaManager::luaBundle.size(), 1u);
    const auto& request = XLuaManager::luaBundle.at("Game");
    ASSERT_TRUE(request && request->assetBundle);
    EXPECT_EQ(Assets::_bundlesKeys, std::vector<std::string>{"lua/game.qpak"});
    EXPECT_EQ(request->refCount, 1) << "the second module of the folder reuses the open pack";
    // The base path and the relative key are joined without adding a separator, so the base path
    // has to end with one.
    EXPECT_EQ(request->name, dir.str() + "lua/game.qpak");
}

// Covers the start when scripts come from packs. The packs must exist before BeginStart, since
// they are opened within the routine's first step.
TEST_F(ScriptLoader, StartOpensTheThreeScriptPacksAtOnceAndGetsReadyOneFrameLater) {
    auto config = std::make_shared<EnvConfig>();
    config->loadLuaFromAssetBundle = true;
    EnvConfig::SetInstance(config);
    for (const char* folder : {"Game", "Core", "Config"}) WriteScripts(folder, {{"Boot", "return 1"}});
    engine::SceneObject* manager = engine::SceneObject::Create("Managers");
    // Gives the host an object to put its forwarder on, in place of the "GameManager" object it
    // otherwise uses.
    XLuaManager::managerObject = [manager] { return manager; };

    BeginStart();  // the first step runs at once
    ASSERT_TRUE(XLuaManager::luaEnv);
    EXPECT_EQ(Assets::_bundlesKeys, (std::vector<std::string>{"lua/game.qpak", "lua/core.qpak", "lua/config.qpak"}));
    for (const char* folder : {"Game", "Core", "Config"}) {
        ASSERT_TRUE(XLuaManager::luaBundle.count(folder)) << folder;
        EXPECT_TRUE(XLuaManager::luaBundle.at(folder)->assetBundle) << folder << " opened synchronously";
    }
    // After the first step the environment and the packs are there, but the ready flag and the
    // forwarder are not. Code that waits for the host must test isLoad, not luaEnv.
    EXPECT_FALSE(XLuaManager::isLoad);
    EXPECT_EQ(manager->GetComponent<LuaUpdater>(), nullptr);

    player.Frame();
    EXPECT_TRUE(XLuaManager::isLoad);
    EXPECT_NE(manager->GetComponent<LuaUpdater>(), nullptr);
}

TEST_F(ScriptLoader, WithoutAFacadeTheForwarderGoesOnAPersistentGameManagerObject) {
    ASSERT_TRUE(StartHost());
    engine::SceneObject* manager = engine::SceneObject::Find("GameManager");
    ASSERT_NE(manager, nullptr);
    EXPECT_NE(manager->GetComponent<LuaUpdater>(), nullptr);
    // The fixture clears the EnvConfig instance, so this start runs without the pack setting.
    // Packs are then opened on the first require of a module in their folder.
    EXPECT_TRUE(XLuaManager::luaBundle.empty()) << "scripts not from packs: nothing is opened up front";
}

TEST_F(ScriptLoader, LoaderFailuresLogTheirTextsAndRequireFails) {
    WriteScripts("Game", {{"Game", "return 'entry'"}});
    ASSERT_TRUE(StartHost());
    log.Expect("lua load error");

    // A module without a folder part: one error with the module, the reason and the Lua stack.
    std::string message = RunFailing("require 'SDKInterface'");
    EXPECT_NE(message.find("module 'SDKInterface' not found"), std::string::npos) << message;
    // The newline belongs to the searched text, so the module name must end the first line of the
    // message.
    ASSERT_EQ(log.Count("lua load error :SDKInterface\n"), 1) << log.Dump();
    for (const auto& line : log.Lines()) {
        if (line.text.starts_with("lua load error :SDKInterface\n")) {
            EXPECT_NE(line.text.find("has no folder part"), std::string::npos) << line.text;
            EXPECT_NE(line.text.find("\n\nstack traceback:"), std::string::npos) << line.text;
        }
    }

    // An empty name gets its own message and gives no text, without reaching a pack.
    EXPECT_EQ(XLuaManager::LoadFile(""), std::nullopt);
    EXPECT_EQ(log.Count("lua load error file is null."), 1);

    // A module its pack does not hold: nothing, and no log of the loader's own.
    log.Clear();
    EXPECT_EQ(XLuaManager::LoadFile("Game.Missing"), std::nullopt);
    EXPECT_EQ(log.Count("lua load error"), 0) << log.Dump();
}

// A failed request is kept in the map like a good one. This spares repeated attempts for each
// module of the folder, at the price that a pack arriving later stays unseen until the map is
// emptied.
TEST_F(ScriptLoader, AFolderWhosePackFailedStaysMappedToTheFailureUntilClear) {
    ASSERT_TRUE(StartHost());
    log.Expect("BundleRequest failed.");
    EXPECT_EQ(XLuaManager::LoadFile("Battle.Skill"), std::nullopt);
    EXPECT_EQ(XLuaManager::LoadFile("Battle.Buff"), std::nullopt);
    EXPECT_EQ(log.Count("BundleRequest failed."), 1) << "the failed pack is not tried again";
    ASSERT_TRUE(XLuaManager::luaBundle.count("Battle"));

    // The pack arrives (a hot update); after Clear and the asset manager's unload it is found.
    WriteScripts("Battle", {{"Skill", "return 'skill'"}});
    // The file is on disk by now, yet the answer is still nothing because the map holds the
    // earlier failure.
    EXPECT_EQ(XLuaManager::LoadFile("Battle.Skill"), std::nullopt);
    ASSERT_EQ(Assets::reloadBeforeClear.size(), 1u) << "the host hooks Clear into the manifest reload";
    // Calls the hook directly, as a manifest reload would, to run the host's Clear.
    Assets::reloadBeforeClear.front()();
    EXPECT_TRUE(XLuaManager::luaBundle.empty());
    // Clear empties the host's map only. The asset manager keeps its own record of the pack and
    // has to drop it too before the next LoadFile can open the file afresh.
    Assets::UnloadBundleNow("lua/battle.qpak");
    EXPECT_EQ(XLuaManager::LoadFile("Battle.Skill"), std::optional<std::string>("return 'skill'"));
}

// Lists Item and Missing as having language copies, but the pack holds a copy of Item alone
// ("lang_2.Item"). Plain is in the pack without being listed. The three modules thus cover copy
// found, copy absent and no copy expected.
class LanguageScripts : public LuaHostTest {
protected:
    LanguageScripts() {
        auto config = std::make_shared<LanguageConfig>();
        config->AddConfig("Config/Item");
        config->AddConfig("Config/Missing");
        LanguageMgr::Instance().SetLanguageConfig(config);
        WriteScripts("Config", {{"Item", "base item"}, {"lang_2.Item", "item of language 2"}, {"Missing", "base missing"},
                                {"Plain", "base plain"}});
    }
    // The language manager is a singleton that the base fixture does not reset, so the language
    // and the configuration are put back here for the tests that follow.
    ~LanguageScripts() override {
        LanguageMgr::Instance().set_languageType(0);
        LanguageMgr::Instance().SetLanguageConfig(std::make_shared<LanguageConfig>());
    }
};

// The host is not started here: LoadFile reads packs without a Lua environment.
TEST_F(LanguageScripts, ConfigModulesComeFromTheLanguageCopyWhenTheConfigurationListsOne) {
    struct Case {
        int language;
        std::string module;
        std::string bytes;
        int missingLogs;
    };
    const Case cases[] = {
        {0, "Config.Item", "base item", 0},           // language 0 never asks for a language copy
        {2, "Config.Item", "item of language 2", 0},  // listed, and the copy exists
        {2, "Config.Plain", "base plain", 0},         // not listed: the language path equals the default
        {2, "Config.Missing", "base missing", 1},     // listed, copy missing: logged, default used
    };
    for (const Case& c : cases) {
        LanguageMgr::Instance().set_languageType(c.language);
        // Clearing per case makes the counts below belong to this case alone.
        log.Clear();
        EXPECT_EQ(XLuaManager::LoadFile(c.module), std::optional<std::string>(c.bytes)) << c.language << " " << c.module;
        EXPECT_EQ(log.Count("language config not exists config:Config.lang_2.Missing"), c.missingLogs) << c.module;
        // Equal to the count for the full name above, so no other module was reported as lacking
        // its copy.
        EXPECT_EQ(log.Count("language config not exists"), c.missingLogs) << log.Dump();
    }
}

TEST_F(LanguageScripts, TheLanguageManagerReadsModulesAndCallsLuaThroughTheHost) {
    LanguageMgr::Instance().set_languageType(2);
    ASSERT_TRUE(StartHost());
    ILanguageScriptHost* host = LanguageMgr::ScriptHost();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->LoadModuleText("Config.Item"), std::optional<std::string>("item of language 2"));

    Run("LanguageUtil = { SwitchLanguageInLua = function(t) switched = t end }");
    // Notifying passes the current language type to LanguageUtil.SwitchLanguageInLua, which stores
    // 2 in the global read below.
    LanguageMgr::Instance().NotifyUpdate();
    EXPECT_EQ(XLuaManager::luaEnv->Get<int>("switched"), 2);
}

TEST_F(ScriptLoader, NativeModulesAreRequirableInTheHostEnvironment) {
    ASSERT_TRUE(StartHost());
    // The pattern captures two words, "hello" and "world". Run keeps only the first result.
    EXPECT_EQ(*Run(R"(local lpeg = require 'lpeg'
                      local word = lpeg.C(lpeg.R('az') ^ 1)
                      return lpeg.match(word * ' ' * word, 'hello world 1'))").AsString(),
              "hello");
    // The braces capture just the digits, so the matched 'key=' is not part of the result.
    EXPECT_EQ(*Run("return require('re').match('key=42', \"'key=' {%d+}\")").AsString(), "42");
    // Table order is not defined in Lua, so sort_keys is needed for a stable text. It puts b
    // before n, and n is the length 3 of the decoded array.
    EXPECT_EQ(*Run(R"(local json = require 'rapidjson'
                      local t = json.decode('{"a":[1,2,3],"b":"x"}')
                      return json.encode({ n = #t.a, b = t.b }, { sort_keys = true }))").AsString(),
              R"({"b":"x","n":3})");
    EXPECT_TRUE(Run(R"(local pb = require 'pb'
                       return type(pb.encode) == 'function' and type(pb.decode) == 'function'
                          and type(pb.load) == 'function')").Truthy());
}

}  // namespace
}  // namespace kelvo::test

namespace {

class ScriptsOnlyFromPacks : public kelvo::test::LuaHostTest {};

TEST_F(ScriptsOnlyFromPacks, LooseFilesAndNativeLibrariesAreNeverLoaded) {
    // A loose script beside the process would be found by the default file searchers.
    dir.Write("Loose/Module.lua", "return 'from disk'");
    log.Expect("lua/loose.qpak");  // the folder's pack does not exist: its request fails, as it should
    auto previous = std::filesystem::current_path();
    // Lua's usual search path contains the current directory, so from here 'Loose.Module' would
    // resolve to Loose/Module.lua if a file searcher were still present.
    std::filesystem::current_path(dir.path());
    ASSERT_TRUE(StartHost()) << log.Dump();
    EXPECT_EQ(*Run("return #package.searchers").AsInteger(), 2) << "preload and the pack loader only";
    // A lone bar means that both search paths are empty strings.
    EXPECT_EQ(*Run("return package.path .. '|' .. package.cpath").AsString(), "|");
    std::string message = RunFailing("require 'Loose.Module'");
    std::filesystem::current_path(previous);
    EXPECT_EQ(message.find("from disk"), std::string::npos);
    // The failure has to name the module, so an unrelated error cannot pass for the refused load.
    EXPECT_NE(message.find("Loose.Module"), std::string::npos) << message;
}

}  // namespace
