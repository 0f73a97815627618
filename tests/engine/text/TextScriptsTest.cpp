// The text generator on the scripts a game ships in: combining marks, right-to-left and mixed
// paragraphs, joining scripts, fallback fonts, the language's localised forms, and the cluster map
// character spacing works from. Real fonts from Debian's packages: DejaVu Sans (Latin, Greek,
// Cyrillic, Arabic, Hebrew; no CJK), DejaVu Serif (no Arabic, no Hebrew), WenQuanYi Micro Hei
// (Chinese forms) and VL Gothic (Japanese forms).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/text/TextGenerator.h"

namespace {

using namespace engine;

std::shared_ptr<const std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return std::make_shared<const std::string>(s.str());
}

std::shared_ptr<FontFace> Face(const std::string& path) {
    static std::map<std::string, std::shared_ptr<FontFace>> faces;
    auto& face = faces[path];
    if (!face) {
        std::string error;
        face = FontFace::Open(ReadFile(path), path, 0, &error);
        EXPECT_TRUE(face) << error;
    }
    return face;
}
const char* const kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const char* const kChinese = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
const char* const kJapanese = "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf";

// A fresh font (its own atlas) on a shared face.
std::shared_ptr<DynamicFont> Font(const char* path) { return std::make_shared<DynamicFont>(Face(path)); }

std::shared_ptr<const TextLanguage> Language(std::string tag, std::vector<const char*> fallback = {}) {
    auto language = std::make_shared<TextLanguage>();
    language->tag = std::move(tag);
    for (const char* path : fallback) language->fallback.push_back(Face(path));
    return language;
}

TextGenerationSettings Box(std::shared_ptr<TextFont> font, float w = 1000, float h = 200, int size = 24) {
    TextGenerationSettings s;
    s.font = std::move(font);
    s.fontSize = size;
    s.generationExtents = {w, h};
    s.pivot = {0, 1};
    return s;
}

Rect QuadRect(const TextGenerator& g, int quad) {
    const TextVertex& tl = g.verts()[size_t(quad) * 4];
    const TextVertex& br = g.verts()[size_t(quad) * 4 + 2];
    return {tl.position.x, br.position.y, br.position.x - tl.position.x, tl.position.y - br.position.y};
}

// The coverage a quad samples from its font's atlas, row by row (empty for an empty quad).
std::vector<uint8_t> Ink(const TextGenerator& g, const DynamicFont& font, int quad) {
    const GlyphAtlas& atlas = font.atlas();
    const TextVertex& tl = g.verts()[size_t(quad) * 4];
    const TextVertex& br = g.verts()[size_t(quad) * 4 + 2];
    const int x0 = int(std::lround(tl.uv.x * atlas.width())), x1 = int(std::lround(br.uv.x * atlas.width()));
    const int y0 = int(std::lround((1 - tl.uv.y) * atlas.height())), y1 = int(std::lround((1 - br.uv.y) * atlas.height()));
    std::vector<uint8_t> ink;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) ink.push_back(atlas.pixels()[size_t(y) * size_t(atlas.width()) + size_t(x)]);
    return ink;
}

int InkSum(const std::vector<uint8_t>& ink) {
    int sum = 0;
    for (uint8_t v : ink) sum += v > 128;
    return sum;
}

float Width(const std::shared_ptr<TextFont>& font, const std::string& text, std::shared_ptr<const TextLanguage> language = nullptr) {
    TextGenerator g;
    auto s = Box(font);
    s.language = std::move(language);
    return g.GetPreferredWidth(text, s);
}

// Left edges of the line's clusters that draw, in text order.
std::vector<float> ClusterXs(const TextGenerator& g) {
    std::vector<float> xs;
    for (const TextCluster& c : g.clusters())
        if (c.quadCount > 0) xs.push_back(c.x);
    return xs;
}

TEST(TextScripts, CombiningMarksDrawOnTheirBaseWhereTheShaperPutsThem) {
    auto font = Font(kSans);
    TextGenerator g;
    struct Case {
        const char* text;
        const char* base;  // the same without its marks
    } cases[] = {{"x\u0301", "x"}, {"q\u0308", "q"}, {"x\u0323\u0301", "x"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(g.Populate(c.text, Box(font)));
        // One cluster for the base and its marks, one quad per character, and no gap: the marks
        // add no advance.
        ASSERT_EQ(g.clusters().size(), 1u);
        const int chars = g.clusters()[0].charCount;
        EXPECT_EQ(g.clusters()[0].quadCount, chars);
        ASSERT_EQ(g.characterCountVisible(), chars);
        EXPECT_NEAR(g.clusters()[0].width, Width(font, c.base), 0.01);
        const Rect base = QuadRect(g, 0);
        for (int q = 1; q < chars; ++q) {
            const Rect mark = QuadRect(g, q);
            EXPECT_GT(InkSum(Ink(g, *font, q)), 0) << "mark " << q << " has a picture";
            // Over (or under) the base letter, not beside it.
            EXPECT_GT(mark.x + mark.width, base.x);
            EXPECT_LT(mark.x, base.x + base.width);
            EXPECT_TRUE(mark.y >= base.y + base.height - 2 || mark.y + mark.height <= base.y + 2)
                << "mark " << q << " overlaps the body of its base";
        }
    }
    // A base and mark the font has precomposed become one glyph: the mark's character keeps an
    // empty quad, so a cluster never has fewer quads than drawn characters.
    ASSERT_TRUE(g.Populate("e\u0301", Box(font)));
    ASSERT_EQ(g.clusters().size(), 1u);
    EXPECT_EQ(g.clusters()[0].quadCount, 2);
    EXPECT_EQ(QuadRect(g, 1).width, 0);
}

TEST(TextScripts, RightToLeftAndMixedLinesAreReorderedAfterLogicalBreaking) {
    auto font = Font(kSans);
    TextGenerator g;
    // Hebrew alone: the first letter typed is the rightmost.
    ASSERT_TRUE(g.Populate("שלום", Box(font)));
    std::vector<float> xs = ClusterXs(g);
    ASSERT_EQ(xs.size(), 4u);
    EXPECT_TRUE(std::is_sorted(xs.rbegin(), xs.rend()));
    for (const TextCluster& c : g.clusters()) EXPECT_TRUE(c.rightToLeft);

    // A left-to-right paragraph with Hebrew and a number after it: the number belongs to the
    // right-to-left stretch, so it is shown left of the reversed Hebrew word ("ab 12 םולש"), its
    // digits still in reading order.
    ASSERT_TRUE(g.Populate("ab שלום 12", Box(font)));
    xs = ClusterXs(g);  // text order: a b ש ל ו ם 1 2
    ASSERT_EQ(xs.size(), 8u);
    auto order = [&](std::vector<int> leftToRight) {
        for (size_t k = 1; k < leftToRight.size(); ++k)
            EXPECT_LT(xs[size_t(leftToRight[k - 1])], xs[size_t(leftToRight[k])]) << "clusters " << leftToRight[k - 1] << ", " << leftToRight[k];
    };
    order({0, 1, 6, 7, 5, 4, 3, 2});

    // A right-to-left paragraph (its first strong letter is Hebrew): the Latin word and the
    // number after it are one left-to-right stretch, left of the Hebrew ("ab 12 םולש" again).
    ASSERT_TRUE(g.Populate("שלום ab 12", Box(font)));
    xs = ClusterXs(g);  // text order: ש ל ו ם a b 1 2
    ASSERT_EQ(xs.size(), 8u);
    order({4, 5, 6, 7, 3, 2, 1, 0});

    // Breaking comes first, on the logical order: the first Hebrew word typed ends the first line,
    // whatever side it is shown on; each line is reordered on its own.
    const float oneWord = Width(font, "שלום") + 1;
    ASSERT_TRUE(g.Populate("שלום עולם", Box(font, oneWord)));
    ASSERT_EQ(g.lines().size(), 2u);
    EXPECT_EQ(g.lines()[1].startCharIdx, 5);
    for (const TextCluster& c : g.clusters()) {
        if (c.quadCount > 0) {
            EXPECT_EQ(c.line, c.firstChar < 5 ? 0 : 1);
        }
    }
    // Right-to-left lines are left aligned like any other (the box's alignment decides), and the
    // trailing space of the first line is not counted on its left.
    const TextCluster& firstLineLeftmost = *std::min_element(
        g.clusters().begin(), g.clusters().begin() + 4, [](const TextCluster& a, const TextCluster& b) { return a.x < b.x; });
    EXPECT_NEAR(firstLineLeftmost.x, 0, 0.5);
}

TEST(TextScripts, ArabicJoinsWithinWordsAndKeepsNumbersInReadingOrder) {
    auto font = Font(kSans);
    TextGenerator g;
    // Joined letters take their connected forms, which are narrower than the letters alone.
    float alone = 0;
    for (const char* letter : {"س", "ل", "ا", "م"}) alone += Width(font, letter);
    EXPECT_LT(Width(font, "سلام"), alone - 1);
    // Lam-alef is one glyph for two letters: one cluster, two quads (the alef's empty).
    ASSERT_TRUE(g.Populate("لا", Box(font)));
    ASSERT_EQ(g.clusters().size(), 1u);
    EXPECT_EQ(g.clusters()[0].charCount, 2);
    EXPECT_EQ(g.clusters()[0].quadCount, 2);
    EXPECT_TRUE(g.clusters()[0].joining);
    // "عدد 42": the number stays 4 then 2 from the left, and stands left of the word.
    ASSERT_TRUE(g.Populate("عدد 42", Box(font)));
    std::vector<float> xs = ClusterXs(g);  // ع د د 4 2
    ASSERT_EQ(xs.size(), 5u);
    EXPECT_LT(xs[3], xs[4]);
    EXPECT_LT(xs[4], xs[2]);
    EXPECT_GT(xs[0], xs[1]);
}

TEST(TextScripts, FallbackFontsDrawPerClusterWhatTheTextsFontLacks) {
    auto serif = Font(kSerif);
    TextGenerator g;
    ASSERT_FALSE(serif->HasCodepoint(U'ש'));
    // Without fallback fonts a Hebrew letter is the serif font's missing box: every letter alike.
    ASSERT_TRUE(g.Populate("aשלb", Box(serif)));
    ASSERT_EQ(g.characterCountVisible(), 4);
    EXPECT_EQ(Ink(g, *serif, 1), Ink(g, *serif, 2));

    // With a chain whose first font lacks Hebrew too, the letters come from the first that has
    // them, drawn into the serif font's own atlas (one texture for the whole text); the Latin
    // letters stay serif.
    auto s = Box(serif);
    s.language = Language("he", {kChinese, kSans});
    ASSERT_TRUE(g.Populate("aשלb", s));
    ASSERT_EQ(g.characterCountVisible(), 4);
    auto sans = Font(kSans);
    TextGenerator reference;
    ASSERT_TRUE(reference.Populate("aשלb", Box(sans)));
    EXPECT_EQ(Ink(g, *serif, 1), Ink(reference, *sans, 1));
    EXPECT_EQ(Ink(g, *serif, 2), Ink(reference, *sans, 2));
    EXPECT_NE(Ink(g, *serif, 0), Ink(reference, *sans, 0));
    EXPECT_NE(Ink(g, *serif, 1), Ink(g, *serif, 2));

    // A base with its mark goes to one face: the serif font has 'a' but not the Hebrew point
    // under it... so the sans face draws the whole cluster.
    ASSERT_FALSE(serif->HasCodepoint(0x05B8));
    ASSERT_TRUE(g.Populate("a\u05B8", s));
    ASSERT_EQ(g.characterCountVisible(), 2);
    ASSERT_TRUE(reference.Populate("a\u05B8", Box(sans)));
    EXPECT_EQ(Ink(g, *serif, 0), Ink(reference, *sans, 0));

    // A character no face has is the text font's missing box, as before.
    ASSERT_TRUE(g.Populate("\u0F00", s));
    ASSERT_EQ(g.characterCountVisible(), 1);
    EXPECT_GT(InkSum(Ink(g, *serif, 0)), 0);
}

TEST(TextScripts, TheLanguageChoosesLocalisedFormsAndCjkFonts) {
    // Serbian writes the Cyrillic be (б) differently from Russian, and DejaVu Sans has both: the
    // language tag reaches the shaper, which takes the font's Serbian form.
    auto font = Font(kSans);
    TextGenerator g;
    auto s = Box(font);
    s.language = Language("ru");
    ASSERT_TRUE(g.Populate("б", s));
    const std::vector<uint8_t> russian = Ink(g, *font, 0);
    s.language = Language("sr");
    ASSERT_TRUE(g.Populate("б", s));
    EXPECT_NE(Ink(g, *font, 0), russian);

    // The same Han text under Japanese falls back to the Japanese font, under Chinese to the
    // Chinese one: the glyphs differ (骨 and 直 are drawn differently in the two traditions).
    auto latin = Font(kSans);
    s = Box(latin);
    s.language = Language("ja", {kJapanese, kChinese});
    ASSERT_TRUE(g.Populate("骨直", s));
    ASSERT_EQ(g.characterCountVisible(), 2);
    const std::vector<uint8_t> japanese = Ink(g, *latin, 0);
    s.language = Language("zh-Hans", {kChinese});
    ASSERT_TRUE(g.Populate("骨直", s));
    const std::vector<uint8_t> chinese = Ink(g, *latin, 0);
    auto reference = Font(kJapanese);
    TextGenerator direct;
    ASSERT_TRUE(direct.Populate("骨直", Box(reference)));
    EXPECT_EQ(japanese, Ink(direct, *reference, 0));
    EXPECT_NE(japanese, chinese);
}

TEST(TextScripts, ClusterMapGivesSpacingStepsInVisualOrder) {
    auto font = Font(kSans);
    TextGenerator g;
    struct Case {
        const char* text;
        std::vector<int> steps;  // per cluster, text order (-1: white space)
        int lineSteps;
    } cases[] = {
        {"abc", {0, 1, 2}, 3},
        {"a b", {0, -1, 1}, 2},
        // The mark moves with its base: two steps for three characters.
        {"x\u0301y", {0, 1}, 2},
        // Hebrew does not join: one step per letter, counted from the left (the last letter typed).
        {"שלום", {3, 2, 1, 0}, 4},
        // Arabic joins: one step per word (lam-alef is one cluster); the first word typed is on
        // the right.
        {"سلام عليكم", {1, 1, 1, -1, 0, 0, 0, 0, 0}, 2},
        // Mixed, shown as "ab 12 مالس": the number after the Arabic word is part of its
        // right-to-left stretch, so its digits come before the word from the left; each digit
        // takes a step, the word one.
        {"ab سلام 12", {0, 1, -1, 4, 4, 4, -1, 2, 3}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(g.Populate(c.text, Box(font)));
        std::vector<int> steps;
        for (const TextCluster& cl : g.clusters()) steps.push_back(cl.spacingStep);
        EXPECT_EQ(steps, c.steps);
        ASSERT_EQ(g.lines().size(), 1u);
        EXPECT_EQ(g.lines()[0].spacingSteps, c.lineSteps);
        // The map covers every quad once, in order.
        int quad = 0;
        for (const TextCluster& cl : g.clusters()) {
            EXPECT_EQ(cl.firstQuad, quad);
            quad += cl.quadCount;
        }
        EXPECT_EQ(quad, g.characterCountVisible());
    }
}

TEST(TextScripts, HugeTextsAndTextsOfOnlyMarksAreLaidOut) {
    auto font = Font(kSans);
    TextGenerator g;
    // 100,000 characters of mixed Latin and Hebrew words in a small box: the lines that fit are
    // drawn, the rest measured and dropped.
    std::string huge;
    while (huge.size() < 150000) huge += "word שלום ";
    const int64_t characters = int64_t(std::count_if(huge.begin(), huge.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    ASSERT_GE(characters, 100000);
    ASSERT_TRUE(g.Populate(huge, Box(font, 300, 100)));
    EXPECT_GT(g.characterCountVisible(), 0);
    EXPECT_LT(g.characterCountVisible(), 200);
    EXPECT_EQ(g.characters().size(), size_t(characters));
    EXPECT_GT(g.GetPreferredHeight(huge, Box(font, 300, 100)), 1000);

    // Only combining marks, with no base: one cluster, a quad per mark, nothing crashes.
    std::string marks;
    for (int i = 0; i < 1000; ++i) marks += "\u0301";
    ASSERT_TRUE(g.Populate(marks, Box(font)));
    EXPECT_EQ(g.characterCountVisible(), 1000);
    ASSERT_EQ(g.clusters().size(), 1u);
    EXPECT_EQ(g.clusters()[0].charCount, 1000);
    std::string hugeMarks;
    for (int i = 0; i < 100000; ++i) hugeMarks += "\u0308";
    ASSERT_TRUE(g.Populate(hugeMarks, Box(font, 300, 100)));
    EXPECT_EQ(g.characterCountVisible(), 100000);
}

}  // namespace
