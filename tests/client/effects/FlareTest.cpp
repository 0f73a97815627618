// Lens flares: a source's fade as its line of sight is blocked and cleared, the quads a batch lays
// out for it, one mesh and one draw per batch camera, and the authored forms with their bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/effects/EffectsComponents.h"
#include "client/effects/FlareBatch.h"
#include "client/effects/FlareSource.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/packs/Pack.h"
#include "engine/packs/PackWriter.h"
#include "engine/packs/Shader.h"
#include "engine/physics/Collider.h"
#include "engine/render/NullDevice.h"
#include "engine/render/RenderSystem.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPlayer.h"

namespace {

using namespace engine;
using kelvo::Flare;
using kelvo::FlareAtlas;
using kelvo::FlareBatch;
using kelvo::FlareSource;

// One simulated frame. The fade checks count in these steps: 0.25 s is two frames and 0.5 s is
// four, and as a power of two the step adds up exactly in binary, so the expected alphas carry no
// drift from time.
constexpr double kFrame = 0.125;

// The member order matters. The log is declared first, so it is built before the player and the
// render system and outlives both, and the render system, which is attached to the player, is
// destroyed before it.
class FlareTest : public ::testing::Test {
protected:
    // The 200 x 100 device gives the cameras an aspect of 2, so an orthographic half height of 5
    // shows 20 x 10 units. The viewport and flare space numbers in the tests rest on this size.
    FlareTest() : render(std::make_unique<NullDevice>(200, 100)) {
        render.Attach(player.player());
        // The template test names FlareSource and FlareBatch as strings, so the component types
        // have to be registered before it instantiates anything.
        kelvo::RegisterEffectsComponents();
    }
    // An orthographic camera at `position` looking along +z, half height `size`, drawing `mask`.
    Camera* MakeCamera(const std::string& name, Vector3 position, float size, uint32_t mask = ~0u) {
        SceneObject* o = SceneObject::Create(name);
        o->localPosition = position;
        auto* c = o->AddComponent<Camera>();
        c->orthographic = true;
        c->orthographicSize = size;
        c->cullingMask = mask;
        return c;
    }
    // A 256 x 128 atlas with three pictures.
    std::shared_ptr<FlareAtlas> Atlas() {
        auto atlas = std::make_shared<FlareAtlas>("flares");
        atlas->Atlas = Texture2D::CreateBlank("flares.png", 256, 128, TextureFormat::RGBA8);
        // Each entry is scale x, scale y, offset x, offset y in UV units. On the 256 x 128 texture
        // the three pictures measure 128 x 64, 64 x 128 and 64 x 32 pixels, and the quad sizes
        // expected below follow from these.
        atlas->AddSubTexture({0.5f, 0.5f, 0.25f, 0.5f});
        atlas->AddSubTexture({0.25f, 1, 0, 0});
        atlas->AddSubTexture({0.25f, 0.25f, 0.75f, 0});
        return atlas;
    }

    kelvo::test::LogCapture log;
    kelvo::test::TestPlayer player{AsyncMode::Inline, kFrame};
    RenderSystem render;
};

TEST_F(FlareTest, TheFadeFollowsTheLineOfSightAndResumesFromTheAlphaReached) {
    // Each step: blocked or not, then the alpha and visibility after it. Fade 1 s, linear curve.
    struct Step {
        bool blocked;
        float dt, alpha;
        bool visible;
    };
    struct Case {
        const char* what;
        float duration;
        std::vector<Step> steps;
    };
    // The fourth case shows the resume rule. From 1, half a second blocked gives 0.5, a quarter
    // second clear gives 0.75, half a second blocked gives 0.25, and a clear second is cut off at
    // 1. A fade that restarted on each change would jump at the turns. With no duration one step
    // goes the whole way.
    const Case cases[] = {
        {"clear from the start fades in over the duration", 1,
         {{false, 0.25f, 0.25f, true}, {false, 0.5f, 0.75f, true}, {false, 0.5f, 1, true}, {false, 0.5f, 1, true}}},
        {"blocked from the start never shows", 1, {{true, 0.5f, 0, false}, {true, 0.5f, 0, false}}},
        {"blocked for a whole duration disappears", 1,
         {{false, 2, 1, true}, {true, 0.5f, 0.5f, true}, {true, 0.25f, 0.25f, true}, {true, 0.25f, 0, false}, {true, 1, 0, false}}},
        {"cleared half-way out fades back in from there", 1,
         {{false, 2, 1, true}, {true, 0.5f, 0.5f, true}, {false, 0.25f, 0.75f, true}, {true, 0.5f, 0.25f, true},
          {false, 1, 1, true}}},
        {"no duration: at once", 0, {{false, 0.1f, 1, true}, {true, 0.1f, 0, false}, {false, 0.1f, 1, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new source for each case starts with no alpha and no remembered block. No frame is run
        // in this test, so the direct Fade calls are what moves the state.
        auto* source = SceneObject::Create("Sun")->AddComponent<FlareSource>();
        source->FadeDuration = c.duration;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            source->Fade(s.blocked, s.dt);
            EXPECT_NEAR(source->m_AlphaBase, s.alpha, 1e-5) << "step " << i;
            // Visibility goes by the alpha reached, not by the blocked flag: a blocked source
            // still shows at 0.25 and is hidden once the alpha is 0.
            EXPECT_EQ(source->IsVisible, s.visible) << "step " << i;
            EXPECT_EQ(source->IsHitLast, s.blocked) << "step " << i;
        }
    }
}

TEST_F(FlareTest, ARayFromTheGameCameraDecidesWhetherTheSourceIsBlocked) {
    Camera* game = MakeCamera("Game", {0, 0, -10}, 5);
    // The source is given no camera, so it has to find this one by its tag. The tag must be set
    // before the first frame, when the source looks for it.
    game->sceneObject()->tag = "MainCamera";
    SceneObject* sun = SceneObject::Create("Sun");
    sun->localPosition = {2, 1, 10};
    auto* source = sun->AddComponent<FlareSource>();
    source->FadeDuration = 0.5f;
    // One second is twice the fade duration, so the alpha has reached 1 and been held there before
    // the wall appears.
    player.Seconds(1);
    EXPECT_EQ(source->m_GameCamera.get(), game) << "the main camera at start";
    EXPECT_TRUE(source->IsVisible);
    EXPECT_FLOAT_EQ(source->m_AlphaBase, 1);
    EXPECT_NEAR(source->m_ViewportPosition.x, 0.5f + 2 / 20.0f, 1e-4) << "aspect 2: 20 units across";
    // The view is 10 units high and the sun stands 1 unit above its middle: 0.5 + 1 / 10 = 0.6.
    // The depth checked next is 10 - (-10) = 20.
    EXPECT_NEAR(source->m_ViewportPosition.y, 0.6f, 1e-4);
    EXPECT_NEAR(source->m_ViewportPosition.z, 20, 1e-3) << "its depth in front of the camera";

    SceneObject* wall = SceneObject::Create("Wall");
    // This is the midpoint between the camera at (0, 0, -10) and the sun at (2, 1, 10), so the
    // wall sits on the line from the camera's position to the source.
    wall->localPosition = {1, 0.5f, 0};
    wall->AddComponent<BoxCollider>();
    player.Seconds(0.25);
    EXPECT_TRUE(source->IsVisible);
    EXPECT_NEAR(source->m_AlphaBase, 0.5f, 1e-5) << "half-way through the fade, not popped out";
    // Only 0.25 s of fading is left at alpha 0.5, so these four frames run past the end and the
    // source must stop at 0 and turn invisible.
    player.Seconds(0.5);
    EXPECT_FALSE(source->IsVisible);

    // The wall has to be gone before the next frame casts its ray. That single clear frame then
    // adds 0.125 / 0.5 = 0.25 to an alpha of 0.
    Object::DestroyImmediate(wall);
    player.Seconds(0.125);
    EXPECT_TRUE(source->IsVisible);
    EXPECT_NEAR(source->m_AlphaBase, 0.25f, 1e-5);

    // With a camera, the next four frames would bring the alpha to 1. It must stay at 0.25
    // instead, and the warning must come once rather than once a frame.
    Object::DestroyImmediate(game->sceneObject());
    player.Seconds(0.5);
    EXPECT_NEAR(source->m_AlphaBase, 0.25f, 1e-5) << "without its camera the source stays as it is";
    EXPECT_EQ(log.Count("FlareSource 'Sun': no game camera", LogType::Warning), 1);
}

TEST_F(FlareTest, ABatchLaysEachElementAlongTheLineThroughTheCentre) {
    // The flare camera shows 20 x 10 units (half height 5, aspect 2).
    Camera* flareCamera = MakeCamera("FlareCamera", {0, 0, -100}, 5);
    auto* batch = SceneObject::Create("Batch")->AddComponent<FlareBatch>();
    batch->m_FlareCamera = flareCamera;
    auto* source = SceneObject::Create("Sun")->AddComponent<FlareSource>();
    // The state a source normally works out for itself is set by hand. No camera here carries the
    // MainCamera tag, and a source without a game camera leaves its alpha, visibility and viewport
    // position alone, so these values last through the frames below.
    source->IsVisible = true;
    source->m_AlphaBase = 0.5f;
    source->m_ViewportPosition = {0.75f, 0.5f, 10};  // flare space (5, 0)
    source->SpreadAmount = 2;
    source->SpreadMaximum = 10;
    source->PixelPerUnit = 100;
    // With straight curves from 0 to 1 the curve value equals the spread factor, which makes the
    // results easy to follow: at 0.5 the scale range 1 to 3 gives 1 + 2 * 0.5 = 2.
    source->ScaleCurve = AnimationCurve::Linear(0, 0, 1, 1);
    source->AlphaCurve = AnimationCurve::Linear(0, 0, 1, 1);
    auto atlas = Atlas();
    // Appends an element to the source and hands back the same shared object, so a test can change
    // it after it has joined the list. The distance is used as a tenth of itself: 5 counts as 0.5
    // and 10 as 1.
    auto element = [&](int index, float distance) {
        auto f = std::make_shared<Flare>();
        f->Atlas = atlas;
        f->Index = index;
        f->Distance = distance;
        f->ScaleRange = {1, 3};
        f->Color = {1, 0.5f, 0, 0.8f};
        source->Flares.push_back(f);
        return f;
    };
    element(0, 0);
    auto inactive = element(1, 5);
    inactive->IsActive = false;
    auto turned = element(1, 5);
    turned->Rotation = 90;
    auto past = element(7, 10);
    batch->m_SourceList = {source};
    player.Frame();  // Start: the batch stands one unit in front of its camera
    EXPECT_EQ(batch->sceneObject()->position(), (Vector3{0, 0, -99}));

    ASSERT_EQ(batch->quadCount(), 3u) << "the inactive element makes no quad";
    // This reference is read again after later frames, so the batch must refill the same mesh and
    // not replace it with a new one.
    const Mesh& mesh = *batch->m_Mesh;
    ASSERT_EQ(mesh.vertexCount(), 12);
    // Spread factor |P - Center| / SpreadMaximum = 0.5: scale 2, alpha (1 - 0.5) * 0.8 * 0.5.
    // Element 0: picture 128 x 64 px at 100 px per unit, half size (0.64, 0.32) * 2, centred on P.
    const float a = 1.28f, b = 0.64f;
    // The corners run bottom left, top left, top right, bottom right. The UVs and the triangle
    // indices rely on the same order.
    const std::vector<Vector3> first = {{5 - a, -b, 0}, {5 - a, b, 0}, {5 + a, b, 0}, {5 + a, -b, 0}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(mesh.vertices()[k].x, first[k].x, 1e-4) << k;
        EXPECT_NEAR(mesh.vertices()[k].y, first[k].y, 1e-4) << k;
        EXPECT_NEAR(mesh.vertices()[k].z, first[k].z, 1e-6) << k;
    }
    EXPECT_NEAR(mesh.uv(0)[1].x, 0.25f, 1e-6);
    EXPECT_NEAR(mesh.uv(0)[1].y, 1.0f, 1e-6) << "UV (0, 1) scaled by (0.5, 0.5) and moved by (0.25, 0.5)";
    EXPECT_EQ(mesh.colors()[0], Color32::From({1, 0.5f, 0, 0.2f}));
    // Element 2 (list position 2): 64 x 128 px, turned a quarter, centred at P - D * (5 / 10) * 2 = (0, 0),
    // its depth -0.01 * 2 scaled by 2.
    const Vector3 turnedCorner = mesh.vertices()[4];
    // The first corner, scaled by 2, is (-0.64, -1.28). A quarter turn counterclockwise maps (x,
    // y) to (-y, x), which gives (1.28, -0.64).
    EXPECT_NEAR(turnedCorner.x, 1.28f, 1e-4) << "(-0.32, -0.64) * 2 turned by 90 degrees";
    EXPECT_NEAR(turnedCorner.y, -0.64f, 1e-4);
    // The depth goes by the place in the source's list, 2, and not by the quad's number, 1, which
    // would give -0.02. An inactive element makes no quad but still keeps its depth step.
    EXPECT_NEAR(turnedCorner.z, -0.04f, 1e-6);
    // Element 3 names picture 7 of three: no size, at P - D * 1 * 2 = (-5, 0), zero UVs.
    for (int k = 8; k < 12; ++k) {
        EXPECT_NEAR(mesh.vertices()[k].x, -5, 1e-4);
        EXPECT_NEAR(mesh.vertices()[k].y, 0, 1e-4);
        EXPECT_EQ(mesh.uv(0)[k], (Vector2{0, 0}));
    }
    // Each quad is two triangles sharing the diagonal from its first to its third corner, with
    // indices starting 4 higher than the quad before. The quad of no size keeps its six indices
    // too.
    EXPECT_EQ(mesh.triangles(), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 9, 10, 8, 10, 11}));
    EXPECT_EQ(log.Count("FlareSource 'Sun': element 3 names picture 7 of the atlas 'flares', which has 3; it draws nothing"), 1);
    player.Frames(3);
    EXPECT_EQ(log.Count("element 3"), 1) << "said once";

    struct Case {
        const char* what;
        Vector3 viewport;
        float spreadMaximum;
        size_t quads;
        float scale;  // of element 0's half width, 0.64 at scale 1
    };
    // The first case has a negative depth. The second would divide by a spread maximum of 0, so
    // the factor is taken as 1 and the scale is the top of its range, 3. In the third the source
    // is on the centre, the factor is 0 and the scale is the bottom of the range, 1.
    for (const Case& c : {Case{"behind the game camera", {0.75f, 0.5f, -1}, 10, 0, 0},
                          Case{"no spread maximum: the curves at 1", {0.75f, 0.5f, 10}, 0, 3, 3},
                          Case{"at the centre", {0.5f, 0.5f, 10}, 10, 3, 1}}) {
        SCOPED_TRACE(c.what);
        source->m_ViewportPosition = c.viewport;
        source->SpreadMaximum = c.spreadMaximum;
        player.Frame();
        ASSERT_EQ(batch->quadCount(), c.quads);
        // Corners 0 and 2 are opposite, so their x difference is the full width of the unturned
        // element 0: 1.28 at scale 1 and 3.84 at scale 3.
        if (c.quads) EXPECT_NEAR(mesh.vertices()[2].x - mesh.vertices()[0].x, 2 * 0.64f * c.scale, 1e-4);
        else EXPECT_EQ(mesh.vertexCount(), 0);
    }
    // The mesh held three quads after the last case, so this also shows that the old quads are
    // cleared and not left on screen.
    source->IsVisible = false;
    player.Frame();
    EXPECT_EQ(mesh.vertexCount(), 0) << "an invisible source adds nothing";
}

TEST_F(FlareTest, EachBatchIsOneMeshAndOneDrawForItsCamera) {
    auto* device = static_cast<NullDevice*>(&render.device());
    ShaderDesc d;
    d.name = "FlareTest";
    ShaderPass p;
    p.vertex = "void main() {}";
    p.fragment = "uniform sampler2D _MainTex; void main() {}";
    d.passes.push_back(p);
    d.renderQueue = 3000;
    auto atlas = Atlas();
    // The game camera draws layer 0 alone, while the batches sit on layers 8 and 9, so it must not
    // add a second draw of either batch.
    Camera* game = MakeCamera("Game", {0, 0, -10}, 5, 1u << 0);
    game->sceneObject()->tag = "MainCamera";
    std::vector<FlareBatch*> batches;
    for (int n = 0; n < 2; ++n) {
        const std::string name = "Flares" + std::to_string(n);
        // The mask bit must match the batch object's layer set below. If the two differ, the
        // camera skips its own batch and the draw count falls to 0.
        Camera* camera = MakeCamera(name + "Camera", {100.0f * (n + 1), 0, 0}, 5, 1u << (8 + n));
        camera->depth = 1 + n;
        camera->clearFlags = CameraClearFlags::Depth;
        SceneObject* o = SceneObject::Create(name);
        o->layer = 8 + n;
        auto* batch = o->AddComponent<FlareBatch>();
        batch->m_FlareCamera = camera;
        batch->m_Materail = std::make_shared<Material>(name + "Material", std::make_shared<Shader>(d));
        for (int s = 0; s < 16; ++s) {
            SceneObject* so = SceneObject::Create(name + "Source" + std::to_string(s));
            // The sources form a 4 x 4 grid with x and y from -2 to 1, 30 units in front of the
            // game camera. That is well inside its 20 x 10 view, and no collider stands in the
            // way.
            so->localPosition = {float(s % 4) - 2, float(s / 4) - 2, 20};
            auto* source = so->AddComponent<FlareSource>();
            for (int e = 0; e < 8; ++e) {
                auto f = std::make_shared<Flare>();
                f->Atlas = atlas;
                // The remainder keeps the index within the atlas's three pictures, so all eight
                // elements have a real picture.
                f->Index = e % 3;
                f->Distance = float(e);
                source->Flares.push_back(f);
            }
            batch->m_SourceList.emplace_back(source);
        }
        batches.push_back(batch);
    }
    player.Seconds(1);
    // The trace still holds the draws of the second just played. Clearing it leaves exactly one
    // frame to count.
    device->ClearTrace();
    player.Frame();
    for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(batches[size_t(n)]->quadCount(), 128u);
        int draws = 0;
        for (const auto& op : device->trace())
            if (op.kind == NullDevice::Op::Kind::Draw && op.what.find("Flares" + std::to_string(n) + "Material") != std::string::npos) {
                ++draws;
                // Each quad takes 6 indices, so 16 * 8 = 128 quads make 768 in a single draw.
                EXPECT_EQ(op.indices, 128u * 6) << "16 sources of 8 elements";
                EXPECT_EQ(op.target, "Flares" + std::to_string(n) + "Camera color") << "drawn by its own camera only";
            }
        EXPECT_EQ(draws, 1) << "batch " << n;
    }
}

// Returns the bytes of an opaque white PNG. The writer works on a file, so the picture goes
// through the given directory and is read back in binary mode to keep the bytes unchanged.
std::string Png(const std::string& dir, int w, int h) {
    std::vector<uint8_t> rgba(size_t(w) * h * 4, 255);
    std::string error, path = dir + "/atlas.png";
    // A fatal ASSERT needs a function returning void, so a failed write is recorded here and the
    // helper carries on.
    EXPECT_TRUE(WritePng(path, w, h, rgba, &error)) << error;
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(FlareTest, SourcesAndBatchesComeFromTemplatesWithTheirAuthoredAtlasesAndLists) {
    kelvo::test::TempDir dir;
    PackWriter writer;
    ASSERT_TRUE(writer.Add("Assets/Fx/flares.png", AssetType::Texture2D, Png(dir.path(), 64, 32)));
    ASSERT_TRUE(writer.Add("Assets/Fx/flares.flareatlas", AssetType::TextAsset,
                           R"({"texture": "Assets/Fx/flares.png", "subTextures": [[0.5, 1, 0, 0], [0.5, 1, 0.5, 0]]})"));
    // This is valid JSON with a sub-texture one number short, so it fails on its content. The next
    // atlas parses well, but its texture is not in the pack.
    ASSERT_TRUE(writer.Add("Assets/Fx/broken.flareatlas", AssetType::TextAsset, R"({"subTextures": [[1, 2, 3]]})"));
    ASSERT_TRUE(writer.Add("Assets/Fx/bare.flareatlas", AssetType::TextAsset, R"({"texture": "Assets/Fx/none.png", "subTextures": [[1, 1, 0, 0]]})"));
    // Each element takes a different path: a complete one, one whose atlas lacks its texture, one
    // whose atlas is refused, and an inactive one whose atlas does not exist.
    ASSERT_TRUE(writer.Add("Assets/Fx/sun.flares", AssetType::TextAsset, R"({"flares": [
        {"comment": "glow", "atlas": "Assets/Fx/flares.flareatlas", "index": 1, "scaleRange": [1, 2], "color": [1, 1, 1, 0.5],
         "rotation": 45, "rotateWith": true, "pixelPerUnit": 32, "distance": 3},
        {"atlas": "Assets/Fx/bare.flareatlas"},
        {"atlas": "Assets/Fx/broken.flareatlas"},
        {"atlas": "Assets/Fx/missing.flareatlas", "active": false}]})"));
    ASSERT_TRUE(writer.Add("Assets/Fx/bad.flares", AssetType::TextAsset, R"({"flares": [{"index": "one"}]})"));
    ASSERT_TRUE(writer.Add("Assets/Fx/flare.mat", AssetType::Material, R"({"shader": "Sprites/Default"})"));
    std::string error;
    // The pack must be open before the template is instantiated, because the components look up
    // their flare lists, atlases and material by path in the open packs.
    auto pack = Pack::LoadFromMemory(std::make_shared<const std::string>(writer.Build()), "fx.qpak", &error);
    ASSERT_TRUE(pack) << error;

    std::string parsed;
    EXPECT_TRUE(Flare::ParseList(R"({"flares": [{"distance": "far"}]})", &parsed).empty());
    EXPECT_EQ(parsed, "element 0: \"distance\" has the wrong kind of value");
    EXPECT_TRUE(Flare::ParseList("not json", &parsed).empty());
    EXPECT_NE(parsed.find("not JSON"), std::string::npos);
    // A hostile entry nested a million levels deep is refused, not followed down the stack.
    const std::string deep = R"({"flares": [)" + std::string(1000000, '[') + std::string(1000000, ']') + "]}";
    // The string still holds the previous error. Emptying it makes sure that the message checked
    // next comes from this call.
    parsed.clear();
    EXPECT_TRUE(Flare::ParseList(deep, &parsed).empty());
    EXPECT_EQ(parsed, "element 0: must be an object");
    std::string texture;
    // The outermost bracket is the list itself and the second opens sub-texture 0, which holds one
    // nested array instead of four numbers. That is the error expected.
    EXPECT_FALSE(FlareAtlas::Parse(R"({"subTextures": )" + std::string(1000000, '[') + std::string(1000000, ']') + "}", "deep", &texture, &parsed));
    EXPECT_EQ(parsed, "sub-texture 0 must be four finite numbers (scale x, y, offset x, y)");
    EXPECT_FALSE(FlareAtlas::Parse("{\"texture\": \"\xff\xfe\"}", "bad", &texture, &parsed));
    EXPECT_NE(parsed.find("not JSON"), std::string::npos) << "text that is not UTF-8";

    TemplateNode root;
    root.name = "Battle";
    TemplateNode camera;
    camera.name = "FlareCamera";
    camera.components.push_back({"Camera", true, {}});
    camera.components.back().fields.values["orthographic"] = true;
    TemplateNode sun;
    sun.name = "Sun";
    ComponentData source{"FlareSource", true, {}};
    // Paths start at the object that carries the component, so "../" goes up to the root and then
    // down to a sibling.
    source.fields.values["m_GameCamera"] = std::string("../FlareCamera");
    source.fields.values["PixelPerUnit"] = 50.0;
    source.fields.values["SpreadAmount"] = 3.0;
    source.fields.values["Center"] = std::vector<double>{1, 2};
    source.fields.values["FadeDuration"] = 0.25;
    source.fields.values["Flares"] = std::string("Assets/Fx/sun.flares");
    sun.components.push_back(source);
    // The moon is a copy of the finished sun, so the sun's component must be added before this
    // line. Two values are then replaced with bad ones.
    TemplateNode moon = sun;
    moon.name = "Moon";
    moon.components[0].fields.values["Flares"] = std::string("Assets/Fx/bad.flares");
    moon.components[0].fields.values["PixelPerUnit"] = -1.0;
    TemplateNode batch;
    batch.name = "Batch";
    ComponentData batchData{"FlareBatch", true, {}};
    batchData.fields.values["m_FlareCamera"] = std::string("../FlareCamera");
    batchData.fields.values["m_SourceList"] = std::vector<std::string>{"../Sun", "../Moon", "../Nobody"};
    batchData.fields.values["m_Materail"] = std::string("Assets/Fx/flare.mat");
    batch.components.push_back(batchData);
    root.children = {camera, sun, moon, batch};
    SceneObject* made = Instantiate(root);
    // The frames let the components start and the batch lay out its quads. Running more than one
    // also gives a repeated warning the chance to show up in the counts below.
    player.Frames(2);

    auto* s = made->FindChild("Sun")->GetComponent<FlareSource>();
    ASSERT_TRUE(s);
    EXPECT_FLOAT_EQ(s->PixelPerUnit, 50);
    EXPECT_EQ(s->Center, (Vector2{1, 2}));
    ASSERT_EQ(s->Flares.size(), 4u);
    const Flare& glow = *s->Flares[0];
    EXPECT_EQ(glow.Comment, "glow");
    // The element gave its own "pixelPerUnit", and that alone turns the override on; the list has
    // no separate switch for it.
    EXPECT_TRUE(glow.OverridePixelPerUnit);
    EXPECT_FLOAT_EQ(glow.DistanceAspect(), 0.3f);
    ASSERT_TRUE(glow.Texture());
    // Picture 1 covers half the width and the full height of the 64 x 32 texture, hence 32 x 32.
    EXPECT_EQ(glow.Texture()->PixelSize(), (Vector2{32, 32}));
    EXPECT_FALSE(s->Flares[2]->Atlas) << "a broken atlas is not used";
    EXPECT_EQ(s->m_GameCamera.get(), made->FindChild("FlareCamera")->GetComponent<Camera>());
    auto* m = made->FindChild("Moon")->GetComponent<FlareSource>();
    EXPECT_TRUE(m->Flares.empty());
    EXPECT_FLOAT_EQ(m->PixelPerUnit, 100) << "a negative pixels-per-unit is refused";

    auto* b = made->FindChild("Batch")->GetComponent<FlareBatch>();
    // The path to "../Nobody" leads to no source. It is dropped from the list and not kept as an
    // empty entry.
    ASSERT_EQ(b->m_SourceList.size(), 2u);
    ASSERT_TRUE(b->m_MeshRenderer);
    EXPECT_EQ(b->m_MeshRenderer->sharedMaterial()->name(), "flare");
    EXPECT_EQ(b->quadCount(), 3u) << "the sun's three active elements, the two that cannot draw at size zero";

    // Every problem must be reported exactly once. The missing atlas is reported although its
    // element is inactive, so atlases are looked up when the list is loaded and not when an
    // element is drawn.
    for (const char* said : {"the flare atlas 'Assets/Fx/broken.flareatlas' is not valid: sub-texture 0 must be four finite numbers",
                             "FlareAtlas 'Assets/Fx/bare.flareatlas': its texture 'Assets/Fx/none.png' is in no open pack",
                             "the flare atlas 'Assets/Fx/missing.flareatlas' is in no open pack",
                             "FlareSource: the flare list 'Assets/Fx/bad.flares' is not valid: element 0: \"index\" has the wrong kind of value",
                             "FlareSource: 'PixelPerUnit' must be a finite number above 0",
                             "FlareBatch: no flare source at '../Nobody'",
                             "FlareSource 'Sun': element 1 uses the atlas 'Assets/Fx/bare.flareatlas', which has no texture; it draws nothing",
                             "FlareSource 'Sun': element 2 has no atlas; it draws nothing"})
        EXPECT_EQ(log.Count(said), 1) << said << "\n" << log.Dump();
    pack->Unload(true);
}

}  // namespace
