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

// Bitmap fonts from pack bytes, and the materials rich text picks per character.
#include <stb/stb_image_write.h>

#include "engine/packs/AssetEncoding.h"
#include "engine/packs/Pack.h"
#include "engine/packs/PackWriter.h"

namespace {

using namespace uitest;

void AppendBytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// An 8 x 4 picture whose pixels are all different, so a wrong texture rectangle shows.
std::string GlyphSheetPng() {
    std::vector<uint8_t> rgba(8 * 4 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 7);
    std::string out;
    EXPECT_TRUE(stbi_write_png_to_func(AppendBytes, &out, 8, 4, 4, rgba.data(), 8 * 4));
    return out;
}

// Native size 4, line 5 high with the baseline 4 below its top. "A" fills the left half of the
// sheet; "B" is 3 x 2 pixels at (4, 1), drawn 1 right of the pen and 1 below the line's top.
constexpr const char* kGlyphTable = R"({ "texture": "Assets/UI/BitMapFont/sheet.png", "size": 4, "lineHeight": 5,
    "ascender": 4, "glyphs": [ { "char": "A", "rect": [0, 0, 4, 4], "advance": 5 },
                               { "char": "B", "rect": [4, 1, 3, 2], "offset": [1, 1], "advance": 4 },
                               { "char": " ", "advance": 2 } ] })";

class TextPackFontTest : public UiFixture {
protected:
    void TearDown() override {
        for (auto& p : packs) p->Unload(true);
        UiFixture::TearDown();
    }
    void OpenPack(const std::vector<std::tuple<std::string, AssetType, std::string>>& entries) {
        PackWriter writer;
        for (const auto& [name, type, bytes] : entries) ASSERT_TRUE(writer.Add(name, type, bytes));
        std::string error;
        auto pack = Pack::LoadFromMemory(std::make_shared<const std::string>(writer.Build()), {}, &error);
        ASSERT_TRUE(pack) << error;
        packs.push_back(pack);
    }
    Text* TextWithFields(const std::string& name, FieldMap fields, Vector2 size = {100, 20}) {
        auto* t = Place(canvasObject, name, size, {}, {.5f, .5f}, {.5f, .5f}, {0, 1})->AddComponent<Text>();
        t->ApplyFields(fields);
        return t;
    }
    std::vector<std::shared_ptr<Pack>> packs;
};

// The path a bitmap font is selected by: "Assets/UI/BitMapFont/" + name + ".fontsettings".
const std::string kSheetFont = "Assets/UI/BitMapFont/sheet.fontsettings";

TEST_F(TextPackFontTest, BitmapFontFromAPackDrawsItsGlyphRectanglesOnItsTexture) {
    OpenPack({{"Assets/UI/BitMapFont/sheet.png", AssetType::Texture2D, GlyphSheetPng()},
              {kSheetFont, AssetType::Font, kGlyphTable}});
    FieldMap f;
    f.values["font"] = kSheetFont;
    f.values["fontSize"] = int64_t(4);
    f.values["text"] = std::string("AB B");
    Text* t = TextWithFields("Label", f);
    player.Frame();

    ASSERT_TRUE(dynamic_cast<BitmapFont*>(t->font().get()));
    const auto& v = t->mesh().vertices;
    ASSERT_EQ(v.size(), 3u * 4) << "the space advances and draws nothing";
    // Corners top-left, top-right, bottom-right, bottom-left; the pivot (top-left) is the origin.
    // Pens: A at 0, B at 5, the second B at 5 + 4 + 2 = 11; B is 1 right of its pen and its top is
    // 1 below the line's top (the baseline is 4 below it).
    struct Corner {
        float x, y, u, v;
    };
    const Corner expected[12] = {
        {0, 0, 0, 1},         {4, 0, 0.5f, 1},         {4, -4, 0.5f, 0},         {0, -4, 0, 0},
        {6, -1, 0.5f, 0.75f}, {9, -1, 0.875f, 0.75f},  {9, -3, 0.875f, 0.25f},   {6, -3, 0.5f, 0.25f},
        {12, -1, 0.5f, 0.75f}, {15, -1, 0.875f, 0.75f}, {15, -3, 0.875f, 0.25f}, {12, -3, 0.5f, 0.25f},
    };
    for (size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(v[i].position.x, expected[i].x);
        EXPECT_FLOAT_EQ(v[i].position.y, expected[i].y);
        EXPECT_FLOAT_EQ(v[i].uv0.x, expected[i].u);
        EXPECT_FLOAT_EQ(v[i].uv0.y, expected[i].v);
    }
    EXPECT_FLOAT_EQ(t->cachedTextGenerator().lines().at(0).height, 5);
    // The batch samples the pack's own texture (a colour picture, not a glyph atlas).
    ASSERT_EQ(canvas->batches().size(), 1u);
    EXPECT_EQ(canvas->batches()[0].texture.texture, packs[0]->LoadAsset<Texture2D>("Assets/UI/BitMapFont/sheet.png"));

    // Twice the native size scales the pictures, not the texture rectangles.
    t->SetFontSize(8);
    player.Frame();
    ASSERT_EQ(t->mesh().vertices.size(), 3u * 4);
    EXPECT_FLOAT_EQ(t->mesh().vertices[2].position.x, 8);
    EXPECT_FLOAT_EQ(t->mesh().vertices[2].position.y, -8);
    EXPECT_FLOAT_EQ(t->mesh().vertices[4].position.x, 12);
    EXPECT_FLOAT_EQ(t->mesh().vertices[2].uv0.x, 0.5f);
    EXPECT_FLOAT_EQ(t->preferredWidth(), 2 * (5 + 4 + 2 + 4));
    // One font object per asset, shared by every text that uses it.
    EXPECT_EQ(Text::FontFromAsset(packs[0]->LoadAsset<Font>(kSheetFont)), t->font());
}

TEST_F(TextPackFontTest, BrokenBitmapFontsDrawNothingAndAreReportedOnceByName) {
    const std::string png = GlyphSheetPng();
    auto table = [](const std::string& texture, const std::string& rect) {
        return R"({"texture":")" + texture + R"(","size":4,"lineHeight":5,"ascender":4,"glyphs":[{"char":"A","rect":)" + rect +
               R"(,"advance":5}]})";
    };
    OpenPack({{"Assets/UI/BitMapFont/sheet.png", AssetType::Texture2D, png},
              {"Assets/UI/BitMapFont/cut.png", AssetType::Texture2D, png.substr(0, png.size() / 2)},
              {"Assets/UI/BitMapFont/outside.fontsettings", AssetType::Font, table("Assets/UI/BitMapFont/sheet.png", "[6,0,4,4]")},
              {"Assets/UI/BitMapFont/notexture.fontsettings", AssetType::Font, table("Assets/UI/BitMapFont/none.png", "[0,0,4,4]")},
              {"Assets/UI/BitMapFont/badtexture.fontsettings", AssetType::Font, table("Assets/UI/BitMapFont/cut.png", "[0,0,4,4]")},
              {"Assets/UI/BitMapFont/noglyphs.fontsettings", AssetType::Font, R"({"texture":"Assets/UI/BitMapFont/sheet.png","size":4,"lineHeight":5,"ascender":4})"},
              {"Assets/UI/BitMapFont/junk.fontsettings", AssetType::Font, "{ not json"}});
    for (const char* name : {"outside", "notexture", "badtexture", "noglyphs", "junk"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string("Assets/UI/BitMapFont/") + name + ".fontsettings";
        FieldMap f;
        f.values["font"] = path;
        f.values["text"] = std::string("AAA");
        Text* t = TextWithFields(name, f);
        player.Frames(3);
        t->SetText("AA");  // a rebuild does not ask again
        player.Frame();
        EXPECT_TRUE(t->mesh().vertices.empty());
        EXPECT_FALSE(t->font());
        // The pack says why, naming the entry; the text says which font it lacks, once.
        EXPECT_EQ(log.Count("entry '" + path + "' can't be decoded", LogType::Warning), 1) << log.Dump();
        EXPECT_EQ(log.Count("font '" + path + "' not found", LogType::Warning), 1) << log.Dump();
    }
    // A bitmap font made in code without its texture is refused, not drawn white.
    auto desc = std::make_shared<BitmapFontDesc>();
    ASSERT_TRUE(AssetEncoding::DecodeBitmapFont(kGlyphTable, desc.get(), nullptr));
    EXPECT_EQ(Text::FontFromAsset(std::make_shared<Font>("bare", desc, nullptr)), nullptr);
    EXPECT_EQ(log.Count("'bare'", LogType::Warning), 1);
}

TEST_F(TextPackFontTest, MaterialTagsDrawTheirCharactersWithTheTextsMaterialsAsTheirOwnBatches) {
    OpenPack({{"Assets/UI/BitMapFont/sheet.png", AssetType::Texture2D, GlyphSheetPng()},
              {kSheetFont, AssetType::Font, kGlyphTable},
              {"Assets/UI/Mat/glow.mat", AssetType::Material, R"({"shader":"UI/Default","floats":{"_Glow":1}})"}});
    FieldMap f;
    f.values["font"] = kSheetFont;
    f.values["fontSize"] = int64_t(4);
    f.values["materials"] = std::vector<std::string>{"Assets/UI/Mat/glow.mat", "Assets/UI/Mat/none.mat"};
    // Index 1 has a material, 2 names one that is missing, 3 is past the list.
    f.values["text"] = std::string("A<material=1>BB</material>A<material=2>B</material><material=3>A</material>");
    Text* t = TextWithFields("Label", f);
    player.Frame();
    auto glow = packs[0]->LoadAsset<Material>("Assets/UI/Mat/glow.mat");
    ASSERT_TRUE(glow);
    ASSERT_EQ(t->materials().size(), 2u);
    EXPECT_EQ(t->materials()[0], glow);
    EXPECT_EQ(t->materials()[1], nullptr);

    // Sub-mesh 0 (the text's own, default material) holds A, A, B and A; sub-mesh 1 the two Bs.
    const auto& batches = canvas->batches();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].material, nullptr);
    EXPECT_EQ(batches[0].vertices.size(), 4u * 4);
    EXPECT_EQ(batches[0].indices.size(), 4u * 6);
    EXPECT_EQ(batches[1].material, glow);
    ASSERT_EQ(batches[1].vertices.size(), 2u * 4);
    EXPECT_EQ(batches[1].indices, (std::vector<uint32_t>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}));
    // The Bs in canvas space: pens at 5 and 9, each 1 right of its pen (the canvas's centre is the origin).
    EXPECT_FLOAT_EQ(batches[1].vertices[0].position.x, 6);
    EXPECT_FLOAT_EQ(batches[1].vertices[4].position.x, 10);
    EXPECT_FLOAT_EQ(batches[1].vertices[0].uv0.x, 0.5f);
    for (const auto& b : batches) EXPECT_EQ(b.texture.texture, packs[0]->LoadAsset<Texture2D>("Assets/UI/BitMapFont/sheet.png"));

    // Each index without a material is reported once, however often the mesh is rebuilt.
    t->SetColor({1, 0, 0, 1});
    player.Frames(2);
    EXPECT_EQ(log.Count("material 'Assets/UI/Mat/none.mat' for <material=2> not found", LogType::Warning), 1) << log.Dump();
    EXPECT_EQ(log.Count("no material for <material=3>", LogType::Warning), 1) << log.Dump();

    // A material given in code; an untagged text is one batch again.
    auto red = std::make_shared<Material>("red", "UI/Default");
    t->SetMaterials({red, red, red});
    player.Frame();
    ASSERT_EQ(canvas->batches().size(), 2u);
    EXPECT_EQ(canvas->batches()[1].material, red);
    EXPECT_EQ(canvas->batches()[1].vertices.size(), 4u * 4);
    t->SetText("ABBA");
    player.Frame();
    ASSERT_EQ(canvas->batches().size(), 1u);
    EXPECT_EQ(canvas->batches()[0].material, nullptr);
}

}  // namespace
