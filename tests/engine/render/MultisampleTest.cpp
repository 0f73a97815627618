// Render textures with multisampling: the device makes the target with the samples asked for, and
// on GL a slanted edge drawn into a multisampled target resolves to partly covered pixels where a
// single-sampled target has only inside and outside.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/render/RenderSystem.h"
#include "tests/engine/render/RenderFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

namespace {

using namespace engine;

TEST(Multisample, TheTargetIsMadeWithTheSamplesAskedForAndRemadeWhenTheyChange) {
    kelvo::test::TestPlayer player(AsyncMode::Inline);
    auto d = std::make_unique<NullDevice>(64, 64);
    NullDevice* device = d.get();
    RenderSystem render(std::move(d));
    render.Attach(player.player());
    Camera* camera = kelvo::test::OrthoCamera("cam", 1);
    auto rt = RenderTexture::Make("aa", 32, 32);
    ASSERT_TRUE(rt->SetAntiAliasing(4));
    camera->targetTexture = rt;
    player.Frame();
    auto targetOf = [&] {
        for (GpuHandle h = 1; h < 200; ++h)
            if (device->TextureLabel(h) == "aa") return device->TargetOf(h);
        return GpuHandle{0};
    };
    ASSERT_NE(targetOf(), 0u);
    EXPECT_EQ(device->TargetSamples(targetOf()), 4);

    ASSERT_TRUE(rt->SetAntiAliasing(2));
    EXPECT_FALSE(rt->IsCreated()) << "the old target is released";
    player.Frame();
    EXPECT_EQ(device->TargetSamples(targetOf()), 2);

    std::string error;
    for (int bad : {3, 16, -1}) {
        EXPECT_FALSE(rt->SetAntiAliasing(bad, &error)) << bad;
        EXPECT_NE(error.find("must be 1, 2, 4 or 8"), std::string::npos) << error;
    }
    EXPECT_EQ(rt->antiAliasing(), 2);
    EXPECT_TRUE(rt->SetAntiAliasing(0));
    EXPECT_EQ(rt->antiAliasing(), 1) << "0 means no multisampling";
}

struct GlMultisample : kelvo::test::GlRenderTest {
    // How many pixels of a 32 x 32 target hold a grey between black and white after a white square
    // turned by 30 degrees is drawn into it with `samples` per pixel.
    int PartlyCovered(int samples) {
        Camera* c = kelvo::test::OrthoCamera("cam" + std::to_string(samples), 1);
        c->backgroundColor = {0, 0, 0, 1};
        auto rt = RenderTexture::Make("target" + std::to_string(samples), 32, 32);
        EXPECT_TRUE(rt->SetAntiAliasing(samples));
        c->targetTexture = rt;
        auto* quad = kelvo::test::MeshObject("square" + std::to_string(samples), kelvo::test::Quad(1, 1),
                                              kelvo::test::BuiltinMaterial("white", "Unlit/Texture"));
        quad->sceneObject()->localRotation = Quaternion::Euler(0, 0, 30);
        player->Frame();
        std::vector<uint8_t> rgba;
        EXPECT_TRUE(render->ReadPixels(rt, &rgba));
        int grey = 0, white = 0;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
            if (rgba[i] > 20 && rgba[i] < 235) ++grey;
            if (rgba[i] >= 235) ++white;
        }
        EXPECT_GT(white, 100) << "the square is there";
        Object::DestroyImmediate(quad->sceneObject());
        Object::DestroyImmediate(c->sceneObject());
        return grey;
    }
};

TEST_F(GlMultisample, ASlantedEdgeResolvesToPartlyCoveredPixels) {
    EXPECT_EQ(PartlyCovered(1), 0) << "one sample: every pixel is in or out";
    EXPECT_GT(PartlyCovered(4), 30) << "four samples: the edge pixels are grey";
}

}  // namespace
