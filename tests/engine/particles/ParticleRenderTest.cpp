// Particle systems through the renderer: on the null device, one mesh and one draw per system with
// its shared material and sorting order; on offscreen GL, a fountain and a clipped copy of it
// compared with the expected picture tests/data/particles/fountain.png (how it was made:
// tests/data/particles/README.md).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/core/SceneObject.h"
#include "engine/packs/Texture2D.h"
#include "engine/particles/ParticleRenderer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/render/Camera.h"
#include "engine/render/NullDevice.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/RenderWindow.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

namespace {

using namespace engine;

Camera* OrthoCamera(float size) {
    SceneObject* o = SceneObject::Create("camera");
    o->localPosition = {0, 0, -10};
    auto* c = o->AddComponent<Camera>();
    c->orthographic = true;
    c->orthographicSize = size;
    c->backgroundColor = {0, 0, 0, 1};
    return c;
}

// A fountain: a narrow cone upward, pulled back down, shrinking and turning from yellow to a
// fading red as it ages. Fixed seed, so every run draws the same picture.
ParticleSystem* Fountain(const char* name, Vector3 at, uint32_t seed) {
    SceneObject* o = SceneObject::Create(name);
    o->SetActive(false);
    o->localPosition = at;
    auto* ps = o->AddComponent<ParticleSystem>();
    ps->randomSeed = seed;
    ps->SetShapeAngle(15);
    ps->SetShapeRadius(0.1f);
    ps->SetStartSpeed({5.0f, 6.0f});
    ps->SetStartLifetime({1.2f, 1.6f});
    ps->SetStartSize({0.35f, 0.5f});
    ps->SetGravityModifier(0.6f);
    ps->SetEmissionRate(60);
    ps->startColor = {1, 0.9f, 0.3f, 1};
    ps->sizeOverLifetime = AnimationCurve::Linear(0, 1, 1, 0.4f);
    ps->greenOverLifetime = AnimationCurve::Linear(0, 1, 1, 0.2f);
    ps->alphaOverLifetime = AnimationCurve::EaseInOut(0, 1, 1, 0);
    o->AddComponent<ParticleRenderer>();
    return ps;
}

TEST(ParticleRender, OneMeshAndOneDrawPerSystemWithItsMaterialAndOrder) {
    kelvo::test::LogCapture log;
    kelvo::test::TestPlayer player(AsyncMode::Inline);
    RegisterParticleComponents();
    auto device = std::make_unique<NullDevice>(320, 240);
    NullDevice* null = device.get();
    RenderSystem render(std::move(device));
    render.Attach(player.player());
    OrthoCamera(3);
    ParticleSystem* front = Fountain("front", {1, 0, 0}, 1);
    ParticleSystem* back = Fountain("back", {-1, 0, 0}, 2);
    front->SetEmissionRate(0);
    back->SetEmissionRate(0);
    front->SetBursts({{0, 7}});
    back->SetBursts({{0, 3}});
    front->sceneObject()->GetComponent<ParticleRenderer>()->sortingOrder = 5;
    front->sceneObject()->SetActive(true);
    back->sceneObject()->SetActive(true);
    player.Frame();
    null->ClearTrace();
    player.Frame();

    std::vector<const NullDevice::Op*> draws;
    for (const auto& op : null->trace())
        if (op.kind == NullDevice::Op::Kind::Draw && op.what.rfind("blit ", 0) != 0) draws.push_back(&op);
    std::string all;
    for (const auto* d : draws) all += d->what + "\n";
    ASSERT_EQ(draws.size(), 2u) << "one draw per system, besides the copy to the back buffer:\n" << all;
    EXPECT_EQ(draws[0]->indices, 3u * 6) << "the lower sorting order first";
    EXPECT_EQ(draws[1]->indices, 7u * 6);
    const Mesh* mesh = front->sceneObject()->GetComponent<ParticleRenderer>()->DrawMesh();
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->vertexCount(), 7 * 4) << "a quad per particle";
    EXPECT_EQ(mesh->uv(1).size(), 7u * 4) << "each corner's offset from its particle";
    EXPECT_NE(draws[0]->what.find("Default-Particle"), std::string::npos) << draws[0]->what;
    ASSERT_FALSE(draws[0]->textures.empty());
    EXPECT_NE(draws[0]->textures[0].find("Default-Particle"), std::string::npos) << "the soft disc";

    // Both renderers share the one default material until one is given its own.
    auto* r = back->sceneObject()->GetComponent<ParticleRenderer>();
    EXPECT_EQ(r->sharedMaterial(), front->sceneObject()->GetComponent<ParticleRenderer>()->sharedMaterial());
    EXPECT_FALSE(r->sharedMaterial()->GetVector("_Clip")) << "the default material leaves the clip to the shader's default";

    // Nothing to draw once the particles are gone.
    front->Clear();
    back->Clear();
    null->ClearTrace();
    player.Frame();
    for (const auto& op : null->trace())
        EXPECT_TRUE(op.kind != NullDevice::Op::Kind::Draw || op.what.rfind("blit ", 0) == 0) << op.what;
}

std::shared_ptr<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::stringstream ss;
    ss << in.rdbuf();
    return std::make_shared<std::string>(ss.str());
}

TEST(ParticleRender, OffscreenScreenshotOfAFountainAndItsClippedCopy) {
    kelvo::test::LogCapture log;
    kelvo::test::TestPlayer player(AsyncMode::Inline, 1.0 / 30);
    RegisterParticleComponents();
    std::string openError;
    static RenderWindow* window = [&] {
        WindowOptions options;
        options.title = "particle screenshot";
        options.width = 240;
        options.height = 160;
        options.hidden = true;
        return RenderWindow::Open(options, &openError).release();
    }();
    if (!window) GTEST_SKIP() << "no GL 3.3 context can be created here: " << openError;

    RenderSystem render(window->CreateDevice());
    render.Attach(player.player());
    OrthoCamera(2);  // 4 units over 160 pixels: 40 pixels per unit, x from -3 to 3
    ParticleSystem* left = Fountain("left", {-1.5f, -1.8f, 0}, 11);
    ParticleSystem* right = Fountain("right", {1.5f, -1.8f, 0}, 11);
    // The right one draws with a copy of the material clipped to world x 1.5..3, y -2..0: its
    // right half, below the middle of the screen.
    auto clipped = ParticleRenderer::DefaultMaterial()->Clone("clipped");
    clipped->SetVector("_Clip", {1.5f, -2.0f, 3.0f, 0.0f});
    right->sceneObject()->GetComponent<ParticleRenderer>()->SetSharedMaterial(clipped);
    left->sceneObject()->SetActive(true);
    right->sceneObject()->SetActive(true);
    player.Frames(45);  // a second and a half: the fountains are full

    std::vector<uint8_t> shot;
    int w = 0, h = 0;
    render.CaptureFrame(player.player().timeState().frameCount + 1, [&](const std::vector<uint8_t>& rgba, int cw, int ch) {
        shot = rgba;
        w = cw;
        h = ch;
    });
    player.Frame();
    ASSERT_EQ(w, 240);
    ASSERT_EQ(h, 160);

    const char* source = std::getenv("KELVO_SOURCE_DIR");
    const std::string expectedPath = std::string(source ? source : ".") + "/tests/data/particles/fountain.png";
    std::string error;
    if (std::getenv("KELVO_WRITE_EXPECTED")) {
        ASSERT_TRUE(WritePng(expectedPath, w, h, shot, &error)) << error;
        GTEST_SKIP() << "wrote " << expectedPath;
    }
    auto bytes = ReadFile(expectedPath);
    ASSERT_TRUE(bytes) << expectedPath;
    auto expected = Texture2D::Decode(*bytes, "expected", &error);
    ASSERT_TRUE(expected) << expectedPath << ": " << error;
    ASSERT_EQ(expected->width(), w);
    ASSERT_EQ(expected->height(), h);
    // Rasterisers differ a little at the quads' soft edges: every channel within 40 of the expected
    // value on at least 99.5 % of the pixels.
    int off = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto e = expected->GetPixel(x, y);
            const uint8_t* a = shot.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(a[c]) - int(e[size_t(c)])) > 40) {
                    ++off;
                    break;
                }
        }
    EXPECT_LE(off, w * h / 200) << off << " pixels differ from " << expectedPath;

    // What the picture must show whatever the stored file (rows from the top; world y = 2 - row / 40,
    // world x = column / 40 - 3): particles over both spouts, the left fountain rising above world
    // y 0.3, and nothing of the right one above world y 0 or left of world x 1.5.
    auto brightness = [&](int x0, int y0, int x1, int y1) {
        int most = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint8_t* a = shot.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
                most = std::max({most, int(a[0]), int(a[1]), int(a[2])});
            }
        return most;
    };
    EXPECT_GT(brightness(50, 130, 70, 150), 100) << "the left spout";
    EXPECT_GT(brightness(181, 130, 195, 150), 100) << "the right spout, right of its cut";
    EXPECT_GT(brightness(40, 20, 80, 68), 60) << "the left fountain rises above y 0.3";
    EXPECT_GT(brightness(45, 100, 60, 150), 100) << "the left half of the left fountain";
    EXPECT_EQ(brightness(150, 0, 180, 160), 0) << "the same half of the right one is cut";
    EXPECT_EQ(brightness(150, 0, 240, 80), 0) << "and so is all of it above y 0";
}

}  // namespace
