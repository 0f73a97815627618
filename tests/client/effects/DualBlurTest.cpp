// The dual blur feature on the null device: which targets each request draws, of which sizes and
// in which order, when it draws nothing, and what it says when it cannot.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "client/effects/BlurImg.h"
#include "client/effects/DualBlur.h"
#include "client/effects/DualBlurFeature.h"
#include "client/effects/EffectsComponents.h"
#include "engine/core/Template.h"
#include "engine/packs/Pack.h"
#include "engine/packs/PackWriter.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/Shader.h"
#include "engine/render/Camera.h"
#include "engine/render/NullDevice.h"
#include "engine/render/Renderer.h"
#include "engine/render/RenderSystem.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

namespace {

using namespace engine;
using kelvo::BlurImg;
using kelvo::DualBlur;

// A null device that refuses the textures `refuse` names, as a GPU out of memory would.
class RefusingDevice : public NullDevice {
public:
    using NullDevice::NullDevice;
    // An empty function refuses nothing, so the device behaves like its base until a test assigns
    // one. It is consulted on each CreateTexture call, which lets a test break the device between
    // two frames and mend it again by assigning nullptr.
    std::function<bool(const TextureDesc&, const std::string&)> refuse;
    // Handle 0 stands for a texture that was not made. A refused request does not reach the base
    // class. The predicate gets both the size and the label, because pooled level targets are
    // easiest to pick by width and the snapshot by its name.
    GpuHandle CreateTexture(const TextureDesc& desc, const uint8_t* pixels, const std::string& label) override {
        if (refuse && refuse(desc, label)) return 0;
        return NullDevice::CreateTexture(desc, pixels, label);
    }
};

// The pass order matters: "Down" is pass 0 and "Up" is pass 1, which is what the "#0" and "#1" at
// the end of the expected blits refer to. Both passes carry the same tag. Left empty it suits the
// blur material; the renderer filter test passes "DualBlur" so that its mesh is drawn by tag.
std::shared_ptr<Shader> TwoPassShader(const std::string& name, const std::string& tag = {}) {
    ShaderDesc d;
    d.name = name;
    for (const char* pass : {"Down", "Up"}) {
        ShaderPass p;
        p.name = pass;
        p.tag = tag;
        p.vertex = "void main() {}";
        p.fragment = "uniform sampler2D _MainTex; void main() {}";
        d.passes.push_back(p);
    }
    return std::make_shared<Shader>(d);
}

// Holds one renderer on a RefusingDevice with the feature already in its pipeline. A test asks for
// a blur by setting BlurImg::canShot, runs Frame, and compares the blits it returns.
class DualBlurTest : public ::testing::Test {
protected:
    DualBlurTest() {
        // The raw pointer is taken before the device is moved into the RenderSystem, which owns it
        // from then on. The tests need the derived type to set `refuse` and read the trace.
        auto d = std::make_unique<RefusingDevice>(64, 64);
        device = d.get();
        render = std::make_unique<RenderSystem>(std::move(d));
        render->Attach(player.player());
        blurMaterial = std::make_shared<Material>("DualBlur", TwoPassShader("DualBlur"));
        feature->setting.passMat = blurMaterial;
        render->pipeline().AddFeature(feature);
        // canShot is static and outlives the fixture, so it is cleared here and in the destructor.
        // A request left by one test would otherwise add blits to the first frame of the next.
        BlurImg::canShot = false;
    }
    ~DualBlurTest() override { BlurImg::canShot = false; }

    // The target is labelled "<name> target", which is why a camera made as "UI" shows up in the
    // traces as "UI target". With `ui` false the object keeps its default tag, and the feature
    // must then ignore the camera.
    Camera* MakeCamera(const std::string& name, int w, int h, bool ui = true) {
        SceneObject* o = SceneObject::Create(name);
        o->localPosition = {0, 0, -10};
        if (ui) o->tag = DualBlur::kUiCameraTag;
        auto* c = o->AddComponent<Camera>();
        c->orthographic = true;
        c->targetTexture = RenderTexture::Make(name + " target", w, h, 24);
        return c;
    }
    // The frame's blits as "target WxH: what".
    std::vector<std::string> Frame() {
        // The trace accumulates, so it is emptied first and the result covers one frame alone.
        device->ClearTrace();
        player.Frame();
        std::vector<std::string> out;
        // rfind with position 0 can match at the start only, so this is a prefix test. Mesh draws
        // and operations that are not draws are dropped, and the order of the blits is kept.
        for (const auto& op : device->trace())
            if (op.kind == NullDevice::Op::Kind::Draw && op.what.rfind("blit ", 0) == 0)
                out.push_back(op.target + " " + std::to_string(op.targetWidth) + "x" + std::to_string(op.targetHeight) + ": " + op.what);
        return out;
    }

    kelvo::test::LogCapture log;
    // Declared before `render`, and members are destroyed in reverse order, so the RenderSystem
    // attached to this player goes away first.
    kelvo::test::TestPlayer player{AsyncMode::Inline};
    // Not owned. It dangles as soon as `render` is reset, so a test that replaces the RenderSystem
    // must set this again before it calls Frame.
    RefusingDevice* device = nullptr;
    std::unique_ptr<RenderSystem> render;
    std::shared_ptr<Material> blurMaterial;
    std::shared_ptr<DualBlur> feature = std::make_shared<DualBlur>();
};

// A request over n levels makes 2n blits: n down, n - 1 up, and one into the snapshot. Level 0 is
// the screen divided by downsample, and each further level is half the one before. With 1920x1080,
// downsample 2 and two levels that gives 960x540 and 480x270, back up to 960x540, then the
// snapshot at the full 1920x1080.
TEST_F(DualBlurTest, ARequestHalvesPerLevelUpSamplesBackAndPublishesTheSnapshot) {
    struct Case {
        int width, height, downsample, loop;
        std::vector<std::string> blits;
    };
    // In the 101x7 case the widths run 101, 50, 25, 12 and the heights 7, 3, 1, 1: the last
    // halving would give 0 and is held at 1. The up-sampling targets repeat the sizes of the
    // down-sampling ones in reverse, leaving out the smallest.
    const Case cases[] = {
        {1920, 1080, 2, 2,
         {"_BlurMipDown0 960x540: blit UI target DualBlur#0", "_BlurMipDown1 480x270: blit _BlurMipDown0 DualBlur#0",
          "_BlurMipUp0 960x540: blit _BlurMipDown1 DualBlur#1", "tempTexture 1920x1080: blit _BlurMipUp0 DualBlur#1"}},
        // One level: one down-sample and the up-sample straight into the snapshot.
        {1920, 1080, 2, 1, {"_BlurMipDown0 960x540: blit UI target DualBlur#0", "tempTexture 1920x1080: blit _BlurMipDown0 DualBlur#1"}},
        // Odd sizes halve downwards and never below one pixel, a 1 x 1 screen included.
        {101, 7, 1, 4,
         {"_BlurMipDown0 101x7: blit UI target DualBlur#0", "_BlurMipDown1 50x3: blit _BlurMipDown0 DualBlur#0",
          "_BlurMipDown2 25x1: blit _BlurMipDown1 DualBlur#0", "_BlurMipDown3 12x1: blit _BlurMipDown2 DualBlur#0",
          "_BlurMipUp2 25x1: blit _BlurMipDown3 DualBlur#1", "_BlurMipUp1 50x3: blit _BlurMipUp2 DualBlur#1",
          "_BlurMipUp0 101x7: blit _BlurMipUp1 DualBlur#1", "tempTexture 101x7: blit _BlurMipUp0 DualBlur#1"}},
        {1, 1, 2, 2,
         {"_BlurMipDown0 1x1: blit UI target DualBlur#0", "_BlurMipDown1 1x1: blit _BlurMipDown0 DualBlur#0",
          "_BlurMipUp0 1x1: blit _BlurMipDown1 DualBlur#1", "tempTexture 1x1: blit _BlurMipUp0 DualBlur#1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ", downsample " << c.downsample << ", " << c.loop << " levels");
        // A new renderer for each case: the device names a pooled target when it first makes it.
        render.reset();
        render = std::make_unique<RenderSystem>(std::make_unique<RefusingDevice>(64, 64));
        // The cast is valid because the line above built the system with a RefusingDevice. Until
        // this assignment `device` still points into the destroyed system.
        device = static_cast<RefusingDevice*>(&render->device());
        render->Attach(player.player());
        // A new feature as well, so that its count starts from zero and no snapshot of the
        // previous case's size is carried over. Its settings are filled in before AddFeature, so
        // no separate Create call is needed.
        feature = std::make_shared<DualBlur>();
        feature->setting.passMat = blurMaterial;
        feature->setting.downsample = c.downsample;
        feature->setting.loop = c.loop;
        render->pipeline().AddFeature(feature);
        Camera* camera = MakeCamera("UI", c.width, c.height);

        EXPECT_EQ(Frame(), std::vector<std::string>{}) << "nothing is blurred before it is asked for";
        BlurImg::canShot = true;
        EXPECT_EQ(Frame(), c.blits);
        EXPECT_FALSE(BlurImg::canShot) << "the request is consumed";
        EXPECT_EQ(feature->mypass->count, 1);
        ASSERT_TRUE(feature->mypass->tempTexture());
        EXPECT_EQ(render->GetGlobalTexture("_TempTexture"), feature->mypass->tempTexture());
        // Neither the test nor its shader gives _Blur a value, so 0.5 is the feature's default
        // strength arriving on the material.
        EXPECT_EQ(blurMaterial->GetFloat("_Blur"), 0.5f);

        // Both baselines are read after the blur, so they already include the level targets and
        // the snapshot. Taken earlier, the blur's own targets would count as growth.
        const TemporaryPoolStats pooled = render->temporaryPoolStats();
        const DeviceCounts live = device->liveCounts();
        for (int i = 0; i < 5; ++i) EXPECT_EQ(Frame(), std::vector<std::string>{}) << "the snapshot stays; nothing is blurred again";
        EXPECT_EQ(render->temporaryPoolStats().created, pooled.created) << "and no target is made";
        EXPECT_EQ(render->temporaryPoolStats().inUse, 0) << "the level targets went back at the end of the frame";
        // At most, not equal: the pool frees targets that stay unused for some frames, so the
        // number of live textures may fall while the loop runs.
        EXPECT_LE(device->liveCounts().textures, live.textures);
        EXPECT_EQ(render->GetGlobalTexture("_TempTexture"), feature->mypass->tempTexture());
        // Destroyed at once, so the next case has a single UI camera. A leftover one would still
        // draw and could take the request at the wrong size.
        Object::DestroyImmediate(camera->sceneObject());
    }
}

TEST_F(DualBlurTest, OnlyAUiCameraFrameTakesTheRequestAndSeveralRequestsMakeOneSnapshot) {
    // Alone in the scene for the first frame. It has a target and is drawn like the others, so its
    // missing tag is what keeps the request pending.
    Camera* world = MakeCamera("World", 320, 180, false);
    world->depth = 0;
    BlurImg blur;
    // Both calls raise the same static flag, whatever their second argument, so they cannot queue
    // two blurs.
    blur.ShowBlur(true, false);
    blur.ShowBlur(true, true);
    EXPECT_EQ(Frame(), std::vector<std::string>{}) << "a camera without the UICamera tag neither blurs";
    EXPECT_TRUE(BlurImg::canShot) << "nor consumes the request";

    Camera* ui = MakeCamera("UI", 320, 180);
    ui->depth = 1;
    // Also tagged, but with a higher depth, so it is drawn after the first one and finds the
    // request already consumed. The total of four blits, the cost of one two-level blur, shows
    // that it adds none.
    Camera* second = MakeCamera("UI2", 320, 180);
    second->depth = 2;
    const auto blits = Frame();
    ASSERT_EQ(blits.size(), 4u);
    EXPECT_EQ(blits[0], "_BlurMipDown0 160x90: blit UI target DualBlur#0") << "the first UI camera of the frame takes it";
    EXPECT_EQ(feature->mypass->count, 1) << "two requests, one snapshot";
    EXPECT_EQ(Frame(), std::vector<std::string>{});

    // The flag is read when the UI camera draws, so clearing it before the frame leaves no trace
    // of the request.
    blur.ShowBlur(true);
    blur.ShowBlur(false);
    EXPECT_EQ(Frame(), std::vector<std::string>{}) << "a request taken back before the frame";
}

// The cases run one after another on the same feature, device and camera. Each one breaks a single
// thing, checks three failing frames, then mends it and expects the request still pending to be
// served, so a case that did not mend fully would spoil the next.
TEST_F(DualBlurTest, ABlurThatCannotBeMadeDrawsNothingSaysSoOnceAndStaysAsked) {
    Camera* ui = MakeCamera("UI", 320, 180);
    struct Case {
        const char* what;
        std::function<void()> breakIt, mendIt;
        const char* said;
    };
    // The lambdas capture by reference and change the fixture itself. `said` may be just a part of
    // the message, as in "must be 1 to 16, not -3". The width 80 in the refused level comes from
    // 320 / 2 / 2: level 0 at 160x90 is made first and level 1 at 80x45 fails, which leaves a
    // target that has to be given back.
    const Case cases[] = {
        {"no blur material", [&] { feature->setting.passMat = nullptr; }, [&] { feature->setting.passMat = blurMaterial; },
         "材质没有找到"},
        {"no levels", [&] { feature->setting.loop = 0; }, [&] { feature->setting.loop = 2; },
         "DualBlur: the number of levels (loop) must be 1 to 16, not 0; no blur is made"},
        {"negative levels", [&] { feature->setting.loop = -3; }, [&] { feature->setting.loop = 2; }, "must be 1 to 16, not -3"},
        {"too many levels", [&] { feature->setting.loop = 17; }, [&] { feature->setting.loop = 2; }, "must be 1 to 16, not 17"},
        {"a zero divisor", [&] { feature->setting.downsample = 0; }, [&] { feature->setting.downsample = 2; },
         "DualBlur: downsample must be at least 1, not 0; no blur is made"},
        {"a level target the GPU refuses",
         [&] { device->refuse = [](const TextureDesc& d, const std::string&) { return d.width == 80; }; },
         [&] { device->refuse = nullptr; }, "DualBlur: the target _BlurMipDown1 (80x45) cannot be made; no blur is made"},
        {"a snapshot the GPU refuses",
         [&] {
             // A new size: the kept snapshot target must be made again.
             ui->targetTexture = RenderTexture::Make("UI target", 400, 200, 24);
             // Chosen by label, so the level targets, 200x100 and 100x50 for this screen, are
             // still made and the failure comes at the last step.
             device->refuse = [](const TextureDesc&, const std::string& label) { return label == "tempTexture"; };
         },
         [&] { device->refuse = nullptr; }, "DualBlur: the target tempTexture (400x200) cannot be made; no blur is made"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        // The feature is shared by the cases, so the count is compared with its value at the start
        // of this one.
        const int made = feature->mypass->count;
        // Pooled targets unused for a few frames are freed, so the device is asked for new ones.
        for (int i = 0; i < 5; ++i) Frame();
        c.breakIt();
        // Settings changed after the feature joined the pipeline take effect through Create, so it
        // is called after breaking and again after mending.
        feature->Create();
        BlurImg::canShot = true;
        // Three frames rather than one: the request is retried each time, but the message must be
        // logged once and not per frame.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Frame(), std::vector<std::string>{});
        EXPECT_EQ(log.Count(c.said), 1) << log.Dump();
        EXPECT_TRUE(BlurImg::canShot) << "the request waits for a blur that can be made";
        EXPECT_EQ(render->temporaryPoolStats().inUse, 0) << "targets taken before the failure went back";
        c.mendIt();
        feature->Create();
        EXPECT_EQ(Frame().size(), 4u);
        // Create ran twice since `made` was read, so this also requires the count to survive
        // Create.
        EXPECT_EQ(feature->mypass->count, made + 1);
        EXPECT_FALSE(BlurImg::canShot);
    }
}

TEST_F(DualBlurTest, AZeroSizedScreenMakesNoBlurAndKeepsTheRequest) {
    // The 1x1 target is a placeholder that the next line removes; the size that matters is the
    // back buffer's.
    Camera* ui = MakeCamera("UI", 1, 1);
    ui->targetTexture = nullptr;  // it draws into the back buffer's size
    device->SetBackBufferSize(0, 0);
    BlurImg::canShot = true;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Frame(), std::vector<std::string>{});
    EXPECT_TRUE(BlurImg::canShot) << "no UI frame was drawn, so the request waits";
    EXPECT_EQ(feature->mypass->count, 0);
    device->SetBackBufferSize(64, 32);
    const auto blits = Frame();
    // The snapshot is checked at index 3 because the final copy to the screen follows it. That
    // copy appears here since this camera has no target texture of its own.
    ASSERT_EQ(blits.size(), 5u) << "the blur's four and the camera's final copy";
    EXPECT_EQ(blits[3], "tempTexture 64x32: blit _BlurMipUp0 DualBlur#1") << "the first frame with a screen blurs";
    EXPECT_FALSE(BlurImg::canShot);
}

// No request is made in this test, so what is drawn comes from the renderer filter alone, which
// works in each UI frame independently of canShot.
TEST_F(DualBlurTest, EveryUiFrameDrawsTheFilteredRenderersWithItsPassTags) {
    MakeCamera("UI", 64, 64);
    auto tagged = std::make_shared<Material>("Tagged", TwoPassShader("TaggedShader", "DualBlur"));
    // 2000 is in the opaque queue range, which the default filter accepts; the transparent range
    // checked at the end starts at 2501.
    tagged->SetRenderQueue(2000);
    auto mesh = std::make_shared<Mesh>("quad");
    mesh->SetVertices({{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}});
    mesh->SetTriangles({0, 1, 2});
    // The three renderers share mesh and material and differ in one property at a time, so a wrong
    // extra draw points at the filter that let it through.
    auto add = [&](const std::string& name, uint32_t renderingLayers, int layer) {
        SceneObject* o = SceneObject::Create(name);
        o->layer = layer;
        o->AddComponent<MeshFilter>()->mesh = mesh;
        auto* r = o->AddComponent<MeshRenderer>();
        r->SetSharedMaterial(tagged);
        r->renderingLayerMask = renderingLayers;
    };
    add("selected", 1u << 31, 0);
    add("other rendering layer", 1u, 0);
    add("other layer", 1u << 31, 3);
    // All layers but 3. The rendering layer setting stays at its default, which has to select bit
    // 31 for "selected" to be drawn.
    feature->setting.filterSettings.layerMask = ~(1u << 3);
    feature->Create();
    device->ClearTrace();
    // Called directly because Frame() keeps blits and would discard the mesh draws this test is
    // about.
    player.Frame();
    std::vector<std::string> drawn;
    for (const auto& op : device->trace())
        if (op.kind == NullDevice::Op::Kind::Draw) drawn.push_back(op.what);
    EXPECT_EQ(drawn, (std::vector<std::string>{"quad Tagged#0", "quad Tagged#1"}))
        << "only the renderer on rendering layer 31 and in the layer mask, through its \"DualBlur\" passes";

    struct Filter {
        int renderingLayerMask;
        uint32_t bits;
    };
    // The setting counts rendering layers from 1: n from 1 to 32 becomes bit n - 1, so 32 gives 1u
    // << 31. Values outside that range must give an empty mask; shifting by them would be
    // undefined.
    for (const Filter f : {Filter{32, 1u << 31}, Filter{1, 1u}, Filter{0, 0u}, Filter{33, 0u}, Filter{-5, 0u}}) {
        DualBlur::FilterSettings s;
        s.renderingLayerMask = f.renderingLayerMask;
        EXPECT_EQ(DualBlur::Filtering(s).renderingLayerMask, f.bits) << f.renderingLayerMask;
    }
    DualBlur::FilterSettings transparent;
    transparent.renderQueueType = DualBlur::RenderQueueType::Transparent;
    EXPECT_EQ(DualBlur::Filtering(transparent).renderQueueMin, 2501);
}

// Follows the settings from template fields through the component to the render pass. Two fields
// are wrong on purpose, to show that each is reported and the rest still apply.
TEST_F(DualBlurTest, ATemplateCarriesTheFeatureAndItsSettingsIntoThePipeline) {
    PackWriter writer;
    ASSERT_TRUE(writer.Add("Assets/UI/Material/Blur.mat", AssetType::Material, R"({"shader": "DualBlur"})"));
    std::string error;
    auto pack = Pack::LoadFromMemory(std::make_shared<const std::string>(writer.Build()), "blur.qpak", &error);
    ASSERT_TRUE(pack) << error;
    auto shader = TwoPassShader("DualBlur");
    // The packed material names its shader by string, so a shader of that name has to be
    // registered before Instantiate needs the material.
    Shader::Register(shader);
    // The fixture's own feature is taken out, so that the one feature counted later is the
    // component's.
    render->pipeline().RemoveFeature(feature.get());
    kelvo::RegisterEffectsComponents();

    TemplateNode node;
    node.name = "UICamera";
    node.tag = DualBlur::kUiCameraTag;
    ComponentData data{"DualBlurFeature", true, {}};
    // Fields arrive as plain template values: assets as paths, enumerations by name, integers as
    // int64_t and the layer mask as a list of layer names.
    auto& f = data.fields.values;
    f["passMat"] = std::string("Assets/UI/Material/Blur.mat");
    f["brightMat"] = std::string("Assets/UI/Material/None.mat");
    f["downsample"] = int64_t{4};
    f["loop"] = int64_t{3};
    f["blur"] = 1.0;
    f["passTag"] = std::string("popupBlur");
    f["passEvent"] = std::string("BeforeRenderingTransparents");
    f["renderQueueType"] = std::string("Transparent");
    f["layerMask"] = std::vector<std::string>{"UI", "Nowhere"};
    f["renderingLayerMask"] = int64_t{1};
    node.components.push_back(data);
    SceneObject* made = Instantiate(node);
    auto* host = made->GetComponent<kelvo::DualBlurFeature>();
    ASSERT_TRUE(host);
    EXPECT_TRUE(host->isInstalled());
    ASSERT_EQ(render->pipeline().features().size(), 1u);
    const DualBlur::CustomRenderPass& pass = *host->feature->mypass;
    EXPECT_EQ(pass.passMat->name(), "Blur");
    EXPECT_EQ(pass.passdownsample, 4);
    EXPECT_EQ(pass.passloop, 3);
    EXPECT_EQ(pass.passblur, 1.0f);
    EXPECT_EQ(pass.passTag, "popupBlur");
    EXPECT_EQ(pass.renderPassEvent, RenderPassEvent::BeforeRenderingTransparents);
    EXPECT_FALSE(pass.m_IsOpaque);
    // "UI" is layer 5, and the unknown "Nowhere" adds no bit instead of making the whole mask
    // fail.
    EXPECT_EQ(pass.m_FilteringSettings.layerMask, 1u << 5);
    EXPECT_EQ(pass.m_FilteringSettings.renderingLayerMask, 1u);
    EXPECT_EQ(log.Count("DualBlurFeature: brightMat 'Assets/UI/Material/None.mat' was not found"), 1);
    EXPECT_EQ(log.Count("DualBlurFeature: layerMask names the unknown layer 'Nowhere'"), 1);

    // The camera joins the object that already has the tag and the feature. At downsample 4 its
    // 400x200 target gives levels of 100x50, 50x25 and 25x12.
    made->AddComponent<Camera>()->targetTexture = RenderTexture::Make("UI target", 400, 200, 24);
    BlurImg::canShot = true;
    EXPECT_EQ(Frame().size(), 6u) << "three levels: three down, two up, the snapshot";
    made->SetActive(false);
    EXPECT_TRUE(render->pipeline().features().empty()) << "a hidden host takes its blur out of the pipeline";
    pack->Unload(true);
}

// The exception's text is compared too: it is exactly the name of the missing argument.
TEST_F(DualBlurTest, CleanupRefusesAMissingCommandBuffer) {
    try {
        feature->mypass->FrameCleanup(nullptr);
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "cmd");
    }
}

}  // namespace
