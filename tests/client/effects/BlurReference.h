#pragma once
// The yardstick the dual blur is held to: a Gaussian blur computed on the CPU in floating point,
// its weights the Gaussian's integral over each pixel (from the error function), and the usual
// measures of how far two pictures are apart. Shared by the quality test and bench/effects.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvo::blurtest {

// RGB in 0..255 as floats, rows top first.
struct Picture {
    int width = 0, height = 0;
    std::vector<float> rgb;
    float& at(int x, int y, int c) { return rgb[(static_cast<size_t>(y) * width + x) * 3 + c]; }
    float at(int x, int y, int c) const { return rgb[(static_cast<size_t>(y) * width + x) * 3 + c]; }
};

// A busy screen of `width` x `height` as RGBA rows: a sky gradient, tiles of random colours from a
// fixed seed, a disc, thin dark lines and a band of fine strokes, none of them on the border.
std::vector<uint8_t> BusyPicture(int width, int height);

Picture FromRgba(const std::vector<uint8_t>& rgba, int width, int height);
std::vector<uint8_t> ToRgba(const Picture& picture);

// Weights for offsets -radius..radius: the normal distribution's mass over each pixel, radius
// ceil(4 sigma), summing to 1.
std::vector<double> GaussianWeights(double sigma, int* radius);
// Separable, edges clamped (as the GPU samples them).
Picture GaussianBlur(const Picture& in, double sigma);

double Psnr(const Picture& a, const Picture& b);
// Mean structural similarity over the three channels (11 x 11 Gaussian window of sigma 1.5,
// K1 0.01, K2 0.03, dynamic range 255).
double Ssim(const Picture& a, const Picture& b);
double MaxAbsDifference(const Picture& a, const Picture& b);

// The sigma of the Gaussian that best explains `response`, the blurred picture of a white square
// [x0, x1) x [y0, y1) on black: least squares of the red channel against the square blurred by the
// Gaussian, over a window around the square, by golden-section search on 0.5..64.
double FitSigma(const Picture& response, int x0, int y0, int x1, int y1);

}  // namespace kelvo::blurtest
