/*
 * Exercises text lookup, the language manager and its configuration from Lua. Scripts change the
 * state and the tests then read it back through C++, or call from C++ into a function that Lua
 * installed. Texts, listeners and the language configuration are static or belong to a singleton,
 * so the fixture puts them back to a known state before and after each test. The list tests also
 * pin down that a property returns a view, while assigning a whole array copies it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "client/i18n/LanguageConfig.h"
#include "client/i18n/LanguageMgr.h"
#include "client/i18n/Localization.h"
#include "client/i18n/LocalizationManager.h"
#include "engine/core/Application.h"
#include "engine/core/PlayerSettings.h"
#include "tests/client/luahost_bindings/BindingsFixture.h"
#include "tests/support/TempDir.h"

namespace kelvo::test {
namespace {

class I18nBindingsTest : public BindingsTest {
protected:
    I18nBindingsTest() {
        engine::Application::SetPersistentDataPath(dir.str());
        // Reloading follows the path change, so the settings come from the empty temporary
        // directory and not from an earlier location.
        engine::PlayerSettings::Reload();
        Localization::Reset();
        // A fresh configuration drops the language types and lists that an earlier test added to
        // the singleton.
        LanguageMgr::Instance().SetLanguageConfig(std::make_shared<LanguageConfig>());
        LanguageMgr::Instance().set_languageType(0);
    }
    ~I18nBindingsTest() override {
        // Lua is closed before the static state is put back, so no script object is left to use
        // it.
        env.reset();
        Localization::Reset();
        LocalizationManager::OnLocalize.Clear();
        // Listeners added from Lua sit in an event that outlives the environment; clearing it
        // keeps a later notification from reaching a function whose Lua state is closed.
        LanguageMgr::Instance().onLanguageTypeChanged.Clear();
        LanguageMgr::Instance().SetLanguageConfig(std::make_shared<LanguageConfig>());
        LanguageMgr::Instance().set_languageType(0);
    }

    TempDir dir;
};

TEST_F(I18nBindingsTest, LocalizationFromLua) {
    // Number formats follow the value's type: 12.345 with F1 gives 12.3, 7 with D3 gives 007 and
    // 0.5 with P0 gives 50 %. D3 accepts 7.0 because it is a whole number, but refuses 7.5. The
    // integer 1 << 53 must print all its digits, which a detour through a shortened float would
    // lose. Too few arguments raise an error instead of leaving {1} in the text.
    EXPECT_EQ(Run(R"LUA(
        Localization.Set("lang", "start = Start\nstart Mobile = Tap\nhp = HP {0}/{1}\n")
        eq(Localization.language, "lang")
        eq(Localization.Get("start"), "Tap", "the Mobile variant wins")
        eq(Localization.Get("missing"), "missing", "an unknown key comes back")
        eq(Localization.Format("hp", 5, "9"), "HP 5/9", "varargs")
        eq(Localization.Format("hp", {"1", "2"}), "HP 1/2", "a table of texts")
        fails("Format", function() Localization.Format("hp", "only one") end)
        Localization.Set("lang", "hp = HP {0}/{1}\nstat = {0}|{1:F1}|{2:D3}|{3:P0}\n")
        eq(Localization.Format("stat", 3.0, 12.345, 7, 0.5), "3|12.3|007|50 %", "numbers keep their type")
        eq(Localization.Format("stat", {1 << 53, 1, 7.0, 1}), "9007199254740992|1.0|007|100 %", "a table of values")
        fails("Format", function() Localization.Format("stat", 1, 2, 7.5, 1) end)
        fails("Format", function() Localization.Format("stat", {}, 2, 3, 4) end)
        Localization.Set("other", { greet = "Hi" })
        eq(Localization.Get("greet"), "Hi", "a table installs as the dictionary")
        eq(Localization.dictionary.greet, "Hi")
        fails("read-only", function() Localization.dictionary = {} end)
        Localization.instance.get = function(key) return "patched " .. key end
        eq(Localization.instance:Get("x"), "patched x", "the accessor takes a Lua function")

        local cache = StringCache.Instance
        cache:SetIntStrCache(4, "k", "v")
        eq(cache:GetIntStrCache(4, "k"), "v")
        cache:ClearIntStrCache(2147483647, "")
        eq(cache:GetIntStrCache(4, "k"), nil, "a missing entry is nil")
    )LUA"),
              "");
    EXPECT_EQ(Localization::Get("greet"), "Hi");
    // The same accessor called from C++ runs the Lua function, so the assignment reached the
    // shared object.
    EXPECT_EQ(Localization::instance.Get("y").value_or(""), "patched y");
    // The accessor is static and now holds a Lua function, so it is cleared while the Lua state
    // that owns the function is still open.
    Localization::instance.get = nullptr;
}

TEST_F(I18nBindingsTest, LanguageManagerAndConfigurationFromLua) {
    // Type 0 is there from the start, so adding type 3 makes two entries. The localized path puts
    // the language directory in front of the file name, and the lookup returns two values, with
    // nil as the path when the asset is not listed. The listeners add 1 and 10: the first
    // notification gives 11, and the second, without the removed one, gives 21.
    EXPECT_EQ(Run(R"LUA(
        local mgr = LanguageMgr.Instance
        local cfg = mgr.languageConfig
        eq(cfg:AddLanguageType(3), true)
        eq(cfg:AddLanguageType(3), false, "a type is added once")
        cfg.assets = { "Assets/UI/Foo/bar.png" }
        eq(cfg:HasAsset("Assets/UI/Foo/bar.png"), true, "the array replaces the set")
        eq(#cfg.languageAll, 2)
        eq(cfg.languageAll[2].languageType, 3)
        mgr.languageType = 3
        eq(mgr:GetLanguageDir(), "lang_3")
        local found, path = mgr:TryGetLanguageAssetPath("Assets/UI/Foo/bar.png")
        eq(found, true) eq(path, "Assets/UI/Foo/lang_3/bar.png")
        found, path = mgr:TryGetLanguageAssetPath("Assets/UI/Foo/other.png")
        eq(found, false) eq(path, nil)
        eq(LanguageMgr.GetLanguageDirByType(-1), "")
        eq(LanguageMgr.LANGUAGE_TYPE_SHARE, 999)

        heard = 0
        local listener = function() heard = heard + 1 end
        mgr:AddUpdateListener(listener)
        mgr:AddUpdateListener(function() heard = heard + 10 end)
        mgr:NotifyUpdate()
        eq(heard, 11)
        mgr:RemoveUpdateListener(listener)
        mgr:NotifyUpdate()
        eq(heard, 21, "only the removed listener stops")
    )LUA"),
              "");
    // The script's changes must have reached the manager that C++ code uses.
    EXPECT_EQ(LanguageMgr::Instance().languageType(), 3);
    EXPECT_TRUE(LanguageMgr::Instance().languageConfig()->IsLanguageTypeEnabled(3));
}

// The list properties are views of the live configuration: they follow its changes, and an edit
// through them fails loudly instead of changing a copy.
TEST_F(I18nBindingsTest, LanguageConfigListsAreLiveAndRefuseEditsThroughTheView) {
    // Entries come back sorted, not in the order added: Config/Skill goes in first, yet
    // Config/Item is at index 1. After other.languageAll is replaced by type 7 alone, type 0 still
    // counts as known although the list copied from it has one entry. An array is checked as a
    // whole before it is taken, so { "ok", {} } leaves no trace of its valid first item. The
    // closing collection drops other, which shows that cfg.assets does not depend on it.
    EXPECT_EQ(Run(R"LUA(
        local cfg = LanguageMgr.Instance.languageConfig
        local configs, all = cfg.configs, cfg.languageAll
        eq(#configs, 0)
        cfg:AddConfig("Config/Skill") cfg:AddConfig("Config/Item")
        eq(#configs, 2, "a view taken earlier sees the change")
        eq(configs[1], "Config/Item") eq(configs[2], "Config/Skill") eq(configs[3], nil)
        local seen = {}
        for i, v in ipairs(configs) do seen[#seen + 1] = i .. "=" .. v end
        for i, v in pairs(configs) do seen[#seen + 1] = i .. ":" .. v end
        eq(table.concat(seen, ","), "1=Config/Item,2=Config/Skill,1:Config/Item,2:Config/Skill")

        fails("LanguageConfig.configs is read-only: use AddConfig", function() configs[3] = "Config/Hero" end)
        fails("LanguageConfig.assets is read-only: use AddAsset", function() table.insert(cfg.assets, "Assets/a.png") end)
        fails("read-only", function() cfg.configs[1] = nil end)
        eq(cfg:HasConfig("Config/Hero"), false) eq(#cfg.assets, 0)

        cfg:AddLanguageType(4)
        eq(#all, 2) eq(all[2].languageType, 4) eq(all[2].enabled, true)
        fails("LanguageConfig.languageAll entries are read-only: use AddLanguageType, EnableLanguageType",
              function() all[2].enabled = false end)
        fails("LanguageConfig.languageAll is read-only", function() all[3] = all[2] end)
        eq(cfg:IsLanguageTypeEnabled(4), true, "nothing changed behind the failed edits")
        cfg:EnableLanguageType(4, false)
        eq(all[2].enabled, false, "entries read the configuration as it is now")
        cfg:RemoveLanguageType(4)
        eq(#all, 1)

        -- Whole arrays still replace a list, from a table or from another configuration's view.
        local other = LanguageConfig()
        other.configs = { "Config/B", "Config/A" }
        eq(other:HasConfig("Config/A"), true)
        cfg.assets = other.configs
        eq(cfg:HasAsset("Config/B"), true) eq(#cfg.assets, 2)
        local info = LanguageConfig.LanguageInfo() info.languageType = 7
        other.languageAll = { info }
        eq(other:HasLanguageType(7), true) eq(other:HasLanguageType(0), true)
        cfg.languageAll = other.languageAll
        eq(cfg:HasLanguageType(7), true) eq(#cfg.languageAll, 1)
        fails("", function() cfg.configs = cfg.languageAll end)
        fails("", function() cfg.configs = { "ok", {} } end)
        eq(cfg:HasConfig("ok"), false, "a refused array changes nothing")
        eq(tostring(configs), "LanguageConfig.configs (2 items)")
        other = nil collectgarbage()
        eq(cfg.assets[1], "Config/A", "views copied into their own configuration")
    )LUA"),
              "");
    // Type 7 came from the other configuration's view, which is gone by now, so this reads the
    // copy.
    EXPECT_TRUE(LanguageMgr::Instance().languageConfig()->HasLanguageType(7));
}

}  // namespace
}  // namespace kelvo::test
