// The frame on the null device: what each camera, feature and pass drew into which target, in order.
#include <gtest/gtest.h>

#include "engine/core/Scene.h"
#include "engine/core/SceneManager.h"
#include "engine/packs/AssetResolver.h"
#include "engine/packs/Shader.h"
#include "engine/render/CommandBuffer.h"
#include "engine/render/PropertyId.h"
#include "engine/render/RenderSystem.h"
#include "tests/engine/render/RenderFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

namespace {

using namespace engine;
using kelvo::test::Draws;
using kelvo::test::LogCapture;
using kelvo::test::TestPlayer;

// A renderer on a 640 x 360 null device, attached to an inline player. The members are destroyed
// in reverse order, so the renderer goes before the player it was attached to.
struct NullFrame : ::testing::Test {
    TestPlayer player{AsyncMode::Inline};
    NullDevice* device = nullptr;
    std::unique_ptr<RenderSystem> render;

    void SetUp() override {
        auto d = std::make_unique<NullDevice>(640, 360);
        // The renderer takes ownership of the device, so the bare pointer is taken before the
        // move. It stays usable for as long as render lives.
        device = d.get();
        render = std::make_unique<RenderSystem>(std::move(d));
        render->Attach(player.player());
    }
    // Runs one frame and returns its draws.
    std::vector<std::string> Frame(bool markers = false) {
        // Clearing first limits the trace to this one frame. Tests that read device->trace() after
        // calling Frame() therefore see the last frame only.
        device->ClearTrace();
        player.Frame();
        return Draws(*device, markers);
    }
};

// A pass that draws a marker quad with a material named after itself.
class MarkerPass : public RenderPass {
public:
    // The material is named after the pass, which is how a draw can be told apart in the trace:
    // "marker AfterOpaque#0" is the marker quad drawn by the pass AfterOpaque. The name is read
    // from passName because the parameter has been moved from.
    MarkerPass(std::string name, RenderPassEvent event, std::vector<std::string>* log) : m_log(log) {
        passName = std::move(name);
        renderPassEvent = event;
        m_material = kelvo::test::BuiltinMaterial(passName, "Unlit/Texture");
    }
    void Configure(CommandBuffer&, const RenderTextureDescriptor& desc) override {
        m_log->push_back("configure " + passName + " " + std::to_string(desc.width) + "x" + std::to_string(desc.height));
    }
    // No target is set in the command buffer, so the quad lands in whatever the pipeline has bound
    // for the camera. The expected trace shows that to be the camera's colour target.
    void Execute(RenderContext& context, RenderingData& data) override {
        CommandBuffer cmd(passName);
        cmd.DrawMesh(m_quad, Matrix4x4{}, m_material);
        context.ExecuteCommandBuffer(cmd);
        m_log->push_back(passName + " on " + data.camera->sceneObject()->name());
    }
    void FrameCleanup(CommandBuffer*) override { m_log->push_back("cleanup " + passName); }

private:
    // Borrowed from the test and shared by its passes, so that one list shows their relative
    // order. It must outlive each frame in which the pass is enqueued.
    std::vector<std::string>* m_log;
    std::shared_ptr<Material> m_material;
    std::shared_ptr<Mesh> m_quad = kelvo::test::Quad(1, 1, "marker");
};

class MarkerFeature : public RenderFeature {
public:
    // The feature owns the passes and hands the renderer bare pointers, so a pass must stay in
    // this list until the frame that enqueued it has finished its cleanup.
    std::vector<std::unique_ptr<MarkerPass>> passes;
    std::vector<std::string> created;
    void Create() override { created.push_back(name); }
    void AddRenderPasses(CameraRenderer& renderer, RenderingData&) override {
        for (auto& p : passes) renderer.EnqueuePass(p.get());
    }
};

TEST_F(NullFrame, FeaturePassesRunAtTheirPointsAroundOpaqueAndTransparentDraws) {
    kelvo::test::OrthoCamera("Main");
    kelvo::test::MeshObject("wall", kelvo::test::Quad(2, 2, "wall"), kelvo::test::BuiltinMaterial("Opaque", "Unlit/Texture"));
    kelvo::test::MeshObject("glass", kelvo::test::Quad(2, 2, "glass"), kelvo::test::BuiltinMaterial("Glass", "Sprites/Default"));
    std::vector<std::string> log;
    auto feature = std::make_shared<MarkerFeature>();
    feature->name = "markers";
    // Enqueued out of order: the pipeline orders them by event, keeping the order of equal events.
    feature->passes.push_back(std::make_unique<MarkerPass>("AfterPost", RenderPassEvent::AfterRenderingPostProcessing, &log));
    feature->passes.push_back(std::make_unique<MarkerPass>("AfterTransparent", RenderPassEvent::AfterRenderingTransparents, &log));
    feature->passes.push_back(std::make_unique<MarkerPass>("BeforeOpaque", RenderPassEvent::BeforeRenderingOpaques, &log));
    feature->passes.push_back(std::make_unique<MarkerPass>("AfterOpaque", RenderPassEvent::AfterRenderingOpaques, &log));
    feature->passes.push_back(std::make_unique<MarkerPass>("AfterOpaque2", RenderPassEvent::AfterRenderingOpaques, &log));
    feature->passes.push_back(std::make_unique<MarkerPass>("BeforeTransparent", RenderPassEvent::BeforeRenderingTransparents, &log));
    render->pipeline().AddFeature(feature);
    EXPECT_EQ(feature->created, std::vector<std::string>{"markers"}) << "Create runs once, when the feature is added";

    // Opaque and transparent draws act as fixed points between the markers. AfterOpaque comes
    // before AfterOpaque2 because they share an event and were enqueued in that order. Even the
    // pass after post-processing draws before the copy to the back buffer.
    const std::vector<std::string> expected = {
        "Main color: marker BeforeOpaque#0",
        "Main color: wall Opaque#0",
        "Main color: marker AfterOpaque#0",
        "Main color: marker AfterOpaque2#0",
        "Main color: marker BeforeTransparent#0",
        "Main color: glass Glass#0",
        "Main color: marker AfterTransparent#0",
        "Main color: marker AfterPost#0",
        "back buffer: blit Main color Blit#0",
    };
    EXPECT_EQ(Frame(), expected);
    // Six passes with three entries each make 18. The entries are grouped by stage, not by pass: 0
    // to 5 configure, 6 to 11 execute, 12 to 17 cleanup.
    ASSERT_EQ(log.size(), 18u);
    EXPECT_EQ(log[0], "configure BeforeOpaque 640x360") << "every pass is configured with the camera target before drawing";
    EXPECT_EQ(log[5], "configure AfterPost 640x360");
    EXPECT_EQ(log[6], "BeforeOpaque on Main");
    EXPECT_EQ(log[11], "AfterPost on Main");
    EXPECT_EQ(log[12], "cleanup BeforeOpaque") << "cleanup follows the camera's draws, in run order";
    log.clear();
    EXPECT_EQ(Frame(), expected) << "passes are enqueued anew every frame";

    // An inactive feature stays added to the pipeline but contributes no passes, so only the
    // scene's own draws and the final copy remain.
    feature->isActive = false;
    EXPECT_EQ(Frame(), (std::vector<std::string>{"Main color: wall Opaque#0", "Main color: glass Glass#0",
                                                 "back buffer: blit Main color Blit#0"}));
}

TEST_F(NullFrame, OverlayStackDrawsIntoItsBaseTargetWithItsOwnCullingMask) {
    // The last argument is the depth. Main has 0 and Minimap has -1, so Minimap is drawn first
    // although it is created last.
    Camera* main = kelvo::test::OrthoCamera("Main", 1, 0);
    main->cullingMask = 1u << 0;
    main->backgroundColor = {0.5f, 0, 0, 1};
    Camera* hud = kelvo::test::OrthoCamera("HUD");
    hud->renderType = CameraRenderType::Overlay;
    hud->cullingMask = 1u << 5;
    Camera* stray = kelvo::test::OrthoCamera("Stray");
    stray->renderType = CameraRenderType::Overlay;  // in no stack: never drawn
    // The null entry checks that a gap in the stack is skipped and does not end the stack or the
    // frame.
    main->cameraStack = {hud, nullptr};
    Camera* minimap = kelvo::test::OrthoCamera("Minimap", 4, -1);
    minimap->targetTexture = RenderTexture::Make("minimap", 64, 64, 24);
    minimap->cullingMask = (1u << 0) | (1u << 5);

    auto material = kelvo::test::BuiltinMaterial("M", "Unlit/Texture");
    // The last argument is the layer. Main's mask takes layer 0, the HUD's takes layer 5 and
    // Minimap's takes both, while layer 9 is in none of them, so "hidden" must not appear
    // anywhere.
    kelvo::test::MeshObject("world", kelvo::test::Quad(1, 1, "world"), material, {}, 0);
    kelvo::test::MeshObject("hud", kelvo::test::Quad(1, 1, "hud"), material, {}, 5);
    kelvo::test::MeshObject("hidden", kelvo::test::Quad(1, 1, "hidden"), material, {}, 9);

    EXPECT_EQ(Frame(true), (std::vector<std::string>{
                               "[camera Minimap]", "minimap: world M#0", "minimap: hud M#0",
                               "[camera Main]", "Main color: world M#0",
                               "[camera HUD]", "Main color: hud M#0",
                               "[final blit Main]", "back buffer: blit Main color Blit#0"}))
        << "bases by depth, each followed by its stack; a base with a texture is not copied to the screen";

    // The draw list leaves clears out, so they are picked from the raw trace of the same frame.
    // The back buffer is cleared once, ahead of the cameras.
    std::vector<std::string> clears;
    for (const auto& op : device->trace())
        if (op.kind == NullDevice::Op::Kind::Clear) clears.push_back(op.target + " " + op.what);
    EXPECT_EQ(clears, (std::vector<std::string>{"back buffer color|depth|stencil", "minimap color|depth|stencil", "Main color color|depth|stencil",
                                                "Main color depth|stencil"}))
        << "an overlay keeps the base's colour and clears depth and stencil only";
    // Minimap, Main and the HUD. The stray overlay does not count, since no stack refers to it.
    EXPECT_EQ(render->lastFrameStats().cameras, 3);

    // A destroyed overlay drops out of the stack; disabling the base stops its whole stack.
    Object::DestroyImmediate(hud->sceneObject());
    EXPECT_EQ(Frame(), (std::vector<std::string>{"minimap: world M#0", "minimap: hud M#0", "Main color: world M#0",
                                                 "back buffer: blit Main color Blit#0"}));
    // With no base camera left that draws to the screen, the final copy disappears too. Minimap is
    // a base of its own and carries on.
    main->SetEnabled(false);
    EXPECT_EQ(Frame(), (std::vector<std::string>{"minimap: world M#0", "minimap: hud M#0"}));
}

// Blurs through a half-size temporary target every frame and releases it in its cleanup.
class HalfSizePass : public RenderPass {
public:
    explicit HalfSizePass(std::shared_ptr<Material> material) : m_material(std::move(material)) {
        passName = "Half";
        renderPassEvent = RenderPassEvent::AfterRenderingTransparents;
    }
    // Copies the camera target into a half-size target through the material and then copies it
    // back with the default blit. The commands are only recorded until ExecuteCommandBuffer, and
    // the buffer goes back to its pool after that.
    void Execute(RenderContext& context, RenderingData& data) override {
        auto cmd = CommandBufferPool::Get("half");
        const int id = ShaderPropertyId("_HalfTarget");
        cmd->GetTemporaryTarget(id, data.cameraTargetDescriptor.width / 2, data.cameraTargetDescriptor.height / 2);
        Blit(*cmd, RenderTargetIdentifier::CameraTarget(), RenderTargetIdentifier(id), m_material, 0);
        Blit(*cmd, RenderTargetIdentifier(id), RenderTargetIdentifier::CameraTarget());
        // Makes the target readable by name beyond this pass. The global goes on naming it after
        // the cleanup has returned it to the pool, which the test below relies on.
        cmd->SetGlobalTexture(ShaderPropertyId("_HalfTexture"), RenderTargetIdentifier(id));
        context.ExecuteCommandBuffer(*cmd);
        CommandBufferPool::Release(cmd);
    }
    // Must use the same property id as Execute, since the id is the only link between the two.
    // Releasing here and not in Execute keeps the target allocated until the camera's draws are
    // done.
    void FrameCleanup(CommandBuffer* cmd) override { cmd->ReleaseTemporaryTarget(ShaderPropertyId("_HalfTarget")); }

private:
    std::shared_ptr<Material> m_material;
};

class HalfSizeFeature : public RenderFeature {
public:
    explicit HalfSizeFeature(std::shared_ptr<Material> m) : pass(std::move(m)) {}
    // The pass is a member, so the pointer stays valid for as long as the feature does.
    void AddRenderPasses(CameraRenderer& renderer, RenderingData&) override { renderer.EnqueuePass(&pass); }
    HalfSizePass pass;
};

// Follows a temporary target through its life: made in the first frame, handed out again in later
// ones, kept apart while in use, and finally dropped from pool and device once nothing asks for
// it.
TEST_F(NullFrame, TemporaryTargetsAreReusedFromThePoolAndReleasedWhenUnused) {
    kelvo::test::OrthoCamera("Main");
    auto feature = std::make_shared<HalfSizeFeature>(kelvo::test::BuiltinMaterial("Tint", "Unlit/Texture"));
    render->pipeline().AddFeature(feature);
    Frame();
    const DeviceCounts afterFirst = device->liveCounts();
    std::vector<std::string> draws = Frame();
    EXPECT_EQ(draws, (std::vector<std::string>{"_HalfTarget: blit Main color Tint#0", "Main color: blit _HalfTarget Blit#0",
                                               "back buffer: blit Main color Blit#0"}));
    for (const auto& op : device->trace())
        if (op.kind == NullDevice::Op::Kind::Draw && op.target == "_HalfTarget") {
            // Half of the 640 x 360 camera target on each side.
            EXPECT_EQ(op.targetWidth, 320);
            EXPECT_EQ(op.targetHeight, 180);
        }
    Frame();
    TemporaryPoolStats stats = render->temporaryPoolStats();
    // Three frames have run: the first makes the target and the other two reuse it, hence 1 and 2.
    // The camera's own colour target is not part of these figures.
    EXPECT_EQ(stats.created, 1) << "one half-size target serves every frame";
    EXPECT_EQ(stats.reused, 2);
    EXPECT_EQ(stats.inUse, 0) << "released by the pass's cleanup";
    EXPECT_EQ(device->liveCounts(), afterFirst) << "no GPU target is made after the first frame";
    ASSERT_TRUE(render->GetGlobalTexture("_HalfTexture"));
    EXPECT_EQ(render->GetGlobalTexture("_HalfTexture")->width(), 320);

    // Another size is another target; the same size asked twice at once is two targets.
    RenderTextureDescriptor d{100, 50};
    // The first target is still in use when the second is requested, so the pool has to make
    // another even though size and filter are equal.
    auto a = render->GetTemporary(d, FilterMode::Bilinear);
    auto b = render->GetTemporary(d, FilterMode::Bilinear);
    EXPECT_NE(a, b);
    render->ReleaseTemporary(a);
    EXPECT_EQ(render->GetTemporary(d, FilterMode::Bilinear), a) << "a released target of the same size comes back";
    // The request just above took this target out again, so it needs a release of its own. Leaving
    // it out would keep it in use, and it could not age out of the pool below.
    render->ReleaseTemporary(a);
    render->ReleaseTemporary(b);

    // Without the feature, the unused targets leave the pool and the device after a few frames.
    render->pipeline().RemoveFeature(feature.get());
    // The global still refers to the half-size target after the feature is gone, so it is cleared
    // before the device is expected to hold fewer targets.
    render->SetGlobalTexture("_HalfTexture", nullptr);
    for (int i = 0; i < 6; ++i) Frame();
    EXPECT_EQ(render->temporaryPoolStats().free, 0);
    EXPECT_LT(device->liveCounts().targets, afterFirst.targets);
}

// Sprites that follow each other in sorting order and share material and texture are merged into
// one draw. The second half shows that order wins over merging.
TEST_F(NullFrame, SpritesOfOneTextureBatchIntoOneDraw) {
    kelvo::test::OrthoCamera("Main", 10);
    auto atlas = kelvo::test::SolidTexture("atlas", 8, 8, {255, 255, 255, 255});
    auto other = kelvo::test::SolidTexture("other", 8, 8, {255, 0, 0, 255});
    auto sprite = Sprite::FromTexture(atlas);
    // A 10 x 10 grid with positions from -5 to 4 on both axes, inside the camera's half height of
    // 10, so none of the sprites is culled.
    for (int i = 0; i < 100; ++i) {
        auto* o = SceneObject::Create("s" + std::to_string(i));
        o->localPosition = {static_cast<float>(i % 10) - 5, static_cast<float>(i / 10) - 5, 0};
        o->AddComponent<SpriteRenderer>()->SetSprite(sprite);
    }
    EXPECT_EQ(Frame(), (std::vector<std::string>{"Main color: batch of 100 Sprites-Default#0", "back buffer: blit Main color Blit#0"}));
    EXPECT_EQ(render->lastFrameStats().batchedItems, 100);
    // 100 sprites of four vertices each. Merging saves draws, not vertices.
    EXPECT_EQ(device->frameStats().vertices, 400) << "every quad's four vertices are streamed";
    ASSERT_FALSE(device->trace().empty());
    for (const auto& op : device->trace()) {
        if (op.kind == NullDevice::Op::Kind::Draw && op.target == "Main color") {
            EXPECT_EQ(op.textures, std::vector<std::string>{"atlas"}) << "the batch samples the sprites' texture";
        }
    }

    // A sprite of another texture drawn in between splits the run, in sorting order.
    auto* red = SceneObject::Create("red")->AddComponent<SpriteRenderer>();
    red->SetSprite(Sprite::FromTexture(other));
    red->sortingOrder = 1;
    auto* top = SceneObject::Create("top")->AddComponent<SpriteRenderer>();
    top->SetSprite(sprite);
    // Shares its texture with the batch, but the red sprite at order 1 must be painted first, so
    // it cannot join the hundred at order 0. A run of one is traced as a plain sprite and not as a
    // batch.
    top->sortingOrder = 2;
    EXPECT_EQ(Frame(), (std::vector<std::string>{"Main color: batch of 100 Sprites-Default#0", "Main color: sprite Sprites-Default#0",
                                                 "Main color: sprite Sprites-Default#0", "back buffer: blit Main color Blit#0"}));
}

// Texture paths of materials go through the engine's asset resolver, the one UI components use, so
// a client that installs its asset manager serves the renderer too; replacing the resolver drops
// what the renderer had cached from the old one.
TEST_F(NullFrame, MaterialTexturePathsResolveThroughTheInstalledAssetResolver) {
    LogCapture log;
    log.Expect("texture 'skins/gone' is in no open pack");
    kelvo::test::OrthoCamera("Main");
    auto material = kelvo::test::BuiltinMaterial("Skinned", "Unlit/Texture");
    material->SetTexturePath("_MainTex", "skins/red");
    kelvo::test::MeshObject("quad", kelvo::test::Quad(1, 1), material);
    // Runs a whole frame and returns the textures of its first draw into the camera's colour
    // target, or an empty list if there is none. Each call is one more frame, which is what lets
    // the repeated call below test the cache.
    auto textureOf = [&] {
        Frame();
        for (const auto& op : device->trace())
            if (op.kind == NullDevice::Op::Kind::Draw && op.target == "Main color") return op.textures;
        return std::vector<std::string>{};
    };
    // The resolver captures this pointer and the list below by reference. The guard is declared
    // after both, so it is destroyed first and uninstalls the resolver while they still exist,
    // however the test ends.
    std::shared_ptr<Texture2D> served = kelvo::test::SolidTexture("red from the resolver", 2, 2, {255, 0, 0, 255});
    std::vector<std::string> asked;
    struct Restore {
        ~Restore() { AssetResolver::SetResolver(nullptr); }
    } restore;
    AssetResolver::SetResolver([&](const std::string& path, AssetType type) -> std::shared_ptr<Asset> {
        asked.push_back(path);
        // Answers one path of one type and gives null for the rest, so a request with the wrong
        // path or type would not come back with the red texture.
        return path == "skins/red" && type == AssetType::Texture2D ? served : nullptr;
    });
    EXPECT_EQ(textureOf(), std::vector<std::string>{"red from the resolver"});
    EXPECT_EQ(textureOf(), std::vector<std::string>{"red from the resolver"});
    EXPECT_EQ(asked, std::vector<std::string>{"skins/red"}) << "a live answer is kept, not asked for every frame";

    std::shared_ptr<Texture2D> second = kelvo::test::SolidTexture("blue from the next resolver", 2, 2, {0, 0, 255, 255});
    AssetResolver::SetResolver([&](const std::string&, AssetType) -> std::shared_ptr<Asset> { return second; });
    // The material still has the path "skins/red". Only a lookup made afresh after the change of
    // resolver can turn it into the blue texture.
    EXPECT_EQ(textureOf(), std::vector<std::string>{"blue from the next resolver"});

    AssetResolver::SetResolver(nullptr);
    // The fallback is the white texture: a path that cannot be resolved does not remove the draw.
    material->SetTexturePath("_MainTex", "skins/gone");
    EXPECT_EQ(textureOf(), std::vector<std::string>{"white"}) << "the default resolver finds no open pack with it";
    EXPECT_EQ(log.Count("texture 'skins/gone' is in no open pack"), 1);
}

// Compares the device's counts of live resources before a scene is loaded and after it is
// unloaded. It depends on the warm-up having already made what the renderer keeps, which would
// otherwise look like a leak.
TEST_F(NullFrame, GpuResourcesReturnToTheStartFigureAfterASceneIsUnloaded) {
    {
        // Warm-up: the built-in shaders' programs stay for the life of the renderer.
        auto* cam = kelvo::test::OrthoCamera("Warm");
        auto* s = SceneObject::Create("warm")->AddComponent<SpriteRenderer>();
        s->SetSprite(Sprite::FromTexture(kelvo::test::SolidTexture("w", 2, 2, {1, 2, 3, 4})));
        Frame();
        // Both objects go before the figure is taken. The frames that follow give the renderer the
        // chance to release what only they used.
        Object::DestroyImmediate(cam->sceneObject());
        Object::DestroyImmediate(s->sceneObject());
        Frame();
        Frame();
    }
    const DeviceCounts start = device->liveCounts();
    Scene* main = SceneManager::GetActiveScene();
    Scene* level = SceneManager::CreateScene("Level");
    // New objects go into the active scene, so the switch must come before the cameras and meshes
    // are created. Otherwise they would survive the unload.
    SceneManager::SetActiveScene(level);
    {
        Camera* cam = kelvo::test::OrthoCamera("LevelCamera");
        cam->targetTexture = RenderTexture::Make("level target", 128, 128, 24);
        // The other camera renders into its own texture. This one has none and so exercises the
        // path to the screen.
        kelvo::test::OrthoCamera("Screen", 1, 1);
        ShaderDesc desc;
        desc.name = "Level/Shader";
        ShaderPass pass;
        pass.source = "void main() {}";
        desc.passes.push_back(pass);
        // A shader of the level's own, so that the program count has to rise and fall again. The
        // test's pointer to the material ends with this block, so it cannot keep the material
        // alive past the unload.
        auto material = std::make_shared<Material>("level", std::make_shared<Shader>(desc));
        material->SetTexture("_MainTex", kelvo::test::SolidTexture("level tex", 4, 4, {9, 9, 9, 255}));
        kelvo::test::MeshObject("a", kelvo::test::Quad(1, 1), material);
        kelvo::test::MeshObject("b", kelvo::test::Quad(1, 1), material);
        auto* sprite = SceneObject::Create("sprite")->AddComponent<SpriteRenderer>();
        sprite->SetSprite(Sprite::FromTexture(kelvo::test::SolidTexture("sprite tex", 4, 4, {1, 1, 1, 255})));
    }
    Frame();
    Frame();
    const DeviceCounts during = device->liveCounts();
    // Shows that the scene really took resources of all four kinds. Without this the final
    // comparison could pass with nothing ever having been made.
    EXPECT_GT(during.textures, start.textures);
    EXPECT_GT(during.targets, start.targets);
    EXPECT_GT(during.meshes, start.meshes);
    EXPECT_GT(during.programs, start.programs);

    // The first scene is made active again before the level is unloaded, so that the active scene
    // is not the one being removed.
    SceneManager::SetActiveScene(main);
    auto unload = SceneManager::UnloadSceneAsync(level);
    ASSERT_TRUE(unload);
    // The unload is asynchronous, so the player is run until it reports done. The frame after it
    // lets the renderer notice that the owners are gone.
    ASSERT_TRUE(player.Until([&] { return unload->isDone(); }));
    Frame();
    EXPECT_EQ(device->liveCounts(), start) << "textures, targets, meshes and programs of the scene are all released";
}

// Faults of two kinds: a shader that cannot be used still draws, with the error shader, while a
// mesh that cannot be drawn is left out. In each case the rest of the frame goes on and the log
// names the cause.
TEST_F(NullFrame, BrokenInputsDrawTheErrorShaderOrNothingAndNeverCrash) {
    LogCapture log;
    log.Expect("shader 'Broken' pass 0");
    kelvo::test::OrthoCamera("Main");
    auto unknown = std::make_shared<Material>("Lost", "No/Such/Shader");
    kelvo::test::MeshObject("lost", kelvo::test::Quad(1, 1, "lost"), unknown);
    ShaderDesc broken;
    broken.name = "Broken";
    ShaderPass pass;
    pass.vertex = "void main() {}";
    pass.fragment = "void nothing() {}";  // no entry point
    broken.passes.push_back(pass);
    kelvo::test::MeshObject("broken", kelvo::test::Quad(1, 1, "broken"),
                            std::make_shared<Material>("BrokenMat", std::make_shared<Shader>(broken)), {0, 0, 1});
    auto bad = std::make_shared<Mesh>("bad");
    bad->SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    // Index 7 points past the three vertices. The material is a good one, so the mesh alone is the
    // reason for leaving this object out.
    bad->SetTriangles({0, 1, 7});
    kelvo::test::MeshObject("bad", bad, kelvo::test::BuiltinMaterial("Fine", "Unlit/Texture"));

    EXPECT_EQ(Frame(), (std::vector<std::string>{"Main color: lost Error#0", "Main color: broken Error#0",
                                                 "back buffer: blit Main color Blit#0"}));
    EXPECT_EQ(log.Count("material 'Lost' has no known shader 'No/Such/Shader'"), 1);
    EXPECT_EQ(log.Count("shader 'Broken' pass 0 failed to compile or link"), 1);
    EXPECT_EQ(log.Count("uses vertex 7 of 3"), 1);
    // A second frame with the same faults in place. The counts are totals since the capture began,
    // so they must still be 1.
    Frame();
    EXPECT_EQ(log.Count("has no known shader"), 1) << "each fault is told once, not every frame";
    EXPECT_EQ(log.Count("failed to compile"), 1);

    // Command buffers naming what is not there: skipped, with a reason.
    class Careless : public RenderPass {
    public:
        std::shared_ptr<Mesh> mesh = kelvo::test::Quad(1, 1);
        // Records four faults in one buffer: a destroyed mesh, a source that was never allocated,
        // a temporary target of no size and a destroyed target. As each has its own message below,
        // one fault must not stop the commands after it.
        void Execute(RenderContext& context, RenderingData&) override {
            CommandBuffer cmd("careless");
            // Destroys the engine object while the shared pointer still holds it. The pointer is
            // not null, so a plain null check would not catch this case.
            Object::DestroyImmediate(mesh.get());
            cmd.DrawMesh(mesh, Matrix4x4{}, kelvo::test::BuiltinMaterial("X", "Unlit/Texture"));
            cmd.Blit(RenderTargetIdentifier(ShaderPropertyId("_NeverAllocated")), RenderTargetIdentifier::CameraTarget());
            cmd.GetTemporaryTarget(ShaderPropertyId("_Empty"), 0, 0);
            auto gone = RenderTexture::Make("gone", 8, 8);
            Object::DestroyImmediate(gone.get());
            cmd.SetRenderTarget(gone);
            context.ExecuteCommandBuffer(cmd);
        }
    };
    class CarelessFeature : public RenderFeature {
    public:
        Careless pass;
        void AddRenderPasses(CameraRenderer& r, RenderingData&) override { r.EnqueuePass(&pass); }
    };
    render->pipeline().AddFeature(std::make_shared<CarelessFeature>());
    Frame();
    EXPECT_EQ(log.Count("draws a mesh or material that is missing or destroyed"), 1);
    EXPECT_EQ(log.Count("'_NeverAllocated', which was not allocated"), 1);
    EXPECT_EQ(log.Count("'_Empty' of 0x0, which cannot be made"), 1);
    EXPECT_EQ(log.Count("names a target that is destroyed"), 1);
    // The 0 x 0 request is refused before the pool makes anything, and naming an unallocated
    // target does not create one.
    EXPECT_EQ(render->temporaryPoolStats().created, 0);
}

// Needs no fixture: sizes are checked when the texture object is made, not when its GPU target is.
TEST(RenderTextureTest, RefusesSizesOutsideTheLimits) {
    std::string error;
    EXPECT_FALSE(RenderTexture::Make("zero", 0, 10, 0, TextureFormat::RGBA8, &error));
    EXPECT_NE(error.find("size 0x10 is not within 1..16384"), std::string::npos) << error;
    // The error argument is optional. One side over the limit is enough for a refusal.
    EXPECT_FALSE(RenderTexture::Make("huge", 10, 20000));
    auto ok = RenderTexture::Make("ok", 1, 1);
    ASSERT_TRUE(ok);
    EXPECT_FALSE(ok->IsCreated()) << "no GPU target without a renderer";
    EXPECT_FALSE(ok->Create());
}

}  // namespace

namespace {

// Checks the mapping at points worked out by hand, then that the two conversions undo each other
// in both projections, and finally what a camera does with a target of no size.
TEST_F(NullFrame, CameraPointConversionsRoundTripAndAZeroSizeTargetDrawsNothing) {
    // 640 x 360 back buffer; an orthographic camera of half height 2 and a perspective one.
    Camera* ortho = kelvo::test::OrthoCamera("Ortho", 2);
    Camera* persp = kelvo::test::OrthoCamera("Persp");
    persp->orthographic = false;
    persp->fieldOfView = 60;
    persp->sceneObject()->localPosition = {1, 2, -5};
    EXPECT_EQ(ortho->pixelRect(), (Rect{0, 0, 640, 360}));
    const Vector3 centre = ortho->WorldToScreenPoint({0, 0, 0});
    EXPECT_NEAR(centre.x, 320, 1e-3);
    EXPECT_NEAR(centre.y, 180, 1e-3);
    EXPECT_NEAR(centre.z, 10, 1e-4) << "z is the distance in front of the camera";
    // A half height of 2 over 360 pixels is 90 pixels per unit, so y = 2 lands at 180 + 2 * 90 =
    // 360.
    const Vector3 top = ortho->WorldToScreenPoint({0, 2, 0});
    EXPECT_NEAR(top.y, 360, 1e-3) << "half height 2 reaches the top edge";
    for (Camera* c : {ortho, persp})
        for (Vector3 p : {Vector3{0, 0, 0}, Vector3{0.5f, -1.25f, 3}, Vector3{-2, 1, 0.5f}}) {
            const Vector3 s = c->WorldToScreenPoint(p);
            // The z of the screen point is needed here: it carries the distance from the camera.
            // Without it a perspective point could not be brought back, as a pixel stands for a
            // whole line of points.
            const Vector3 back = c->ScreenToWorldPoint(s);
            EXPECT_NEAR(back.x, p.x, 1e-3) << c->sceneObject()->name();
            EXPECT_NEAR(back.y, p.y, 1e-3) << c->sceneObject()->name();
            EXPECT_NEAR(back.z, p.z, 1e-3) << c->sceneObject()->name();
        }
    // Leaves the orthographic camera as the only one, so the empty frame below can be put down to
    // its target.
    Object::DestroyImmediate(persp->sceneObject());

    LogCapture log;
    // Built with the constructor because RenderTexture::Make refuses a size of 0 and would give no
    // texture to test with.
    ortho->targetTexture = std::make_shared<RenderTexture>("empty", RenderTextureDescriptor{0, 0});
    EXPECT_EQ(Frame(), std::vector<std::string>{});
    EXPECT_EQ(log.Count("camera 'Ortho' has a target that cannot be made (0x0)"), 1);
}

}  // namespace

namespace {

// A texture remembers a limited number of written blocks. Up to that number only the rectangle
// around them is sent to the device, and past it the whole image. Alpha8 has one byte per pixel,
// so byte counts equal pixel counts.
TEST_F(NullFrame, WrittenBlocksOfATextureAreUploadedAloneUntilTheHistoryRunsOut) {
    kelvo::test::OrthoCamera("Main");
    auto atlas = Texture2D::CreateBlank("glyphs", 64, 64, TextureFormat::Alpha8);
    SceneObject::Create("text")->AddComponent<SpriteRenderer>()->SetSprite(Sprite::FromTexture(atlas));
    // The first frame uploads the whole texture. The byte counter is a running total, so it is
    // read after this frame and later figures are differences.
    Frame();
    int64_t before = device->uploadedBytes();
    ASSERT_TRUE(atlas->SetPixels(10, 10, 2, 2, std::string(4, '\xff')));
    // The blocks cover x 10 to 11, y 10 to 11 and x 20 to 22, y 12. The rectangle around both is x
    // 10 to 22 by y 10 to 12, which is 13 x 3 = 39 bytes and includes pixels that were not
    // written.
    ASSERT_TRUE(atlas->SetPixels(20, 12, 3, 1, std::string(3, '\x7f')));
    Frame();
    EXPECT_EQ(device->uploadedBytes() - before, 13 * 3) << "the union of the two blocks: 13 x 3 pixels";

    before = device->uploadedBytes();
    // These writes stay within a strip of 60 x 1 pixels, so the 4096 bytes expected below come
    // from the number of writes and not from the area they cover.
    for (int i = 0; i < 70; ++i) ASSERT_TRUE(atlas->SetPixels(i % 60, 0, 1, 1, "a"));
    Frame();
    EXPECT_EQ(device->uploadedBytes() - before, 64 * 64) << "more writes than are remembered: the whole texture";

    // Growing the atlas keeps its pixels and makes a new texture of the new size.
    const int textures = device->liveCounts().textures;
    ASSERT_TRUE(atlas->Resize(128, 64));
    // Index 3 is the alpha, the channel this format stores. The pixel written earlier keeps its
    // 255, and the added right half starts at 0.
    EXPECT_EQ(atlas->GetPixel(10, 10)[3], 255);
    EXPECT_EQ(atlas->GetPixel(100, 10)[3], 0);
    Frame();
    // The count is unchanged because the device texture of the old size is released when the new
    // one is made.
    EXPECT_EQ(device->liveCounts().textures, textures);
    std::string error;
    // The block would end at x = 129 and y = 65. It is refused as a whole and not clipped to the
    // one pixel that fits.
    EXPECT_FALSE(atlas->SetPixels(127, 63, 2, 2, "abcd", &error)) << "a block leaving the texture changes nothing";
    EXPECT_NE(error.find("leaves the 128x64 texture"), std::string::npos) << error;
    EXPECT_FALSE(atlas->Resize(0, 64));
    EXPECT_EQ(atlas->width(), 128);
}

}  // namespace

namespace {

// A canvas-like source: one mesh drawn by cameras (layer 5) and two straight onto the screen.
class PanelSource : public RenderSource {
public:
    std::shared_ptr<Mesh> world = kelvo::test::Quad(1, 1, "panel");
    std::shared_ptr<Mesh> first = kelvo::test::Quad(10, 10, "overlay-first");
    std::shared_ptr<Mesh> second = kelvo::test::Quad(10, 10, "overlay-second");
    std::shared_ptr<Material> material = kelvo::test::BuiltinMaterial("UI", "UI/Default");
    PropertyOverrides clip;
    std::vector<std::string> seen;
    // Notes the name of each camera it is called for, then offers the panel. It does no culling
    // itself: the item carries its layer and the renderer checks that against the camera's mask.
    void CollectDraws(const Camera& camera, std::vector<DrawItem>& out) override {
        seen.push_back(camera.sceneObject()->name());
        DrawItem item;
        // Draw items hold bare pointers to the mesh and the material, so the source must keep both
        // alive until the frame has been drawn.
        item.mesh = world.get();
        item.material = material.get();
        item.layer = 5;
        item.sortingOrder = 10;
        out.push_back(item);
    }
    void CollectOverlayDraws(int w, int h, std::vector<DrawItem>& out) override {
        seen.push_back("overlay " + std::to_string(w) + "x" + std::to_string(h));
        DrawItem a;
        a.mesh = first.get();
        a.material = material.get();
        a.properties = &clip;
        // Copied from the first item, so it shares the material and the clip overrides and differs
        // in mesh and sorting order only.
        DrawItem b = a;
        b.mesh = second.get();
        b.sortingOrder = -5;  // overlay draws keep the order given
        out.push_back(a);
        out.push_back(b);
    }
};

// Draws the renderers whose shader passes carry its tag, on one rendering layer.
class TaggedPass : public RenderPass {
public:
    TaggedPass() {
        passName = "Tagged";
        renderPassEvent = RenderPassEvent::AfterRenderingTransparents;
    }
    // Passes tagged "Glow" are requested, and the expected trace shows untagged passes being drawn
    // along with them. The mask is compared with a renderer's renderingLayerMask, which is
    // separate from the object layer that cameras cull by.
    void Execute(RenderContext& context, RenderingData& data) override {
        DrawingSettings drawing;
        drawing.passTags = {"Glow"};
        drawing.sorting = SortingCriteria::CommonTransparent;
        FilteringSettings filter = FilteringSettings::Transparent();
        filter.renderingLayerMask = 1u << 3;
        context.DrawRenderers(data, drawing, filter);
    }
};

class TaggedFeature : public RenderFeature {
public:
    TaggedPass pass;
    void AddRenderPasses(CameraRenderer& r, RenderingData&) override { r.EnqueuePass(&pass); }
};

TEST_F(NullFrame, SourcesDrawWithCamerasAndOnScreenAndPassesDrawRenderersByTag) {
    Camera* main = kelvo::test::OrthoCamera("Main");
    PanelSource panel;
    // The renderer is given a plain pointer to a local, while the renderer itself lives in the
    // fixture and outlasts it. The source therefore has to be removed before the test returns.
    render->AddSource(&panel);

    // A two-pass shader: the plain pass for the camera's own draws, the "Glow" one only for the feature.
    ShaderDesc desc;
    desc.name = "Test/Glow";
    // Queue 3000 puts the material among the transparent draws, which is the range the tagged pass
    // filters for.
    desc.renderQueue = 3000;
    ShaderPass plain;
    plain.name = "Plain";
    plain.source = "void main() {}";
    ShaderPass glow = plain;
    glow.name = "Glow";
    glow.tag = "Glow";
    desc.passes = {plain, glow};
    auto glowing = std::make_shared<Material>("Glowing", std::make_shared<Shader>(desc));
    // Both objects use the same two-pass material and differ in rendering layer only, so the mask
    // alone decides which of them the tagged pass draws again.
    kelvo::test::MeshObject("lit", kelvo::test::Quad(1, 1, "lit"), glowing)->renderingLayerMask = 1u << 3;
    kelvo::test::MeshObject("unlit", kelvo::test::Quad(1, 1, "unlit"), glowing)->renderingLayerMask = 1u << 0;
    render->pipeline().AddFeature(std::make_shared<TaggedFeature>());

    EXPECT_EQ(Frame(true), (std::vector<std::string>{
                               "[camera Main]", "Main color: lit Glowing#0", "Main color: unlit Glowing#0",
                               "Main color: panel UI#0", "[pass Tagged]", "Main color: lit Glowing#0",
                               "Main color: lit Glowing#1",
                               "[final blit Main]", "back buffer: blit Main color Blit#0",
                               "[screen overlay]", "back buffer: overlay-first UI#0", "back buffer: overlay-second UI#0"}))
        << "the panel sorts after the renderers by its sorting order; the tagged pass draws only its layer, with "
           "its tag's passes and the untagged ones";
    // One call for the single camera and one for the screen overlay, with the overlay given the
    // size of the back buffer.
    EXPECT_EQ(panel.seen, (std::vector<std::string>{"Main", "overlay 640x360"}));

    main->cullingMask = ~(1u << 5);
    const auto draws = Frame();
    EXPECT_EQ(std::count(draws.begin(), draws.end(), "Main color: panel UI#0"), 0) << "source draws are culled by layer";
    render->RemoveSource(&panel);
    // The panel's overlay draws are gone as well. What remains is lit#0 and unlit#0 from the
    // camera, lit#0 and lit#1 from the tagged pass, and the blit.
    EXPECT_EQ(Frame().size(), 5u) << "two renderers, two passes of the tagged draw, the final blit";
}

}  // namespace
