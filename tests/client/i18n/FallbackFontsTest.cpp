// The settings' per-language text language reaching the engine's text layout through LanguageMgr:
// the tag and the fallback chain follow the language type, fonts that cannot serve are left out
// with a warning naming them, and InitLanguage loads the chain again (after a hot update the fonts
// may come from new packs). Before the boot says the assets are ready (the manifests are loaded),
// a language is only noted.
#include "client/i18n/FallbackFonts.h"

#include <gtest/gtest.h>

#include <map>

#include "client/i18n/LanguageMgr.h"
#include "client/util/EnvConfig.h"
#include "client/util/Settings.h"
#include "engine/core/Application.h"
#include "engine/core/PlayerSettings.h"
#include "engine/packs/Font.h"
#include "engine/text/TextLanguage.h"
#include "tests/client/i18n/FakeScriptHost.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

using namespace kelvo;

namespace {

class FallbackFontsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Application::SetPersistentDataPath(dir.path().string());
        engine::PlayerSettings::Reload();
        auto host = std::make_shared<FakeScriptHost>();
        host->modules["Config.langConfig"] =
            R"({"exportDirPrefix": "lang_", "languageAll": [{"languageType": 3, "enabled": true}]})";
        LanguageMgr::SetScriptHost(host);
        env = std::make_shared<EnvConfig>();
        env->isSingleLanguage = false;
        EnvConfig::SetInstance(env);
        Settings s;
        s.textLanguages[0] = {"zh-Hans", {"Assets/UI/Font/sc.ttc"}};
        s.textLanguages[3] = {"ja", {"Assets/UI/Font/missing.ttf", "Assets/UI/Font/jp.ttf", "Assets/UI/Font/bitmap.fontsettings",
                                     "Assets/UI/Font/junk.ttf", "Assets/UI/Font/sc.ttc"}};
        settings = std::make_unique<Settings::Override>(s);
        files["Assets/UI/Font/sc.ttc"] = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
        files["Assets/UI/Font/jp.ttf"] = "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf";
        kelvo::FallbackFonts::SetFontLoader([this](const std::string& path) -> std::shared_ptr<engine::Font> {
            ++loads[path];
            if (path == "Assets/UI/Font/junk.ttf")
                return std::make_shared<engine::Font>("junk", std::make_shared<const std::string>("no font"));
            if (path == "Assets/UI/Font/bitmap.fontsettings")
                return std::make_shared<engine::Font>("bitmap", std::make_shared<const engine::BitmapFontDesc>(), nullptr);
            auto it = files.find(path);
            if (it == files.end()) return nullptr;
            return std::make_shared<engine::Font>(path, std::make_shared<const std::string>(kelvo::test::TempDir::Read(it->second)));
        });
    }
    void TearDown() override {
        LanguageMgr::Instance().set_languageType(0);
        kelvo::FallbackFonts::SetAssetsReady(false);
        kelvo::FallbackFonts::SetFontLoader(nullptr);
        engine::TextLanguage::SetCurrent({});
        LanguageMgr::SetScriptHost(nullptr);
        EnvConfig::SetInstance(nullptr);
    }
    static std::vector<std::string> Chain() {
        std::vector<std::string> names;
        for (const auto& face : engine::TextLanguage::Current()->fallback) names.push_back(face->name());
        return names;
    }

    kelvo::test::TempDir dir;
    kelvo::test::LogCapture log;
    std::shared_ptr<EnvConfig> env;
    std::unique_ptr<Settings::Override> settings;
    std::map<std::string, std::string> files;
    std::map<std::string, int> loads;
};

TEST_F(FallbackFontsTest, TheLanguageTypeChoosesTheTagAndTheChainAndUnusableFontsAreLeftOut) {
    log.Expect("fallback font 'Assets/UI/Font/missing.ttf' of language 3 did not load");
    log.Expect("fallback font 'Assets/UI/Font/bitmap.fontsettings' of language 3 is a bitmap font");
    log.Expect("fallback font 'Assets/UI/Font/junk.ttf' of language 3 cannot be read");
    LanguageMgr& mgr = LanguageMgr::Instance();
    // Before the assets are ready nothing is loaded (the asset manager could not find a font yet).
    mgr.UpdateLanguageType(3, false);
    EXPECT_TRUE(loads.empty());
    EXPECT_EQ(engine::TextLanguage::Current()->tag, "");
    kelvo::FallbackFonts::SetAssetsReady(true);
    EXPECT_EQ(engine::TextLanguage::Current()->tag, "ja");
    EXPECT_EQ(Chain(), (std::vector<std::string>{"Assets/UI/Font/jp.ttf", "Assets/UI/Font/sc.ttc"}));
    EXPECT_EQ(log.Count("fallback font", engine::LogType::Warning), 3);
    // Setting the same type again changes nothing and loads nothing.
    const auto installed = engine::TextLanguage::Current();
    mgr.UpdateLanguageType(3, false);
    EXPECT_EQ(engine::TextLanguage::Current(), installed);
    EXPECT_EQ(loads["Assets/UI/Font/jp.ttf"], 1);

    mgr.UpdateLanguageType(0, false);
    EXPECT_EQ(engine::TextLanguage::Current()->tag, "zh-Hans");
    EXPECT_EQ(Chain(), (std::vector<std::string>{"Assets/UI/Font/sc.ttc"}));
    // A type the settings do not list: no tag, no chain.
    mgr.UpdateLanguageType(9, false);
    EXPECT_EQ(engine::TextLanguage::Current()->tag, "");
    EXPECT_TRUE(Chain().empty());

    // InitLanguage reads the chain again even when the language stays the same.
    mgr.UpdateLanguageType(3, false);
    const int before = loads["Assets/UI/Font/jp.ttf"];
    mgr.InitLanguage(3);
    EXPECT_EQ(mgr.languageType(), 3);
    EXPECT_EQ(loads["Assets/UI/Font/jp.ttf"], before + 1);
    EXPECT_EQ(Chain(), (std::vector<std::string>{"Assets/UI/Font/jp.ttf", "Assets/UI/Font/sc.ttc"}));
}

}  // namespace
