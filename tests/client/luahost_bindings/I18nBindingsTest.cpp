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
        engine::PlayerSettings::Reload();
        Localization::Reset();
        LanguageMgr::Instance().SetLanguageConfig(std::make_shared<LanguageConfig>());
        LanguageMgr::Instance().set_languageType(0);
    }
    ~I18nBindingsTest() override {
        env.reset();
        Localization::Reset();
        LocalizationManager::OnLocalize.Clear();
        LanguageMgr::Instance().onLanguageTypeChanged.Clear();
        LanguageMgr::Instance().SetLanguageConfig(std::make_shared<LanguageConfig>());
        LanguageMgr::Instance().set_languageType(0);
    }

    TempDir dir;
};

TEST_F(I18nBindingsTest, LocalizationFromLua) {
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
    EXPECT_EQ(Localization::instance.Get("y").value_or(""), "patched y");
    Localization::instance.get = nullptr;
}

TEST_F(I18nBindingsTest, LanguageManagerAndConfigurationFromLua) {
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
    EXPECT_EQ(LanguageMgr::Instance().languageType(), 3);
    EXPECT_TRUE(LanguageMgr::Instance().languageConfig()->IsLanguageTypeEnabled(3));
}

}  // namespace
}  // namespace kelvo::test
