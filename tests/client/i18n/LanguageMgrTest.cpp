/*
 * Runs the language manager on scripted text in place of real script modules, covering how a
 * language type is chosen, how paths and fonts map to a type, and who hears about a change. The
 * fixture hands two JSON strings to a fake script host and installs the host, the environment
 * object and the asset check through static setters, so a test can swap a module's text and
 * trigger a fresh read. Some tests use the fixture's own manager; the path test uses the shared
 * instance, because the static path helpers take no manager. Teardown sets the shared type back to
 * 0 and clears the hooks, so one test does not leak into the next.
 */
#include "client/i18n/LanguageMgr.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/util/EnvConfig.h"
#include "engine/core/Application.h"
#include "engine/core/PlayerSettings.h"
#include "tests/client/i18n/FakeScriptHost.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

using namespace kelvo;

using engine::PlayerSettings;

namespace {

// Type 5 is listed twice, first enabled and then disabled, to show how duplicates merge. Type 0 is
// listed as disabled to show that the base language ignores its flag, and type 3 is the plain
// disabled case that InitLanguage must refuse.
const char* kLangConfig = R"({
  "exportDirPrefix": "export_",
  "languageAll": [
    {"languageType": 0, "enabled": false},
    {"languageType": 2, "enabled": true},
    {"languageType": 3, "enabled": false},
    {"languageType": 5, "enabled": true},
    {"languageType": 5, "enabled": false}
  ],
  "configs": ["Config/Item", "Config/Skill"],
  "assets": ["Assets/UI/Foo/bar.png"]
})";

// Base fonts, then language 2 (its own Lang2A, the base BaseB again, SharedX) and language 3
// (its own Lang3A and Lang3B, SharedX again).
const char* kFontRelation = R"([
  {"type": 0, "font_01": "BaseA", "font_02": "BaseB", "font_03": "BaseC"},
  {"type": 2, "font_01": "Lang2A", "font_02": "BaseB", "font_03": "SharedX"},
  {"type": 3, "font_01": "Lang3A", "font_02": "Lang3B", "font_03": "SharedX"}
])";

class LanguageMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The data path has to be set before Reload, so that the settings come from this test's
        // own directory and not from an earlier test's.
        engine::Application::SetPersistentDataPath(dir.path().string());
        PlayerSettings::Reload();
        host = std::make_shared<FakeScriptHost>();
        host->modules["Config.langConfig"] = kLangConfig;
        host->modules["Config.font_library_relation"] = kFontRelation;
        LanguageMgr::SetScriptHost(host);
        LanguageMgr::SetAssetExistsCheck(nullptr);
        env = std::make_shared<EnvConfig>();
        env->isSingleLanguage = false;
        EnvConfig::SetInstance(env);
        // Has to follow SetScriptHost, since the font table's text comes from the host's modules.
        LanguageMgr::InitFontNameMapping();
    }
    void TearDown() override {
        // The shared instance outlives the test, so a type left on it would change the paths seen
        // by later tests.
        LanguageMgr::Instance().set_languageType(0);
        LanguageMgr::SetScriptHost(nullptr);
        // A test's predicate may refer to its local variables, so it must not stay installed once
        // the test body has returned.
        LanguageMgr::SetAssetExistsCheck(nullptr);
        EnvConfig::SetInstance(nullptr);
    }

    // Holds the settings for one test. Declared first, so it is destroyed after the members below.
    kelvo::test::TempDir dir;
    std::shared_ptr<FakeScriptHost> host;
    std::shared_ptr<EnvConfig> env;
    // Built anew for each test, so its type starts at 0, which the reboot test relies on.
    LanguageMgr mgr;
};

// Keeps the order of languageAll, so comparing the result with a vector checks order and
// duplicates as well as membership.
std::vector<int> Types(const LanguageConfig& config) {
    std::vector<int> out;
    for (const auto& info : config.languageAll) out.push_back(info.languageType);
    return out;
}

TEST_F(LanguageMgrTest, LoadsTheConfigurationKeepingFirstSeenOrderAndTheLastFlag) {
    auto config = LanguageMgr::LoadLanguageConfig(kLangConfig);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->exportDirPrefix, "export_");
    EXPECT_EQ(Types(*config), (std::vector<int>{0, 2, 3, 5})) << "type 5 named twice keeps one entry";
    // Index 3 is type 5: its second item changed this entry's flag from true to false instead of
    // adding a fifth entry.
    EXPECT_FALSE(config->languageAll[3].enabled) << "the last item's flag wins";
    EXPECT_FALSE(config->languageAll[0].enabled) << "the base entry's flag is read";
    EXPECT_TRUE(config->IsLanguageTypeEnabled(0)) << "but type 0 is always enabled";
    EXPECT_TRUE(config->IsLanguageTypeEnabled(2));
    EXPECT_FALSE(config->IsLanguageTypeEnabled(3));
    // Type 4 is not listed at all and gives the same answer as a listed type whose flag is false.
    EXPECT_FALSE(config->IsLanguageTypeEnabled(4));
    EXPECT_EQ(config->configs, (std::set<std::string>{"Config/Item", "Config/Skill"}));
    EXPECT_TRUE(config->HasAsset("Assets/UI/Foo/bar.png"));

    // Type 0 is absent from this text yet comes first in the result, and an item without an
    // "enabled" field counts as enabled. "configs" and "assets" may be left out.
    auto minimal = LanguageMgr::LoadLanguageConfig(R"({"exportDirPrefix":"lang_","languageAll":[{"languageType":4}]})");
    ASSERT_TRUE(minimal);
    EXPECT_EQ(Types(*minimal), (std::vector<int>{0, 4}));
    EXPECT_TRUE(minimal->IsLanguageTypeEnabled(4));
    EXPECT_TRUE(minimal->configs.empty());
}

// Editors save JSON with a UTF-8 byte-order mark; both configuration files still read.
TEST_F(LanguageMgrTest, ConfigurationFilesWithAByteOrderMarkRead) {
    const std::string bom = "\xEF\xBB\xBF";
    auto config = LanguageMgr::LoadLanguageConfig(bom + kLangConfig);
    ASSERT_TRUE(config);
    EXPECT_EQ(Types(*config), (std::vector<int>{0, 2, 3, 5}));

    // Bom2 is not in the fixture's table, so a result of 2 can only come from this text. Had the
    // mark spoiled the read, the lookup would not know the font.
    host->modules["Config.font_library_relation"] =
        bom + R"([{"type":0,"font_01":"BaseA","font_02":"BaseB","font_03":"BaseC"},{"type":2,"font_01":"Bom2","font_02":"BaseB","font_03":"BaseC"}])";
    LanguageMgr::InitFontNameMapping();
    EXPECT_EQ(LanguageMgr::GetAssetsLanguageType("assets/ui/font/bom2.ttf"), 2);
}

TEST_F(LanguageMgrTest, RejectsTextsThatAreNotALanguageConfiguration) {
    // The texts are of three kinds: not a JSON object, an object lacking exportDirPrefix or
    // languageAll, and a field of the wrong type, such as "2" as a string. Each gives null as a
    // whole, not a partly filled configuration.
    for (const char* text : {"", "not json", "null", "[]", "{\"languageAll\": []}", "{\"exportDirPrefix\": \"lang_\"}",
                             R"({"exportDirPrefix":"lang_","languageAll":[{"languageType":"2"}]})",
                             R"({"exportDirPrefix":"lang_","languageAll":[],"configs":"Config/Item"})"}) {
        EXPECT_EQ(LanguageMgr::LoadLanguageConfig(text), nullptr) << text;
    }
}

TEST_F(LanguageMgrTest, LanguageConfigKeepsTheBaseLanguageFixed) {
    // A default-built configuration already holds type 0, which is why adding it is refused.
    LanguageConfig config;
    EXPECT_FALSE(config.AddLanguageType(0));
    EXPECT_FALSE(config.RemoveLanguageType(0));
    // The result tells whether the type exists, not whether the flag changed: type 0 gives true
    // though it stays enabled, and type 7 gives false until it is added.
    EXPECT_TRUE(config.EnableLanguageType(0, false));
    EXPECT_TRUE(config.languageAll[0].enabled) << "type 0 is not changed";
    EXPECT_FALSE(config.EnableLanguageType(7, true));
    EXPECT_TRUE(config.AddLanguageType(7));
    EXPECT_FALSE(config.AddLanguageType(7));
    EXPECT_TRUE(config.EnableLanguageType(7, false));
    EXPECT_FALSE(config.IsLanguageTypeEnabled(7));
    EXPECT_TRUE(config.RemoveLanguageType(7));
    EXPECT_FALSE(config.HasLanguageType(7));
    EXPECT_FALSE(config.RemoveLanguageType(7));
    EXPECT_TRUE(config.AddConfig("Config/Item"));
    EXPECT_FALSE(config.AddConfig("Config/Item"));
    EXPECT_TRUE(config.RemoveConfig("Config/Item"));
    EXPECT_FALSE(config.HasConfig("Config/Item"));
}

TEST_F(LanguageMgrTest, InitLanguagePicksTheStoredOrDefaultTypeWhenEnabled) {
    struct Case {
        const char* what;
        bool singleLanguage;
        int stored;  // -100: nothing stored
        int defaultType;
        int expected;
        // Whether the stored choice is still there after InitLanguage. A rejected choice is kept,
        // as with 9; only the single-language build removes it.
        bool keyKept;
    };
    // The default is used only when nothing is stored: a stored 9 with default 2 ends at 0, not 2,
    // because a rejected type goes straight to 0. In the last case the stored 3 is discarded
    // first, so the default 2 applies.
    const Case cases[] = {
        {"stored choice wins", false, 2, 5, 2, true},
        {"default when nothing is stored", false, -100, 2, 2, false},
        {"disabled type falls back to 0", false, -100, 3, 0, false},
        {"type 5, disabled by its last item", false, 5, 2, 0, true},
        {"unknown stored type", false, 9, 2, 0, true},
        {"single-language build deletes the stored choice", true, 2, 0, 0, false},
        {"single-language build keeps the default", true, 3, 2, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        env->isSingleLanguage = c.singleLanguage;
        // Without this, a key kept by the previous case would be read as this case's stored
        // choice.
        PlayerSettings::DeleteAll();
        if (c.stored != -100) PlayerSettings::SetInt(LanguageMgr::LANGUAGE_KEY, c.stored);
        // A new manager per case, so the type picked by the previous case cannot pass for this
        // one's result.
        LanguageMgr m;
        m.InitLanguage(c.defaultType);
        EXPECT_EQ(m.languageType(), c.expected);
        EXPECT_EQ(m.GetLanguageDir(), LanguageMgr::GetLanguageDirByType(c.expected));
        EXPECT_EQ(PlayerSettings::HasKey(LanguageMgr::LANGUAGE_KEY), c.keyKept);
    }
    // The last case stored 3 and had it deleted; reloading checks what was saved and not just what
    // is held in memory.
    PlayerSettings::Reload();
    EXPECT_FALSE(PlayerSettings::HasKey(LanguageMgr::LANGUAGE_KEY)) << "the deletion reached the settings file";
    EXPECT_TRUE(host->calls.empty()) << "InitLanguage tells nobody";
}

TEST_F(LanguageMgrTest, MissingOrBrokenConfigModule) {
    // A configuration installed beforehand tells the two failures apart: a missing module keeps
    // it, while text that does not parse replaces it with null.
    auto previous = std::make_shared<LanguageConfig>();
    previous->AddLanguageType(4);
    mgr.SetLanguageConfig(previous);
    host->modules.erase("Config.langConfig");
    {
        kelvo::test::LogCapture log;
        log.Expect("langConfig error data null");
        // Type 4 is accepted because the kept configuration lists it; the fixture's own text has
        // no type 4.
        mgr.InitLanguage(4);
        EXPECT_EQ(log.Count("langConfig error data null", engine::LogType::Error), 1);
    }
    EXPECT_EQ(mgr.languageConfig(), previous) << "the previous configuration stays";
    EXPECT_EQ(mgr.languageType(), 4);

    host->modules["Config.langConfig"] = "{ not json";
    kelvo::test::LogCapture log;
    // Type 0 is requested, yet 4 stays: without a configuration the call ends before it picks a
    // type.
    mgr.InitLanguage(0);
    EXPECT_EQ(log.Count("language config is null", engine::LogType::Warning), 1);
    EXPECT_EQ(mgr.languageConfig(), nullptr);
    EXPECT_EQ(mgr.languageType(), 4) << "the language type is not changed";
    // With no configuration no path counts as listed, so the path comes back unchanged.
    EXPECT_EQ(mgr.GetLanguageLuaPath("Config/Item"), "Config/Item");
}

TEST_F(LanguageMgrTest, PathsOfTheBaseAndAnAdditionalLanguage) {
    // GetI18NUITexturePath is static and follows the shared instance's type, so setting the type
    // on the fixture's mgr would not do here.
    LanguageMgr& shared = LanguageMgr::Instance();
    shared.SetLanguageConfig(LanguageMgr::LoadLanguageConfig(kLangConfig));
    std::optional<std::string> i18n;

    shared.set_languageType(0);
    EXPECT_EQ(shared.GetLanguageDir(), "");
    // The base language's directory name is empty but is still joined in with its slash, hence the
    // double slash here and in the Lua path below.
    EXPECT_EQ(LanguageMgr::GetI18NUITexturePath("btn"), "Assets/UI/i18N//btn.png");
    EXPECT_EQ(shared.GetLanguageLuaPath("Config/Item"), "Config//Item");

    shared.set_languageType(3);
    // The directory starts with "lang_" even though this configuration's exportDirPrefix is
    // "export_", so the prefix does not take part in these paths.
    EXPECT_EQ(shared.GetLanguageDir(), "lang_3");
    EXPECT_EQ(LanguageMgr::GetI18NUITexturePath("btn"), "Assets/UI/i18N/lang_3/btn.png");
    EXPECT_EQ(shared.GetLanguageLuaPath("Config/Item"), "Config/lang_3/Item");
    EXPECT_EQ(shared.GetLanguageLuaPath("Config/Other"), "Config/Other") << "not listed";
    // The language directory goes in at the last slash, between "Assets/UI/Foo" and "bar.png", and
    // the file name stays as it is.
    EXPECT_TRUE(shared.TryGetLanguageAssetPath("Assets/UI/Foo/bar.png", i18n));
    EXPECT_EQ(i18n, "Assets/UI/Foo/lang_3/bar.png");
    // A failed lookup also clears the output, so the path found by the previous call does not
    // linger in it.
    EXPECT_FALSE(shared.TryGetLanguageAssetPath("Assets/UI/Foo/baz.png", i18n));
    EXPECT_FALSE(i18n.has_value());

    // Listed, but no "/" after the first character.
    shared.languageConfig()->AddConfig("/Item");
    shared.languageConfig()->AddAsset("bar.png");
    EXPECT_EQ(shared.GetLanguageLuaPath("/Item"), "/Item");
    EXPECT_FALSE(shared.TryGetLanguageAssetPath("bar.png", i18n));

    // A negative type behaves like the base language and has no directory; only types above 0 get
    // one.
    shared.set_languageType(-1);
    EXPECT_EQ(shared.GetLanguageDir(), "");
    EXPECT_EQ(LanguageMgr::GetLanguageDirByType(-1), "");
    EXPECT_EQ(LanguageMgr::GetLanguageDirByType(0), "");
    EXPECT_EQ(LanguageMgr::GetLanguageDirByType(12), "lang_12");

    EXPECT_TRUE(LanguageMgr::IsI18NUITexturePath("Assets/UI/i18N/lang_3/btn.png"));
    EXPECT_FALSE(LanguageMgr::IsI18NUITexturePath("assets/ui/i18n/lang_3/btn.png")) << "exact case";
    EXPECT_FALSE(LanguageMgr::IsI18NUITexturePath(""));
}

TEST_F(LanguageMgrTest, LanguageTypeOfAPath) {
    struct Case {
        const char* path;
        int type;
    };
    // The type is the number in a "lang_" folder. Letters, no digits, no slash after the number,
    // or a value too large for an int, such as 99999999999, all give 0. With two such folders the
    // first wins, so 3 and not 4, and a folder with no slash before it does not count.
    const Case lowercase[] = {
        {"assets/artresources/effect/texture/i18n/lang_12/fx.png", 12},
        {"assets/artresources/effect/texture/i18n/lang_ab/fx.png", 0},
        {"assets/artresources/effect/texture/i18n/lang_12", 0},
        {"assets/artresources/effect/texture/i18n/lang_/fx.png", 0},
        {"assets/artresources/effect/texture/i18n/lang_99999999999/fx.png", 0},
        {"assets/ui/lang_3/a/lang_4/x.png", 3},
        {"assets/ui/foo/x.png", 0},
        {"lang_3/x.png", 0},
    };
    for (const Case& c : lowercase) EXPECT_EQ(LanguageMgr::GetAssetsLanguageType(c.path), c.type) << c.path;

    // Mixed case is accepted from here on, unlike in IsI18NUITexturePath, which compares exact
    // case.
    EXPECT_EQ(LanguageMgr::TryParseI18NAssetPath("Assets/ArtResources/Effect/Texture/I18N/Lang_12/Fx.png"), 12);
    EXPECT_EQ(LanguageMgr::TryParseI18NAssetPath(""), 0);
    EXPECT_TRUE(LanguageMgr::IsI18NAssetPath("Assets/UI/Lang_3/x.png"));
    EXPECT_FALSE(LanguageMgr::IsI18NAssetPath("Assets/UI/x.png"));

    // These checks need both the right category folder and a language folder: a Role path fails
    // the Effect check, and a Role path without "lang_2" fails its own.
    EXPECT_TRUE(LanguageMgr::IsI18NEffectTexturePath("Assets/ArtResources/Effect/Texture/i18N/lang_2/a.png"));
    EXPECT_FALSE(LanguageMgr::IsI18NEffectTexturePath("Assets/ArtResources/Role/Texture/i18N/lang_2/a.png"));
    EXPECT_TRUE(LanguageMgr::IsI18NRoleTexturePath("Assets/ArtResources/Role/Texture/i18N/lang_2/a.png"));
    EXPECT_FALSE(LanguageMgr::IsI18NRoleTexturePath("Assets/ArtResources/Role/Texture/i18N/a.png"));
    EXPECT_TRUE(LanguageMgr::IsI18NSceneTexturePath("assets/artresources/scene/texture/i18n/lang_7/a.png"));
    EXPECT_FALSE(LanguageMgr::IsI18NSceneTexturePath(""));
}

TEST_F(LanguageMgrTest, FontLanguagesComeFromTheMapping) {
    struct Case {
        const char* path;
        int type;
    };
    // Under the font folder the type comes from the file's name, looked up in the font mapping,
    // and not from a "lang_" folder. A subfolder and a second extension do not matter, so
    // "sub/lang2a.ttf.bytes" still finds Lang2A.
    const Case fonts[] = {
        {"assets/ui/font/basea.ttf", 0},
        {"assets/ui/font/baseb.ttf", 0},    // named by the base entry and by language 2
        {"assets/ui/font/lang2a.ttf", 2},
        {"assets/ui/font/lang3b.ttf", 3},
        {"assets/ui/font/sharedx.ttf", 999},  // named by languages 2 and 3 only
        {"assets/ui/font/sub/lang2a.ttf.bytes", 2},
        {"assets/ui/font/unknown.ttf", 0},
    };
    for (const Case& c : fonts) EXPECT_EQ(LanguageMgr::GetAssetsLanguageType(c.path), c.type) << c.path;
    // SharedX counts because its type is 999, not 0. BaseB is 0 through the base entry, and Lang2A
    // outside the font folder is not looked up as a font.
    EXPECT_TRUE(LanguageMgr::IsI18NFontPath("Assets/UI/Font/SharedX.ttf"));
    EXPECT_TRUE(LanguageMgr::IsI18NFontPath("Assets/UI/Font/Lang2A.ttf"));
    EXPECT_FALSE(LanguageMgr::IsI18NFontPath("Assets/UI/Font/BaseB.ttf"));
    EXPECT_FALSE(LanguageMgr::IsI18NFontPath("Assets/UI/Other/Lang2A.ttf"));

    // A second slot naming a font again makes it shared; a base entry makes it 0 for good.
    LanguageMgr::SetFontLanguageType("Solo", 4);
    // The same language both times still gives 999, so being named again is what counts, not being
    // named by a different language. Letter case is ignored.
    LanguageMgr::SetFontLanguageType("solo", 4);
    EXPECT_EQ(LanguageMgr::GetAssetsLanguageType("assets/ui/font/solo.ttf"), 999);
    LanguageMgr::SetFontLanguageType("SOLO", 0);
    LanguageMgr::SetFontLanguageType("solo", 6);
    EXPECT_EQ(LanguageMgr::GetAssetsLanguageType("assets/ui/font/solo.ttf"), 0);
}

TEST_F(LanguageMgrTest, LanguageFontPathFollowsTheMappingAndTheShippedFiles) {
    std::set<std::string> shipped{"Assets/UI/Font/Lang2A.ttf"};
    LanguageMgr::SetAssetExistsCheck([&](const std::string& path) { return shipped.count(path) != 0; });

    mgr.set_languageType(2);
    // Fonts are matched by slot: BaseA is the base entry's font_01, and language 2 has Lang2A
    // there. BaseC is font_03, which leads to SharedX; that file is not in the set, so the base
    // font's path is returned, even though BaseC is not in the set either.
    EXPECT_EQ(mgr.GetLanguageFontPath("BaseA"), "Assets/UI/Font/Lang2A.ttf");
    EXPECT_EQ(mgr.GetLanguageFontPath("BaseC"), "Assets/UI/Font/BaseC.ttf") << "SharedX is not shipped";
    EXPECT_EQ(mgr.GetLanguageFontPath("Lang2A"), std::nullopt) << "not a base font";
    EXPECT_EQ(mgr.GetLanguageFontPath(""), std::nullopt);
    mgr.set_languageType(0);
    EXPECT_EQ(mgr.GetLanguageFontPath("BaseA"), "Assets/UI/Font/BaseA.ttf") << "the base entry maps a font to itself";
    // The relation table has no entry for type 8. That gives no path at all, unlike a mapped file
    // that is not shipped, which falls back to the base font.
    mgr.set_languageType(8);
    EXPECT_EQ(mgr.GetLanguageFontPath("BaseA"), std::nullopt) << "no mapping for the language";
}

TEST_F(LanguageMgrTest, FontTablesAreReadOnFirstUseAfterInitLanguage) {
    // SetUp has already read the table, so loads are counted relative to this point.
    const int before = host->LoadCount("Config.font_library_relation");
    mgr.InitLanguage(2);
    EXPECT_EQ(host->LoadCount("Config.font_library_relation"), before);
    // Replaced after InitLanguage but before the first lookup. The lookup below must see this
    // text, which shows that InitLanguage discarded the old table without reading a new one.
    host->modules["Config.font_library_relation"] = R"([{"type":0,"font_01":"BaseA","font_02":"BaseB","font_03":"BaseC"},
                                                       {"type":2,"font_01":"Newer","font_02":"BaseB","font_03":"BaseC"}])";
    EXPECT_EQ(LanguageMgr::GetAssetsLanguageType("assets/ui/font/newer.ttf"), 2);
    EXPECT_EQ(LanguageMgr::GetAssetsLanguageType("assets/ui/font/lang2a.ttf"), 0) << "the old table is gone";
    EXPECT_EQ(host->LoadCount("Config.font_library_relation"), before + 1);
    LanguageMgr::SetAssetExistsCheck([](const std::string&) { return true; });
    EXPECT_EQ(mgr.GetLanguageFontPath("BaseA"), "Assets/UI/Font/Newer.ttf");
    // The type lookup caused the one read, and the font path lookup reuses its result.
    EXPECT_EQ(host->LoadCount("Config.font_library_relation"), before + 1);
}

TEST_F(LanguageMgrTest, MissingOrBrokenFontMapping) {
    kelvo::test::LogCapture log;
    log.Expect("font library config error");
    host->modules.erase("Config.font_library_relation");
    LanguageMgr::InitFontNameMapping();
    EXPECT_EQ(log.Count("font library config error data null", engine::LogType::Error), 1);
    // Valid JSON, but an object where the table has to be an array, so it is logged as a JSON
    // error and not as missing data.
    host->modules["Config.font_library_relation"] = "{\"type\": 0}";
    LanguageMgr::InitFontNameMapping();
    EXPECT_EQ(log.Count("font library config error json null", engine::LogType::Error), 1);
    mgr.set_languageType(2);
    // SetUp's table mapped BaseA for language 2; after a failed read that mapping is gone instead
    // of staying in use.
    EXPECT_EQ(mgr.GetLanguageFontPath("BaseA"), std::nullopt);
}

TEST_F(LanguageMgrTest, RebootChoiceIsAppliedOnlyOnRequestAndNotifiesLua) {
    std::vector<std::string> journal;
    // The host and the listener write to the same journal, so their order relative to each other
    // can be checked.
    host->journal = &journal;
    auto listener = mgr.AddUpdateListener([&] { journal.push_back("listener:" + std::to_string(mgr.languageType())); });

    // Only stores the choice: the running type stays 0 and nobody is told until
    // ApplyLanguageTypeForReboot.
    mgr.UpdateLanguageTypeForReboot(2);
    EXPECT_EQ(mgr.languageType(), 0);
    EXPECT_EQ(PlayerSettings::GetInt(LanguageMgr::LANGUAGE_KEY), 2);
    EXPECT_TRUE(journal.empty());

    mgr.ApplyLanguageTypeForReboot();
    EXPECT_EQ(mgr.languageType(), 2);
    // The listener already reads type 2, so the type is set before anyone is told, and Lua is
    // called after the listeners.
    EXPECT_EQ(journal, (std::vector<std::string>{"listener:2", "lua:LanguageUtil.SwitchLanguageInLua"}));
    ASSERT_EQ(host->calls.size(), 1u);
    EXPECT_EQ(host->calls[0].second, (std::vector<ILanguageScriptHost::Arg>{int64_t{2}}));

    // Only notifying updates tell anyone; a removed listener is not called.
    journal.clear();
    mgr.set_languageType(3);
    mgr.UpdateLanguageType(4, false);
    EXPECT_TRUE(journal.empty());
    mgr.RemoveUpdateListener(listener);
    mgr.UpdateLanguageType(5, true);
    EXPECT_EQ(journal, (std::vector<std::string>{"lua:LanguageUtil.SwitchLanguageInLua"}));
    EXPECT_EQ(host->calls.back().second, (std::vector<ILanguageScriptHost::Arg>{int64_t{5}}));

    // With the key gone, applying must leave the 5 set above alone and not fall back to some
    // default type.
    PlayerSettings::DeleteKey(LanguageMgr::LANGUAGE_KEY);
    journal.clear();
    mgr.ApplyLanguageTypeForReboot();
    EXPECT_EQ(mgr.languageType(), 5);
    EXPECT_TRUE(journal.empty()) << "nothing stored, nothing applied";
}

TEST_F(LanguageMgrTest, ChangingLanguageDropsThePreviousLanguagesFontCache) {
    // The null entries only make the caches non-empty; the test looks at sizes and needs no real
    // fonts.
    mgr.GetFontCache(0)["Assets/UI/Font/BaseA.ttf"] = nullptr;
    mgr.set_languageType(2);
    EXPECT_EQ(mgr.GetFontCache(0).size(), 1u) << "the base language's cache is kept";
    mgr.GetFontCache(2)["Assets/UI/Font/Lang2A.ttf"] = nullptr;
    // Setting the current type again must not count as leaving it, or the cache in use would be
    // dropped.
    mgr.set_languageType(2);
    EXPECT_EQ(mgr.GetFontCache(2).size(), 1u) << "no change, nothing dropped";
    mgr.set_languageType(3);
    EXPECT_TRUE(mgr.GetFontCache(2).empty());
}

TEST_F(LanguageMgrTest, AnyLogicLogsTheObjectCount) {
    kelvo::test::LogCapture log;
    // The logged length counts entries, so null pointers are enough.
    mgr.AnyLogic({nullptr, nullptr, nullptr});
    EXPECT_EQ(log.Count("objects's length: 3", engine::LogType::Log), 1) << log.Dump();
}

}  // namespace
