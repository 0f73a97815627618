// The extended text: character spacing (the Part's own figures, then marks, joining scripts and
// right-to-left lines through the cluster map), the visible-glyph counts per line, keyed texts,
// the language's font and bitmap fonts by name, bad numbers and long texts, and the cell measurer.
#include <cmath>
#include <fstream>
#include <sstream>

#include "client/i18n/Localization.h"
#include "client/i18n/LocalizationManager.h"
#include "client/i18n/StringCache.h"
#include "client/assets/BundleRequest.h"
#include "client/ui/DynamicTextItem.h"
#include "client/ui/TextEx.h"
#include "engine/packs/Font.h"
#include "tests/client/i18n/FakeScriptHost.h"
#include "tests/client/ui/WidgetsFixture.h"

namespace kelvo::test {
namespace {

using engine::AssetType;
using engine::TextAnchor;

const char* const kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

std::string FileBytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::shared_ptr<engine::TextFont> FontNamed(const std::string& name, const char* path) {
    static std::map<std::string, std::shared_ptr<engine::Font>> assets;
    auto& asset = assets[name];
    if (!asset) asset = std::make_shared<engine::Font>(name, std::make_shared<const std::string>(FileBytes(path)));
    return engine::Text::FontFromAsset(asset);
}

class TextExTest : public WidgetsTest {
protected:
    TextEx* NewText(const std::string& value, TextAnchor anchor = TextAnchor::UpperLeft,
                    std::shared_ptr<engine::TextFont> font = FontNamed("base", kSans)) {
        engine::SceneObject* o = PlaceUi(canvasObject, "text", {400, 100});
        o->SetActive(false);
        auto* t = o->AddComponent<TextEx>();
        t->SetFont(std::move(font));
        t->SetFontSize(20);
        t->SetAlignment(anchor);
        t->SetHorizontalOverflow(engine::HorizontalWrapMode::Overflow);
        t->SetText(value);
        o->SetActive(true);
        return t;
    }
    // The left edge of every quad of the current mesh.
    static std::vector<float> QuadLefts(TextEx* t) {
        t->Rebuild();
        std::vector<float> x;
        const auto& v = t->mesh().vertices;
        for (size_t i = 0; i + 3 < v.size(); i += 4) x.push_back(v[i].position.x);
        return x;
    }
    // How far each quad moves when the spacing goes from 0 to `spacing`.
    static std::vector<float> Shifts(TextEx* t, float spacing) {
        t->SetCharacterSpacing(0);
        std::vector<float> before = QuadLefts(t);
        t->SetCharacterSpacing(spacing);
        std::vector<float> after = QuadLefts(t);
        EXPECT_EQ(before.size(), after.size());
        std::vector<float> d;
        for (size_t i = 0; i < std::min(before.size(), after.size()); ++i) d.push_back(std::round((after[i] - before[i]) * 100) / 100);
        return d;
    }
};

TEST_F(TextExTest, SpacingMovesEachLettersQuadByItsStepLessTheAlignmentsShare) {
    struct Case {
        TextAnchor anchor;
        std::vector<float> shifts;
    };
    const Case cases[] = {
        {TextAnchor::UpperLeft, {0, 2, 4}},   {TextAnchor::MiddleLeft, {0, 2, 4}},     {TextAnchor::LowerCenter, {-3, -1, 1}},
        {TextAnchor::UpperCenter, {-3, -1, 1}}, {TextAnchor::MiddleRight, {-6, -4, -2}}, {TextAnchor::LowerRight, {-6, -4, -2}},
    };
    for (const Case& c : cases) EXPECT_EQ(Shifts(NewText("abc", c.anchor), 2), c.shifts) << int(c.anchor);
    // Each line is compensated by its own glyph count.
    EXPECT_EQ(Shifts(NewText("ab\nwxyz", TextAnchor::UpperCenter), 2), (std::vector<float>{-2, 0, -4, -2, 0, 2}));
}

TEST_F(TextExTest, SpacingKeepsMarksOnTheirBaseOpensNoGapInsideAJoinedWordAndRunsInVisualOrder) {
    struct Case {
        const char* what;
        const char* text;
        std::vector<float> shifts;  // by quad, in text order
    };
    const Case cases[] = {
        // x + combining acute is one cluster: the acute's quad moves with the x, the y is the next step.
        {"combining mark", "x\u0301yz", {0, 0, 3, 6}},
        {"two marks on one base", "a\u0323\u0302b", {0, 0, 0, 3}},
        // An Arabic word is one step whatever its letters, the next word the next step; the line is
        // right-to-left, so the first word (drawn on the right) takes the higher step.
        {"joined words", "\u0645\u0631\u062D\u0628\u0627 \u0628\u0643", {3, 3, 3, 3, 3, 0, 0}},
        // Hebrew letters do not join: each is a step, counted from the left of the line.
        {"right-to-left letters", "\u05D0\u05D1\u05D2", {6, 3, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(Shifts(NewText(c.text), 3), c.shifts) << c.what;
}

TEST_F(TextExTest, VisibleGlyphCountsSkipWhiteSpaceAndTagsOnlyWithRichText) {
    TextEx* t = NewText("<color=red>ab</color> c\nxy z\n");
    t->Rebuild();
    const std::string value = t->text();
    ASSERT_EQ(t->cachedTextGenerator().lines().size() >= 2, true);
    std::vector<int> rich = t->GetLinesVertexStartIndexes(value);
    ASSERT_EQ(rich.size(), t->cachedTextGenerator().lines().size());
    EXPECT_EQ(rich[0], 3);
    EXPECT_EQ(rich[1], 3);
    // The last line runs to the end of the text given, whatever follows the layout's last start.
    std::vector<int> longer = t->GetLinesVertexStartIndexes(value + "pq");
    EXPECT_EQ(longer.back(), rich.back() + 2);
    t->SetSupportRichText(false);
    t->Rebuild();
    std::vector<int> plain = t->GetLinesVertexStartIndexes(value);
    EXPECT_EQ(plain[0], 22) << "every character of the tags counts, the space does not";

    // A tag must close on its own line; an unclosed one is text.
    TextEx* open = NewText("<size=12 ab");
    open->Rebuild();
    EXPECT_EQ(open->GetLinesVertexStartIndexes(open->text()), std::vector<int>{10});
}

TEST_F(TextExTest, AKeyedTextAlwaysReadsTheCurrentTranslation) {
    Localization::Set("lang", Localization::Dictionary{{"title", "Hello"}, {"title Mobile", "Hi"}, {"bye", "Bye"}});
    TextEx* t = NewText("");
    t->KeyString = "title";
    t->IsOpenLocalize = true;
    t->SetText("something else");
    EXPECT_EQ(t->text(), "Hi") << "the key's Mobile variant, right after another text was set";
    // A key the table lacks shows itself, with one warning naming it.
    t->KeyString = "missing.key";
    EXPECT_EQ(t->text(), "missing.key");
    EXPECT_EQ(t->text(), "missing.key");
    EXPECT_EQ(log.Count("no text for the key 'missing.key'", engine::LogType::Warning), 1);

    // Registered while enabled: a new table reaches it; a disabled one is not told.
    engine::SceneObject* o = PlaceUi(canvasObject, "keyed", {100, 30});
    o->SetActive(false);
    auto* keyed = o->AddComponent<TextEx>();
    keyed->KeyString = "bye";
    keyed->IsOpenLocalize = true;
    o->SetActive(true);
    Localization::Set("lang", Localization::Dictionary{{"bye", "Au revoir"}});
    LocalizationManager::OnLocalize.Invoke();
    EXPECT_EQ(keyed->text(), "Au revoir");
    EXPECT_EQ(LocalizationManager::OnLocalize.size(), 1u) << "only the keyed text enabled with its key listens";
    o->SetActive(false);
    EXPECT_TRUE(LocalizationManager::OnLocalize.empty());
}

class TextExFonts : public TextExTest {
protected:
    TextExFonts() {
        host = std::make_shared<FakeScriptHost>();
        host->modules["Config.font_library_relation"] =
            R"([{"type": 0, "font_01": "base", "font_02": "b2", "font_03": "b3"},
                {"type": 2, "font_01": "serif2", "font_02": "b2", "font_03": "b3"}])";
        LanguageMgr::SetScriptHost(host);
        LanguageMgr::SetAssetExistsCheck([](const std::string& path) { return Assets::CheckExistPath(path); });
        LanguageMgr::InitFontNameMapping();
        const std::string glyphs =
            R"({"texture": "Assets/UI/BitMapFont/num.png", "size": 16, "lineHeight": 18, "ascender": 14,
                "glyphs": [{"char": "1", "rect": [0, 0, 8, 14], "advance": 9}, {"char": "2", "rect": [8, 0, 8, 14], "advance": 9}]})";
        AddPack("ui/fonts.qpak", {{"Assets/UI/Font/serif2.ttf", AssetType::Font, FileBytes(kSerif)},
                                  {"Assets/UI/BitMapFont/num.fontsettings", AssetType::Font, glyphs},
                                  {"Assets/UI/BitMapFont/num.png", AssetType::Texture2D, ColorPng(16, 14, 255, 255, 255)}});
    }
    ~TextExFonts() override {
        LanguageMgr::SetScriptHost(nullptr);
        LanguageMgr::SetAssetExistsCheck(nullptr);
        // Empties the font tables again, so no later test sees this mapping.
        log.Expect("font library config error data null");
        LanguageMgr::InitFontNameMapping();
    }
    void Settle(TextEx* t) {
        for (int i = 0; i < 60 && t->m_pFontAssetRequest && !t->m_pFontAssetRequest->isDone(); ++i) player.Frame();
        player.Frames(2);
    }
    std::shared_ptr<FakeScriptHost> host;
};

TEST_F(TextExFonts, TheLanguagesFontComesOnANewTableAndTheBaseLanguageReturnsToTheLastBitmapFont) {
    TextEx* t = NewText("12");
    EXPECT_EQ(t->m_OriginalFontName, "base");
    SetLanguageType(2);
    t->OnLocalize();
    // The font is drawn in the frame its load completes, not when the dispatcher reaches it.
    std::shared_ptr<AssetRequest> request = t->m_pFontAssetRequest;
    ASSERT_TRUE(request);
    for (int i = 0; i < 60 && !request->isDone(); ++i) player.Frame();
    ASSERT_TRUE(request->isDone());
    ASSERT_TRUE(t->font());
    EXPECT_EQ(t->font()->name(), "serif2");
    EXPECT_FALSE(t->verticesDirty()) << "and laid out in that frame";

    t->SeleCtFont("num");
    Settle(t);
    ASSERT_TRUE(t->font());
    EXPECT_EQ(t->font()->name(), "num");
    EXPECT_EQ(t->m_OriginalCtFont, t->font());
    EXPECT_EQ(*TextEx::strCacheInst().GetStringCache("num"), "Assets/UI/BitMapFont/num.fontsettings");

    SetLanguageType(0);
    t->OnLocalize();
    EXPECT_EQ(t->font()->name(), "num") << "the bitmap font, not the authored one";

    // A name with no bitmap font leaves the font as it is.
    log.Expect("asset request error");
    t->SeleCtFont("nothing");
    Settle(t);
    EXPECT_EQ(t->font()->name(), "num");
}

// A list's cell template is an inactive object that never drew: its text names its font by path
// only, and the cell must still be measured with that font.
TEST_F(TextExFonts, AnInactiveCellTemplateIsMeasuredWithTheFontItNames) {
    auto request = Assets::LoadBundle("ui/fonts.qpak", false, 1);
    ASSERT_TRUE(request->isDone() && request->error().empty()) << request->error();
    engine::SceneObject* cell = PlaceUi(canvasObject, "Cell", {200, 40});
    cell->SetActive(false);
    engine::SceneObject* label = PlaceUi(cell, "Blurb", {120, 30});
    auto* text = label->AddComponent<TextEx>();
    engine::FieldMap fields;
    fields.values["font"] = std::string("Assets/UI/Font/serif2.ttf");
    fields.values["fontSize"] = int64_t(16);
    fields.values["horizontalOverflow"] = int64_t(0);
    text->ApplyFields(fields);
    auto* item = cell->AddComponent<DynamicTextItem>();
    item->minHeight = 30;
    item->SetTextEx(text);
    ASSERT_FALSE(text->font()) << "nothing has drawn the template";
    const float three = item->CalSize("a text long enough to wrap over three lines");
    EXPECT_GT(three, 40) << "three wrapped lines of 16-pixel text";
    EXPECT_TRUE(text->font());
    EXPECT_EQ(item->CalSize("short"), 30);
    Assets::UnloadBundleNow(request);
}

TEST_F(TextExFonts, ALanguageWithoutAMappedFontKeepsTheFontAndGoingAwayReleasesTheRequest) {
    TextEx* t = NewText("12");
    SetLanguageType(5);
    t->UpdateFontForLanguage();
    EXPECT_EQ(t->font()->name(), "base");
    EXPECT_FALSE(t->m_pFontAssetRequest);

    SetLanguageType(2);
    t->UpdateFontForLanguage();
    std::shared_ptr<AssetRequest> request = t->m_pFontAssetRequest;
    ASSERT_TRUE(request);
    const int references = request->refCount;
    engine::Object::DestroyImmediate(t->sceneObject());
    EXPECT_EQ(request->refCount, references - 1);
    player.Frames(5);  // the completion finds the control gone
}

TEST_F(TextExTest, BadSpacingIsRefusedOrBoundedAndLongOrMarkOnlyTextsStayFinite) {
    TextEx* t = NewText("abc");
    t->SetCharacterSpacing(2);
    t->SetCharacterSpacing(std::nanf(""));
    t->SetCharacterSpacing(INFINITY);
    EXPECT_EQ(t->characterSpacing(), 2);
    t->SetCharacterSpacing(1e30f);
    EXPECT_EQ(t->characterSpacing(), TextEx::kMaxCharacterSpacing);
    EXPECT_EQ(log.Count("character spacing", engine::LogType::Warning), 3);

    std::string huge;
    while (huge.size() < 100000) huge += "word <b>x</b>\n";
    for (const std::string& text : {huge, std::string("\u0301\u0308\u0323\u0302\u0301")}) {
        TextEx* long_ = NewText(text);
        long_->SetVerticalOverflow(engine::VerticalWrapMode::Overflow);
        long_->SetCharacterSpacing(-TextEx::kMaxCharacterSpacing);
        long_->Rebuild();
        for (const auto& v : long_->mesh().vertices) ASSERT_TRUE(std::isfinite(v.position.x));
        EXPECT_EQ(long_->GetLinesVertexStartIndexes(long_->text()).size(), long_->cachedTextGenerator().lines().size());
    }
}

TEST_F(TextExTest, ACellIsMeasuredInItsTextsSettingsWithinItsBounds) {
    TextEx* text = NewText("");
    text->rectTransform()->SetSizeDelta({120, 30});
    text->SetHorizontalOverflow(engine::HorizontalWrapMode::Wrap);
    auto* item = text->sceneObject()->AddComponent<DynamicTextItem>();
    item->minWidth = 50;
    item->minHeight = 40;
    item->addWidth = 7;
    item->addHeight = 5;

    auto* bare = PlaceUi(canvasObject, "bare", {10, 10})->AddComponent<DynamicTextItem>();
    EXPECT_EQ(bare->CalSize("anything"), 0) << "no text: the vertical minimum";
    bare->type = CircularScrollView::e_Direction::Horizontal;
    bare->minWidth = 9;
    EXPECT_EQ(bare->CalSize("anything"), 9);

    item->SetTextEx(text);
    EXPECT_EQ(item->CalSize(""), 40) << "an empty text is at least the minimum";
    const float oneLine = item->CalSize("one line");
    const float three = item->CalSize("a text long enough to wrap over three lines");
    EXPECT_EQ(oneLine, 40);
    EXPECT_GT(three, oneLine) << "wrapped within the cell's width";
    item->type = CircularScrollView::e_Direction::Horizontal;
    const float wide = item->CalSize("a text long enough to wrap over three lines");
    EXPECT_GT(wide, 120 + 7) << "horizontal cells measure the unwrapped width plus addWidth";
    EXPECT_EQ(item->CalSize("i"), 50);
}

}  // namespace
}  // namespace kelvo::test
