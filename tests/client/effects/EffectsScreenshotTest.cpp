// The effects drawn on offscreen GL and compared with their expected pictures in tests/data/effects
// (how they were made: tests/data/effects/README.md): a pause pop-up over the blurred battle
// screen, and a battle scene with lens flares, one of them half faded behind a pillar that moved in
// front of it. Shaders and materials are the ones the content build ships.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "client/effects/BlurImg.h"
#include "client/effects/DualBlurFeature.h"
#include "client/effects/EffectsComponents.h"
#include "client/effects/FlareBatch.h"
#include "client/effects/FlareSource.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/Font.h"
#include "engine/packs/Shader.h"
#include "engine/physics/Collider.h"
#include "engine/render/RenderSystem.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/UiRect.h"
#include "engine/ui/UiRenderer.h"
#include "tests/client/effects/BlurRig.h"
#include "tests/client/effects/EffectsWindow.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

namespace {

using namespace engine;
// The back buffer size the captures are checked against. Orthographic cameras here use half of kH
// as their size, so one world unit covers one pixel and positions can be read as pixels from the
// centre.
constexpr int kW = 640, kH = 360;

// A missing file gives an empty string and no error. For an expected picture the failure then
// appears in Compare, where decoding fails and the path is printed.
std::shared_ptr<const std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return std::make_shared<const std::string>(s.str());
}

// A texture filled by `shade(x, y)` (0..1 across and up), giving RGBA.
template <class F>
std::shared_ptr<Texture2D> Painted(const std::string& name, int w, int h, F shade) {
    // Widened to size_t before multiplying, so a large texture cannot overflow int.
    auto px = std::make_shared<std::vector<uint8_t>>(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Sampled at pixel centres. Row 0 is the top of the image while v grows upwards, hence
            // the subtraction: with h = 64 the first row gets v = 1 - 0.5 / 64, about 0.992.
            const std::array<float, 4> c = shade((x + 0.5f) / w, 1 - (y + 0.5f) / h);
            // Clamped before scaling, because a value outside 0 to 1 would wrap in the conversion
            // to uint8_t. Rounding to nearest turns 0.5 into 128.
            for (int k = 0; k < 4; ++k) (*px)[(size_t(y) * w + x) * 4 + k] = uint8_t(std::lround(std::clamp(c[k], 0.0f, 1.0f) * 255));
        }
    return std::make_shared<Texture2D>(name, w, h, px);
}

// Centred on its origin, with the corners listed from bottom left by way of the top to bottom
// right. Both triangles run clockwise as seen from negative z, the side the cameras look from.
std::shared_ptr<Mesh> Quad(float w, float h) {
    auto mesh = std::make_shared<Mesh>("quad");
    mesh->SetVertices({{-w / 2, -h / 2, 0}, {-w / 2, h / 2, 0}, {w / 2, h / 2, 0}, {w / 2, -h / 2, 0}});
    mesh->SetUVs(0, {{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    mesh->SetTriangles({0, 1, 2, 0, 2, 3});
    return mesh;
}

// An unlit quad of `size` at `position`, coloured, textured when `texture` is given.
SceneObject* Block(const std::string& name, Vector3 position, Vector2 size, Color color,
                   std::shared_ptr<Texture2D> texture = nullptr, int layer = 0) {
    SceneObject* o = SceneObject::Create(name);
    o->localPosition = position;
    o->layer = layer;
    o->AddComponent<MeshFilter>()->mesh = Quad(size.x, size.y);
    // A material per block, since the colour is set on the material and a shared one would give
    // all blocks the last colour.
    auto material = std::make_shared<Material>(name, Shader::Find("Unlit/Texture"));
    material->SetColor("_Color", color);
    if (texture) material->SetTexture("_MainTex", texture);
    o->AddComponent<MeshRenderer>()->SetSharedMaterial(material);
    return o;
}

// Layer 5 is the one the UI camera's culling mask selects; on another layer the element would be
// missing from the picture.
SceneObject* Rect(SceneObject* parent, const std::string& name, Vector2 size, Vector2 pos = {}) {
    SceneObject* o = SceneObject::Create(name, parent);
    o->layer = 5;
    auto* r = o->AddComponent<UiRect>();
    r->SetSizeDelta(size);
    r->SetAnchoredPosition(pos);
    return o;
}

// Gives each test a renderer on a real GL window together with the shipped shaders. A test builds
// its scene, advances the player to the moment of interest, then takes one frame with NextFrame
// and hands it to Compare.
class EffectsScreenshot : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        window = kelvo::test::EffectsWindow(&error);
        // Skipping leaves SetUp here with `render` and `ui` still null. TearDown runs all the same
        // and resetting the empty pointers does nothing.
        if (!window) GTEST_SKIP() << "no GL 3.3 context can be created here: " << error;
        for (const char* name : {"DualBlur", "UIBlurBackground"}) {
            // The returned material is dropped: the call is made to load the package and its
            // effect shaders, which the tests later look up by name. A package that was not built
            // stops the test here.
            ASSERT_TRUE(kelvo::blurtest::ShippedMaterial(name, &error)) << "the demo package is built with the project: " << error;
        }
        RegisterUiComponents();
        kelvo::RegisterEffectsComponents();
        kelvo::BlurImg::canShot = false;
        render = std::make_unique<RenderSystem>(window->CreateDevice());
        render->Attach(player.player());
        ui = std::make_unique<UiRenderer>(*render);
    }
    void TearDown() override {
        kelvo::BlurImg::canShot = false;
        // The UiRenderer was built on a reference to the RenderSystem, so it has to go first.
        ui.reset();
        render.reset();
    }

    // The back buffer of the next frame.
    std::vector<uint8_t> NextFrame() {
        std::vector<uint8_t> picture;
        // The capture is booked for the frame about to run, hence the + 1, and the callback fills
        // `picture` by reference during player.Frame(). Both must therefore stay in this function.
        // If the callback does not run, the result is empty and the size check in Compare fails.
        render->CaptureFrame(player.player().timeState().frameCount + 1, [&](const std::vector<uint8_t>& rgba, int w, int h) {
            EXPECT_EQ(w, kW);
            EXPECT_EQ(h, kH);
            picture = rgba;
        });
        player.Frame();
        return picture;
    }

    // Compares with tests/data/effects/<file>, or writes it when KELVO_WRITE_EXPECTED is set.
    void Compare(const std::vector<uint8_t>& picture, const std::string& file) {
        // A failed ASSERT leaves Compare but not the test that called it, so checks after the call
        // still run.
        ASSERT_EQ(picture.size(), size_t(kW) * kH * 4);
        const char* source = std::getenv("KELVO_SOURCE_DIR");
        // Without KELVO_SOURCE_DIR the path is relative to the working directory, which then has
        // to be the source root.
        const std::string path = std::string(source ? source : ".") + "/tests/data/effects/" + file;
        std::string error;
        // In this mode the file is overwritten and nothing is compared, so the test passes
        // whatever was drawn.
        if (std::getenv("KELVO_WRITE_EXPECTED")) {
            ASSERT_TRUE(WritePng(path, kW, kH, picture, &error)) << error;
            return;
        }
        auto expected = Texture2D::Decode(*ReadFile(path), "expected", &error);
        ASSERT_TRUE(expected) << path << ": " << error;
        ASSERT_EQ(expected->width(), kW);
        ASSERT_EQ(expected->height(), kH);
        // Rasterisers differ a little at edges and in glyphs: every channel within 24 of the
        // expected value on at least 99.5 % of the pixels.
        int off = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // Picture and expected image are read with the same y, so both need the same row
                // order.
                auto e = expected->GetPixel(x, y);
                const uint8_t* a = picture.data() + (size_t(y) * kW + x) * 4;
                // Alpha is left out; three channels decide.
                for (int c = 0; c < 3; ++c)
                    if (std::abs(int(a[c]) - int(e[size_t(c)])) > 24) {
                        // The break after this counts a pixel once, however many of its channels
                        // differ.
                        ++off;
                        break;
                    }
            }
        // 640 * 360 / 200 allows 1152 differing pixels.
        EXPECT_LE(off, kW * kH / 200) << file << ": " << off << " pixels differ";
    }

    kelvo::test::LogCapture log;
    kelvo::test::TestPlayer player{AsyncMode::Inline};
    RenderWindow* window = nullptr;
    std::unique_ptr<RenderSystem> render;
    std::unique_ptr<UiRenderer> ui;
};

// The battle screen behind the pop-up: a sky, hills, two fighters and their health bars.
Camera* BattleBackdrop() {
    // Looks along positive z from -10, so a smaller z is nearer: the sky is at 50 and the health
    // bars at 9 and 10. The blocks stay on layer 0, the one this camera draws.
    SceneObject* eye = SceneObject::Create("Main");
    eye->localPosition = {0, 0, -10};
    eye->tag = "MainCamera";
    auto* main = eye->AddComponent<Camera>();
    main->orthographic = true;
    main->orthographicSize = kH / 2.0f;
    main->cullingMask = 1u << 0;
    // Four pixels wide is enough because the colour depends on v alone. It runs from orange (0.95,
    // 0.55, 0.35) at the bottom to blue (0.35, 0.35, 0.85) at the top.
    auto sky = Painted("sky", 4, 64, [](float, float v) {
        return std::array<float, 4>{0.95f - 0.6f * v, 0.55f - 0.2f * v, 0.35f + 0.5f * v, 1};
    });
    Block("Sky", {0, 0, 50}, {kW, kH}, {1, 1, 1, 1}, sky);
    Block("FarHill", {-120, -110, 40}, {520, 140}, {0.25f, 0.35f, 0.3f, 1});
    Block("NearHill", {160, -140, 30}, {560, 100}, {0.12f, 0.2f, 0.16f, 1});
    Block("Hero", {-150, -60, 20}, {60, 110}, {0.85f, 0.3f, 0.25f, 1});
    Block("Foe", {170, -50, 20}, {90, 130}, {0.35f, 0.3f, 0.7f, 1});
    for (float x : {-150.0f, 170.0f}) {
        Block("Bar", {x, 40, 10}, {100, 10}, {0.1f, 0.1f, 0.1f, 1});
        // The 70 wide fill is shifted left by 15 so that it starts at the bar's left end: the bar
        // covers x - 50 to x + 50, the fill x - 50 to x + 20. It is one unit nearer to the camera
        // so that it is drawn in front.
        Block("Health", {x - 15, 40, 9}, {70, 8}, {0.3f, 0.9f, 0.3f, 1});
    }
    // Twelve stars from x = -300 to 305, their heights cycling through 140, 128 and 116. Depth 45
    // puts them before the sky and behind the hills.
    for (int i = 0; i < 12; ++i) Block("Star", {-300.0f + 55 * i, 140.0f - (i % 3) * 12, 45}, {4, 4}, {1, 1, 0.9f, 1});
    return main;
}

// The order of the frames is the point here: the snapshot must be taken while the pop-up is still
// hidden, and the pop-up shown afterwards, or it would appear blurred in its own backdrop.
TEST_F(EffectsScreenshot, APausePopUpOverTheBlurredBattleMatchesTheExpectedPicture) {
    Camera* main = BattleBackdrop();
    // The UI camera draws over the battle into the same target; the blur is on it.
    SceneObject* uiEye = SceneObject::Create("UICamera");
    uiEye->localPosition = {0, 0, -10};
    uiEye->tag = kelvo::DualBlur::kUiCameraTag;
    auto* uiCamera = uiEye->AddComponent<Camera>();
    uiCamera->orthographic = true;
    uiCamera->orthographicSize = kH / 2.0f;
    uiCamera->renderType = CameraRenderType::Overlay;
    uiCamera->cullingMask = 1u << 5;
    // An overlay camera is drawn as part of the stack of a base camera, so the blur on it sees the
    // battle already in the shared target.
    main->cameraStack = {uiCamera};
    auto* blur = uiEye->AddComponent<kelvo::DualBlurFeature>();
    std::string error;
    blur->feature->setting.passMat = kelvo::blurtest::ShippedMaterial("DualBlur", &error);
    blur->feature->setting.loop = 3;
    // Apply comes after the settings, so that the pass is built from the material and the three
    // levels given above.
    blur->Apply();

    SceneObject* canvasObject = SceneObject::Create("Canvas");
    canvasObject->layer = 5;
    canvasObject->AddComponent<UiRect>();
    auto* canvas = canvasObject->AddComponent<Canvas>();
    canvas->SetRenderMode(RenderMode::ScreenSpaceCamera);
    canvas->SetWorldCamera(uiCamera);
    canvas->SetPlaneDistance(5);
    auto font = Text::FontFromAsset(std::make_shared<Font>("DejaVuSans", ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")));
    // Names the object after its text and centres the text in its box. It captures `font` by
    // reference, so it must not outlive this scope.
    auto label = [&](SceneObject* parent, const std::string& text, Vector2 size, Vector2 pos, int fontSize, Color color) {
        auto* t = Rect(parent, text, size, pos)->AddComponent<Text>();
        t->SetFont(font);
        t->SetFontSize(fontSize);
        t->SetColor(color);
        t->SetAlignment(TextAnchor::MiddleCenter);
        t->SetText(text);
    };
    label(canvasObject, "Stage 3-2   Turn 4", {300, 30}, {0, 160}, 18, {1, 1, 1, 1});

    // The pop-up, hidden until the blurred snapshot exists: its full-screen backdrop shows the
    // snapshot, darkened a little, under a panel.
    SceneObject* popup = Rect(canvasObject, "Popup", {kW, kH});
    auto* backdrop = Rect(popup, "Backdrop", {kW, kH})->AddComponent<Image>();
    backdrop->SetMaterial(kelvo::blurtest::ShippedMaterial("UIBlurBackground", &error));
    backdrop->SetColor({0.8f, 0.8f, 0.85f, 1});
    SceneObject* panel = Rect(popup, "Panel", {300, 170});
    panel->AddComponent<Image>()->SetColor({0.1f, 0.12f, 0.2f, 0.85f});
    label(panel, "Paused", {280, 40}, {0, 50}, 28, {1, 0.9f, 0.6f, 1});
    // The sign of x does two jobs: it places the button left or right of the centre and picks
    // green for "Resume" or red for "Give up".
    for (auto [text, x] : {std::pair{"Resume", -70.0f}, {"Give up", 70.0f}}) {
        SceneObject* button = Rect(panel, std::string(text) + " button", {120, 40}, {x, -40});
        button->AddComponent<Image>()->SetColor(x < 0 ? Color{0.25f, 0.6f, 0.3f, 1} : Color{0.6f, 0.25f, 0.25f, 1});
        label(button, text, {120, 40}, {}, 18, {1, 1, 1, 1});
    }
    popup->SetActive(false);

    // Lets the battle and the stage label be drawn before the request is made; the hidden pop-up
    // takes no part.
    player.Frames(2);
    // Lua: BlurImg:ShowBlur(true) as the pop-up opens; the next UI frame takes the snapshot.
    popup->AddComponent<kelvo::BlurImg>()->ShowBlur(true);
    // The pop-up is still inactive in this frame, which is the one that consumes the request.
    player.Frame();
    EXPECT_EQ(blur->feature->mypass->count, 1);
    popup->SetActive(true);
    // One frame with the pop-up open runs before the captured one; neither may ask for another
    // blur, as the count at the end confirms.
    player.Frame();
    Compare(NextFrame(), "popup-over-blur.png");
    EXPECT_EQ(blur->feature->mypass->count, 1) << "the open pop-up shows the frozen snapshot; nothing is blurred again";
}

// A 256 x 256 flare atlas: a soft glow, a ring, a hexagonal disc and a horizontal streak, one per
// quarter, white on black (the shader adds the tinted light).
std::shared_ptr<kelvo::FlareAtlas> PaintedFlareAtlas() {
    // The painted cells and the AddSubTexture calls below must stay in the same order, because the
    // flares refer to the shapes by index.
    auto atlas = std::make_shared<kelvo::FlareAtlas>("flares");
    atlas->Atlas = Painted("flares", 256, 256, [](float u, float v) {
        // Numbers the quarters from the bottom left, right first and then up: u = 0.75, v = 0.25
        // is cell 1 and u = 0.25, v = 0.75 is cell 2.
        const int cell = (u >= 0.5f) + 2 * (v >= 0.5f);
        // Maps each quarter to -1 to 1 with its centre at 0: u = 0.75 gives 0.25 * 4 - 1 = 0.
        const float x = std::fmod(u, 0.5f) * 4 - 1, y = std::fmod(v, 0.5f) * 4 - 1;
        const float r = std::sqrt(x * x + y * y);
        float a = 0;
        // Falls from 1 in the middle to about 0.007 at r = 1, so the glow does not end in a
        // visible edge or spill into the neighbouring quarter.
        if (cell == 0) a = std::exp(-r * r * 5);
        else if (cell == 1) a = std::exp(-std::pow((r - 0.75f) * 9, 2.0f));
        else if (cell == 2) {
            // A distance whose contours are hexagons with flat top and bottom. The disc has its
            // full 0.6 up to 0.675 and ramps down to nothing at 0.8, which softens the rim.
            const float hex = std::max(std::fabs(x) * 0.866f + std::fabs(y) * 0.5f, std::fabs(y));
            a = std::clamp((0.8f - hex) * 8, 0.0f, 1.0f) * 0.6f;
        } else
            a = std::exp(-y * y * 120) * std::exp(-x * x * 2);
        return std::array<float, 4>{a, a, a, 1};
    });
    // The first two numbers are the size of the quarter and the last two its offset, so the four
    // calls give indices 0 to 3 in the order of the cells.
    atlas->AddSubTexture({0.5f, 0.5f, 0, 0});
    atlas->AddSubTexture({0.5f, 0.5f, 0.5f, 0});
    atlas->AddSubTexture({0.5f, 0.5f, 0, 0.5f});
    atlas->AddSubTexture({0.5f, 0.5f, 0.5f, 0.5f});
    return atlas;
}

// Runs until both flares are fully faded in, moves the pillar in front of one, and captures the
// frame in which that flare is half faded while the other is untouched.
TEST_F(EffectsScreenshot, ABattleWithLensFlaresOneHalfHiddenMatchesTheExpectedPicture) {
    // The game camera looks down the field in perspective.
    SceneObject* eye = SceneObject::Create("Main");
    eye->localPosition = {0, 2, -10};
    eye->tag = "MainCamera";
    auto* main = eye->AddComponent<Camera>();
    main->fieldOfView = 50;
    main->cullingMask = 1u << 0;
    auto sky = Painted("sky", 4, 64, [](float, float v) {
        return std::array<float, 4>{0.2f + 0.5f * (1 - v), 0.3f + 0.3f * (1 - v), 0.6f, 1};
    });
    Block("Sky", {0, 20, 120}, {260, 140}, {1, 1, 1, 1}, sky);
    Block("Ground", {0, -20, 80}, {300, 60}, {0.25f, 0.32f, 0.2f, 1});
    Block("Hero", {-4, 0.5f, 14}, {2, 4}, {0.85f, 0.3f, 0.25f, 1});
    Block("Foe", {5, 1, 18}, {3, 5}, {0.35f, 0.3f, 0.7f, 1});
    // The pillar starts aside and then moves between the camera and the torch.
    SceneObject* pillar = Block("Pillar", {-40, 1.5f, 5}, {1.2f, 9}, {0.2f, 0.18f, 0.17f, 1});
    // The collider is what hides the torch: the pillar's quad alone would cover it in the picture
    // without starting the fade. It is the one collider in the scene, as wide and as high as the
    // quad.
    pillar->AddComponent<BoxCollider>()->SetSize({1.2f, 9, 1});

    // The flare camera is an overlay of the game camera, drawing only the flare layer.
    SceneObject* flareEye = SceneObject::Create("FlareCamera");
    // Far above the battlefield and limited to layer 8, which the game camera does not draw, so
    // the flare mesh and the scene stay out of each other's view.
    flareEye->localPosition = {0, 500, 0};
    auto* flareCamera = flareEye->AddComponent<Camera>();
    flareCamera->orthographic = true;
    flareCamera->orthographicSize = 5;
    flareCamera->renderType = CameraRenderType::Overlay;
    flareCamera->cullingMask = 1u << 8;
    main->cameraStack = {flareCamera};

    auto atlas = PaintedFlareAtlas();
    // `index` selects one of the four atlas quarters in the order they were added. Rotation is off
    // unless given; the streak, index 3, is the one element that sets `rotateWith`.
    auto element = [&](int index, float distance, Vector2 scale, Color color, float rotation = 0, bool rotateWith = false) {
        auto f = std::make_shared<kelvo::Flare>();
        f->Atlas = atlas;
        f->Index = index;
        f->Distance = distance;
        f->ScaleRange = scale;
        f->Color = color;
        f->Rotation = rotation;
        f->RotateWith = rotateWith;
        return f;
    };
    auto source = [&](const std::string& name, Vector3 position, float ppu) {
        SceneObject* o = SceneObject::Create(name);
        o->localPosition = position;
        auto* s = o->AddComponent<kelvo::FlareSource>();
        s->PixelPerUnit = ppu;
        // The timing below depends on this value: a full fade takes half a second, a half fade a
        // quarter.
        s->FadeDuration = 0.5f;
        s->SpreadAmount = 1;
        s->SpreadMaximum = 8;
        s->ScaleCurve = AnimationCurve::Linear(0, 0, 1, 1);
        s->AlphaCurve = AnimationCurve::Linear(0, 0.6f, 1, 0);
        s->Flares = {element(0, 0, {1.4f, 1.8f}, {1, 0.85f, 0.6f, 1}), element(3, 0, {2.5f, 3}, {1, 0.8f, 0.5f, 0.8f}, 0, true),
                     element(1, 4, {0.6f, 1}, {0.5f, 0.8f, 1, 0.6f}), element(2, 7, {0.5f, 0.7f}, {0.9f, 0.5f, 1, 0.5f}),
                     element(2, 11, {0.9f, 1.2f}, {0.4f, 1, 0.6f, 0.4f}, 30), element(1, 15, {1.2f, 1.6f}, {1, 0.6f, 0.3f, 0.5f})};
        return s;
    };
    kelvo::FlareSource* sun = source("Sun", {-40, 30, 110}, 120);
    kelvo::FlareSource* torch = source("Torch", {4, 3.5f, 20}, 200);

    SceneObject* batchObject = SceneObject::Create("Flares");
    batchObject->layer = 8;
    auto* batch = batchObject->AddComponent<kelvo::FlareBatch>();
    batch->m_FlareCamera = flareCamera;
    // The lookup by name works because SetUp loaded the shipped effect shaders; the assertion
    // below stops the test if this one is absent.
    auto material = std::make_shared<Material>("LensFlare", Shader::Find("Effects/LensFlare"));
    ASSERT_TRUE(material->shader()) << "the shipped flare shader";
    // Must be the atlas the flares were defined with, since their indices stand for areas of this
    // texture.
    material->SetTexture("_MainTex", atlas->Atlas);
    batch->m_Materail = material;
    batch->m_SourceList = {sun, torch};

    // Twice the fade duration, so both flares have reached full strength before anything moves.
    player.Seconds(1);
    ASSERT_FLOAT_EQ(torch->m_AlphaBase, 1);
    // The pillar steps in front of the torch; half the fade later the torch's flare is half gone.
    const Vector3 eyeAt = eye->position(), torchAt = torch->sceneObject()->position();
    // The middle of the line from the eye (0, 2, -10) to the torch (4, 3.5, 20) is (2, 2.75, 5).
    // The line to the sun passes x = -5 at that depth, well clear of a pillar 1.2 wide, which is
    // why the sun keeps its full strength.
    pillar->localPosition = eyeAt + (torchAt - eyeAt) * 0.5f;
    // One sixtieth of a second short of half the fade, because NextFrame advances the player once
    // more. The strength is about 0.53 here and 0.5 in the captured frame, both inside the
    // tolerance of 0.05.
    player.Seconds(0.25 - 1.0 / 60);
    EXPECT_TRUE(torch->IsHitLast);
    EXPECT_NEAR(torch->m_AlphaBase, 0.5f, 0.05f);
    EXPECT_FLOAT_EQ(sun->m_AlphaBase, 1);
    std::vector<uint8_t> picture = NextFrame();
    EXPECT_NEAR(torch->m_AlphaBase, 0.5f, 0.05f);
    // The game camera and its flare overlay; a lower number would mean that the flares were not
    // drawn at all.
    EXPECT_EQ(render->lastFrameStats().cameras, 2);
    Compare(picture, "battle-flares.png");
}

}  // namespace
