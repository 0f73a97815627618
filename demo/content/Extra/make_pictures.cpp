// Makes the demo's update pictures (no input files): the background Extra/ui_dl_bg_01.jpg, an
// evening sky over two hills with a low sun, and the logo Assets/UI/Kasto/Update/logo.png.
//   g++ -O2 -o /tmp/make_pictures make_pictures.cpp -lstb && /tmp/make_pictures <demo/content>
#include <stb/stb_image_write.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct Rgb {
    float r, g, b;
};

// Doesn't clamp t; the callers pass weights from 0 to 1, which keeps the result between the two
// colours.
Rgb Mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// Eases from 0 at edge0 to 1 at edge1 and stays flat outside; halfway gives 0.25 * (3 - 1) = 0.5.
// The edges must differ, as their distance is the divisor.
float Smooth(float edge0, float edge1, float x) {
    float t = std::fmin(1.0f, std::fmax(0.0f, (x - edge0) / (edge1 - edge0)));
    return t * t * (3 - 2 * t);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string root = argc > 1 ? argv[1] : ".";
    const int w = 1280, h = 720;
    std::vector<unsigned char> px(size_t(w) * h * 3);
    const Rgb top{27, 42, 90}, horizon{233, 138, 79}, hillFar{44, 62, 47}, hillNear{26, 38, 32}, sun{255, 246, 208};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float fy = float(y) / float(h - 1);
            // The exponent holds the top colour longer: halfway down, the horizon's share is about
            // 0.33 instead of 0.5.
            Rgb c = Mix(top, horizon, std::pow(fy, 1.6f));
            float d = std::hypot(float(x) - 980.0f, float(y) - 260.0f);
            c = Mix(c, sun, 1.0f - Smooth(56.0f, 60.0f, d));             // the disc
            c = Mix(c, sun, 0.35f * (1.0f - Smooth(60.0f, 220.0f, d)));  // its glow
            // The outline is a bell curve. Rows count downwards, so subtracting raises the hill:
            // its peak is at row 440 for x = 330, and it flattens towards row 560.
            float far = 560.0f - 120.0f * std::exp(-std::pow((float(x) - 330.0f) / 380.0f, 2.0f));
            if (float(y) > far) c = Mix(c, hillFar, Smooth(far, far + 2.0f, float(y)));
            // Painted after the far hill so that it covers it where they overlap.
            float nearTop = 640.0f - 150.0f * std::exp(-std::pow((float(x) - 1030.0f) / 420.0f, 2.0f));
            if (float(y) > nearTop) c = Mix(c, hillNear, Smooth(nearTop, nearTop + 2.0f, float(y)));
            unsigned char* p = px.data() + (size_t(y) * w + x) * 3;
            p[0] = (unsigned char)std::lround(c.r);
            p[1] = (unsigned char)std::lround(c.g);
            p[2] = (unsigned char)std::lround(c.b);
        }
    // The target folders must already exist; a failed write ends the program with code 1.
    if (!stbi_write_jpg((root + "/Extra/ui_dl_bg_01.jpg").c_str(), w, h, 3, px.data(), 88)) return 1;

    // The logo: a rounded amber plate with a play mark and two bars.
    const int lw = 256, lh = 96;
    std::vector<unsigned char> logo(size_t(lw) * lh * 4, 0);
    for (int y = 0; y < lh; ++y)
        for (int x = 0; x < lw; ++x) {
            // Distance outside an inner box of half-size 110 by 30, zero within it. Fading that
            // distance out between 17 and 18 rounds the corners; at x = 0 in a middle row it is
            // 17.5, so alpha is 128.
            float dx = std::fmax(0.0f, std::fabs(float(x) - 127.5f) - 110.0f), dy = std::fmax(0.0f, std::fabs(float(y) - 47.5f) - 30.0f);
            float edge = 1.0f - Smooth(17.0f, 18.0f, std::hypot(dx, dy));
            // The first part is a triangle pointing right: its half-height is 28 at x = 40 and
            // shrinks to 0 at x = 80.
            bool mark = (x >= 40 && x <= 80 && std::fabs(float(y) - 48.0f) <= float(x - 40) * -0.7f + 28.0f) ||
                        (x >= 100 && x <= 220 && y >= 30 && y <= 40) || (x >= 100 && x <= 190 && y >= 56 && y <= 66);
            unsigned char* p = logo.data() + (size_t(y) * lw + x) * 4;
            p[0] = mark ? 27 : 244;
            p[1] = mark ? 42 : 197;
            p[2] = mark ? 90 : 66;
            p[3] = (unsigned char)std::lround(255.0f * edge);
        }
    return stbi_write_png((root + "/Assets/UI/Kasto/Update/logo.png").c_str(), lw, lh, 4, logo.data(), lw * 4) ? 0 : 1;
}
