// The text generator on real fonts: DejaVu Sans (Latin; it has no CJK glyphs) and WenQuanYi Micro
// Hei (CJK), both from Debian's font packages. Expectations are relations between measured values
// (advances and line heights the fonts give at the size used), so they hold for any version of the
// fonts; the few literal numbers are explained where they stand.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "engine/text/RichText.h"
#include "engine/text/TextGenerator.h"

namespace {

using namespace engine;

std::shared_ptr<const std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return std::make_shared<const std::string>(s.str());
}

std::shared_ptr<DynamicFont> Latin() {
    static auto bytes = ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    std::string error;
    auto font = DynamicFont::FromBytes(bytes, "DejaVuSans", &error);
    EXPECT_TRUE(font) << error;
    return font;
}

std::shared_ptr<DynamicFont> Cjk() {
    static auto bytes = ReadFile("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");
    std::string error;
    auto font = DynamicFont::FromBytes(bytes, "wqy-microhei", &error);
    EXPECT_TRUE(font) << error;
    return font;
}

TextGenerationSettings Box(std::shared_ptr<TextFont> font, float w, float h, int size = 20) {
    TextGenerationSettings s;
    s.font = std::move(font);
    s.fontSize = size;
    s.generationExtents = {w, h};
    s.pivot = {0, 1};  // origin at the top-left: x grows right, y goes negative downwards
    return s;
}

// Advance of a text on one line, measured by the generator itself.
float Width(const std::shared_ptr<TextFont>& font, const std::string& text, int size = 20) {
    TextGenerator g;
    return g.GetPreferredWidth(text, Box(font, 1000, 1000, size));
}

float LineHeight(const std::shared_ptr<TextFont>& font, int size = 20) { return font->Metrics(size).lineHeight; }

std::vector<int> Starts(const TextGenerator& g) {
    std::vector<int> out;
    for (auto& l : g.lines()) out.push_back(l.startCharIdx);
    return out;
}

TEST(TextGenerator, WrapsAtSpacesAndDrawsOneQuadPerVisibleCharacter) {
    auto font = Latin();
    TextGenerator g;
    // Room for "quick brown" but not "quick brown fox".
    const float w = Width(font, "quick brown") + 1;
    ASSERT_TRUE(g.Populate("The quick brown fox jumps", Box(font, w, 500)));
    // "The quick " | "brown fox " | "jumps": each line takes the words that fit, its spaces hang.
    EXPECT_EQ(Starts(g), (std::vector<int>{0, 10, 20}));
    for (auto& l : g.lines()) EXPECT_NEAR(l.height, LineHeight(font), 0.01);
    for (size_t k = 1; k < g.lines().size(); ++k)
        EXPECT_NEAR(g.lines()[k].topY, g.lines()[k - 1].topY - g.lines()[k - 1].height, 0.5);
    EXPECT_EQ(g.characterCountVisible(), 21);  // 25 characters, 4 spaces
    EXPECT_EQ(g.verts().size(), 84u);
    // Every quad stays inside the box horizontally.
    for (auto& v : g.verts()) EXPECT_LE(v.position.x, w + 2);
}

TEST(TextGenerator, ChineseWrapsBetweenCharactersAndKeepsPunctuationOffTheLineStart) {
    auto font = Cjk();
    TextGenerator g;
    const float three = Width(font, "中文字") + 0.5f;
    ASSERT_TRUE(g.Populate("中文字体换行测试", Box(font, three, 500)));
    EXPECT_EQ(Starts(g), (std::vector<int>{0, 3, 6}));
    EXPECT_EQ(g.characterCountVisible(), 8);

    // The full-width comma would start the second line: it stays with the character before it,
    // which moves down with it.
    ASSERT_TRUE(g.Populate("你好世，界", Box(font, three, 500)));
    EXPECT_EQ(Starts(g), (std::vector<int>{0, 2}));

    // Mixed scripts: a Latin word after CJK may move to the next line whole.
    const float mixed = Width(font, "中文abc") - 1;
    ASSERT_TRUE(g.Populate("中文abc", Box(font, mixed, 500)));
    EXPECT_EQ(Starts(g), (std::vector<int>{0, 2}));
}

TEST(TextGenerator, VerticalTruncationDropsLinesThatDoNotFitEntirely) {
    auto font = Latin();
    TextGenerator g;
    const float lh = LineHeight(font);
    ASSERT_TRUE(g.Populate("one\ntwo\nthree\nfour", Box(font, 300, lh * 2.5f)));
    ASSERT_EQ(g.lines().size(), 2u);
    EXPECT_EQ(g.characterCountVisible(), 6);  // "one" + "two"
    auto overflow = Box(font, 300, lh * 2.5f);
    overflow.verticalOverflow = VerticalWrapMode::Overflow;
    ASSERT_TRUE(g.Populate("one\ntwo\nthree\nfour", overflow));
    EXPECT_EQ(g.lines().size(), 4u);
    EXPECT_EQ(Starts(g), (std::vector<int>{0, 4, 8, 14}));
    EXPECT_EQ(g.characterCountVisible(), 15);
    // A box lower than one line shows nothing.
    ASSERT_TRUE(g.Populate("one", Box(font, 300, lh * 0.5f)));
    EXPECT_EQ(g.characterCountVisible(), 0);
}

TEST(TextGenerator, BestFitTakesTheLargestSizeThatFits) {
    auto font = Latin();
    TextGenerator g;
    auto s = Box(font, 200, 60);
    s.resizeTextForBestFit = true;
    s.resizeTextMinSize = 8;
    s.resizeTextMaxSize = 60;
    const std::string text = "Best fit shrinks this sentence until it fits the box";
    ASSERT_TRUE(g.Populate(text, s));
    const int used = g.fontSizeUsedForBestFit();
    EXPECT_GT(used, 8);
    EXPECT_LT(used, 60);
    auto at = [&](int size) {
        auto plain = Box(font, 200, 60, size);
        return g.GetPreferredHeight(text, plain);
    };
    EXPECT_LE(at(used), 60.001f);
    EXPECT_GT(at(used + 1), 60.0f);
    // Nothing was truncated at the size chosen.
    EXPECT_EQ(g.characterCountVisible(), 43);  // the letters of the ten words

    // A single word too long for the box at the smallest size still comes out at the minimum.
    s.generationExtents = {10, 5};
    ASSERT_TRUE(g.Populate("unbreakable", s));
    EXPECT_EQ(g.fontSizeUsedForBestFit(), 8);
}

TEST(TextGenerator, RichTextTagsDrawNothingAndStyleTheirCharacters) {
    auto font = Latin();
    TextGenerator g;
    const std::string text = "<color=#ff0000>ab</color> c";
    ASSERT_TRUE(g.Populate(text, Box(font, 300, 100)));
    ASSERT_EQ(g.characterCountVisible(), 3);
    EXPECT_EQ(g.verts()[0].color, (Color{1, 0, 0, 1}));
    EXPECT_EQ(g.verts()[4].color, (Color{1, 0, 0, 1}));
    EXPECT_EQ(g.verts()[8].color, (Color{1, 1, 1, 1}));
    // Characters keep the text's own indexes: the tag's characters are there with no width.
    ASSERT_EQ(g.characters().size(), 27u);
    EXPECT_EQ(g.characters()[0].charWidth, 0);
    EXPECT_GT(g.characters()[15].charWidth, 0);  // 'a'
    EXPECT_NEAR(g.GetPreferredWidth(text, Box(font, 300, 100)), Width(font, "ab c"), 0.01);

    // With rich text off the tags are plain characters.
    auto plain = Box(font, 1000, 100);
    plain.richText = false;
    ASSERT_TRUE(g.Populate(text, plain));
    EXPECT_EQ(g.characterCountVisible(), 26);  // 27 characters, one space

    // A tag is known by its shape: an unreadable size is still a tag, an unclosed one is text.
    ASSERT_TRUE(g.Populate("<size=big>x</size><size=30", Box(font, 1000, 100)));
    EXPECT_EQ(g.characterCountVisible(), 1 + 8);  // "x" and the eight characters of "<size=30"

    // Bold is wider; a larger size makes its line taller; the material index reaches the quads.
    EXPECT_GT(Width(font, "<b>wide</b>"), Width(font, "wide"));
    ASSERT_TRUE(g.Populate("a<size=40>B</size>\nc", Box(font, 1000, 500)));
    ASSERT_EQ(g.lines().size(), 2u);
    EXPECT_NEAR(g.lines()[0].height, LineHeight(font, 40), 0.01);
    EXPECT_NEAR(g.lines()[1].height, LineHeight(font, 20), 0.01);
    ASSERT_TRUE(g.Populate("x<material=2>y</material>", Box(font, 1000, 100)));
    ASSERT_EQ(g.verts().size(), 8u);
    EXPECT_EQ(g.verts()[0].material, 0);
    EXPECT_EQ(g.verts()[4].material, 2);
}

TEST(TextGenerator, AlignmentPlacesLinesInTheBox) {
    auto font = Latin();
    TextGenerator g;
    const float lh = LineHeight(font);
    struct Case {
        TextAnchor anchor;
        float leftGap;  // share of the free width left of the line
        float topGap;   // share of the free height above the line
    } cases[] = {{TextAnchor::UpperLeft, 0, 0},    {TextAnchor::MiddleCenter, 0.5f, 0.5f},
                 {TextAnchor::LowerRight, 1, 1},   {TextAnchor::UpperRight, 1, 0},
                 {TextAnchor::LowerLeft, 0, 1}};
    const float w = Width(font, "Hi");
    for (const Case& c : cases) {
        auto s = Box(font, 200, 100);
        s.textAnchor = c.anchor;
        ASSERT_TRUE(g.Populate("Hi", s));
        ASSERT_EQ(g.lines().size(), 1u);
        EXPECT_NEAR(g.characters()[0].cursorPos.x, (200 - w) * c.leftGap, 1.0) << static_cast<int>(c.anchor);
        EXPECT_NEAR(g.lines()[0].topY, -(100 - lh) * c.topGap, 1.0) << static_cast<int>(c.anchor);
    }
    // The pivot moves the origin: centred pivot puts the box's top at half its height.
    auto centred = Box(font, 200, 100);
    centred.pivot = {0.5f, 0.5f};
    ASSERT_TRUE(g.Populate("Hi", centred));
    EXPECT_NEAR(g.lines()[0].topY, 50, 0.01);
    EXPECT_NEAR(g.characters()[0].cursorPos.x, -100, 0.01);
}

TEST(TextGenerator, PreferredSizes) {
    auto font = Latin();
    TextGenerator g;
    auto s = Box(font, 1000, 10);  // truncation never changes preferred sizes
    EXPECT_NEAR(g.GetPreferredWidth("ab\nabcd", s), Width(font, "abcd"), 0.01);
    EXPECT_NEAR(g.GetPreferredHeight("ab\nabcd", s), 2 * LineHeight(font), 0.01);
    s.generationExtents.x = Width(font, "word") + 1;
    EXPECT_NEAR(g.GetPreferredHeight("word word word", s), 3 * LineHeight(font), 0.01);
    s.lineSpacing = 1.5f;
    EXPECT_NEAR(g.GetPreferredHeight("word word word", s), 3 * 1.5f * LineHeight(font), 0.01);
}

TEST(TextGenerator, MissingGlyphsDrawTheMissingBoxAndBadInputIsSafe) {
    auto font = Latin();
    TextGenerator g;
    // DejaVu Sans has no CJK glyphs: the character draws the font's missing-glyph box.
    ASSERT_FALSE(font->HasCodepoint(U'中'));
    ASSERT_TRUE(g.Populate("a中", Box(font, 300, 100)));
    ASSERT_EQ(g.characterCountVisible(), 2);
    Rect box = {g.verts()[4].position.x, g.verts()[6].position.y, g.verts()[5].position.x - g.verts()[4].position.x,
                g.verts()[4].position.y - g.verts()[6].position.y};
    EXPECT_GT(box.width, 2);
    EXPECT_GT(box.height, 2);

    // Malformed UTF-8 reads as replacement characters, never past the end.
    const std::string broken = std::string("ok\xC3", 3) + std::string("\xE4\xB8", 2);
    EXPECT_EQ(DecodeUtf8(broken), (std::vector<char32_t>{'o', 'k', 0xFFFD, 0xFFFD, 0xFFFD}));
    EXPECT_TRUE(g.Populate(broken, Box(font, 300, 100)));

    // No font: nothing drawn, and said so.
    TextGenerationSettings none = Box(nullptr, 100, 100);
    EXPECT_FALSE(g.Populate("text", none));
    EXPECT_TRUE(g.verts().empty());
    EXPECT_FALSE(DynamicFont::FromBytes(std::make_shared<const std::string>("not a font"), "junk"));
}

TEST(TextGenerator, AGrowingAtlasKeepsEveryQuadOnItsGlyph) {
    // A small atlas that must grow while one text is laid out: the quads' texture coordinates are
    // made for the final size, so each quad still covers exactly its own glyph's pixels.
    auto face = FontFace::Open(ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), "DejaVuSans");
    ASSERT_TRUE(face);
    auto font = std::make_shared<DynamicFont>(face, 32, 1024);
    TextGenerator g;
    const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    ASSERT_TRUE(g.Populate(text, Box(font, 4000, 200, 40)));
    EXPECT_GT(font->textureWidth(), 32);
    ASSERT_EQ(g.characterCountVisible(), 62);
    const auto& atlas = font->atlas();
    for (int q = 0; q < 62; ++q) {
        const TextVertex& tl = g.verts()[q * 4];
        const TextVertex& br = g.verts()[q * 4 + 2];
        ASSERT_GE(tl.uv.x, 0);
        ASSERT_LE(br.uv.x, 1);
        ASSERT_GE(br.uv.y, 0);
        ASSERT_LE(tl.uv.y, 1);
        // Some coverage inside the quad's texture rectangle.
        int x0 = int(std::lround(tl.uv.x * atlas.width())), x1 = int(std::lround(br.uv.x * atlas.width()));
        // v grows upwards; pixel rows are stored top first.
        int y0 = int(std::lround((1 - tl.uv.y) * atlas.height())), y1 = int(std::lround((1 - br.uv.y) * atlas.height()));
        int ink = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) ink += atlas.pixels()[static_cast<size_t>(y) * atlas.width() + x] > 128;
        EXPECT_GT(ink, 0) << "glyph " << text[q];
    }
    // The same text again does no new work and gives the same quads.
    auto before = g.verts();
    ASSERT_TRUE(g.Populate(text, Box(font, 4000, 200, 40)));
    EXPECT_EQ(g.verts().size(), before.size());
}

}  // namespace
