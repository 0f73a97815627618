// The text graphic on real fonts: DejaVu Sans for Latin and WenQuanYi Micro Hei for mixed Latin and
// Chinese (it carries both). Expectations are relations between values the fonts themselves give
// (advances, line heights), so they hold for any version of the font packages.
#include <algorithm>

#include "engine/ui/Text.h"
#include "tests/engine/ui/UiFixture.h"

namespace {

using namespace uitest;

std::shared_ptr<TextFont> Latin() {
    static auto bytes = ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    return Text::FontFromAsset(std::make_shared<Font>("DejaVuSans", bytes));
}

std::shared_ptr<Font> CjkAsset() {
    static auto asset = std::make_shared<Font>("wqy-microhei", ReadFile("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"));
    return asset;
}

class TextGraphicTest : public UiFixture {
protected:
    Text* MakeText(Vector2 size, std::shared_ptr<TextFont> font, const std::string& value, int fontSize = 20) {
        SceneObject* o = Place(canvasObject, "Text", size, {}, {.5f, .5f}, {.5f, .5f}, {0, 1});
        auto* t = o->AddComponent<Text>();
        t->SetFont(std::move(font));
        t->SetFontSize(fontSize);
        t->SetText(value);
        return t;
    }
};

TEST_F(TextGraphicTest, MeshHasOneQuadPerVisibleGlyphLaidOutInTheRectangle) {
    auto font = Latin();
    ASSERT_TRUE(font);
    // "alpha beta gamma" wraps in a box a little wider than "alpha beta": two lines.
    Text* probe = MakeText({1000, 100}, font, "alpha beta");
    float twoWords = probe->preferredWidth();
    Text* t = MakeText({twoWords + 2, 200}, font, "alpha beta gamma");
    player.Frame();
    const auto& lines = t->cachedTextGenerator().lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].startCharIdx, 0);
    EXPECT_EQ(lines[1].startCharIdx, 11);  // "gamma" starts after "alpha beta "
    // 14 letters, spaces draw nothing: 14 quads, 4 vertices and 2 triangles each.
    EXPECT_EQ(t->mesh().vertices.size(), 14u * 4);
    EXPECT_EQ(t->mesh().indices.size(), 14u * 6);
    // The pivot is the top-left corner: everything lies right of it and below it.
    float lineHeight = lines[0].height;
    for (auto& v : t->mesh().vertices) {
        EXPECT_GE(v.position.x, -0.5f);
        EXPECT_LE(v.position.y, 0.5f);
        EXPECT_GE(v.position.y, -2 * lineHeight - 0.5f);
    }
    // Preferred sizes: the unwrapped width of the whole text; the height of the two wrapped lines.
    EXPECT_GT(t->preferredWidth(), twoWords);
    EXPECT_NEAR(t->preferredHeight(), lines[0].height + lines[1].height, 0.5f);

    // Markup draws nothing and colours its characters: 5 quads for "<color=#ff0000>red</color>ok".
    t->SetText("<color=#ff0000>red</color>ok");
    player.Frame();
    ASSERT_EQ(t->mesh().vertices.size(), 5u * 4);
    EXPECT_EQ(t->mesh().vertices[0].color, (Color{1, 0, 0, 1}));
    EXPECT_EQ(t->mesh().vertices[12].color, (Color{1, 1, 1, 1}));
    t->SetSupportRichText(false);
    player.Frame();
    EXPECT_GT(t->mesh().vertices.size(), 5u * 4);  // the tags are plain characters now
}

TEST_F(TextGraphicTest, ChineseAndLatinShapeAndWrapInOneParagraph) {
    auto font = Text::FontFromAsset(CjkAsset());
    ASSERT_TRUE(font);
    EXPECT_EQ(Text::FontFromAsset(CjkAsset()), font);  // one dynamic font per asset
    Text* one = MakeText({1000, 100}, font, "汉");
    float cjk = one->preferredWidth();
    ASSERT_GT(cjk, 0);
    // Room for four Chinese characters per line (and a little): "Hi 你好世界欢迎" wraps between Chinese
    // characters, never inside "Hi".
    Text* t = MakeText({cjk * 4 + 1, 300}, font, "Hi 你好世界欢迎");
    player.Frame();
    const auto& lines = t->cachedTextGenerator().lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].startCharIdx, 0);
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_GE(lines[i].startCharIdx, 3) << "no break inside the Latin word";
    EXPECT_EQ(t->mesh().vertices.size(), 8u * 4);  // H, i and six Chinese characters
    // Every quad samples the font's atlas, inside it.
    for (auto& v : t->mesh().vertices) {
        EXPECT_GE(v.uv0.x, 0);
        EXPECT_LE(v.uv0.x, 1);
    }
    EXPECT_EQ(t->mainTexture().font, font);
}

TEST_F(TextGraphicTest, BestFitTruncationAndAtlasGrowthRebuildTheMesh) {
    auto font = Latin();
    Text* t = MakeText({120, 30}, font, "one two three four five six seven");
    t->SetResizeTextForBestFit(true);
    t->SetResizeTextMinSize(6);
    t->SetResizeTextMaxSize(40);
    player.Frame();
    int used = t->cachedTextGenerator().fontSizeUsedForBestFit();
    EXPECT_GE(used, 6);
    EXPECT_LT(used, 20);  // the whole text cannot fit two lines of 30 units at the set size

    // Without best fit, truncation keeps only the lines that fit entirely.
    t->SetResizeTextForBestFit(false);
    player.Frame();
    size_t shown = t->cachedTextGenerator().lines().size();
    EXPECT_EQ(shown, 1u);
    t->SetVerticalOverflow(VerticalWrapMode::Overflow);
    player.Frame();
    EXPECT_GT(t->cachedTextGenerator().lines().size(), shown);

    // Many new glyphs at a large size grow the shared atlas; texts built before are rebuilt so
    // their quads point at the glyphs' new places.
    uint64_t before = font->layoutVersion();
    auto firstUv = t->mesh().vertices[0].uv0;
    Text* big = MakeText({2000, 2000}, font, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz", 120);
    player.Frame();
    ASSERT_NE(font->layoutVersion(), before);
    EXPECT_FALSE(t->TextureLayoutChanged());
    EXPECT_FALSE(big->TextureLayoutChanged());
    EXPECT_NE(t->mesh().vertices[0].uv0, firstUv);
}

TEST_F(TextGraphicTest, MissingOrBrokenFontsDrawNothing) {
    SceneObject* o = Place(canvasObject, "Label", {100, 30});
    auto* t = o->AddComponent<Text>();
    FieldMap f;
    f.values["font"] = std::string("Assets/UI/Font/none.ttf");
    f.values["text"] = std::string("hello");
    t->ApplyFields(f);
    player.Frames(2);
    EXPECT_TRUE(t->mesh().vertices.empty());
    EXPECT_EQ(log.Count("Assets/UI/Font/none.ttf", LogType::Warning), 1);
    EXPECT_EQ(t->text(), "hello");

    auto junk = std::make_shared<Font>("junk", std::make_shared<const std::string>("not a font"));
    EXPECT_EQ(Text::FontFromAsset(junk), nullptr);
    EXPECT_EQ(log.Count("junk", LogType::Warning), 1);
    EXPECT_EQ(Text::FontFromAsset(nullptr), nullptr);

    // Glyphs the font lacks still draw (the missing-glyph box): one quad per character.
    Text* latin = MakeText({500, 50}, Latin(), "a汉b");
    player.Frame();
    EXPECT_EQ(latin->mesh().vertices.size(), 3u * 4);
}

}  // namespace

namespace {

using namespace uitest;

class TextMeasuredTest : public UiFixture {};

// Values measured once with DejaVu Sans 2.37 (Debian fonts-dejavu-core 2.37-6) at 20 px, where the
// face gives a line height of 23 (ascender 19, descender 5, rounded by FreeType's size metrics):
// - in a 120-unit-wide box the pangram wraps after "The quick ", "brown fox ", "jumps over ",
//   "the lazy " (first characters 0, 10, 20, 31, 40), 23 units per line, tops at 0, -23, ...;
// - 60 units tall holds two whole lines: truncation keeps "The quick brown fox" (16 quads);
// - unwrapped it is 449.94 units wide; wrapped, five lines are 115 units tall;
// - best fit between 8 and 40 settles on 14 px: three lines of 16 fit in 60, while at 15 px the text
//   needs four lines of 17 (68);
// - rich text "<b>Bold</b> <size=30>big</size>" draws 7 quads on one line as tall as the 30 px
//   run (35 units).
TEST_F(TextMeasuredTest, WrapTruncationBestFitAndRichTextGiveTheMeasuredLayout) {
    static auto bytes = ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    auto font = Text::FontFromAsset(std::make_shared<Font>("DejaVuSans", bytes));
    ASSERT_TRUE(font);
    SceneObject* o = Place(canvasObject, "Pangram", {120, 60}, {}, {.5f, .5f}, {.5f, .5f}, {0, 1});
    auto* t = o->AddComponent<Text>();
    t->SetFont(font);
    t->SetFontSize(20);
    t->SetText("The quick brown fox jumps over the lazy dog");
    player.Frame();
    const auto& g = t->cachedTextGenerator();
    ASSERT_EQ(g.lines().size(), 2u);
    EXPECT_EQ(t->mesh().vertices.size(), 16u * 4);
    EXPECT_FLOAT_EQ(g.lines()[1].topY, -23);
    EXPECT_NEAR(t->preferredWidth(), 449.94f, 0.01f);
    EXPECT_FLOAT_EQ(t->preferredHeight(), 115);

    t->SetVerticalOverflow(VerticalWrapMode::Overflow);
    player.Frame();
    std::vector<int> starts;
    for (auto& l : t->cachedTextGenerator().lines()) starts.push_back(l.startCharIdx);
    EXPECT_EQ(starts, (std::vector<int>{0, 10, 20, 31, 40}));
    for (auto& l : t->cachedTextGenerator().lines()) EXPECT_FLOAT_EQ(l.height, 23);

    t->SetVerticalOverflow(VerticalWrapMode::Truncate);
    t->SetResizeTextForBestFit(true);
    t->SetResizeTextMinSize(8);
    t->SetResizeTextMaxSize(40);
    player.Frame();
    EXPECT_EQ(t->cachedTextGenerator().fontSizeUsedForBestFit(), 14);
    EXPECT_EQ(t->cachedTextGenerator().lines().size(), 3u);

    t->SetResizeTextForBestFit(false);
    t->rectTransform()->SetSizeDelta({1000, 100});
    t->SetText("<b>Bold</b> <size=30>big</size>");
    player.Frame();
    ASSERT_EQ(t->cachedTextGenerator().lines().size(), 1u);
    EXPECT_EQ(t->mesh().vertices.size(), 7u * 4);
    EXPECT_FLOAT_EQ(t->cachedTextGenerator().lines()[0].height, 35);
}

}  // namespace
