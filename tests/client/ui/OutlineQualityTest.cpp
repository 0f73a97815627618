// The shader outline against a reference made with FreeType's stroker: for sizes 14 to 48 px and
// widths 1 to 4 px, glyphs drawn white with a white outline on black by OutlineEx on offscreen GL,
// and the same glyphs outlined by FT_Glyph_Stroke (round joins: the glyph grown by the width),
// filled, rendered at 8x and box-downsampled. The reference strokes the very outline the atlas's
// picture was rasterised from (hinted at the text's size) so that it measures the outline, not the
// hinting: against the unhinted outline the glyphs alone already differ by up to 13 % at 14 px. Both masks are taken at coverage >= 0.5; their
// intersection over union must be at least 0.95, and no pixel may light up away from the
// reference (what sampling a neighbour of the glyph atlas would draw).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "client/ui/OutlineEx.h"
#include "client/ui/TextEx.h"
#include "engine/packs/Font.h"
#include "engine/ui/Image.h"
#include "tests/client/ui/WidgetShots.h"

namespace kelvo::test {
namespace {

const char* const kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char32_t kGlyphs[] = {U'a', U'e', U'g', U'W', U'8', U'@', U'&'};
constexpr int kScale = 8;

std::string FontBytes() {
    std::ifstream in(kFontPath, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A coverage grid in screen pixels (rows from the top).
struct Grid {
    int w = 0, h = 0;
    std::vector<float> v;
    Grid(int width, int height) : w(width), h(height), v(size_t(width) * size_t(height), 0) {}
    float& at(int x, int y) { return v[size_t(y) * size_t(w) + size_t(x)]; }
};

class OutlineQuality : public WidgetShotTest {
protected:
    OutlineQuality() {
        if (!window) return;
        canvasObject->FindChild("Page")->GetComponent<engine::Image>()->SetColor({0, 0, 0, 1});
        AddPack("assets/ui/material.qpak", {{OutlineEx::kMaterialPath, engine::AssetType::Material, R"({"shader": "Custom/OutlineEx"})"}});
        FT_Init_FreeType(&library);
        bytes = FontBytes();
        FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()), FT_Long(bytes.size()), 0, &face);
        FT_Stroker_New(library, &stroker);
        asset = std::make_shared<engine::Font>("DejaVuSans", std::make_shared<const std::string>(bytes));
    }
    ~OutlineQuality() override {
        if (stroker) FT_Stroker_Done(stroker);
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }

    // Adds into `fine` (kScale x the screen) the glyph filled and stroked by `width` px with its pen
    // at (penX, penY) screen pixels, y measured downwards from the top.
    void Reference(FT_UInt glyph, int size, int width, float penX, float penY, std::vector<uint8_t>& fine, int fw, int fh) {
        // The outline the atlas's picture was rasterised from (hinted at the text's size, as the
        // engine loads it), scaled up to the fine grid: the reference differs from ours only by
        // how the outline is drawn, not by hinting.
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
        ASSERT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL), 0);
        FT_Matrix scale{kScale * 0x10000, 0, 0, kScale * 0x10000};
        FT_Outline_Transform(&face->glyph->outline, &scale);
        const float px = penX * kScale, py = penY * kScale;
        const int ix = int(std::floor(px)), iy = int(std::floor(py));
        // The sub-pixel part of the pen moves the outline itself (y up in FreeType).
        FT_Outline_Translate(&face->glyph->outline, FT_Pos((px - float(ix)) * 64), FT_Pos(-(py - float(iy)) * 64));
        FT_Stroker_Set(stroker, FT_Fixed(width * kScale * 64), FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
        for (bool stroke : {false, true}) {
            FT_Glyph g = nullptr;
            ASSERT_EQ(FT_Get_Glyph(face->glyph, &g), 0);
            if (stroke) {
                ASSERT_EQ(FT_Glyph_Stroke(&g, stroker, 1), 0);
            }
            ASSERT_EQ(FT_Glyph_To_Bitmap(&g, FT_RENDER_MODE_NORMAL, nullptr, 1), 0);
            auto* bitmap = reinterpret_cast<FT_BitmapGlyph>(g);
            for (unsigned r = 0; r < bitmap->bitmap.rows; ++r)
                for (unsigned c = 0; c < bitmap->bitmap.width; ++c) {
                    const int x = ix + bitmap->left + int(c), y = iy - bitmap->top + int(r);
                    if (x < 0 || y < 0 || x >= fw || y >= fh) continue;
                    uint8_t& cell = fine[size_t(y) * size_t(fw) + size_t(x)];
                    cell = std::max(cell, bitmap->bitmap.buffer[r * unsigned(bitmap->bitmap.pitch) + c]);
                }
            FT_Done_Glyph(g);
        }
    }

    struct Result {
        double iou = 0;
        int stray = 0;  // pixels lit more than a pixel away from the reference
    };

    Result Measure(int size, int width) {
        engine::SceneObject* row = PlaceUi(canvasObject, "row", {320, 240});
        std::vector<TextEx*> texts;
        const float step = float(size) * 1.0f + 2.0f * float(width) + 4;
        const int columns = std::max(1, int(300 / step));
        for (size_t i = 0; i < std::size(kGlyphs); ++i) {
            const float x = -150 + step * 0.5f + step * float(int(i) % columns);
            const float y = 60 - float(int(i) / columns) * (float(size) * 1.4f + 2.0f * float(width) + 6);
            auto* t = PlaceUi(row, "glyph", {step, float(size) * 1.5f}, {x, y})->AddComponent<TextEx>();
            t->SetFont(engine::Text::FontFromAsset(asset));
            t->SetFontSize(size);
            t->SetColor({1, 1, 1, 1});
            t->SetAlignment(engine::TextAnchor::MiddleCenter);
            t->SetHorizontalOverflow(engine::HorizontalWrapMode::Overflow);
            t->SetVerticalOverflow(engine::VerticalWrapMode::Overflow);
            std::string utf8;
            const char32_t c = kGlyphs[i];
            if (c < 0x80) utf8 = char(c);
            t->SetText(utf8);
            if (width > 0) {
                auto* o = t->sceneObject()->AddComponent<OutlineEx>();
                o->SetColor({1, 1, 1, 1});
                o->SetWidth(width);
            }
            texts.push_back(t);
        }
        if (width > 0)
            player.Until([&] { return OutlineEx::outlineMat && texts.back()->material() == OutlineEx::outlineMat; }, 5);
        player.Frames(2);
        Shot shot = Take();
        const int fw = shot.w * kScale, fh = shot.h * kScale;
        std::vector<uint8_t> fine(size_t(fw) * size_t(fh), 0);
        for (size_t i = 0; i < texts.size(); ++i) {
            TextEx* t = texts[i];
            const auto& verts = t->cachedTextGenerator().verts();
            if (verts.size() < 4) continue;
            // The glyph's 1x picture: where the engine put its top-left corner relative to the pen.
            FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
            const FT_UInt glyph = FT_Get_Char_Index(face, FT_ULong(kGlyphs[i]));
            EXPECT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL), 0);
            EXPECT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
            const float left = float(face->glyph->bitmap_left), top = float(face->glyph->bitmap_top);
            const engine::Vector2 pos = t->rectTransform()->anchoredPosition();
            const float quadLeft = verts[0].position.x, quadTop = verts[0].position.y;
            const float penX = float(shot.w) / 2 + pos.x + quadLeft - left;
            const float penY = float(shot.h) / 2 - (pos.y + quadTop - top);
            Reference(glyph, size, width, penX, penY, fine, fw, fh);
        }
        Grid reference(shot.w, shot.h);
        for (int y = 0; y < fh; ++y)
            for (int x = 0; x < fw; ++x) reference.at(x / kScale, y / kScale) += float(fine[size_t(y) * size_t(fw) + size_t(x)]) / 255.0f;
        int both = 0, either = 0, stray = 0;
        for (int y = 0; y < shot.h; ++y)
            for (int x = 0; x < shot.w; ++x) {
                const bool ref = reference.at(x, y) / float(kScale * kScale) >= 0.5f;
                const bool ours = shot.Px(x, y)[0] >= 128;
                both += ref && ours;
                either += ref || ours;
                // Anything visible where the reference has nothing within a pixel.
                if (shot.Px(x, y)[0] >= 40) {
                    bool near = false;
                    for (int dy = -1; dy <= 1 && !near; ++dy)
                        for (int dx = -1; dx <= 1 && !near; ++dx) {
                            const int nx = x + dx, ny = y + dy;
                            near = nx >= 0 && ny >= 0 && nx < shot.w && ny < shot.h && reference.at(nx, ny) > 0;
                        }
                    stray += !near;
                }
            }
        engine::Object::DestroyImmediate(row);
        return {either ? double(both) / double(either) : 0, stray};
    }

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FT_Stroker stroker = nullptr;
    std::string bytes;
    std::shared_ptr<engine::Font> asset;
};

TEST_F(OutlineQuality, MatchesFreeTypesStrokerAtEveryWidthAndSizeWithoutBleeding) {
    REQUIRE_GL();
    double worst = 1;
    for (int size : {14, 20, 28, 36, 48})
        for (int width : {1, 2, 3, 4}) {
            const Result r = Measure(size, width);
            std::printf("outline %2d px at %2d px: IoU %.4f, stray pixels %d\n", width, size, r.iou, r.stray);
            EXPECT_GE(r.iou, 0.95) << "width " << width << " size " << size;
            EXPECT_EQ(r.stray, 0) << "width " << width << " size " << size;
            worst = std::min(worst, r.iou);
        }
    std::printf("outline IoU, worst case: %.4f\n", worst);
}

}  // namespace
}  // namespace kelvo::test
