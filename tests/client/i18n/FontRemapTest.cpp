// Remapping the fonts of plain text controls to the current language: the mapped font once its
// load has finished (a pending load leaves the text and asks again next time), one load per font
// and language, the subtree walk that skips controls built on the plain one, and the Lua cache.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/i18n/LanguageMgr.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/Font.h"
#include "engine/ui/Text.h"
#include "tests/client/i18n/FakeScriptHost.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

using namespace kelvo;

namespace {

// Returns a new font asset for each call, so two calls with one name still give different objects.
// The TrueType bytes are read from disk on the first call and copied into each font after that; a
// file that can't be opened leaves them empty. The name is therefore what tells these fonts apart.
std::shared_ptr<engine::Font> FontAsset(const std::string& name) {
    static std::string bytes = [] {
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }();
    return std::make_shared<engine::Font>(name, std::make_shared<const std::string>(bytes));
}

// A control built on the plain text, which the walk must leave alone.
class DerivedText : public engine::Text {};

class FontRemap : public ::testing::Test {
protected:
    void SetUp() override {
        host = std::make_shared<FakeScriptHost>();
        // Rows are matched by column against the type 0 row: for language 2, BaseA becomes Lang2A,
        // BaseB stays BaseB and BaseC becomes Lang2C. "Unmapped" is in no row.
        host->modules["Config.font_library_relation"] =
            R"([{"type": 0, "font_01": "BaseA", "font_02": "BaseB", "font_03": "BaseC"},
                {"type": 2, "font_01": "Lang2A", "font_02": "BaseB", "font_03": "Lang2C"}])";
        // The host has to be set before InitFontNameMapping, which without one finds no table and
        // logs an error, as TearDown shows.
        LanguageMgr::SetScriptHost(host);
        LanguageMgr::SetAssetExistsCheck([](const std::string&) { return true; });
        LanguageMgr::InitFontNameMapping();
        LanguageMgr::SetFontRequest([this](const std::string& path) -> std::shared_ptr<engine::Font> {
            // Recorded before `pending` is looked at, so an attempt that gets no font is counted
            // as well.
            requests.push_back(path);
            if (pending) return nullptr;
            auto& font = fonts[path];
            // The asset is named after the file without folder or extension: in
            // "Assets/UI/Font/Lang2A.ttf" the last slash is at 14 and the dot at 21, so 6
            // characters from 15 give "Lang2A".
            if (!font) font = FontAsset(path.substr(path.rfind('/') + 1, path.rfind('.') - path.rfind('/') - 1));
            return font;
        });
        base = engine::Text::FontFromAsset(baseAsset);
        other = engine::Text::FontFromAsset(otherAsset);
        mgr.set_languageType(2);
    }
    void TearDown() override {
        // These hooks are static and outlive the fixture, and the font request captures `this`, so
        // it must be gone before the fixture is.
        LanguageMgr::SetFontRequest(nullptr);
        LanguageMgr::SetAssetExistsCheck(nullptr);
        LanguageMgr::SetScriptHost(nullptr);
        // With the host removed, the next call reports missing data; the line has to be announced
        // before it appears.
        log.Expect("font library config error data null");
        LanguageMgr::InitFontNameMapping();
    }
    template <class T = engine::Text>
    T* AddText(engine::SceneObject* parent, const std::string& name, const std::shared_ptr<engine::TextFont>& font) {
        engine::SceneObject* o = engine::SceneObject::Create(name, parent);
        T* t = o->AddComponent<T>();
        // A null font leaves the control without one, which the walk test needs.
        if (font) t->SetFont(font);
        return t;
    }

    kelvo::test::LogCapture log;
    kelvo::test::TestPlayer player{engine::AsyncMode::Inline};
    std::shared_ptr<FakeScriptHost> host;
    LanguageMgr mgr;
    // While true, the font request answers null, as for a load still under way.
    bool pending = false;
    std::vector<std::string> requests;
    std::map<std::string, std::shared_ptr<engine::Font>> fonts;
    std::shared_ptr<engine::Font> baseAsset = FontAsset("BaseA"), otherAsset = FontAsset("Unmapped");
    std::shared_ptr<engine::TextFont> base, other;
};

TEST_F(FontRemap, ATextGetsTheMappedFontOnceItsLoadHasFinished) {
    engine::SceneObject* root = engine::SceneObject::Create("root");
    engine::Text* text = AddText(root, "label", base);
    pending = true;
    mgr.RemapTextFont(text, "BaseA");
    EXPECT_EQ(text->font(), base) << "a load under way leaves the text as it is";
    pending = false;
    mgr.RemapTextFont(text, "BaseA");
    ASSERT_TRUE(text->font());
    EXPECT_EQ(text->font()->name(), "Lang2A");
    // Both attempts asked for the path: the null answer was not remembered as a result.
    EXPECT_EQ(requests, (std::vector<std::string>{"Assets/UI/Font/Lang2A.ttf", "Assets/UI/Font/Lang2A.ttf"}));

    // The loaded font is kept for the language: another text takes it without a new load.
    engine::Text* second = AddText(root, "second", base);
    mgr.RemapTextFont(second, "BaseA");
    EXPECT_EQ(second->font(), text->font());
    EXPECT_EQ(requests.size(), 2u);
    // A font the mapping does not name stays.
    engine::Text* unmapped = AddText(root, "unmapped", other);
    mgr.RemapTextFont(unmapped, "Unmapped");
    EXPECT_EQ(unmapped->font(), other);
    // A null control must be accepted; returning without a crash is the whole check.
    mgr.RemapTextFont(nullptr, "BaseA");
}

TEST_F(FontRemap, TheSubtreeWalkRemapsPlainTextsInactiveOnesIncludedAndListsThem) {
    engine::SceneObject* root = engine::SceneObject::Create("root");
    engine::Text* top = AddText(root, "top", base);
    engine::SceneObject* hidden = engine::SceneObject::Create("hidden", root);
    engine::Text* inside = AddText(hidden, "inside", base);
    // Hidden only after its text is in place, so the walk has to enter an inactive branch to reach
    // "inside".
    hidden->SetActive(false);
    auto* derived = AddText<DerivedText>(root, "derived", base);
    engine::Text* fontless = AddText(root, "fontless", nullptr);

    std::vector<engine::Text*> listed;
    mgr.RemapBuiltinTextFontAndCaches(root, [&](engine::Text* t) { listed.push_back(t); });
    EXPECT_EQ(top->font()->name(), "Lang2A");
    EXPECT_EQ(inside->font()->name(), "Lang2A");
    EXPECT_EQ(derived->font(), base) << "controls built on the plain text are skipped";
    EXPECT_FALSE(fontless->font());
    // A text without a font is still handed to the callback, while the derived control is neither
    // remapped nor listed.
    EXPECT_EQ(listed, (std::vector<engine::Text*>{top, inside, fontless})) << "every plain text, in hierarchy order";

    // Nothing in the base language or for no object.
    mgr.set_languageType(0);
    // Carries a font that language 2 would replace, so an unwanted remap in language 0 would show.
    engine::Text* later = AddText(root, "later", base);
    listed.clear();
    mgr.RemapBuiltinTextFontAndCaches(root, [&](engine::Text* t) { listed.push_back(t); });
    mgr.RemapBuiltinTextFontAndCaches(nullptr);
    EXPECT_TRUE(listed.empty());
    EXPECT_EQ(later->font(), base);
}

}  // namespace
