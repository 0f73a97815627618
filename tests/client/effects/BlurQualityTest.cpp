// The dual blur on offscreen GL held against a Gaussian computed on the CPU: the level whose
// response to a bright square best fits a Gaussian of sigma 20 on a 1280 x 720 picture, the
// likeness of its output to the Gaussian of the fitted sigma, and its steadiness when a fine
// pattern moves by less than a pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "engine/render/RenderSystem.h"
#include "tests/client/effects/BlurReference.h"
#include "tests/client/effects/BlurRig.h"
#include "tests/client/effects/EffectsWindow.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

namespace {

using namespace kelvo::blurtest;

constexpr int kW = 1280, kH = 720;

std::vector<uint8_t> Square(int x0, int y0, int side) {
    std::vector<uint8_t> px(size_t(kW) * kH * 4, 0);
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    for (int y = y0; y < y0 + side; ++y)
        for (int x = x0; x < x0 + side; ++x)
            for (int c = 0; c < 3; ++c) px[(size_t(y) * kW + x) * 4 + c] = 255;
    return px;
}

// White lines one pixel wide every `period` pixels on black, moved right by `shift` pixels: each
// column covered by the given fraction of a line.
std::vector<uint8_t> Lines(int period, double shift) {
    std::vector<uint8_t> px(size_t(kW) * kH * 4, 0);
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    for (int x = 0; x < kW; ++x) {
        // Coverage of pixel [x, x + 1) by the lines [k * period + shift, k * period + shift + 1).
        double cover = 0;
        for (int k = -1; k <= kW / period + 1; ++k) {
            const double a = k * period + shift, b = a + 1;
            cover += std::max(0.0, std::min<double>(b, x + 1) - std::max<double>(a, x));
        }
        const uint8_t v = uint8_t(std::lround(255 * cover));
        for (int y = 0; y < kH; ++y)
            for (int c = 0; c < 3; ++c) px[(size_t(y) * kW + x) * 4 + c] = v;
    }
    return px;
}

class BlurQuality : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        engine::RenderWindow* window = kelvo::test::EffectsWindow(&error);
        if (!window) GTEST_SKIP() << "no GL 3.3 context can be created here: " << error;
        material = ShippedBlurMaterial(&error);
        ASSERT_TRUE(material) << "the demo package is built with the project: " << error;
        render = std::make_unique<engine::RenderSystem>(window->CreateDevice());
        render->Attach(player.player());
        rig = std::make_unique<BlurRig>(*render, kW, kH, material);
    }
    void TearDown() override {
        rig.reset();
        render.reset();
    }

    // Sigma fitted to the response of a 16 x 16 square, averaged over four places against the
    // grid the levels halve on.
    double FittedSigma(int loop) {
        double sum = 0;
        const int places[4][2] = {{600, 330}, {617, 347}, {633, 313}, {650, 361}};
        for (auto [x, y] : places) {
            Picture response = FromRgba(rig->Blur(Square(x, y, 16), loop), kW, kH);
            sum += FitSigma(response, x, y, x + 16, y + 16);
        }
        return sum / 4;
    }

    kelvo::test::LogCapture log;
    kelvo::test::TestPlayer player{engine::AsyncMode::Inline};
    std::shared_ptr<engine::Material> material;
    std::unique_ptr<engine::RenderSystem> render;
    std::unique_ptr<BlurRig> rig;
};

TEST_F(BlurQuality, TheLevelFittingSigma20MatchesTheGaussianAndDoesNotShimmer) {
    int best = 0;
    double bestSigma = 0;
    for (int loop = 1; loop <= 5; ++loop) {
        const double sigma = FittedSigma(loop);
        std::printf("levels %d: fitted sigma %.2f px\n", loop, sigma);
        if (best == 0 || std::fabs(sigma - 20) < std::fabs(bestSigma - 20)) best = loop, bestSigma = sigma;
    }
    EXPECT_NEAR(bestSigma, 20, 2.5) << "four levels of a 1280 x 720 picture at the default _Blur";
    const std::vector<uint8_t> busy = BusyPicture(kW, kH);
    Picture blurred = FromRgba(rig->Blur(busy, best), kW, kH);
    Picture reference = GaussianBlur(FromRgba(busy, kW, kH), bestSigma);
    const double ssim = Ssim(blurred, reference), psnr = Psnr(blurred, reference);
    std::printf("levels %d (sigma %.2f): SSIM %.4f, PSNR %.2f dB\n", best, bestSigma, ssim, psnr);
    EXPECT_GE(ssim, 0.97);
    EXPECT_GE(psnr, 33.0);

    for (int period : {2, 3, 4, 5, 7}) {
        Picture previous = FromRgba(rig->Blur(Lines(period, 0), best), kW, kH);
        double worst = 0;
        for (double shift : {0.25, 0.5, 0.75, 1.0}) {
            Picture moved = FromRgba(rig->Blur(Lines(period, shift), best), kW, kH);
            worst = std::max(worst, MaxAbsDifference(previous, moved));
            previous = moved;
        }
        std::printf("lines every %d px moved by quarter pixels: output changes by at most %.0f/255\n", period, worst);
        EXPECT_LE(worst, 2.0) << "lines every " << period << " px";
    }
}

}  // namespace
