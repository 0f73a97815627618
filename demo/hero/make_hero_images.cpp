// Draws the pictures of the demo's animated character (demo/content/Assets/ArtResources/Role/Hero/
// images): flat-shaded body parts with soft edges, a sword, a slash effect and a round shield with
// the character's title on it, in the base language ("HERO"), for language 2 ("英雄", Chinese, in
// lang_2/) and for language 3 ("HÉROS", in lang_3/). The content build packs them into the
// character's atlas pages.
//
//   g++ -std=c++17 -O2 demo/hero/make_hero_images.cpp $(pkg-config --cflags --libs freetype2) -lstb \
//       -o /tmp/make_hero_images && /tmp/make_hero_images demo/content/Assets/ArtResources/Role/Hero/images
//
// The text is drawn with DejaVu Sans Bold (fonts-dejavu-core), the Chinese title with WenQuanYi
// Micro Hei (fonts-wqy-microhei).
#include <ft2build.h>
#include FT_FREETYPE_H
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Builds each part on a Picture, a float canvas that starts fully transparent, by stacking Fill
// calls whose lambdas give the signed distance to a shape. Order matters: a later shape covers an
// earlier one, so outlines come first and details last. Colours from Hex are not premultiplied;
// Fill and DrawText multiply them by coverage as they blend, and Save divides the alpha out again
// before writing the PNG.
struct Rgba {
    float r, g, b, a;
};

struct Picture {
    int w, h;
    std::vector<float> px;  // premultiplied while drawing
    // Four floats per pixel, row by row; the zeros are transparent black, so whatever no shape
    // covers stays see-through. The pixel index is computed from w and h, so they must keep
    // matching the size of px.
    Picture(int w, int h) : w(w), h(h), px(size_t(w) * size_t(h) * 4, 0) {}

    // Paints `colour` where the signed distance `sd(x, y)` (pixels, negative inside) says, with a
    // one-pixel soft edge.
    void Fill(const std::function<float(float, float)>& sd, Rgba c) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Sampled at the pixel's centre: in a picture 56 wide, x = 28 lies between pixels
                // 27 and 28, so a shape centred there comes out symmetric.
                const float d = sd(float(x) + 0.5f, float(y) + 0.5f);
                // On the edge (d = 0) coverage is 0.5; it reaches 1 half a pixel inside and 0 half
                // a pixel outside. The clamp keeps a deep d of -20 from giving 20.5.
                const float cover = std::clamp(0.5f - d, 0.0f, 1.0f) * c.a;
                if (cover <= 0) continue;
                float* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
                // Source-over on premultiplied values: black at cover 0.5 over white at 0.8 leaves
                // colour 0.4 and alpha 0.9.
                p[0] = c.r * cover + p[0] * (1 - cover);
                p[1] = c.g * cover + p[1] * (1 - cover);
                p[2] = c.b * cover + p[2] * (1 - cover);
                p[3] = cover + p[3] * (1 - cover);
            }
    }
    void Save(const std::filesystem::path& file) const {
        std::vector<uint8_t> out(px.size());
        for (size_t i = 0; i < px.size(); i += 4) {
            const float a = px[i + 3];
            // PNG stores straight colour, so 0.4 at alpha 0.5 is written as 0.8, or 204; without
            // the division soft edges would turn dark. The test on a avoids 0/0 in empty pixels.
            for (int k = 0; k < 3; ++k) out[i + size_t(k)] = uint8_t(std::lround(std::clamp(a > 0 ? px[i + size_t(k)] / a : 0.0f, 0.0f, 1.0f) * 255));
            out[i + 3] = uint8_t(std::lround(std::clamp(a, 0.0f, 1.0f) * 255));
        }
        // The PNG writer does not create folders, so lang_2 and lang_3 come into being here.
        std::filesystem::create_directories(file.parent_path());
        if (!stbi_write_png(file.string().c_str(), w, h, 4, out.data(), w * 4)) std::fprintf(stderr, "cannot write %s\n", file.c_str());
    }
};

// hw and hh are half sizes with the corners included; r must not exceed the smaller. The box is
// shrunk by r, measured, then grown back by r: with hw 25 and r 12, a point 25 right of the centre
// gives qx = 12, and 12 - 12 = 0, the edge.
float RoundBox(float x, float y, float cx, float cy, float hw, float hh, float r) {
    const float qx = std::fabs(x - cx) - hw + r, qy = std::fabs(y - cy) - hh + r;
    return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
}
float Circle(float x, float y, float cx, float cy, float r) { return std::hypot(x - cx, y - cy) - r; }

Rgba Hex(uint32_t rgb, float a = 1) { return {float((rgb >> 16) & 255) / 255, float((rgb >> 8) & 255) / 255, float(rgb & 255) / 255, a}; }

// A limb drawn along x: a rounded bar with a darker outline.
Picture Limb(int w, int h, uint32_t fill, uint32_t edge) {
    Picture p(w, h);
    // The 1-pixel margin keeps the soft edge inside the picture. Taking the shorter half as radius
    // makes the ends semicircles: 44 x 18 gives 21, 8 and r = 8.
    const float hw = float(w) / 2 - 1, hh = float(h) / 2 - 1, r = std::min(hw, hh);
    p.Fill([&](float x, float y) { return RoundBox(x, y, float(w) / 2, float(h) / 2, hw, hh, r); }, Hex(edge));
    // The radius shrinks along with the half sizes, so the outline stays 2.5 pixels wide around
    // the ends too.
    p.Fill([&](float x, float y) { return RoundBox(x, y, float(w) / 2, float(h) / 2, hw - 2.5f, hh - 2.5f, r - 2.5f); }, Hex(fill));
    return p;
}

constexpr const char* kLatinFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* kChineseFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// `text` (UTF-8) centred at (cx, cy), `size` pixels high, in `colour`, with the font at `fontPath`.
void DrawText(Picture& p, const std::string& text, float cx, float cy, int size, Rgba colour, const char* fontPath = kLatinFont) {
    FT_Library lib;
    FT_Face face;
    // The face is opened only if the library started; failure of either ends the program.
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, fontPath, 0, &face)) {
        std::fprintf(stderr, "the font %s is missing (fonts-dejavu-core, fonts-wqy-microhei)\n", fontPath);
        std::exit(1);
    }
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
    std::vector<uint32_t> codes;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The low six bits of a continuation byte. É is C3 89, so (3 << 6) | 9 = 0xC9; 英 takes the
        // three-byte branch. The text must be valid UTF-8 without four-byte characters.
        auto next = [&](size_t k) { return uint32_t(static_cast<unsigned char>(text[i + k]) & 0x3F); };
        if (c < 0x80) codes.push_back(c), i += 1;
        else if (c < 0xE0) codes.push_back((uint32_t(c & 0x1F) << 6) | next(1)), i += 2;
        else codes.push_back((uint32_t(c & 0x0F) << 12) | (next(1) << 6) | next(2)), i += 3;
    }
    // The first pass only adds up advances, because centring needs the full width before the first
    // glyph is placed.
    float width = 0;
    for (uint32_t code : codes) {
        FT_Load_Char(face, code, FT_LOAD_DEFAULT);
        // Advances are in 64ths of a pixel.
        width += float(face->glyph->advance.x) / 64;
    }
    float penX = cx - width / 2;
    // Glyphs stand on the baseline, so it lies below cy: size 18 at cy 38 gives 44.48.
    const float baseline = cy + float(size) * 0.36f;
    for (uint32_t code : codes) {
        FT_Load_Char(face, code, FT_LOAD_RENDER);
        const FT_GlyphSlot g = face->glyph;
        for (unsigned row = 0; row < g->bitmap.rows; ++row)
            for (unsigned col = 0; col < g->bitmap.width; ++col) {
                // bitmap_top counts upwards from the baseline while y grows downwards, hence the
                // subtraction. penX keeps its fraction between glyphs, so rounding does not add
                // up.
                const int x = int(penX) + g->bitmap_left + int(col), y = int(baseline) - g->bitmap_top + int(row);
                if (x < 0 || y < 0 || x >= p.w || y >= p.h) continue;
                // Rows are pitch bytes apart, which can exceed the bitmap's width.
                const float cover = float(g->bitmap.buffer[row * unsigned(g->bitmap.pitch) + col]) / 255 * colour.a;
                float* px = &p.px[(size_t(y) * size_t(p.w) + size_t(x)) * 4];
                px[0] = colour.r * cover + px[0] * (1 - cover);
                px[1] = colour.g * cover + px[1] * (1 - cover);
                px[2] = colour.b * cover + px[2] * (1 - cover);
                px[3] = cover + px[3] * (1 - cover);
            }
        penX += float(g->advance.x) / 64;
    }
    // The face goes first, since closing the library frees any faces left in it.
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

Picture Shield(const std::string& title, int size, const char* font = kLatinFont) {
    Picture p(76, 76);
    // Radii 37, 33 and 27 leave a 4-pixel dark rim and a 6-pixel gold band.
    p.Fill([](float x, float y) { return Circle(x, y, 38, 38, 37); }, Hex(0x5a3a12));
    p.Fill([](float x, float y) { return Circle(x, y, 38, 38, 33); }, Hex(0xd8b04a));
    p.Fill([](float x, float y) { return Circle(x, y, 38, 38, 27); }, Hex(0xf2e2b0));
    DrawText(p, title, 38, 38, size, Hex(0x7a1c1c), font);
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out(argv[1]);

    Picture head(56, 60);
    head.Fill([](float x, float y) { return Circle(x, y, 28, 32, 26); }, Hex(0x6b4423));
    head.Fill([](float x, float y) { return Circle(x, y, 28, 32, 23); }, Hex(0xf1c7a0));
    head.Fill([](float x, float y) { return RoundBox(x, y, 28, 12, 24, 10, 9); }, Hex(0x4a2c12));  // hair
    head.Fill([](float x, float y) { return Circle(x, y, 20, 34, 3); }, Hex(0x222222));
    head.Fill([](float x, float y) { return Circle(x, y, 36, 34, 3); }, Hex(0x222222));
    head.Fill([](float x, float y) { return RoundBox(x, y, 28, 46, 7, 1.5f, 1.5f); }, Hex(0xa04040));
    head.Save(out / "head.png");

    Picture torso(52, 72);
    torso.Fill([](float x, float y) { return RoundBox(x, y, 26, 36, 25, 35, 12); }, Hex(0x1d3557));
    torso.Fill([](float x, float y) { return RoundBox(x, y, 26, 36, 22, 32, 10); }, Hex(0x3a6ea5));
    torso.Fill([](float x, float y) { return RoundBox(x, y, 26, 56, 22, 3, 2); }, Hex(0x8a5a2b));  // belt
    torso.Save(out / "torso.png");

    Limb(44, 18, 0x3a6ea5, 0x1d3557).Save(out / "arm_upper.png");
    Limb(40, 16, 0xf1c7a0, 0x6b4423).Save(out / "arm_lower.png");
    // Taller than wide, so the radius comes from the width: min(9, 27) = 9.
    Limb(20, 56, 0x5b4636, 0x2e2219).Save(out / "leg.png");

    Picture cape(60, 84);
    cape.Fill([](float x, float y) { return RoundBox(x, y, 30, 42, 29, 41, 6); }, Hex(0x6d1010));
    cape.Fill([](float x, float y) { return RoundBox(x, y, 30, 42, 26, 38, 5); }, Hex(0xb22222));
    cape.Save(out / "cape.png");

    Picture sword(104, 18);
    sword.Fill([](float x, float y) { return RoundBox(x, y, 62, 9, 40, 4, 3); }, Hex(0x9aa4ad));
    sword.Fill([](float x, float y) { return RoundBox(x, y, 62, 8, 38, 1.2f, 1); }, Hex(0xe8eef2));
    // Drawn after the blade, which starts at x = 22, so the guard (17 to 23) hides its near end;
    // the grip ends at 17, where the guard begins.
    sword.Fill([](float x, float y) { return RoundBox(x, y, 20, 9, 3, 8, 1.5f); }, Hex(0x8a5a2b));   // guard
    sword.Fill([](float x, float y) { return RoundBox(x, y, 9, 9, 8, 2.5f, 2); }, Hex(0x4a2c12));    // grip
    sword.Save(out / "sword.png");

    Picture slash(96, 96);
    slash.Fill([](float x, float y) {
        // The absolute value turns the disc's edge into a band from radius 33 to 43.
        const float ring = std::fabs(Circle(x, y, 48, 48, 38)) - 5;
        // max intersects two shapes: at (86, 48) it gives max(-5, -38) = -5, inside; at (10, 48)
        // max(-5, 38) = 38, outside.
        return std::max(ring, 48 - x);  // the right half of a ring
    }, Hex(0xffffff, 0.8f));
    slash.Save(out / "slash.png");

    Shield("HERO", 18).Save(out / "shield.png");
    Shield("英雄", 22, kChineseFont).Save(out / "lang_2" / "shield.png");
    Shield("HÉROS", 15).Save(out / "lang_3" / "shield.png");
    return 0;
}
