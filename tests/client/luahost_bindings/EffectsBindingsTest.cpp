// What a Lua battle screen does with the battle helpers and the effects: pause a fighter and carry
// on, end a skill call-out, blur the screen behind a pop-up, set up lens flares; and the bad input
// of each, refused with a Lua error that changes nothing.
#include <gtest/gtest.h>

#include "client/effects/BlurImg.h"
#include "client/effects/DualBlurFeature.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/Shader.h"
#include "engine/render/NullDevice.h"
#include "engine/render/RenderSystem.h"
#include "tests/client/luahost_bindings/BindingsFixture.h"

namespace kelvo::test {
namespace {

// Adds a render system on a null device to the base fixture, so cameras and render passes run
// without a GPU. BlurImg::canShot is a static flag and is cleared on both sides of a test, so a
// request left by one test cannot cause a snapshot in the next.
class EffectsBindingsTest : public BindingsTest {
protected:
    EffectsBindingsTest() : render(std::make_unique<engine::NullDevice>(320, 180)) {
        render.Attach(player.player());
        kelvo::BlurImg::canShot = false;
    }
    ~EffectsBindingsTest() override { kelvo::BlurImg::canShot = false; }
    engine::RenderSystem render;
};

// Uses globals for the components and the counter, since the later chunks check what the frames
// did to them. The refused values are followed by a read of the old one, 0.5 for the pause and
// 0.25 for the call-out.
TEST_F(EffectsBindingsTest, AFighterPausesAndCarriesOnAndACallOutEnds) {
    ASSERT_EQ(Run(R"LUA(
        fighter = SceneObject.Create("Fighter")
        pause = fighter:AddComponent("FighterPause")
        resumed = 0
        pause.Continue = function() resumed = resumed + 1 end
        pause:Pause(0.5)
        eq(pause.pauseTime, 0.5)
        eq(pause.isPausing, true)
        fails("FighterPause:Pause: the time must be a finite number of seconds, 0 or more", function() pause:Pause(-1) end)
        fails("must be a finite number of seconds", function() pause:Pause(0 / 0) end)
        fails("FighterPause.pauseTime must be", function() pause.pauseTime = math.huge end)
        eq(pause.pauseTime, 0.5, "the refused lengths changed nothing")

        callout = SceneObject.Create("Callout"):AddComponent("CallEnd")
        callout.time = 0.25
        callout.isHeji = true
        fails("CallEnd.time must be", function() callout.time = -2 end)
        eq(callout.time, 0.25)
    )LUA"),
              "");
    // One second covers both the pause of 0.5 and the call-out of 0.25. Continue must have run
    // exactly once, and the call-out must have disabled itself after playing past its time.
    player.Seconds(1);
    EXPECT_EQ(Run("eq(resumed, 1); eq(pause.isPausing, false); eq(callout.enabled, false); eq(callout.playTime > 0.25, true)"), "");

    // A Continue that fails is logged with its Lua traceback; a destroyed fighter never continues.
    log.Expect("FighterPause: Continue failed");
    // A pause of 0 is the smallest length allowed. It still ends through the frame update, so
    // Continue runs within the two frames below and not inside Pause.
    ASSERT_EQ(Run("pause.Continue = function() error('the fighter is gone') end; pause:Pause(0)"), "");
    player.Frames(2);
    EXPECT_EQ(log.Count("the fighter is gone"), 1);
    // The pause is still running when the fighter is destroyed, and would have ended 0.25 seconds
    // later. resumed is 1 from the first part, so any call from the destroyed fighter would make
    // it 2.
    ASSERT_EQ(Run("pause.Continue = function() resumed = resumed + 1 end; pause:Pause(0.25); Object.Destroy(fighter)"), "");
    player.Seconds(1);
    EXPECT_EQ(Run("eq(resumed, 1, 'no call for a destroyed fighter')"), "");
}

// ShowBlur only raises the shared canShot flag; the snapshot is taken while frames run. Two
// requests before the first frame therefore merge into one snapshot, after which the flag is down
// again. The refused loop values 0 and 17 lie just outside the range 1 to 16, and loop must keep
// the 3 written before them.
TEST_F(EffectsBindingsTest, APopUpBlursTheScreenBehindItOnce) {
    ASSERT_EQ(Run(R"LUA(
        local ui = SceneObject.Create("UI")
        ui.tag = "UICamera"
        ui:AddComponent("Camera")
        blur = ui:AddComponent("DualBlurFeature")
        eq(blur.installed, true)
        eq(blur.loop, 2)
        eq(blur.downsample, 2)
        eq(blur.passTag, "mypassTag")
        eq(blur.passEvent, RenderPassEvent.AfterRenderingTransparents)
        eq(blur.renderingLayerMask, 32)
        blur.passMat = Material("DualBlur", "Hidden/Blit")
        blur.loop = 3
        blur.blur = 1.5
        fails("DualBlurFeature.loop must be 1 to 16", function() blur.loop = 0 end)
        fails("DualBlurFeature.loop must be 1 to 16", function() blur.loop = 17 end)
        fails("DualBlurFeature.downsample must be at least 1", function() blur.downsample = -1 end)
        fails("DualBlurFeature.passEvent must be a RenderPassEvent", function() blur.passEvent = 150 end)
        fails("DualBlurFeature.renderQueueType must be", function() blur.renderQueueType = 2 end)
        fails("DualBlurFeature.blur must be a finite number", function() blur.blur = 0 / 0 end)
        eq(blur.loop, 3)
        eq(blur.blur, 1.5)

        popup = SceneObject.Create("Popup"):AddComponent("BlurImg")
        popup:ShowBlur(true)
        popup:ShowBlur(true, false)
        eq(BlurImg.canShot, true)
    )LUA"),
              "");
    player.Frames(3);
    EXPECT_EQ(Run("eq(blur.snapshots, 1, 'two requests, one snapshot'); eq(BlurImg.canShot, false)"), "");
    // Looks at the same component from C++: a setter that changed only the component's own copy
    // would pass the Lua checks, yet leave the pass running with the old loop count.
    auto* feature = engine::SceneObject::Find("UI")->GetComponent<kelvo::DualBlurFeature>();
    EXPECT_EQ(feature->feature->mypass->passloop, 3) << "the write reached the pass";
    // The pass's own texture is what shaders find under this global name.
    EXPECT_EQ(render.GetGlobalTexture("_TempTexture"), feature->feature->mypass->tempTexture());
    // Disabling the component takes the feature out of the pipeline at once, with no frame in
    // between.
    ASSERT_EQ(Run("blur.enabled = false; eq(blur.installed, false)"), "");
    EXPECT_TRUE(render.pipeline().features().empty());
}

// The sun stands at z 10, straight ahead of an eye left at the origin, so it counts as visible.
// Its list holds one element with an atlas and one without. The scale and offset of the
// sub-texture add up to 0.5 + 0.5 + 0 + 0 = 1.
TEST_F(EffectsBindingsTest, FlaresAreSetUpFromLua) {
    ASSERT_EQ(Run(R"LUA(
        local eye = SceneObject.Create("Eye")
        eye.tag = "MainCamera"
        local game = eye:AddComponent("Camera")
        local flareEye = SceneObject.Create("FlareEye")
        local flareCamera = flareEye:AddComponent("Camera")

        atlas = FlareAtlas.New()
        atlas:AddSubTexture(0.5, 0.5, 0, 0)
        eq(atlas.subTextureCount, 1)
        local x, y, z, w = atlas:GetScaleOffset(0)
        eq(x + y + z + w, 1.0)
        eq(select('#', atlas:GetScaleOffset(5)), 4, "past the list: the zero vector")
        fails("FlareAtlas:AddSubTexture: x must be a finite number", function() atlas:AddSubTexture(0 / 0, 0, 0, 0) end)

        local glow = Flare()
        glow.Atlas = atlas
        glow.Index = 0
        glow.Distance = 2.5
        glow.ScaleRange = Vector2(1, 2)
        glow.Color = Color(1, 0.8, 0.5, 1)
        eq(glow.DistanceAspect, 0.25)
        fails("Flare.Distance must be a finite number", function() glow.Distance = math.huge end)

        local sun = SceneObject.Create("Sun")
        sun.localPosition = Vector3(0, 0, 10)
        source = sun:AddComponent("FlareSource")
        source.Flares = { glow, Flare() }
        source.FadeDuration = 0
        source.FadeCurve = AnimationCurve.Linear(0, 0, 1, 1)
        fails("FlareSource.PixelPerUnit must be a finite number above 0", function() source.PixelPerUnit = 0 end)
        fails("[2] is nil", function() source.Flares = { glow, nil, glow } end)
        eq(#source.Flares, 2, "a list with a hole changed nothing")

        batch = SceneObject.Create("Batch"):AddComponent("FlareBatch")
        batch.m_FlareCamera = flareCamera
        batch.m_SourceList = { source }
        fails("FlareBatch.m_SourceList", function() batch.m_SourceList = { source, 5 } end)
        eq(#batch.m_SourceList, 1)
    )LUA"),
              "");
    player.Frames(3);
    // With a FadeDuration of 0 the alpha is at its full 1.0 after these few frames. quadCount is 2
    // for the two elements, although the second has no atlas.
    EXPECT_EQ(Run("eq(source.IsVisible, true); eq(source.m_AlphaBase, 1.0); eq(batch.quadCount, 2)"), "");
    // This index counts from 0, so element 1 is the second entry, the plain Flare(); the Lua error
    // "[2] is nil" counts from 1. Three frames have run, and the message may appear only once, not
    // once a frame.
    EXPECT_EQ(log.Count("element 1 has no atlas; it draws nothing"), 1) << log.Dump();
}

}  // namespace
}  // namespace kelvo::test
