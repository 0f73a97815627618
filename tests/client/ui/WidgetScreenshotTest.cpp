// Widgets drawn on offscreen GL and compared with expected pictures (tests/data/widgets, how they
// were made: its README): outlined text at 1, 2 and 4 pixels, gray and faded images, and a bitmap
// font with and without character spacing. Each picture also has a few pixel checks that say what
// it must show whatever the rasteriser.
#include <fstream>
#include <sstream>

#include "client/ui/ImageEx.h"
#include "client/ui/OutlineEx.h"
#include "client/ui/TextEx.h"
#include "engine/packs/Font.h"
#include "engine/tween/TweenAnimation.h"
#include "tests/client/ui/WidgetShots.h"

namespace kelvo::test {
namespace {

using engine::AssetType;

std::shared_ptr<engine::TextFont> Sans() {
    static std::shared_ptr<engine::Font> asset = [] {
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return std::make_shared<engine::Font>("DejaVuSans-Bold", std::make_shared<const std::string>(s.str()));
    }();
    return engine::Text::FontFromAsset(asset);
}

// A texture with a horizontal rainbow over a vertical ramp.
std::shared_ptr<engine::Texture2D> Rainbow(int w, int h) {
    auto px = std::make_shared<std::vector<uint8_t>>(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = px->data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
            const float t = float(x) / float(w - 1), s = 1 - 0.6f * float(y) / float(h - 1);
            p[0] = uint8_t(255 * s * (t < 0.5f ? 1 - 2 * t : 0));
            p[1] = uint8_t(255 * s * (t < 0.5f ? 2 * t : 2 - 2 * t));
            p[2] = uint8_t(255 * s * (t < 0.5f ? 0 : 2 * t - 1));
            p[3] = 255;
        }
    return std::make_shared<engine::Texture2D>("rainbow", w, h, px);
}

class WidgetScreenshot : public WidgetShotTest {};

TEST_F(WidgetScreenshot, OutlinedTextAtOneTwoAndFourPixels) {
    REQUIRE_GL();
    AddPack("assets/ui/material.qpak", {{OutlineEx::kMaterialPath, AssetType::Material, R"({"shader": "Custom/OutlineEx"})"}});
    std::vector<TextEx*> texts;
    for (int width : {1, 2, 4}) {
        engine::SceneObject* o = PlaceUi(canvasObject, "outlined", {300, 60}, {0, 80.0f - float(texts.size()) * 75});
        auto* text = o->AddComponent<TextEx>();
        text->SetFont(Sans());
        text->SetFontSize(34);
        text->SetColor({1, 0.92f, 0.55f, 1});
        text->SetAlignment(engine::TextAnchor::MiddleCenter);
        text->SetText("Kelvo " + std::to_string(width) + "px");
        auto* outline = o->AddComponent<OutlineEx>();
        outline->SetColor({0.05f, 0.1f, 0.35f, 1});
        outline->SetWidth(width);
        texts.push_back(text);
    }
    ASSERT_TRUE(player.Until([] { return OutlineEx::outlineMat != nullptr; }, 5));
    Shot shot = Take();
    ExpectMatches(shot, "outline-1-2-4.png");
    // Dark outline pixels around each line, more of them the wider the outline.
    std::vector<int> dark;
    for (int line = 0; line < 3; ++line) {
        int n = 0;
        const int top = 120 - 80 + line * 75 - 30;
        for (int y = std::max(0, top); y < std::min(240, top + 60); ++y)
            for (int x = 10; x < 310; ++x) n += shot.Px(x, y)[2] > 60 && shot.Px(x, y)[0] < 40;
        dark.push_back(n);
    }
    EXPECT_GT(dark[0], 100);
    EXPECT_GT(dark[1], dark[0]);
    EXPECT_GT(dark[2], dark[1]);
}

TEST_F(WidgetScreenshot, GrayAndFadedImages) {
    REQUIRE_GL();
    auto rainbow = engine::Sprite::FromTexture(Rainbow(64, 32));
    auto image = [&](const char* name, engine::Vector2 pos) {
        auto* i = PlaceUi(canvasObject, name, {140, 70}, pos)->AddComponent<ImageEx>();
        i->SetSprite(rainbow);
        return i;
    };
    image("plain", {-75, 60});
    ImageEx* gray = image("gray", {75, 60});
    gray->SetGraying(true, false);
    ImageEx* faded = image("faded", {-75, -50});
    auto* fade = faded->sceneObject()->AddComponent<engine::TweenAnimation>();
    fade->kind = engine::TweenAnimation::Kind::Fade;
    fade->endValue[0] = 0.35f;
    fade->duration = 0.2f;
    ImageEx* both = image("gray and faded", {75, -50});
    both->SetGraying(true, false);
    both->SetColor({1, 1, 1, 0.35f});
    player.Seconds(0.5);
    EXPECT_NEAR(faded->color().a, 0.35f, 1e-4);
    Shot shot = Take();
    ExpectMatches(shot, "gray-and-faded.png");
    // The gray image's pixels have no colour; the plain one's red end is red; the faded one lies
    // between its colour and the page.
    const auto g = shot.Px(160 + 75 - 60, 120 - 60);
    EXPECT_LE(std::abs(g[0] - g[1]) + std::abs(g[1] - g[2]), 3);
    const auto p = shot.Px(160 - 75 - 60, 120 - 60);
    EXPECT_GT(p[0], p[1] + 60);
    EXPECT_GT(p[0], p[2] + 60);
    const auto f = shot.Px(160 - 75 - 60, 120 + 50);
    EXPECT_GT(f[0], 140);
    EXPECT_LT(f[0], 220);
    EXPECT_GT(f[2], 60) << "the blue page shows through";
}

// A bitmap font of three digits drawn on the spot: blocks with holes, distinct per digit.
std::shared_ptr<engine::Font> Digits() {
    const int gw = 12, gh = 18;
    auto px = std::make_shared<std::vector<uint8_t>>(size_t(3 * gw) * gh * 4, 0);
    const std::array<std::array<uint8_t, 3>, 3> colours = {{{240, 80, 60}, {70, 200, 90}, {60, 110, 240}}};
    for (int d = 0; d < 3; ++d)
        for (int y = 1; y < gh - 1; ++y)
            for (int x = 1; x < gw - 1; ++x) {
                const bool hole = (d == 0 && x > 3 && x < 8 && y > 4 && y < 13) || (d == 1 && x > 5) || (d == 2 && y > 7 && y < 10);
                if (hole) continue;
                uint8_t* p = px->data() + (size_t(y) * size_t(3 * gw) + size_t(d * gw + x)) * 4;
                p[0] = colours[size_t(d)][0];
                p[1] = colours[size_t(d)][1];
                p[2] = colours[size_t(d)][2];
                p[3] = 255;
            }
    auto texture = std::make_shared<engine::Texture2D>("digits", 3 * gw, gh, px);
    auto desc = std::make_shared<engine::BitmapFontDesc>();
    desc->texture = "digits";
    desc->size = 18;
    desc->lineHeight = 22;
    desc->ascender = 18;
    for (int d = 0; d < 3; ++d) desc->glyphs.push_back({char32_t(U'0' + d), d * gw, 0, gw, gh, 0, 0, float(gw + 1)});
    desc->glyphs.push_back({U' ', 0, 0, 0, 0, 0, 0, 8});
    return std::make_shared<engine::Font>("digits", desc, texture);
}

TEST_F(WidgetScreenshot, BitmapFontWithSpacing) {
    REQUIRE_GL();
    auto font = engine::Text::FontFromAsset(Digits());
    ASSERT_TRUE(font);
    std::vector<TextEx*> lines;
    for (float spacing : {0.0f, 6.0f, 14.0f}) {
        auto* text = PlaceUi(canvasObject, "digits", {300, 50}, {0, 70.0f - float(lines.size()) * 70})->AddComponent<TextEx>();
        text->SetFont(font);
        text->SetFontSize(36);
        text->SetAlignment(engine::TextAnchor::MiddleCenter);
        text->SetHorizontalOverflow(engine::HorizontalWrapMode::Overflow);
        text->SetText("012 210");
        text->SetCharacterSpacing(spacing);
        lines.push_back(text);
    }
    Shot shot = Take();
    ExpectMatches(shot, "bitmap-font-spacing.png");
    // The Part's compensation: glyph j of n moves by s·j − s·n/2, so a centred line reaches s/2 + s·n/2
    // further left and s·n/2 − s/2 further right: s more on the left than on the right.
    for (int line = 0; line < 3; ++line) {
        const int y = 120 - 70 + line * 70;
        int left = 320, right = 0;
        for (int x = 0; x < 320; ++x)
            if (shot.Px(x, y)[1] > 180 || shot.Px(x, y)[0] > 200 || shot.Px(x, y)[2] > 200) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        const float spacing = lines[size_t(line)]->characterSpacing();
        EXPECT_NEAR(float(160 - left) - float(right - 160), spacing, 4.5f) << line;
    }
}

}  // namespace
}  // namespace kelvo::test
