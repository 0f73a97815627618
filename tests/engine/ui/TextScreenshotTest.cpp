// Texts of several scripts drawn by the engine's Text control on offscreen GL and compared with
// expected pictures (tests/data/ui/text-*.png; how they were made: tests/data/ui/README.md):
// Latin with precomposed accents and combining marks, Hebrew and Arabic mixed with numbers and
// Latin, the same Han text under Japanese and under Chinese, and characters the text's font lacks
// drawn through the fallback chain.
#include <cstdlib>
#include <functional>

#include "engine/render/RenderSystem.h"
#include "engine/text/TextLanguage.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiRenderer.h"
#include "tests/engine/ui/UiFixture.h"
#include "tests/engine/ui/UiWindow.h"

namespace {

using namespace uitest;

const char* const kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const char* const kChinese = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
const char* const kJapanese = "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf";

std::shared_ptr<TextFont> FontAt(const char* path) {
    static std::map<std::string, std::shared_ptr<Font>> assets;
    auto& asset = assets[path];
    if (!asset) asset = std::make_shared<Font>(path, ReadFile(path));
    return Text::FontFromAsset(asset);
}

std::shared_ptr<FontFace> FaceAt(const char* path) {
    static std::map<std::string, std::shared_ptr<FontFace>> faces;
    auto& face = faces[path];
    if (!face) face = FontFace::Open(ReadFile(path), path);
    return face;
}

void SetLanguage(const std::string& tag, std::vector<const char*> fallback) {
    TextLanguage language;
    language.tag = tag;
    for (const char* path : fallback) language.fallback.push_back(FaceAt(path));
    TextLanguage::SetCurrent(std::move(language));
}

struct Shot {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    std::array<int, 3> Px(int x, int y) const {
        const uint8_t* a = rgba.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
        return {a[0], a[1], a[2]};
    }
    // Pixels darker than the white page inside [x0, x1) x [y0, y1) (rows from the top).
    int Ink(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += Px(x, y)[0] < 128;
        return n;
    }
};

class TextScreenshot : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        window = SharedWindow(&openError);
        if (!window) return;
        render = std::make_unique<RenderSystem>(window->CreateDevice());
        render->Attach(player.player());
        ui = std::make_unique<UiRenderer>(*render);
        Place(canvasObject, "Page", {0, 0}, {}, {0, 0}, {1, 1})->AddComponent<Image>()->SetColor({1, 1, 1, 1});
    }
    void TearDown() override {
        ui.reset();
        render.reset();
        TextLanguage::SetCurrent({});
        UiFixture::TearDown();
    }

    Text* AddText(const char* font, const std::string& value, int size, Vector2 boxSize, Vector2 pos,
                  TextAnchor anchor = TextAnchor::MiddleLeft) {
        auto* t = Place(canvasObject, "Text", boxSize, pos)->AddComponent<Text>();
        t->SetFont(FontAt(font));
        t->SetFontSize(size);
        t->SetColor({0.05f, 0.05f, 0.1f, 1});
        t->SetAlignment(anchor);
        t->SetHorizontalOverflow(HorizontalWrapMode::Overflow);
        t->SetText(value);
        return t;
    }

    // The frame after the next one is drawn, captured before it is presented.
    Shot Take() {
        player.Frame();
        Shot shot;
        render->CaptureFrame(player.player().timeState().frameCount + 1, [&](const std::vector<uint8_t>& rgba, int w, int h) {
            shot.rgba = rgba;
            shot.w = w;
            shot.h = h;
        });
        player.Frame();
        return shot;
    }

    // Compares with tests/data/ui/<name>; KELVO_WRITE_EXPECTED=1 writes the picture instead (then
    // look at it before keeping it).
    void ExpectMatches(const Shot& shot, const std::string& name) {
        ASSERT_EQ(shot.w, 320);
        ASSERT_EQ(shot.h, 240);
        const char* source = std::getenv("KELVO_SOURCE_DIR");
        const std::string path = std::string(source ? source : ".") + "/tests/data/ui/" + name;
        std::string error;
        if (std::getenv("KELVO_WRITE_EXPECTED")) {
            ASSERT_TRUE(WritePng(path, shot.w, shot.h, shot.rgba, &error)) << error;
            std::cout << "wrote " << path << "\n";
            return;
        }
        auto expected = Texture2D::Decode(*ReadFile(path), name, &error);
        ASSERT_TRUE(expected) << path << ": " << error;
        ASSERT_EQ(expected->width(), shot.w);
        ASSERT_EQ(expected->height(), shot.h);
        // Rasterisers differ a little at glyph edges: every channel within 40 of the expected value
        // on at least 99.5 % of the pixels.
        int off = 0;
        for (int y = 0; y < shot.h; ++y)
            for (int x = 0; x < shot.w; ++x) {
                auto e = expected->GetPixel(x, y);
                auto a = shot.Px(x, y);
                for (int c = 0; c < 3; ++c)
                    if (std::abs(a[size_t(c)] - int(e[size_t(c)])) > 40) {
                        ++off;
                        break;
                    }
            }
        EXPECT_LE(off, shot.w * shot.h / 200) << off << " pixels differ from " << path;
    }

    std::string openError;
    RenderWindow* window = nullptr;
    std::unique_ptr<RenderSystem> render;
    std::unique_ptr<UiRenderer> ui;
};

#define REQUIRE_GL() \
    if (!window) GTEST_SKIP() << "no GL 3.3 context can be created here: " << openError

TEST_F(TextScreenshot, LatinAccentsAndCombiningMarks) {
    REQUIRE_GL();
    // Precomposed accents, then the same letters built from a base and combining marks: x with an
    // acute and q with a diaeresis exist only that way, and must show their marks over the letter
    // with no gap after it.
    AddText(kSans, "Crème brûlée, naïve", 26, {300, 40}, {0, 80});
    Text* marks = AddText(kSans, "x\u0301 q\u0308 e\u0301 n\u0303 a\u0323\u0302", 40, {300, 60}, {0, 10});
    AddText(kSans, "Ångström Ærø Ünïcødé", 26, {300, 40}, {0, -70});
    Shot shot = Take();
    ExpectMatches(shot, "text-latin-marks.png");
    // The acute's quad is above the x's, inside its advance.
    const TextGenerator& g = marks->cachedTextGenerator();
    ASSERT_GE(g.characterCountVisible(), 2);
    EXPECT_GT(g.verts()[4 + 2].position.y, g.verts()[0].position.y - 2);
    EXPECT_LT(g.verts()[4].position.x, g.verts()[1].position.x);
}

TEST_F(TextScreenshot, HebrewAndArabicMixedWithNumbersAndLatin) {
    REQUIRE_GL();
    // Right-to-left paragraphs, right aligned, with numbers and a Latin word inside; then a
    // left-to-right paragraph with right-to-left words inside it.
    AddText(kSans, "שלום 2024 Kelvo!", 24, {300, 40}, {0, 80}, TextAnchor::MiddleRight);
    AddText(kSans, "مرحبا بالعالم 123", 24, {300, 40}, {0, 30}, TextAnchor::MiddleRight);
    AddText(kSans, "Level 7: עברית and العربية", 20, {300, 40}, {0, -20});
    AddText(kSans, "(قيمة 3.5%) שקל ₪", 24, {300, 40}, {0, -70}, TextAnchor::MiddleRight);
    ExpectMatches(Take(), "text-rtl-mixed.png");
}

TEST_F(TextScreenshot, TheSameHanTextTakesJapaneseAndChineseFormsByLanguage) {
    REQUIRE_GL();
    // The text's own font has no Han characters: each language's fallback chain chooses the font,
    // and switching the language lays the live text out again.
    AddText(kSans, "直骨角写今", 56, {300, 100}, {0, 0}, TextAnchor::MiddleCenter);
    SetLanguage("ja", {kJapanese, kChinese});
    Shot japanese = Take();
    ExpectMatches(japanese, "text-han-ja.png");
    SetLanguage("zh-Hans", {kChinese});
    Shot chinese = Take();
    ExpectMatches(chinese, "text-han-zh.png");
    // Same characters, same place, different forms: many pixels differ in the text's band.
    int differ = 0;
    for (int y = 80; y < 160; ++y)
        for (int x = 0; x < 320; ++x) differ += std::abs(japanese.Px(x, y)[0] - chinese.Px(x, y)[0]) > 100;
    EXPECT_GT(differ, 300);
}

TEST_F(TextScreenshot, MissingCharactersComeThroughTheFallbackChain) {
    REQUIRE_GL();
    // DejaVu Serif has neither Hebrew, Arabic nor Han: they come from the chain, each cluster from
    // the first font that has it (WenQuanYi for the Han, DejaVu Sans for the others); a Tibetan
    // sign no font has stays the serif font's missing box.
    SetLanguage("en", {kChinese, kSans});
    Text* mixed = AddText(kSerif, "Serif: עברית 中文", 24, {300, 40}, {0, 40});
    AddText(kSerif, "Arabic: عربي, box: \u0F00", 24, {300, 40}, {0, -40});
    ExpectMatches(Take(), "text-fallback.png");
    // Every glyph, fallback ones included, is in the serif font's own atlas: one texture.
    EXPECT_EQ(mixed->mainTexture().font, mixed->font());
}

}  // namespace
