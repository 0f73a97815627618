// The GL path, drawn offscreen and checked pixel by pixel from read-back.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "engine/core/Input.h"
#include "engine/packs/Shader.h"
#include "engine/render/PropertyId.h"
#include "tests/engine/render/RenderFixtures.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace engine;
using kelvo::test::Near;

// Tests here share one path: set up cameras and objects, call player->Frame(), then read single
// pixels back with Pixel(target, x, y), where row 0 is the top of the target.
struct GlFrame : kelvo::test::GlRenderTest {
    // A camera of half height 0.5 (1 x 1 world units in view) drawing into a new 32 x 32 target.
    std::shared_ptr<RenderTexture> TargetCamera(const std::string& name, Color clear, float depth = 0) {
        // The caller gets back the target and not the camera, so a test that must change the
        // camera afterwards finds it through Camera::allCameras().
        Camera* c = kelvo::test::OrthoCamera(name, 0.5f, depth);
        c->backgroundColor = clear;
        // One world unit spans 32 pixels, so with the camera centred on the origin a point at
        // world x lands in column (x + 0.5) * 32. For example, x = -0.25 falls at column 8.
        c->targetTexture = RenderTexture::Make(name + " target", 32, 32, 24);
        return c->targetTexture;
    }
};

// Builds a one-pass shader around the main function given. The text put in front already declares
// _MainTex, v_uv and fragColor, so the body uses those names and must not declare them again.
std::shared_ptr<Shader> ShaderFrom(const std::string& name, const std::string& fragmentBody) {
    ShaderDesc d;
    d.name = name;
    ShaderPass pass;
    pass.vertex = "uniform mat4 _MatrixMVP; in vec3 a_Position; in vec2 a_TexCoord0; out vec2 v_uv;\n"
                  "void main() { v_uv = a_TexCoord0; gl_Position = _MatrixMVP * vec4(a_Position, 1.0); }\n";
    pass.fragment = "uniform sampler2D _MainTex; in vec2 v_uv; out vec4 fragColor;\n" + fragmentBody;
    // Culling off, a depth test that passes everywhere and no depth writes let the quad draw
    // whatever its winding or depth, so the pixels depend on the fragment code alone.
    pass.state.cull = {static_cast<float>(CullMode::Off), {}};
    pass.state.zTest = {static_cast<float>(CompareFunction::Always), {}};
    pass.state.zWrite = {0, {}};
    d.passes.push_back(pass);
    return std::make_shared<Shader>(d);
}

TEST_F(GlFrame, ClearColourFillsTheTargetAndReachesTheBackBuffer) {
    auto target = TargetCamera("Tex", {0.2f, 0.4f, 0.6f, 1});
    Camera* screen = kelvo::test::OrthoCamera("Screen", 1, 1);
    screen->backgroundColor = {1, 0.5f, 0, 1};
    // The rectangle is in fractions of the screen: half of 64 columns is 0 to 31, so column 5 is
    // inside it and column 60 outside.
    screen->rect = {0, 0, 0.5f, 1};  // the left half only
    int w = 0, h = 0;
    std::vector<uint8_t> back = NextFrameBackBuffer(&w, &h);
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 64);
    // Two opposite corners and an inner pixel stand for the whole target. The bytes are the clear
    // colour times 255: 0.2 gives 51, 0.4 gives 102 and 0.6 gives 153.
    for (auto [x, y] : {std::pair{0, 0}, {31, 31}, {15, 7}}) EXPECT_TRUE(Near(Pixel(target, x, y), {51, 102, 153, 255}));
    auto at = [&](int x, int y) {
        // The read-back is tightly packed RGBA, row after row, so pixel (5, 10) starts at byte (10
        // * 64 + 5) * 4 = 2580.
        const size_t i = (static_cast<size_t>(y) * w + x) * 4;
        return std::array<int, 4>{back[i], back[i + 1], back[i + 2], back[i + 3]};
    };
    EXPECT_TRUE(Near(at(5, 10), {255, 128, 0, 255})) << "the camera's half of the screen";
    EXPECT_TRUE(Near(at(60, 50), {0, 0, 0, 255})) << "outside the camera's rectangle the back buffer keeps its own clear";
}

TEST_F(GlFrame, TexturedQuadBlendsByItsAlpha) {
    // A blue clear keeps the background apart from the red quad, so the blend shows in both
    // channels.
    auto target = TargetCamera("Main", {0, 0, 1, 1});
    // Left column opaque red, right column half-transparent red; alpha-only texture in the second quad.
    auto pixels = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{255, 0, 0, 255, 255, 0, 0, 128, 255, 0, 0, 255, 255, 0, 0, 128});
    auto texture = std::make_shared<Texture2D>("halves", 2, 2, pixels);
    // Point filtering keeps the two columns flat. With smoothing, the alphas 255 and 128 would mix
    // across the quad and the sampled pixels would no longer have exact expected values.
    texture->SetFilterMode(FilterMode::Point);
    auto* sprite = SceneObject::Create("quad")->AddComponent<SpriteRenderer>();
    // Two texels at 2 pixels per unit make a quad of 1 x 1 units, which fills the camera's view
    // exactly.
    sprite->SetSprite(Sprite::Create("halves", texture, {0, 0, 2, 2}, {0.5f, 0.5f}, 2.0f));
    player->Frame();
    EXPECT_TRUE(Near(Pixel(target, 8, 16), {255, 0, 0, 255}));
    // Alpha 128 is about 0.502, so red gives 255 * 0.502 = 128 and blue keeps 255 * 0.498 = 127.
    EXPECT_TRUE(Near(Pixel(target, 24, 16), {128, 0, 127, 255})) << "half of red over blue";

    // A glyph-like alpha-only texture samples as white with its alpha, tinted by the sprite colour.
    auto glyph = Texture2D::CreateBlank("glyph", 1, 1, TextureFormat::Alpha8);
    // Alpha8 takes one byte per pixel, so a 1 x 1 block is a string of length one.
    ASSERT_TRUE(glyph->SetPixels(0, 0, 1, 1, std::string(1, static_cast<char>(255))));
    sprite->SetSprite(Sprite::Create("glyph", glyph, {0, 0, 1, 1}, {0.5f, 0.5f}, 1.0f));
    sprite->SetColor({0, 1, 0, 1});
    player->Frame();
    EXPECT_TRUE(Near(Pixel(target, 16, 16), {0, 255, 0, 255}));
    // Writing the texture again is uploaded before the next draw.
    ASSERT_TRUE(glyph->SetPixels(0, 0, 1, 1, std::string(1, static_cast<char>(0))));
    // The sprite is not set again: the renderer has to notice by itself that a texture it has
    // already drawn with was changed in place.
    player->Frame();
    EXPECT_TRUE(Near(Pixel(target, 16, 16), {0, 0, 255, 255})) << "a fully transparent glyph shows the background";
}

TEST_F(GlFrame, WrittenBlockOfATextureShowsInTheNextFrame) {
    auto target = TargetCamera("Main", {0, 0, 0, 1});
    auto texture = kelvo::test::SolidTexture("blue", 2, 2, {0, 0, 255, 255});
    texture->SetFilterMode(FilterMode::Point);
    SceneObject::Create("quad")->AddComponent<SpriteRenderer>()->SetSprite(
        Sprite::Create("blue", texture, {0, 0, 2, 2}, {0.5f, 0.5f}, 2.0f));
    // Drawing once before the write matters: the change then has to reach a texture already in
    // use, not one that is seen for the first time.
    player->Frame();
    // The top-right pixel (column 1 of row 0) turns red.
    ASSERT_TRUE(texture->SetPixels(1, 0, 1, 1, std::string("\xff\x00\x00\xff", 4)));
    player->Frame();
    // Each texel covers 16 x 16 target pixels, so (24, 8) lies in column 1 of row 0. The two
    // neighbours checked next prove that the block did not spill sideways or down, and that rows
    // are not flipped.
    EXPECT_TRUE(Near(Pixel(target, 24, 8), {255, 0, 0, 255})) << "top right";
    EXPECT_TRUE(Near(Pixel(target, 8, 8), {0, 0, 255, 255})) << "top left";
    EXPECT_TRUE(Near(Pixel(target, 24, 24), {0, 0, 255, 255})) << "bottom right";
}

TEST_F(GlFrame, MeshWithVertexColoursInterpolatesThem) {
    auto target = TargetCamera("Main", {0, 0, 0, 1});
    auto mesh = kelvo::test::Quad(1, 1, "coloured");
    // Corners: bottom-left red, top-left green, top-right blue, bottom-right white.
    mesh->SetColors({{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}});
    // The material gets no texture and no colour, so the check relies on both defaults leaving the
    // vertex colours unchanged.
    kelvo::test::MeshObject("coloured", mesh, kelvo::test::BuiltinMaterial("Plain", "Unlit/Texture"));
    player->Frame();
    // Row 0 is the top of the target; one pixel in from each corner keeps 94% of the corner colour.
    EXPECT_TRUE(Near(Pixel(target, 0, 31), {255, 0, 0, 255}, 20)) << "bottom-left";
    // The tolerance of 20 is needed because a pixel's centre lies a little inside the corner and
    // so takes in some of the neighbouring corners' colours.
    EXPECT_TRUE(Near(Pixel(target, 0, 0), {0, 255, 0, 255}, 20)) << "top-left";
    EXPECT_TRUE(Near(Pixel(target, 31, 0), {0, 0, 255, 255}, 20)) << "top-right";
    EXPECT_TRUE(Near(Pixel(target, 31, 31), {255, 255, 255, 255}, 20)) << "bottom-right";
}

// Draws the camera's picture through a material into a half-size temporary, copies that back over
// the camera target, and publishes the temporary as a global texture so that the test can read it
// after the frame.
class InvertFeature : public RenderFeature {
public:
    class Pass : public RenderPass {
    public:
        std::shared_ptr<Material> invert;
        int halfWidth = 0;
        void Execute(RenderContext& context, RenderingData& data) override {
            CommandBuffer cmd("invert");
            const int id = ShaderPropertyId("_InvertHalf");
            // The temporary must be allocated before a blit names its id. For the 32 x 32 target
            // it is 16 x 16.
            cmd.GetTemporaryTarget(id, data.cameraTargetDescriptor.width / 2, data.cameraTargetDescriptor.height / 2);
            // The detour through a second target is needed because a shader cannot reliably sample
            // the texture it is drawing into.
            Blit(cmd, RenderTargetIdentifier::CameraTarget(), RenderTargetIdentifier(id), invert, 0);
            // The way back has no material and is a plain copy. Passing invert here too would turn
            // the picture back to its first colours.
            Blit(cmd, RenderTargetIdentifier(id), RenderTargetIdentifier::CameraTarget());
            cmd.SetGlobalTexture(ShaderPropertyId("_InvertedHalf"), RenderTargetIdentifier(id));
            context.ExecuteCommandBuffer(cmd);
        }
        // The id is found again from the name, so the string must match the one used in Execute,
        // or the temporary would stay allocated.
        void FrameCleanup(CommandBuffer* cmd) override { cmd->ReleaseTemporaryTarget(ShaderPropertyId("_InvertHalf")); }
    } pass;
    // The renderer is given a pointer to a member, so the feature has to stay alive while its pass
    // is queued.
    void AddRenderPasses(CameraRenderer& renderer, RenderingData&) override { renderer.EnqueuePass(&pass); }
};

TEST_F(GlFrame, BlitThroughAMaterialIntoAHalfSizeTemporaryAndBack) {
    auto target = TargetCamera("Main", {0.2f, 0.4f, 0.6f, 1});
    auto feature = std::make_shared<InvertFeature>();
    feature->pass.renderPassEvent = RenderPassEvent::AfterRenderingTransparents;
    feature->pass.invert = std::make_shared<Material>(
        "Invert", ShaderFrom("Test/Invert", "void main() { fragColor = vec4(1.0 - texture(_MainTex, v_uv).rgb, 1.0); }\n"));
    render->pipeline().AddFeature(feature);
    player->Frame();
    // Inverting the clear colour gives 255 - 51 = 204, 255 - 102 = 153 and 255 - 153 = 102.
    EXPECT_TRUE(Near(Pixel(target, 3, 3), {204, 153, 102, 255}));
    EXPECT_TRUE(Near(Pixel(target, 30, 20), {204, 153, 102, 255}));
    auto half = std::dynamic_pointer_cast<RenderTexture>(render->GetGlobalTexture("_InvertedHalf"));
    ASSERT_TRUE(half);
    EXPECT_EQ(half->width(), 16);
    EXPECT_EQ(half->height(), 16);
    EXPECT_TRUE(Near(Pixel(half, 8, 8), {204, 153, 102, 255})) << "the half-size target holds the inverted picture";
}

TEST_F(GlFrame, RenderTextureDrawnByOneCameraIsSampledByTheNext) {
    auto first = TargetCamera("First", {0, 1, 0, 1}, 0);
    auto second = TargetCamera("Second", {0, 0, 0, 1}, 1);
    // The first camera sees a red quad over the left half; the second only its layer, a quad showing
    // the first camera's target.
    first->SetName("first");
    // A quad 0.5 wide centred at x = -0.25 spans -0.5 to 0, which is columns 0 to 15 of the first
    // target.
    kelvo::test::MeshObject("red", kelvo::test::Quad(0.5f, 1, "red"),
                            [] {
                                auto m = kelvo::test::BuiltinMaterial("Red", "Unlit/Texture");
                                m->SetColor("_Color", {1, 0, 0, 1});
                                return m;
                            }(),
                            {-0.25f, 0, 0}, 0);
    auto showing = kelvo::test::BuiltinMaterial("Showing", "Unlit/Texture");
    showing->SetTexture("_MainTex", first);
    kelvo::test::MeshObject("screen", kelvo::test::Quad(1, 1, "screen"), showing, {}, 3);
    // Depth tells the two cameras apart: depth 0 sees layer 0, the other sees layer 3. Without the
    // split the first camera would also draw the quad that samples its own target.
    for (Camera* c : Camera::allCameras()) c->cullingMask = c->depth == 0 ? 1u : 1u << 3;
    player->Frame();
    EXPECT_TRUE(Near(Pixel(second, 6, 16), {255, 0, 0, 255})) << "left half: the red quad, seen through the texture";
    EXPECT_TRUE(Near(Pixel(second, 26, 16), {0, 255, 0, 255})) << "right half: the first camera's clear";
}

TEST_F(GlFrame, ShaderThatDoesNotCompileLogsItsNameAndDrawsMagenta) {
    kelvo::test::LogCapture log;
    log.Expect("shader 'Test/Broken' pass 0");
    auto target = TargetCamera("Main", {0, 0, 0, 1});
    kelvo::test::MeshObject("broken", kelvo::test::Quad(1, 1), std::make_shared<Material>("BrokenMat",
        ShaderFrom("Test/Broken", "void main() { fragColor = vec4(undefinedThing, 1.0); }\n")));
    // Two frames are drawn on purpose: the counts of 1 below hold only if the failed shader is not
    // compiled and reported again in the second.
    player->Frame();
    player->Frame();
    EXPECT_TRUE(Near(Pixel(target, 16, 16), {255, 0, 255, 255}));
    EXPECT_EQ(log.Count("shader 'Test/Broken' pass 0 failed to compile or link"), 1);
    EXPECT_EQ(log.Count("undefinedThing"), 1) << "the compiler's log names the fault: " << log.Dump();
}

TEST_F(GlFrame, StencilMaskLimitsWhatTheMaskedMaterialDraws) {
    auto target = TargetCamera("Main", {0, 0, 0, 1});
    auto mask = kelvo::test::BuiltinMaterial("Mask", "UI/Default");
    // The mask writes 1 into the stencil wherever its quad lies, while a colour mask of 0 keeps it
    // from touching the picture.
    mask->SetFloat("_Stencil", 1);
    mask->SetFloat("_StencilComp", static_cast<float>(CompareFunction::Always));
    mask->SetFloat("_StencilOp", static_cast<float>(StencilOp::Replace));
    mask->SetFloat("_ColorMask", 0);
    auto content = kelvo::test::BuiltinMaterial("Masked", "UI/Default");
    content->SetFloat("_Stencil", 1);
    // The content draws where the stencil already holds 1, so the mask has to be drawn first. The
    // sorting orders 0 and 1 see to that.
    content->SetFloat("_StencilComp", static_cast<float>(CompareFunction::Equal));
    content->SetColor("_Color", {1, 0, 0, 1});
    kelvo::test::MeshObject("mask", kelvo::test::Quad(0.5f, 1), mask, {-0.25f, 0, 0})->sortingOrder = 0;
    kelvo::test::MeshObject("content", kelvo::test::Quad(1, 1), content)->sortingOrder = 1;
    player->Frame();
    EXPECT_TRUE(Near(Pixel(target, 6, 16), {255, 0, 0, 255})) << "inside the mask";
    EXPECT_TRUE(Near(Pixel(target, 26, 16), {0, 0, 0, 255})) << "outside the mask nothing is drawn, and the mask itself is invisible";

    // A rectangular clip: the CLIP_RECT keyword discards outside _ClipRect.
    content->SetFloat("_StencilComp", static_cast<float>(CompareFunction::Disabled));
    content->EnableKeyword("CLIP_RECT");
    // The values are left, bottom, right and top, so this is the right half of the view. It is the
    // reverse of the mask's half, which shows that the stencil no longer decides.
    content->SetVector("_ClipRect", {0, -0.5f, 0.5f, 0.5f});
    player->Frame();
    EXPECT_TRUE(Near(Pixel(target, 6, 16), {0, 0, 0, 255})) << "left of the clip rectangle";
    EXPECT_TRUE(Near(Pixel(target, 26, 16), {255, 0, 0, 255})) << "inside the clip rectangle";
}

// The window is where wheel turns enter the engine: SDL's wheel events become the frame's scroll
// delta, with the pointer moved to where the wheel turned (screen points from the bottom-left).
TEST_F(GlFrame, WindowFeedsMouseWheelEventsIntoInput) {
    // Input is shared by the whole process, so the test clears it before and after to keep other
    // tests' events out and its own from leaking.
    Input::Reset();
    auto push = [](float x, float y, int mouseX, int mouseY) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.preciseX = x;
        e.wheel.preciseY = y;
        // The whole-number fields drop the fraction: -0.5 becomes 0. The expected delta of -0.5
        // can therefore come only from the precise fields.
        e.wheel.x = int(x);
        e.wheel.y = int(y);
        e.wheel.mouseX = mouseX;
        e.wheel.mouseY = mouseY;
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    };
    push(0, 1, 10, 4);
    push(-0.5f, 2, 12, 4);
    // Events go from SDL's queue into the engine here, and the next player frame makes them
    // visible through Input, so the order is push, pump, frame.
    ASSERT_TRUE(window->PumpEvents());
    player->Frame();
    // Wheel turns within one frame add up, 0 - 0.5 and 1 + 2, while the pointer takes the place of
    // the last event. SDL counts y from the top, hence height - 4.
    EXPECT_EQ(Input::mouseScrollDelta(), (Vector2{-0.5f, 3}));
    EXPECT_EQ(Input::mousePosition(), (Vector2{12, float(window->height() - 4)}));
    ASSERT_TRUE(window->PumpEvents());
    player->Frame();
    // The delta belongs to a single frame: with no new wheel event it falls back to zero.
    EXPECT_EQ(Input::mouseScrollDelta(), (Vector2{0, 0}));
    Input::Reset();
}

}  // namespace
