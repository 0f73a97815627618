// A screen as a Lua game builds one: loaded from a ".kasto" template through the asset manager,
// instantiated, its controls found by path and class, a button's click wired, the panel tweened in
// and faded out, sparks emitted, and in the world behind it a crate hit by a ray through the camera
// and the navigation mesh sampled under the hit.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "apps/content/UiSource.h"
#include "client/assets/Assets.h"
#include "client/update/Manifest.h"
#include "client/update/Versions.h"
#include "client/util/EnvConfig.h"
#include "engine/core/Input.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/PackWriter.h"
#include "engine/physics/Collider.h"
#include "engine/physics/NavMeshBuilder.h"
#include "engine/physics/NavigationComponents.h"
#include "engine/render/Camera.h"
#include "engine/render/NullDevice.h"
#include "engine/render/RenderSystem.h"
#include "engine/ui/Screen.h"
#include "engine/ui/UiRect.h"
#include "tests/client/luahost_bindings/BindingsFixture.h"
#include "tests/support/TempDir.h"

namespace kelvo::test {
namespace {

using namespace engine;

// Fixture whose constructor does all the preparation, so the test body starts with a pack on disk,
// a loaded manifest and a populated world. The readable source becomes template text, PackWriter
// stores it under dir, and a hand-made Manifest connects the path Lua asks for with that pack.
// Assets and Versions keep static state, so both are reset before use and again on the way out.
class LuaScreen : public BindingsTest {
protected:
    // The checks in here are EXPECTs because googletest's ASSERT macros return from the function,
    // which a constructor does not allow. A failed step is therefore reported and the rest still
    // runs.
    LuaScreen() : render(std::make_unique<NullDevice>(320, 240)) {
        render.Attach(player.player());
        Screen::SetSize(320, 240);
        // The screen's pack, as kelvo-content writes it from the readable source.
        Assets::ResetForTests();
        Versions::ResetForTests();
        EnvConfig::SetInstance(nullptr);
        // The pack is written below this same directory, so the manifest can name it by the
        // relative path "ui/shop.qpak".
        Assets::basePath = dir.str();
        std::string error;
        const std::string prefab =
            content::UiSourceToTemplate(TempDir::Read(SourceDir() / "tests/data/ui/shop-screen.kasto"), &error);
        EXPECT_FALSE(prefab.empty()) << error;
        PackWriter writer;
        // The entry name has to equal the AssetRef's name below. Lua's path
        // "Assets/UI/Kasto/Shop.kasto" is the manifest's directory followed by that name.
        EXPECT_TRUE(writer.Add("Shop.kasto", AssetType::Template, prefab));
        std::filesystem::create_directories(dir.path() / "ui");
        // Plain concatenation, so this relies on dir.str() ending in a separator.
        EXPECT_TRUE(writer.WriteFile(dir.str() + "ui/shop.qpak"));
        Manifest manifest;
        manifest.dirs->push_back(std::string("Assets/UI/Kasto"));
        BundleRef pack;
        pack.name = std::string("ui/shop.qpak");
        manifest.bundles->push_back(pack);
        AssetRef asset;
        asset.name = std::string("Shop.kasto");
        manifest.assets->push_back(asset);
        Assets::OnLoadManifest(manifest);
        Assets::Instance();

        // The world behind the screen: a camera, a crate on layer 8, a 10 x 10 floor's mesh.
        SceneObject* eye = SceneObject::Create("Eye");
        eye->localPosition = {0, 0, -10};
        eye->tag = "MainCamera";
        auto* camera = eye->AddComponent<Camera>();
        camera->orthographic = true;
        camera->orthographicSize = 5;
        SceneObject* crate = SceneObject::Create("Crate");
        crate->localPosition = {2, 1, 0};
        crate->layer = 8;
        crate->AddComponent<BoxCollider>();
        NavMeshGeometry floor;
        floor.vertices = {{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}};
        // Two triangles share the diagonal from corner 0 to corner 2. The winding makes (v1 - v0)
        // x (v2 - v0) point up: for 0, 2, 1 that is (10, 0, 10) x (10, 0, 0) = (0, 100, 0). There
        // is one entry in areas for each triangle.
        floor.triangles = {0, 2, 1, 0, 3, 2};
        floor.areas = {0, 0};
        auto mesh = NavMeshBuilder::Build(floor, {}, &error);
        EXPECT_TRUE(mesh) << error;
        SceneObject::Create("NavigationMesh")->AddComponent<NavigationMesh>()->SetData(mesh);
        player.Frame();
    }
    // This body runs before the members and the base class are destroyed, so the Lua environment
    // lets go of its objects while the renderer, the player and the pack's directory still exist.
    // The static asset state is cleared only after that.
    ~LuaScreen() override {
        env.reset();
        Assets::ResetForTests();
        Versions::ResetForTests();
    }

    // The centre of an object's rectangle on screen (overlay canvases are in pixels).
    static Vector2 Centre(const char* path) {
        // A path that finds nothing yields (-1, -1), a point outside the screen. An object that is
        // found must carry a UiRect, as its corners are read without a check.
        SceneObject* target = SceneObject::Find(path);
        if (!target) return {-1, -1};
        auto c = target->GetComponent<UiRect>()->GetWorldCorners();
        // Corners 0 and 2 lie diagonally opposite, so their midpoint is the centre, even for a
        // rotated rectangle.
        return {(c[0].x + c[2].x) * 0.5f, (c[0].y + c[2].y) * 0.5f};
    }
    // Press and release are injected in separate frames at one position, so a tap costs two
    // frames, during which running tweens and particles advance as well.
    void Tap(Vector2 at) {
        Touch t;
        t.position = at;
        t.phase = TouchPhase::Began;
        Input::InjectTouch(t);
        player.Frame();
        t.phase = TouchPhase::Ended;
        Input::InjectTouch(t);
        player.Frame();
    }

    RenderSystem render;
    TempDir dir;
};

TEST_F(LuaScreen, ATemplateScreenWithEventsTweensParticlesRaysAndTheNavigationMesh) {
    // Run gives back an empty string on success. The names assigned without "local" (screen,
    // panel, label, sparks, group, happened) are globals that the later chunks read, so a failure
    // here ends the test.
    ASSERT_EQ(Run(R"LUA(
        -- The game's screen code.
        local request = Assets.LoadAsset("Assets/UI/Kasto/Shop.kasto", AssetType.Template, false)
        screen = Object.Instantiate(request.asset)
        SceneObject.Create("EventSystem"):AddComponent(EventSystem)
        panel = screen:Find("Panel")
        local rect = panel:GetComponent(UiRect)
        local buy = panel:Find("BuyButton"):GetComponent("Button")
        label = buy:GetComponentInChildren(Text)
        sparks = screen:GetComponentInChildren(ParticleSystem)
        group = panel:GetComponent(CanvasGroup)
        happened = {}
        buy.onClick:AddListener(function()
            happened[#happened + 1] = "bought"
            label.text = "Bought"
            sparks:Play()
            Tween.Fade(group, 0, 0.25):OnDone(function()
                happened[#happened + 1] = "faded"
                panel:SetActive(false)
            end)
        end)
        Tween.MoveAnchored(rect, 0, 0, 0.5):Ease(Ease.QuadOut):OnDone(function() happened[#happened + 1] = "in" end)

        eq(screen.name, "ShopScreen")
        eq(panel:Find("Title"):GetComponent(Text).text, "Shop", "the template's texts")
        eq(rect.anchoredPosition.x, -400.0, "off screen to begin with")
        eq(#screen:GetComponentsInChildren(Graphic), 4, "two images and two texts")
    )LUA"),
              "");
    // Longer than the 0.5 s slide, so its OnDone has run and "in" is the first entry in happened.
    player.Seconds(0.6);
    EXPECT_EQ(Run(R"LUA(
        eq(table.concat(happened, ","), "in")
        eq(panel:GetComponent(UiRect).anchoredPosition.x, 0.0, "slid in")
        eq(sparks.particleCount, 0, "no sparks before the click")
    )LUA"),
              "");

    // Measured after the slide, since the panel starts at x = -400. The middle of the 320 pixel
    // wide screen is 160.
    const Vector2 button = Centre("ShopScreen/Panel/BuyButton");
    EXPECT_NEAR(button.x, 160, 0.5) << "the panel slid to the middle of the screen";
    Tap(button);
    player.Frame();  // the sparks' first step
    EXPECT_EQ(Run(R"LUA(
        eq(table.concat(happened, ","), "in,bought", "the click reached the listener")
        eq(label.text, "Bought")
        eq(sparks.particleCount, 24, "the burst")
        eq(group.alpha < 1, true, "fading")
    )LUA"),
              "");
    // Outlasts the 0.25 s fade, whose OnDone hides the panel.
    player.Seconds(0.3);
    // The crate is on layer 8, so the mask needs the 1 << 8 bit. Its centre is 1 above the floor,
    // within the sampling distance of 2, while a point at y = 9 is too far away.
    EXPECT_EQ(Run(R"LUA(
        eq(table.concat(happened, ","), "in,bought,faded")
        eq(group.alpha, 0.0)
        eq(panel.activeSelf, false, "hidden once faded")

        -- The world behind the screen.
        local cam = Camera.main
        local at = cam:WorldToScreenPoint(Vector3(2, 1, 0))
        local hit = Physics.Raycast(cam:ScreenPointToRay(at.x, at.y), 100, Layers.GetMask("Default") | (1 << 8))
        eq(hit ~= nil and hit.sceneObject.name, "Crate", "the ray hits the crate")
        local spot = NavMesh.SamplePosition(hit.point, 2)
        eq(spot ~= nil and math.abs(spot.position.y) < 0.25, true, "the floor under the hit")
        eq(NavMesh.SamplePosition(Vector3(2, 9, 0), 2), nil, "nothing that far above it")
    )LUA"),
              "");
    // Taps the point stored while the button was visible. Had the listener run again, happened
    // would hold a fourth entry.
    Tap(button);
    EXPECT_EQ(Run("eq(#happened, 3, 'a hidden button takes no clicks')"), "");
    player.Seconds(1);
    EXPECT_EQ(Run("eq(sparks.particleCount, 0, 'the sparks died')"), "");
}

}  // namespace
}  // namespace kelvo::test
