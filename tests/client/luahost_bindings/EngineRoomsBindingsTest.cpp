// What a Lua screen does with the engine rooms: tween a panel in and fade it out, emit particles,
// ray-cast a collider through a camera, sample a navigation mesh, name layers; and the bad input of
// each, refused with a Lua error that changes nothing.
#include <gtest/gtest.h>

#include "engine/core/SceneObject.h"
#include "engine/physics/Collider.h"
#include "engine/physics/NavMeshBuilder.h"
#include "engine/physics/NavigationComponents.h"
#include "engine/render/Camera.h"
#include "engine/render/NullDevice.h"
#include "engine/render/RenderSystem.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiRect.h"
#include "tests/client/luahost_bindings/BindingsFixture.h"

namespace kelvo::test {
namespace {

using namespace engine;

// Builds one small scene that both tests share: a panel on a canvas, an orthographic main camera,
// a crate to hit and a floor to walk on. Lua finds the objects by name or path, so renaming one
// here breaks the scripts below.
class EngineRoomsBindingsTest : public BindingsTest {
protected:
    EngineRoomsBindingsTest() : render(std::make_unique<NullDevice>(200, 100)) {
        render.Attach(player.player());
        SceneObject* canvas = SceneObject::Create("Canvas");
        canvas->AddComponent<Canvas>();
        panel = SceneObject::Create("Panel", canvas);
        // Starts well off to the left, so that the slide to x 0 has a visible distance to cover.
        panel->AddComponent<UiRect>()->SetAnchoredPosition({-400, 0});
        panel->AddComponent<Image>();
        panel->AddComponent<CanvasGroup>();
        SceneObject* eye = SceneObject::Create("Eye");
        // Looks along positive z from 10 units in front of the origin. The half height is 5 and
        // the device is 200 x 100, so the view spans x -10 to 10 and y -5 to 5, at 10 pixels a
        // unit. The crate at (2, 1) is inside it, 20 pixels right of the centre.
        eye->localPosition = {0, 0, -10};
        eye->tag = "MainCamera";
        auto* camera = eye->AddComponent<Camera>();
        camera->orthographic = true;
        camera->orthographicSize = 5;
        SceneObject* crate = SceneObject::Create("Crate");
        crate->localPosition = {2, 1, 0};
        // Layer 8 is addressed in the script as 1 << 8, and is outside the Default and UI masks.
        crate->layer = 8;
        crate->AddComponent<BoxCollider>();
        // A 10 x 10 floor's navigation mesh, as a scene from kelvo-content brings it.
        NavMeshGeometry floor;
        floor.vertices = {{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}};
        // Two triangles share the diagonal from corner 0 to corner 2. Their order makes both face
        // up: for 0, 2, 1 the edges (10, 0, 10) and (10, 0, 0) have the cross product (0, 100, 0).
        // Swapping two indices would turn a triangle to face down.
        floor.triangles = {0, 2, 1, 0, 3, 2};
        // One entry per triangle, not per vertex.
        floor.areas = {0, 0};
        std::string error;
        // A failed build returns null with the reason in error. The check below does not stop the
        // constructor, so the later steps still run.
        auto mesh = NavMeshBuilder::Build(floor, {}, &error);
        EXPECT_TRUE(mesh) << error;
        SceneObject::Create("NavigationMesh")->AddComponent<NavigationMesh>()->SetData(mesh);
    }
    RenderSystem render;
    // The object belongs to the scene; this is only a shortcut for the C++ checks.
    SceneObject* panel = nullptr;
};

// The sequence lasts 0.5 + 0.25 + 0.25 = 1 second. StopAll(panel) also stops tweens on the panel's
// components, so it counts the press on the object, the slide on its UiRect and the fade on its
// CanvasGroup. It does not stop the sequence itself, which is why the script calls show:Stop()
// before building the same sequence again. Without that, the old one could still add its own
// "shown" to done.
TEST_F(EngineRoomsBindingsTest, AScreenTweensEmitsRayCastsAndSamples) {
    ASSERT_EQ(Run(R"LUA(
        panel = SceneObject.Find("Canvas/Panel")
        local rect = panel:GetComponent("UiRect")
        done = {}
        -- Slide in, wait, then fade out: one sequence.
        show = Tween.Sequence()
            :Then(Tween.MoveAnchored(rect, 0, 0, 0.5):Ease(Ease.QuadOut):OnDone(function() done[#done + 1] = "in" end))
            :Wait(0.25)
            :Then(Tween.Fade(panel:GetComponent("CanvasGroup"), 0, 0.25))
            :OnDone(function() done[#done + 1] = "shown" end)
        eq(show.duration, 1.0, "the sequence's length")
        -- A press: scale up, and a second press stops it at once.
        press = Tween.Scale(panel, 1.1, 1.1, 1, 0.1):Ease(Ease.BackOut)
        eq(Tween.StopAll(panel), 3, "the press and both parts of the sequence: the panel, its rectangle, its group")
        eq(press.isActive, false)
        eq(show.isActive, true, "the sequence goes on without its parts")
        show:Stop()
        show = Tween.Sequence()
            :Then(Tween.MoveAnchored(rect, 0, 0, 0.5):Ease(Ease.QuadOut):OnDone(function() done[#done + 1] = "in" end))
            :Wait(0.25)
            :Then(Tween.Fade(panel:GetComponent("CanvasGroup"), 0, 0.25))
            :OnDone(function() done[#done + 1] = "shown" end)

        -- Sparks: a burst of 20 on the panel's object, fading over half a second.
        local fx = SceneObject.Create("Sparks")
        sparks = fx:AddComponent("ParticleSystem")
        fx:AddComponent("ParticleRenderer")
        sparks.emissionRate = 0
        sparks:AddBurst(0, 20)
        sparks:SetStartLifetime(0.5, 0.75)
        sparks.alphaOverLifetime = AnimationCurve.Linear(0, 1, 1, 0)
        sparks:Play()
    )LUA"),
              "");
    // The shortest particle lifetime is 0.5 seconds, so after 0.25 the whole burst of 20 must
    // still be alive.
    player.Seconds(0.25);
    EXPECT_EQ(Run("eq(sparks.particleCount, 20, 'the burst')"), "");
    // Brings the total to 0.5 seconds, the length of the slide. The one extra frame makes up for
    // the first, which set the start values and moved nothing.
    player.Seconds(0.25);
    player.Frame();  // the first frame took the start values
    EXPECT_NEAR(panel->GetComponent<UiRect>()->anchoredPosition().x, 0, 1e-3);
    // The total is now a little over 1.05 seconds, past the end of the sequence at 1. The slide's
    // own callback must come before that of the whole sequence, so done holds "in" and then
    // "shown".
    player.Seconds(0.55);
    // The ray goes from world to screen and back, so both camera conversions have to agree. The
    // crate is 1 unit wide around z 0, which puts its near face at z -0.5. For the navigation mesh
    // the last argument is the search distance: a point 0.5 above the floor is within 1 of it,
    // while one 9 above is not and gives nil.
    EXPECT_EQ(Run(R"LUA(
        eq(done[1], "in"); eq(done[2], "shown")
        eq(panel:GetComponent("CanvasGroup").alpha, 0.0, "faded out")

        -- A tap at the crate's screen point finds it, on its own layer only.
        local cam = Camera.main
        local at = cam:WorldToScreenPoint(Vector3(2, 1, 0))
        local ray = cam:ScreenPointToRay(at.x, at.y)
        local hit = Physics.Raycast(ray, 100, Layers.GetMask("Default") | (1 << 8))
        eq(hit ~= nil, true, "a hit")
        eq(hit.sceneObject.name, "Crate")
        eq(math.abs(hit.distance - 9.2) < 1e-3, true, "from the near plane (z -9.7) to the crate's near face (z -0.5)")
        eq(Physics.Raycast(ray, 100, Layers.GetMask("UI")), nil, "not on the UI layer")
        eq(#Physics.RaycastAll(Ray(Vector3(-10, 1, 0), Vector3(1, 0, 0))), 1)

        -- The floor's nearest point, and nothing far above it.
        local p = NavMesh.SamplePosition(Vector3(1, 0.5, 1), 1)
        eq(p ~= nil, true, "a point on the floor")
        eq(math.abs(p.position.y) < 0.25, true, "on the floor")
        eq(NavMesh.SamplePosition(Vector3(1, 9, 1), 1), nil)

        eq(Layers.NameToLayer("UI"), 5)
        eq(Layers.NameToLayer("Nowhere"), -1)
        eq(Layers.LayerToName(0), "Default")
    )LUA"),
              "");
    // More than 2 seconds have passed by now, and the longest lifetime is 0.75, so no spark may be
    // left. A tween count of 0 also shows that the stopped first sequence left nothing running.
    player.Seconds(1);
    EXPECT_EQ(Run("eq(sparks.particleCount, 0, 'the sparks died'); eq(Tween.activeCount, 0)"), "");
}

// Each case pairs a fragment of the expected error with a function that must raise it, and one
// loop runs them all. Many cases pass NaN, because every comparison with it is false: a plain
// check such as x < 0 would let it through. SetStartLifetime(2, 1) is refused because the minimum
// lies above the maximum.
TEST_F(EngineRoomsBindingsTest, BadInputRaisesALuaErrorAndChangesNothing) {
    log.Expect("must be");  // the engine's own warnings for values the binding refuses after it
    // The values read back at the end were valid before the cases ran, such as the emissionRate of
    // 5, so a refused write that got through would show. Three tweens remain because the cases for
    // Delay, Loops and Ease each create a valid Tween.Value before the setting fails. The refused
    // Move, Scale and Fade calls create none. A new case that starts a tween has to raise that
    // count.
    EXPECT_EQ(Run(R"LUA(
        local nan, inf = 0 / 0, math.huge
        local panel = SceneObject.Find("Canvas/Panel")
        local rect = panel:GetComponent("UiRect")
        local gone = SceneObject.Create("Gone")
        Object.DestroyImmediate(gone)
        local fx = SceneObject.Create("Fx"):AddComponent("ParticleSystem")
        fx.emissionRate = 5
        local box = SceneObject.Find("Crate"):GetComponent("BoxCollider")
        local cam = Camera.main
        local rt = RenderTexture.New(64, 32, 0)
        local curve = AnimationCurve.Linear(0, 0, 1, 1)
        local cases = {
            {"finite x, y and z", function() Tween.Move(panel, Vector3(nan, 0, 0), 1) end},
            {"finite x, y and z", function() Tween.MoveLocal(panel, 0, inf, 0, 1) end},
            {"finite x and y", function() Tween.MoveAnchored(rect, nan, 0, 1) end},
            {"the duration must be", function() Tween.Scale(panel, 1, 1, 1, -1) end},
            {"the duration must be", function() Tween.Fade(panel:GetComponent("Image"), 0, nan) end},
            {"the target is nil or destroyed", function() Tween.Move(gone, 0, 0, 0, 1) end},
            {"the target is nil or destroyed", function() Tween.Fade(nil, 0, 1) end},
            {"a graphic or a canvas group", function() Tween.Fade(box, 0, 1) end},
            {"the delay must be", function() Tween.Value(0, 1, 1, function() end):Delay(nan) end},
            {"the count must be 1 or more", function() Tween.Value(0, 1, 1, function() end):Loops(0) end},
            {"not an Ease value", function() Tween.Value(0, 1, 1, function() end):Ease(99) end},
            {"direction is zero", function() Physics.Raycast(Ray(Vector3(0, 0, 0), Vector3(0, 0, 0))) end},
            {"origin is not finite", function() Physics.Raycast(Ray(Vector3(nan, 0, 0), Vector3(1, 0, 0))) end},
            {"maximum distance", function() Physics.RaycastAll(Ray(Vector3(0, 0, 0), Vector3(1, 0, 0)), -1) end},
            {"BoxCollider.size.y must be", function() box.size = Vector3(1, -1, 1) end},
            {"Collider.center must have finite", function() box.center = Vector3(0, inf, 0) end},
            {"the point is not finite", function() NavMesh.SamplePosition(Vector3(nan, 0, 0), 1) end},
            {"emissionRate must be", function() fx.emissionRate = -3 end},
            {"emissionRate must be a finite", function() fx.emissionRate = nan end},
            {"startLifetime", function() fx.startLifetime = -1 end},
            {"startLifetime", function() fx:SetStartLifetime(2, 1) end},
            {"takes a count of 0 or more", function() fx:Emit(-5) end},
            {"maxParticles must be 1 to 100000", function() fx.maxParticles = 0 end},
            {"layer must be 0 to 31", function() panel.layer = 40 end},
            {"anti-aliasing must be 1, 2, 4 or 8", function() rt.antiAliasing = 3 end},
            {"is not within 1..16384", function() RenderTexture.New(0, 10, 0) end},
            {"orthographicSize must be", function() cam.orthographicSize = nan end},
            {"Keyframe.value must be", function() curve:AddKey(0.5, nan) end},
            {"no key 5", function() curve:GetKey(5) end},
            {"not a layer name", function() Layers.GetMask("UI", 5) end},
        }
        for i, c in ipairs(cases) do fails(c[1], c[2]) end
        -- Nothing changed.
        eq(fx.emissionRate, 5.0)
        eq(fx.maxParticles, 1000)
        eq(fx.particleCount, 0)
        eq(box.size.y, 1.0)
        eq(panel.layer, 0)
        eq(rt.antiAliasing, 1)
        eq(cam.orthographicSize, 5.0)
        eq(curve.length, 2)
        eq(Tween.activeCount, 3, "only the three value tweens the setting cases made")
    )LUA"),
              "");
}

}  // namespace
}  // namespace kelvo::test
