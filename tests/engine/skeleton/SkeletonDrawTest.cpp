// The two drawers: the UI graphic in a canvas (batching by page, new atlas materials, the one-call
// re-initialisation, authored fields, a missing asset) and the scene renderer on the null device;
// and listeners that change or destroy what they listen to.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/render/Camera.h"
#include "engine/render/NullDevice.h"
#include "engine/render/RenderSystem.h"
#include "engine/skeleton/SkeletalGraphic.h"
#include "engine/skeleton/SkeletalRenderer.h"
#include "engine/skeleton/SkeletonComponents.h"
#include "engine/packs/AssetResolver.h"
#include "tests/engine/skeleton/SkeletonFixture.h"
#include "tests/engine/ui/UiFixture.h"

namespace {

using namespace uitest;

class SkeletalGraphicTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        RegisterSkeletonComponents();
    }
    void TearDown() override {
        AssetResolver::SetResolver(nullptr);
        UiFixture::TearDown();
    }
    SkeletalGraphic* Make(const std::string& name, Vector2 pos, const std::shared_ptr<SkeletonData>& data,
                          const char* start = "idle") {
        auto* g = Place(canvasObject, name, {100, 100}, pos)->AddComponent<SkeletalGraphic>();
        g->SetStartingAnimation(start, true);
        g->SetSkeletonData(data);
        return g;
    }
    static std::shared_ptr<Texture> Shown(const UiBatch& b) { return b.material ? b.material->GetTexture("_MainTex") : nullptr; }

    std::shared_ptr<SkeletonData> data = skeltest::Data();
};

TEST_F(SkeletalGraphicTest, NeighboursOnOnePageDrawInOneBatchInDrawOrder) {
    Make("a", {-200, 0}, data, "");
    auto* b = Make("b", {0, 0}, data, "");
    Make("c", {200, 0}, data, "");
    player.Frame();
    ASSERT_EQ(canvas->batches().size(), 1u);
    const UiBatch& batch = canvas->batches()[0];
    EXPECT_EQ(batch.vertices.size(), 3u * 15u);
    EXPECT_EQ(Shown(batch), data->atlas()->pages()[0].texture);
    EXPECT_EQ(batch.material->shaderName(), "UI/Default");
    // The origin is the rectangle's pivot: the first body corner of "b" at (-5, 0) from its centre.
    EXPECT_NEAR(batch.vertices[15].position.x, -5, 1e-3);
    EXPECT_NEAR(batch.vertices[15].position.y, 0, 1e-3);

    // The middle one shows its axe from the second page: a run of its own, between the others.
    std::string error;
    ASSERT_TRUE(b->playback().SetImageSet("heavy", &error)) << error;
    player.Frame();
    ASSERT_EQ(canvas->batches().size(), 3u);
    EXPECT_EQ(Shown(canvas->batches()[0]), data->atlas()->pages()[0].texture);
    EXPECT_EQ(canvas->batches()[0].vertices.size(), 15u + 11u);
    EXPECT_EQ(Shown(canvas->batches()[1]), data->atlas()->pages()[1].texture);
    EXPECT_EQ(canvas->batches()[1].vertices.size(), 4u);
    EXPECT_EQ(Shown(canvas->batches()[2]), data->atlas()->pages()[0].texture);
    EXPECT_EQ(b->runCount(), 2);
}

TEST_F(SkeletalGraphicTest, DrawsTheAtlasMaterialsOfNowAndReinitialisesOnOneCall) {
    auto* g = Make("g", {}, data);
    player.Seconds(0.5);
    const float before = g->playback().animator()->CurrentTime(0);
    EXPECT_NEAR(before, 0.5f, 0.02f);

    // What a language switch does: copies of the page materials showing other pictures.
    auto swapped = skeltest::Picture("page1_lang3", 64, 64, 0, 255, 0);
    std::vector<std::shared_ptr<Material>> copies;
    for (const auto& m : data->atlas()->materials()) copies.push_back(m->Clone(m->name()));
    copies[0]->SetTexture("_MainTex", swapped);
    const auto originals = data->atlas()->materials();
    data->atlas()->SetMaterials(copies);
    player.Frame();
    ASSERT_EQ(canvas->batches().size(), 1u);
    EXPECT_EQ(Shown(canvas->batches()[0]), swapped);
    EXPECT_GT(g->playback().animator()->CurrentTime(0), before);  // taking new materials keeps the state

    // Re-initialised: the authored start plays again from its beginning.
    g->Initialize(true);
    EXPECT_EQ(g->playback().animator()->CurrentTime(0), 0);
    EXPECT_EQ(g->playback().animator()->CurrentAnimation(0), data->FindAnimation("idle"));

    // Back to the originals; a graphic's own material is kept, showing the page's picture.
    data->atlas()->SetMaterials(originals);
    auto gray = std::make_shared<Material>("gray", "UI/Default");
    gray->SetFloat("_Gray", 1);
    g->SetMaterial(gray);
    player.Frame();
    const UiBatch& b = canvas->batches()[0];
    EXPECT_EQ(Shown(b), data->atlas()->pages()[0].texture);
    EXPECT_EQ(b.material->GetFloat("_Gray"), 1.0f);
    EXPECT_EQ(gray->GetTexture("_MainTex"), nullptr);  // the graphic's material itself is not changed
}

TEST_F(SkeletalGraphicTest, AuthoredFieldsLoadTheDataByPathAndCopiesPlayToo) {
    AssetResolver::SetResolver([this](const std::string& path, AssetType type) -> std::shared_ptr<Asset> {
        return path == "Assets/Test/tester.skel" && type == AssetType::SkeletonData ? data : nullptr;
    });
    TemplateNode node;
    node.name = "hero";
    node.components.push_back({"UiRect", true, {}});
    ComponentData skeletal{"SkeletalGraphic", true, {}};
    skeletal.fields.values["skeletonData"] = std::string("Assets/Test/tester.skel");
    skeletal.fields.values["animation"] = std::string("attack");
    skeletal.fields.values["loop"] = false;
    skeletal.fields.values["imageSet"] = std::string("heavy");
    skeletal.fields.values["timeScale"] = 2.0;
    node.components.push_back(skeletal);
    SceneObject* hero = Instantiate(node, canvasObject);
    auto* g = hero->GetComponent<SkeletalGraphic>();
    // Loaded when it awoke: a component starting in the same frame finds the data.
    EXPECT_EQ(g->skeletonData(), data);
    player.Frames(3);
    ASSERT_TRUE(g->playback().ready());
    EXPECT_EQ(g->playback().animator()->CurrentAnimation(0), data->FindAnimation("attack"));
    EXPECT_NEAR(g->playback().animator()->CurrentTime(0), 3 * 2 / 60.0f, 1e-4);
    EXPECT_EQ(g->playback().skeleton()->imageSet(), data->FindImageSet("heavy"));

    SceneObject* copy = CloneObject(hero, canvasObject);
    player.Frame();
    auto* c = copy->GetComponent<SkeletalGraphic>();
    EXPECT_EQ(c->skeletonData(), data);
    EXPECT_EQ(c->playback().animator()->CurrentAnimation(0), data->FindAnimation("attack"));
    EXPECT_FLOAT_EQ(c->timeScale(), 2);

    // A path that resolves to nothing: nothing drawn, one warning.
    ComponentData missing{"SkeletalGraphic", true, {}};
    missing.fields.values["skeletonData"] = std::string("Assets/Test/nobody.skel");
    node.components[1] = missing;
    node.name = "nobody";
    SceneObject* nobody = Instantiate(node, canvasObject);
    player.Frames(5);
    EXPECT_EQ(log.Count("skeleton data 'Assets/Test/nobody.skel' not found"), 1) << log.Dump();
    EXPECT_TRUE(nobody->GetComponent<SkeletalGraphic>()->mesh().vertices.empty());
}

TEST_F(SkeletalGraphicTest, ListenersMayPlayOrDestroyWhatTheyListenTo) {
    auto* g = Make("g", {}, data, "");
    std::vector<std::string> heard;
    // On the attack's completion, go back to idle; on the idle's start, destroy the object at once.
    g->playback().AddListener([&](const AnimationNotice& n, const SkeletonData& d) {
        heard.push_back(d.animation(n.animation).name + " " + std::to_string(int(n.kind)));
        std::string error;
        if (n.kind == AnimationNotice::Kind::Complete && d.animation(n.animation).name == "attack") {
            EXPECT_TRUE(g->playback().Play(0, "idle", true, 0, &error)) << error;
        }
    });
    bool second = false;
    g->playback().AddListener([&](const AnimationNotice& n, const SkeletonData& d) {
        if (n.kind == AnimationNotice::Kind::Start && d.animation(n.animation).name == "idle") {
            second = true;
            Object::DestroyImmediate(g->sceneObject());
        }
    });
    std::string error;
    ASSERT_TRUE(g->playback().Play(0, "attack", false, -1, &error)) << error;
    EXPECT_FALSE(g->playback().Play(0, "kick", false, -1, &error));
    EXPECT_EQ(error, "no animation named 'kick' in skeleton 'tester'");
    EXPECT_FALSE(g->playback().Play(16, "idle", false, -1, &error));
    EXPECT_EQ(error, "layer 16 is out of range (0 to 15)");
    player.Seconds(1.0);
    EXPECT_TRUE(second);
    EXPECT_EQ(canvasObject->FindChild("g"), nullptr);
    // The first listener heard the attack start, its event and completion, then the idle start;
    // the destruction stopped the round before the first listener heard the attack's end.
    EXPECT_EQ(heard, (std::vector<std::string>{"attack 0", "attack 3", "attack 1", "idle 0"}));
}

TEST(SkeletalRenderer, DrawsEachPageRunWithItsAtlasMaterial) {
    kelvo::test::LogCapture log;
    kelvo::test::TestPlayer player(AsyncMode::Inline);
    RegisterSkeletonComponents();
    auto device = std::make_unique<NullDevice>(320, 240);
    NullDevice* nullDevice = device.get();
    RenderSystem render(std::move(device));
    render.Attach(player.player());
    auto* cameraObject = SceneObject::Create("Camera");
    cameraObject->localPosition = {0, 0, -10};
    auto* camera = cameraObject->AddComponent<Camera>();
    camera->orthographic = true;
    camera->orthographicSize = 1;

    auto data = skeltest::Data();
    auto* r = SceneObject::Create("hero")->AddComponent<SkeletalRenderer>();
    r->SetStartingAnimation("attack", true);
    r->SetSkeletonData(data);
    player.Frame();
    const Mesh* mesh = r->DrawMesh();
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->subMeshCount(), 1);
    EXPECT_NEAR(mesh->vertices()[0].y, 0, 1e-5);  // skeleton units at 100 per world unit
    EXPECT_NEAR(mesh->vertices()[2].y, 0.2f, 1e-5);
    ASSERT_EQ(r->sharedMaterials.size(), 1u);
    EXPECT_EQ(r->sharedMaterials[0], data->atlas()->materials()[0]);

    // The attack shows the axe from 0.25 s: two runs, two draws with their own pages.
    nullDevice->ClearTrace();
    player.Seconds(0.3);
    nullDevice->ClearTrace();
    player.Frame();
    std::vector<std::string> textures;
    for (const auto& op : nullDevice->trace())
        if (op.kind == NullDevice::Op::Kind::Draw && op.what.rfind("skeleton ", 0) == 0)
            for (const auto& t : op.textures) textures.push_back(t);
    std::sort(textures.begin(), textures.end());
    EXPECT_EQ(textures, (std::vector<std::string>{"page1", "page2"}));
    ASSERT_EQ(r->sharedMaterials.size(), 2u);
    EXPECT_EQ(r->sharedMaterials[1], data->atlas()->materials()[1]);

    // New atlas materials are drawn from the next frame on.
    auto copy = data->atlas()->materials()[1]->Clone("page2");
    data->atlas()->SetMaterials({nullptr, copy});
    player.Frame();
    EXPECT_EQ(r->sharedMaterials[0], data->atlas()->MaterialFor(0));  // its own: the replacement array has a hole
    EXPECT_EQ(r->sharedMaterials[1], copy);
}

}  // namespace
