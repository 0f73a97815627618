// Draws the pictures of the demo game's screens (no input files): the title's background and its
// banner in English and in Chinese, the hero avatars the content server hands out by URL, the
// battle's backdrop, fighters and pillar, and the lens-flare atlas.
//
//   g++ -std=c++17 -O2 demo/art/make_art.cpp $(pkg-config --cflags --libs freetype2) -lstb \
//       -o /tmp/make_art && /tmp/make_art demo
//
// writes under demo/content (Assets/ for the packs, Server/ for the files the content server hands
// out as they are) and, for content version 2, the new hero's avatar and a repainted one under
// demo/v2/content/Server. Text is drawn with DejaVu Sans Bold
// (fonts-dejavu-core) and WenQuanYi Micro Hei (fonts-wqy-microhei).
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

struct Rgba {
    float r, g, b, a;
};

Rgba Hex(uint32_t rgb, float a = 1) {
    return {float((rgb >> 16) & 255) / 255, float((rgb >> 8) & 255) / 255, float(rgb & 255) / 255, a};
}
Rgba Mix(Rgba a, Rgba b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t}; }
float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
float Smooth(float e0, float e1, float x) {
    const float t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

// A tiny repeatable noise, so the pictures come out the same on every machine.
float Hash(int x, int y) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xffffff) / float(0xffffff);
}

struct Picture {
    int w, h;
    std::vector<float> px;  // premultiplied RGBA
    Picture(int w, int h) : w(w), h(h), px(size_t(w) * size_t(h) * 4, 0) {}

    void Blend(int x, int y, Rgba c, float cover) {
        if (x < 0 || y < 0 || x >= w || y >= h || cover <= 0) return;
        cover = Clamp01(cover) * c.a;
        float* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
        p[0] = c.r * cover + p[0] * (1 - cover);
        p[1] = c.g * cover + p[1] * (1 - cover);
        p[2] = c.b * cover + p[2] * (1 - cover);
        p[3] = cover + p[3] * (1 - cover);
    }
    // Every pixel from `shade(u, v)` (0..1 across, 0..1 down).
    void Paint(const std::function<Rgba(float, float)>& shade) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) Blend(x, y, shade((float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h)), 1);
    }
    // `c` where the signed distance `sd(x, y)` (pixels, negative inside) says, with a soft edge.
    void Fill(const std::function<float(float, float)>& sd, Rgba c, float soft = 1) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) Blend(x, y, c, 0.5f - sd(float(x) + 0.5f, float(y) + 0.5f) / soft);
    }
    void Save(const std::filesystem::path& file, bool opaque = false) const {
        std::vector<uint8_t> out(size_t(w) * size_t(h) * (opaque ? 3 : 4));
        for (size_t i = 0, o = 0; i < px.size(); i += 4) {
            const float a = px[i + 3];
            for (int k = 0; k < 3; ++k) out[o++] = uint8_t(std::lround(Clamp01(a > 0 ? px[i + size_t(k)] / a : 0) * 255));
            if (!opaque) out[o++] = uint8_t(std::lround(Clamp01(a) * 255));
        }
        std::filesystem::create_directories(file.parent_path());
        const int n = opaque ? 3 : 4;
        if (!stbi_write_png(file.string().c_str(), w, h, n, out.data(), w * n)) std::fprintf(stderr, "cannot write %s\n", file.c_str());
    }
};

float Circle(float x, float y, float cx, float cy, float r) { return std::hypot(x - cx, y - cy) - r; }
float Box(float x, float y, float cx, float cy, float hw, float hh, float r = 0) {
    const float qx = std::fabs(x - cx) - hw + r, qy = std::fabs(y - cy) - hh + r;
    return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
}

constexpr const char* kLatin = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* kChinese = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

std::vector<uint32_t> Codes(const std::string& text) {
    std::vector<uint32_t> codes;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        auto next = [&](size_t k) { return uint32_t(static_cast<unsigned char>(text[i + k]) & 0x3F); };
        if (c < 0x80) codes.push_back(c), i += 1;
        else if (c < 0xE0) codes.push_back((uint32_t(c & 0x1F) << 6) | next(1)), i += 2;
        else codes.push_back((uint32_t(c & 0x0F) << 12) | (next(1) << 6) | next(2)), i += 3;
    }
    return codes;
}

// `text` centred at (cx, cy), `size` pixels high; `outline` pixels of `edge` around it first.
void Text(Picture& p, const std::string& text, float cx, float cy, int size, Rgba colour, const char* font, float outline = 0,
          Rgba edge = {0, 0, 0, 0}) {
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, font, 0, &face)) {
        std::fprintf(stderr, "the font %s is missing (fonts-dejavu-core, fonts-wqy-microhei)\n", font);
        std::exit(1);
    }
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
    const std::vector<uint32_t> codes = Codes(text);
    float width = 0;
    for (uint32_t code : codes) {
        FT_Load_Char(face, code, FT_LOAD_DEFAULT);
        width += float(face->glyph->advance.x) / 64;
    }
    // The glyphs' coverage first, then the outline as its dilation, then the fill.
    Picture cover(p.w, p.h);
    float penX = cx - width / 2;
    const float baseline = cy + float(size) * 0.36f;
    for (uint32_t code : codes) {
        FT_Load_Char(face, code, FT_LOAD_RENDER);
        const FT_GlyphSlot g = face->glyph;
        for (unsigned row = 0; row < g->bitmap.rows; ++row)
            for (unsigned col = 0; col < g->bitmap.width; ++col)
                cover.Blend(int(penX) + g->bitmap_left + int(col), int(baseline) - g->bitmap_top + int(row), {1, 1, 1, 1},
                            float(g->bitmap.buffer[row * unsigned(g->bitmap.pitch) + col]) / 255);
        penX += float(g->advance.x) / 64;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    auto at = [&](int x, int y) { return x < 0 || y < 0 || x >= p.w || y >= p.h ? 0.0f : cover.px[(size_t(y) * size_t(p.w) + size_t(x)) * 4 + 3]; };
    if (outline > 0) {
        const int r = int(std::ceil(outline));
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                float best = 0;
                for (int dy = -r; dy <= r; ++dy)
                    for (int dx = -r; dx <= r; ++dx) {
                        const float d = std::hypot(float(dx), float(dy));
                        if (d <= outline + 0.5f) best = std::max(best, at(x + dx, y + dy) * Clamp01(outline + 0.5f - d));
                    }
                p.Blend(x, y, edge, best);
            }
    }
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) p.Blend(x, y, colour, at(x, y));
}

// A red ribbon with folded ends and a gold rim, the game's name on it.
Picture Banner(const std::string& title, const char* font, int size) {
    Picture p(560, 120);
    const Rgba rim = Hex(0xe8c15a), cloth = Hex(0xa3242e), shade = Hex(0x6e141c);
    for (int side : {-1, 1}) {
        const float cx = 280 + float(side) * 236;
        p.Fill([&](float x, float y) { return Box(x, y, cx, 68, 40, 34, 6); }, shade);
        p.Fill([&](float x, float y) {  // the notch of the tail
            const float tip = cx + float(side) * 40, dx = std::fabs(x - tip), dy = std::fabs(y - 68);
            return dx < 22 ? std::max(22 - dx - dy * 0.6f, -1.0f) * 0.7f : 1.0f;
        }, {0, 0, 0, 0});
    }
    p.Fill([](float x, float y) { return Box(x, y, 280, 56, 232, 40, 10); }, rim);
    p.Fill([](float x, float y) { return Box(x, y, 280, 56, 226, 34, 8); }, cloth);
    for (int y = 0; y < p.h; ++y)  // a soft sheen across the cloth
        for (int x = 0; x < p.w; ++x)
            if (Box(float(x), float(y), 280, 56, 226, 34, 8) < 0) p.Blend(x, y, {1, 1, 1, 1}, 0.10f * Smooth(56, 24, float(y)));
    Text(p, title, 280, 56, size, Hex(0xfff4d6), font, 2.5f, Hex(0x3b0a0f));
    return p;
}

// Dusk over mountains with a castle on a hill: the title screen's background.
Picture TitleBackground() {
    Picture p(640, 360);
    p.Paint([](float u, float v) {
        Rgba c = Mix(Hex(0x141b3d), Hex(0x5b3b77), Smooth(0.0f, 0.55f, v));
        c = Mix(c, Hex(0xe58e5a), Smooth(0.45f, 0.75f, v));
        return c;
    });
    for (int i = 0; i < 90; ++i) {
        const float x = Hash(i, 1) * 640, y = Hash(i, 2) * 150, r = 0.6f + Hash(i, 3) * 1.1f;
        p.Fill([&](float px, float py) { return Circle(px, py, x, y, r); }, {1, 1, 0.92f, 0.5f + 0.5f * Hash(i, 4)});
    }
    auto ridge = [&](float base, float height, float freq, int seed, Rgba colour) {
        for (int x = 0; x < p.w; ++x) {
            float top = base;
            for (int k = 1; k <= 3; ++k) top -= height / float(k) * std::sin(float(x) * freq * float(k) + float(seed * k));
            for (int y = int(top); y < p.h; ++y) p.Blend(x, y, colour, y == int(top) ? 1 - (top - std::floor(top)) : 1);
        }
    };
    ridge(250, 26, 0.013f, 1, Hex(0x3a2f55));
    ridge(285, 18, 0.021f, 4, Hex(0x2a2340));
    // The castle: a keep and two towers with lit windows.
    const Rgba stone = Hex(0x1b1630);
    p.Fill([](float x, float y) { return Box(x, y, 470, 240, 34, 40); }, stone);
    for (float tx : {426.0f, 514.0f}) {
        p.Fill([&](float x, float y) { return Box(x, y, tx, 232, 12, 52); }, stone);
        // A pointed roof on each tower, from its top to a point 26 pixels higher.
        p.Fill([&](float x, float y) { return std::max({std::fabs(x - tx) - (y - 154) * 0.62f, 154 - y, y - 181}); }, stone);
    }
    for (float wx : {458.0f, 482.0f})
        p.Fill([&](float x, float y) { return Box(x, y, wx, 236, 3, 5); }, Hex(0xffc76b));
    ridge(318, 10, 0.017f, 7, Hex(0x161227));
    return p;
}

// An avatar: a face in a coloured disc; `hue` and the shapes change with `index`.
Picture Avatar(int index, uint32_t backOverride = 0) {
    static const uint32_t kBacks[] = {0x3d6fb6, 0xb8474b, 0x4c9a63, 0x8a5bbf, 0xd08a2e, 0x2e9aa8, 0xb85c94, 0x6b7a2f,
                                      0x4a58a8, 0xa8673a, 0x3f8f8a, 0x9c3f6e, 0x5d8f3a, 0x7b4fa0, 0xc06a3a, 0x386f9c,
                                      0xd4a017};
    static const uint32_t kSkins[] = {0xf1c7a0, 0xd9a47c, 0xa8734f, 0xf5d6b8, 0x8d5a3b};
    static const uint32_t kHair[] = {0x2b1d12, 0x6b3f1d, 0xd9b35a, 0x9a3b22, 0xe8e6e0, 0x3a2f6b};
    Picture p(64, 64);
    const Rgba back = Hex(backOverride ? backOverride : kBacks[index % 17]);
    p.Fill([](float x, float y) { return Circle(x, y, 32, 32, 31); }, Mix(back, {0, 0, 0, 1}, 0.35f));
    p.Fill([](float x, float y) { return Circle(x, y, 32, 32, 28); }, back);
    const Rgba skin = Hex(kSkins[index % 5]), hair = Hex(kHair[(index / 2) % 6]);
    p.Fill([](float x, float y) { return Box(x, y, 32, 56, 17, 10, 8); }, Mix(back, {1, 1, 1, 1}, 0.25f));  // shoulders
    p.Fill([](float x, float y) { return Circle(x, y, 32, 30, 14); }, skin);
    if (index % 3 == 0) p.Fill([](float x, float y) { return std::max(Circle(x, y, 32, 26, 16), y - 24.0f); }, hair);
    else if (index % 3 == 1) p.Fill([](float x, float y) { return std::max(Circle(x, y, 32, 28, 16), std::min(y - 22.0f, 30 - std::fabs(x - 32))); }, hair);
    else p.Fill([](float x, float y) { return Box(x, y, 32, 18, 15, 5, 4); }, Hex(0xc9ccd6));  // a helmet
    for (float ex : {26.0f, 38.0f}) p.Fill([&](float x, float y) { return Circle(x, y, ex, 31, 1.8f); }, Hex(0x1d1d26));
    p.Fill([](float x, float y) { return std::max(std::fabs(Circle(x, y, 32, 33, 5)) - 1.0f, 35 - y); }, Hex(0x7a2f2f));
    return p;
}

Picture Gradient(int w, int h, Rgba top, Rgba bottom) {
    Picture p(w, h);
    p.Paint([&](float, float v) { return Mix(top, bottom, v); });
    return p;
}

// The foe: a round slime with eyes and a shine.
Picture Slime() {
    Picture p(128, 112);
    p.Fill([](float x, float y) { return std::max(Circle(x, y, 64, 74, 56), y - 108); }, Hex(0x3b2a6b));
    p.Fill([](float x, float y) { return std::max(Circle(x, y, 64, 76, 51), y - 104); }, Hex(0x7d5bd6));
    p.Fill([](float x, float y) { return Circle(x, y, 44, 52, 9); }, Hex(0xc7b6ff, 0.6f));
    for (float ex : {48.0f, 80.0f}) {
        p.Fill([&](float x, float y) { return Circle(x, y, ex, 72, 9); }, {1, 1, 1, 1});
        p.Fill([&](float x, float y) { return Circle(x, y, ex + 2, 74, 4.5f); }, Hex(0x1b1230));
    }
    p.Fill([](float x, float y) { return std::max(std::fabs(Circle(x, y, 64, 86, 10)) - 1.5f, 88 - y); }, Hex(0x1b1230));
    return p;
}

Picture Pillar() {
    Picture p(40, 256);
    p.Fill([](float x, float y) { return Box(x, y, 20, 128, 18, 127, 2); }, Hex(0x3a3432));
    for (int y = 0; y < p.h; ++y)
        for (int x = 2; x < 38; ++x) {
            const float band = (y % 32 < 2) ? 0.35f : 0.0f;
            p.Blend(x, y, {0, 0, 0, 1}, band + 0.12f * Hash(x / 3, y / 3));
            p.Blend(x, y, {1, 1, 1, 1}, 0.10f * Smooth(30, 6, float(x)));
        }
    return p;
}

// Four flare pictures in the quarters of a 256 x 256 atlas, white on black: a soft glow, a ring,
// a hexagonal disc and a streak.
Picture FlareAtlas() {
    Picture p(256, 256);
    p.Paint([](float u, float v) {
        const float vv = 1 - v;
        const int cell = (u >= 0.5f) + 2 * (vv >= 0.5f);
        const float x = std::fmod(u, 0.5f) * 4 - 1, y = std::fmod(vv, 0.5f) * 4 - 1, r = std::sqrt(x * x + y * y);
        float a = 0;
        if (cell == 0) a = std::exp(-r * r * 5);
        else if (cell == 1) a = std::exp(-std::pow((r - 0.75f) * 9, 2.0f));
        else if (cell == 2) a = Clamp01((0.8f - std::max(std::fabs(x) * 0.866f + std::fabs(y) * 0.5f, std::fabs(y))) * 8) * 0.6f;
        else a = std::exp(-y * y * 120) * std::exp(-x * x * 2);
        return Rgba{a, a, a, 1};
    });
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DEMO_DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path demo(argv[1]);
    const auto content = demo / "content", server = content / "Server";
    TitleBackground().Save(content / "Assets/UI/TextureDynamic/title_bg.png", true);
    Banner("KELVO QUEST", kLatin, 54).Save(content / "Assets/UI/TextureDynamic/title_banner.png");
    Banner("凯尔沃传说", kChinese, 60).Save(content / "Assets/UI/i18N/lang_2/title_banner.png");
    for (int i = 0; i < 16; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "avatars/hero_%02d.png", i);
        Avatar(i).Save(server / name);
    }
    // Version 2: the new hero's avatar, and avatar 3 repainted on a golden ground.
    Avatar(16).Save(demo / "v2/content/Server/avatars/hero_16.png");
    Avatar(3, 0xd4a017).Save(demo / "v2/content/Server/avatars/hero_03.png");
    const auto battle = content / "Assets/ArtResources/Battle";
    Picture sky = Gradient(64, 256, Hex(0x1c2a5c), Hex(0xd98a5f));
    for (int i = 0; i < 40; ++i) {
        const float x = Hash(i, 9) * 64, y = Hash(i, 8) * 120, r = 0.5f + Hash(i, 7) * 0.6f;
        sky.Fill([&](float px, float py) { return Circle(px, py, x, y, r); }, {1, 1, 0.9f, 0.8f});
    }
    sky.Save(battle / "sky.png", true);
    Gradient(64, 64, Hex(0x3f6b3a), Hex(0x1f3a22)).Save(battle / "ground.png", true);
    Slime().Save(battle / "foe.png");
    Pillar().Save(battle / "pillar.png");
    FlareAtlas().Save(battle / "flares.png", true);
    return 0;
}
