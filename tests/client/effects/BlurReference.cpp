/*
 * Blurs pictures on the CPU and scores how closely two pictures agree. A blur is two
 * one-dimensional passes, along x and then along y, which together equal the full square kernel at
 * far lower cost. The structural similarity reuses those passes for its local means, while the
 * sigma fit needs none, because a blurred square has a closed form. Pictures being compared must
 * have the same size, since one picture's dimensions index both.
 */
#include "tests/client/effects/BlurReference.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kelvo::blurtest {
namespace {

// The standard normal distribution function, so Phi(0) is 0.5. Taking erfc of the negated argument
// keeps precision far out in the left tail.
double Phi(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// One separable pass along x (horizontal) or y, clamping at the edges.
void Pass(const std::vector<float>& in, std::vector<float>& out, int w, int h, int channels, const std::vector<double>& k,
          int radius, bool horizontal) {
    // out is cleared before in is read, so the two must be different vectors.
    out.assign(in.size(), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                double sum = 0;
                for (int d = -radius; d <= radius; ++d) {
                    // At x = 0 with radius 2 the columns read are 0, 0, 0, 1, 2: the edge pixel
                    // stands in for those outside, so the full weight is used and borders don't
                    // darken.
                    const int sx = horizontal ? std::clamp(x + d, 0, w - 1) : x;
                    const int sy = horizontal ? y : std::clamp(y + d, 0, h - 1);
                    sum += k[static_cast<size_t>(d + radius)] * in[(static_cast<size_t>(sy) * w + sx) * channels + c];
                }
                out[(static_cast<size_t>(y) * w + x) * channels + c] = static_cast<float>(sum);
            }
}

std::vector<float> Blur(const std::vector<float>& in, int w, int h, int channels, const std::vector<double>& k, int radius) {
    std::vector<float> tmp, out;
    Pass(in, tmp, w, h, channels, k, radius, true);
    Pass(tmp, out, w, h, channels, k, radius, false);
    return out;
}

// A fixed pseudo-random sequence (a linear congruential generator).
uint32_t Next(uint32_t& s) {
    // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every machine.
    s = s * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after very short periods, so the lowest eight are
    // dropped; callers then keep the low byte of what remains.
    return s >> 8;
}

}  // namespace

std::vector<uint8_t> BusyPicture(int w, int h) {
    std::vector<uint8_t> px(size_t(w) * h * 4, 255);
    uint32_t seed = 7;
    // The extra column and row hold the partial tiles: at width 1300 the pixels 1280 to 1299 fall
    // in column 32, the 33rd.
    std::vector<std::array<uint8_t, 3>> tiles(size_t(w / 40 + 1) * size_t(h / 40 + 1));
    for (auto& t : tiles) t = {uint8_t(Next(seed)), uint8_t(Next(seed)), uint8_t(Next(seed))};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            float r = 30 + 200 * y / float(h), g = 60 + 100 * x / float(w), b = 180 - 120 * y / float(h);
            if (y > h / 3) {
                const auto& t = tiles[size_t(y / 40) * size_t(w / 40 + 1) + size_t(x / 40)];
                r = t[0], g = t[1], b = t[2];
            }
            // From here on each shape paints over the ones before it, so the dark lines cross the
            // disc and the strokes cover the lines.
            const float dx = x - 300.0f, dy = y - 150.0f;
            if (dx * dx + dy * dy < 90 * 90) r = 255, g = 240, b = 200;
            // The offsets keep the lines off the top and left edges: the first ones are at x = 49
            // and y = 31.
            if ((x + 48) % 97 == 0 || (y + 30) % 61 == 0) r = g = b = 0;
            if ((x / 3) % 2 == 0 && y > 60 && y < 80 && x > 700 && x < 1200) r = g = b = 250;
            p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b);
        }
    return px;
}

Picture FromRgba(const std::vector<uint8_t>& rgba, int width, int height) {
    Picture p;
    p.width = width;
    p.height = height;
    p.rgb.resize(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i)
        for (int c = 0; c < 3; ++c) p.rgb[i * 3 + c] = rgba[i * 4 + c];
    return p;
}

std::vector<uint8_t> ToRgba(const Picture& p) {
    std::vector<uint8_t> out(static_cast<size_t>(p.width) * p.height * 4, 255);
    // Clamping comes before the narrowing to a byte, which would otherwise wrap: 256 would turn
    // into 0.
    for (size_t i = 0, n = static_cast<size_t>(p.width) * p.height; i < n; ++i)
        for (int c = 0; c < 3; ++c) out[i * 4 + c] = static_cast<uint8_t>(std::lround(std::clamp(p.rgb[i * 3 + c], 0.0f, 255.0f)));
    return out;
}

std::vector<double> GaussianWeights(double sigma, int* radius) {
    *radius = static_cast<int>(std::ceil(4 * sigma));
    std::vector<double> k;
    double total = 0;
    for (int d = -*radius; d <= *radius; ++d) {
        // The mass between the pixel's two edges, not the density at its centre: for sigma 1 the
        // middle weight is about 0.383 before scaling, where the density would give 0.399.
        k.push_back(Phi((d + 0.5) / sigma) - Phi((d - 0.5) / sigma));
        total += k.back();
    }
    // Gives back the mass cut off beyond the radius, so a flat area keeps its brightness.
    for (double& v : k) v /= total;
    return k;
}

Picture GaussianBlur(const Picture& in, double sigma) {
    int radius = 0;
    const std::vector<double> k = GaussianWeights(sigma, &radius);
    Picture out = in;
    out.rgb = Blur(in.rgb, in.width, in.height, 3, k, radius);
    return out;
}

double Psnr(const Picture& a, const Picture& b) {
    double se = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        const double d = a.rgb[i] - b.rgb[i];
        se += d * d;
    }
    const double mse = se / static_cast<double>(a.rgb.size());
    // Equal pictures score infinity instead of dividing by zero. A mean squared error of 65.025
    // gives 10 * log10(1000) = 30 dB.
    return mse <= 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

double Ssim(const Picture& a, const Picture& b) {
    const int w = a.width, h = a.height;
    // The window of the measure: sigma 1.5, 11 taps.
    const int radius = 5;
    std::vector<double> k;
    double total = 0;
    for (int d = -radius; d <= radius; ++d) {
        // Density at the pixel centre here, unlike GaussianWeights; the constant factor is left
        // out because the division by the total cancels it.
        k.push_back(std::exp(-d * d / (2 * 1.5 * 1.5)));
        total += k.back();
    }
    for (double& v : k) v /= total;
    // These keep the quotient finite where both windows are black: it becomes c1 * c2 / (c1 * c2)
    // = 1.
    const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
    const size_t n = static_cast<size_t>(w) * h;
    std::vector<float> x(n), y(n), xx(n), yy(n), xy(n);
    double sum = 0;
    for (int c = 0; c < 3; ++c) {
        for (size_t i = 0; i < n; ++i) {
            x[i] = a.rgb[i * 3 + c];
            y[i] = b.rgb[i * 3 + c];
            xx[i] = x[i] * x[i];
            yy[i] = y[i] * y[i];
            xy[i] = x[i] * y[i];
        }
        const auto mx = Blur(x, w, h, 1, k, radius), my = Blur(y, w, h, 1, k, radius);
        const auto sxx = Blur(xx, w, h, 1, k, radius), syy = Blur(yy, w, h, 1, k, radius), sxy = Blur(xy, w, h, 1, k, radius);
        for (size_t i = 0; i < n; ++i) {
            const double ux = mx[i], uy = my[i];
            // Variance as the mean of the squares less the square of the mean: half zeros and half
            // twos give 2 - 1 = 1. The covariance follows the same way from the products.
            const double vx = sxx[i] - ux * ux, vy = syy[i] - uy * uy, cxy = sxy[i] - ux * uy;
            sum += ((2 * ux * uy + c1) * (2 * cxy + c2)) / ((ux * ux + uy * uy + c1) * (vx + vy + c2));
        }
    }
    return sum / (3.0 * static_cast<double>(n));
}

double MaxAbsDifference(const Picture& a, const Picture& b) {
    double m = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) m = std::max(m, static_cast<double>(std::fabs(a.rgb[i] - b.rgb[i])));
    return m;
}

double FitSigma(const Picture& response, int x0, int y0, int x1, int y1) {
    // The square blurred by the discrete Gaussian is the product of two telescoped sums of its
    // pixel weights: Phi((x - x0 + 1/2) / s) - Phi((x - x1 + 1/2) / s), and the same in y.
    const int margin = 4 * 64;
    const int wx0 = std::max(0, x0 - margin), wx1 = std::min(response.width, x1 + margin);
    const int wy0 = std::max(0, y0 - margin), wy1 = std::min(response.height, y1 + margin);
    // The square's response is a product of a column and a row factor, so Phi is evaluated per
    // column and per row, not per pixel.
    auto error = [&](double s) {
        std::vector<double> px, py;
        for (int x = wx0; x < wx1; ++x) px.push_back(Phi((x - x0 + 0.5) / s) - Phi((x - x1 + 0.5) / s));
        for (int y = wy0; y < wy1; ++y) py.push_back(Phi((y - y0 + 0.5) / s) - Phi((y - y1 + 0.5) / s));
        double e = 0;
        for (int y = wy0; y < wy1; ++y)
            for (int x = wx0; x < wx1; ++x) {
                const double d = response.at(x, y, 0) - 255 * px[static_cast<size_t>(x - wx0)] * py[static_cast<size_t>(y - wy0)];
                e += d * d;
            }
        return e;
    };
    double lo = 0.5, hi = 64;
    // About 0.618, chosen because g * g = 1 - g: after a cut, one old probe already sits where a
    // new one is needed. The first probes are near 24.75 and 39.75.
    const double g = (std::sqrt(5.0) - 1) / 2;
    double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
    double ea = error(a), eb = error(b);
    // Each round keeps 0.618 of the interval, so about 23 rounds take 63.5 below 0.001. This
    // relies on the error having a single minimum in the range.
    while (hi - lo > 1e-3) {
        if (ea < eb) {
            // The minimum lies below b. The old a becomes the new b with its error, and only the
            // new a, near 15.49 after a first cut here, is evaluated.
            hi = b;
            b = a;
            eb = ea;
            a = hi - g * (hi - lo);
            ea = error(a);
        } else {
            lo = a;
            a = b;
            ea = eb;
            b = lo + g * (hi - lo);
            eb = error(b);
        }
    }
    return (lo + hi) / 2;
}

}  // namespace kelvo::blurtest
