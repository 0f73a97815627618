/*
 * Checks the core engine bindings from both sides: a Lua chunk changes scene objects, time, input,
 * settings, cameras or canvases, and C++ then reads the same state, or the other way round. Frames
 * are stepped between chunks where an effect is due only with the next frame, such as a deferred
 * destroy or a new time scale. Values that a later chunk needs are Lua globals, because the locals
 * of a chunk end with it. Refused writes are paired with reads that show the old value still in
 * place.
 */
#include <gtest/gtest.h>

#include "engine/core/Application.h"
#include "engine/core/Input.h"
#include "engine/core/PlayerSettings.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/render/Camera.h"
#include "engine/ui/Canvas.h"
#include "tests/client/luahost_bindings/BindingsFixture.h"
#include "tests/support/TempDir.h"

namespace kelvo::test {
namespace {

using EngineBindingsTest = BindingsTest;

// The world position is the parent's position plus its scale times the local position: 10 + 2 * 1
// = 12, 2 * 2 = 4 and 2 * 3 = 6. Writing world 0 goes the other way, (0 - 10) / 2 = -5. The
// rawequal checks need one userdata per object, so that scripts can compare objects by identity.
TEST_F(EngineBindingsTest, SceneObjectsAndTransforms) {
    ASSERT_EQ(Run(R"LUA(
        local root = SceneObject.Create("Root")
        local child = SceneObject.Create("Child", root)
        assert(rawequal(child.parent, root), "created under its parent")
        assert(rawequal(SceneObject.Find("Root/Child"), child), "found by path, same userdata")
        eq(root.childCount, 1)
        root.localPosition = Vector3(10, 0, 0)
        root.localScale = Vector3(2, 2, 2)
        child.localPosition = Vector3(1, 2, 3)
        local p = child.position
        eq(p.x, 12.0) eq(p.y, 4.0) eq(p.z, 6.0)
        child.position = Vector3(0, 0, 0)
        eq(child.localPosition.x, -5.0, "world position written through the parent")
        local other = SceneObject.Create("Other")
        child.parent = other
        assert(rawequal(child.parent, other), "re-parented")
        eq(root.childCount, 0)
        child:SetActive(false)
        eq(child.activeSelf, false)
        other:SetActive(false)
        eq(SceneObject.Find("Other"), nil, "an inactive object is not found")
        fails("read-only", function() child.activeSelf = true end)
        fails("read-only", function() child.childCount = 3 end)
    )LUA"),
              "");
    // The variable is named other but holds Root, whose position the script set to 10.
    engine::SceneObject* other = engine::SceneObject::Find("Root");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->localPosition.x, 10.0f);
}

// go and kept are globals so that the Lua handles outlive the objects behind them. Between the two
// chunks the frame ends, and that is when Destroy takes effect.
TEST_F(EngineBindingsTest, DestroyedObjectsReadAsGone) {
    ASSERT_EQ(Run(R"LUA(
        go = SceneObject.Create("Doomed")
        kept = SceneObject.Create("Kept")
        Object.Destroy(go)
        eq(IsNull(go), false, "Destroy is deferred to the end of the frame")
    )LUA"),
              "");
    player.Frame();
    // A dead handle behaves in two ways: using a member of it raises an error, while passing it as
    // a value counts as nil, so assigning it to kept.parent leaves kept without a parent.
    EXPECT_EQ(Run(R"LUA(
        eq(IsNull(go), true)
        eq(IsNull(kept), false)
        fails("object has been destroyed", function() return go.name end)
        fails("object has been destroyed", function() go.name = "x" end)
        fails("object has been destroyed", function() go:SetActive(true) end)
        kept.parent = go
        eq(kept.parent, nil, "a destroyed object passed as an argument is nil")
        eq(SceneObject.Find("Doomed"), nil)
        Object.DestroyImmediate(kept)
        eq(IsNull(kept), true, "DestroyImmediate is immediate")
    )LUA"),
              "");
}

TEST_F(EngineBindingsTest, TimeLogAndQuit) {
    // The frame count starts at 0 and a frame lasts 1/60 second, so three frames give a frameCount
    // of 3 and a time of 3/60.
    player.Frames(3);
    EXPECT_EQ(Run(R"LUA(
        eq(Time.frameCount, 3)
        assert(math.abs(Time.deltaTime - 1 / 60) < 1e-6, "frame step")
        assert(math.abs(Time.time - 3 / 60) < 1e-6, "game time")
        Time.timeScale = 0.5
        fails("read-only", function() Time.frameCount = 0 end)
        Log.Info("info from lua")
        Log.Warning("warning from lua")
        Log.Error("error from lua")
        Application.Quit(3)
    )LUA"),
              "");
    log.Expect("error from lua");
    EXPECT_EQ(log.Count("info from lua", engine::LogType::Log), 1);
    EXPECT_EQ(log.Count("warning from lua", engine::LogType::Warning), 1);
    EXPECT_EQ(log.Count("error from lua", engine::LogType::Error), 1);
    EXPECT_FLOAT_EQ(engine::Time::timeScale(), 0.5f);
    // Quit only records the request and its exit code; Lua still runs afterwards. The same frame
    // is the first to use the halved time scale, so deltaTime becomes 0.5 / 60.
    player.Frame();
    EXPECT_TRUE(player.player().quitRequested());
    EXPECT_EQ(player.player().exitCode(), 3);
    EXPECT_EQ(Run("assert(math.abs(Time.deltaTime - 0.5 / 60) < 1e-6, 'scaled step')"), "");
}

TEST_F(EngineBindingsTest, KeysOfTheFrameAndStoredSettingsReachLua) {
    TempDir dir;
    // The path has to be set before Reload, so that settings are read from and saved to the empty
    // temporary directory. The reload also drops values that an earlier test left in memory.
    engine::Application::SetPersistentDataPath(dir.str());
    engine::PlayerSettings::Reload();
    engine::Input::Reset();
    // The key is injected before the frame is stepped, and the script sees it as pressed during
    // that frame.
    engine::Input::InjectKey(engine::KeyCode::Escape, true);
    player.Frame();
    EXPECT_EQ(Run(R"LUA(
        eq(Input.GetKeyDown(KeyCode.Escape), true)
        eq(Input.GetKey(KeyCode.Escape), true)
        eq(Input.GetKeyDown(KeyCode.Return), false)
        eq(Input.touchCount, 0)
        fails("not a KeyCode: 0", Input.GetKey, KeyCode.None)
        fails("not a KeyCode: 999", Input.GetKeyDown, 999)
        eq(PlayerSettings.GetInt("demo.runs", 7), 7, "a missing key gives the fallback")
        PlayerSettings.SetInt("demo.runs", 3)
        PlayerSettings.SetString("demo.name", "Aria")
        eq(PlayerSettings.HasKey("demo.runs"), true)
        fails("must be finite", PlayerSettings.SetFloat, "demo.speed", 0 / 0)
        eq(PlayerSettings.HasKey("demo.speed"), false, "a refused value is not stored")
        eq(PlayerSettings.Save(), true)
    )LUA"),
              "");
    // No release was injected, yet GetKeyDown must turn false: it reports the press itself, not
    // the held state.
    player.Frame();
    EXPECT_EQ(Run("eq(Input.GetKeyDown(KeyCode.Escape), false, 'down for one frame only')"), "");
    // Input is static and Escape is still held, so it is cleared here for the tests that follow.
    engine::Input::Reset();
    // What Save wrote is what a later start reads.
    engine::PlayerSettings::Reload();
    // The reload above replaced the values in memory, so 3 and "Aria" can only come from the saved
    // settings.
    EXPECT_EQ(engine::PlayerSettings::GetInt("demo.runs"), 3);
    EXPECT_EQ(engine::PlayerSettings::GetString("demo.name"), "Aria");
}

// A list is checked as a whole before it replaces the old stack. Both refused lists, one with the
// camera itself and one with a hole at 2, leave the two entries set earlier. The final empty table
// is a valid stack and clears it.
TEST_F(EngineBindingsTest, CameraStacksAndCanvasCamerasAreSetFromLua) {
    ASSERT_EQ(Run(R"LUA(
        local function camera(name)
            return SceneObject.Create(name):AddComponent(Camera)
        end
        main, ui, flare = camera("Main"), camera("UI"), camera("Flare")
        main.cameraStack = { flare, ui }
        eq(#main.cameraStack, 2)
        assert(rawequal(main.cameraStack[2], ui), "in the order given")
        fails("a camera cannot draw over itself", function() main.cameraStack = { main } end)
        fails("[2] is nil", function() main.cameraStack = { ui, nil, flare } end)
        eq(#main.cameraStack, 2, "a refused stack leaves the old one")
        local canvas = SceneObject.Create("Canvas"):AddComponent(Canvas)
        canvas.renderMode = RenderMode.ScreenSpaceCamera
        canvas.worldCamera = ui
        canvas.planeDistance = 4
        assert(rawequal(canvas.worldCamera, ui))
        eq(canvas.planeDistance, 4.0)
        fails("finite", function() canvas.planeDistance = math.huge end)
        main.cameraStack = {}
    )LUA"),
              "");
    auto* main = engine::SceneObject::Find("Main")->GetComponent<engine::Camera>();
    EXPECT_TRUE(main->cameraStack.empty());
    auto* canvas = engine::SceneObject::Find("Canvas")->GetComponent<engine::Canvas>();
    EXPECT_EQ(canvas->worldCamera(), engine::SceneObject::Find("UI")->GetComponent<engine::Camera>());
    // Both halves are needed for this: the render mode ScreenSpaceCamera and a world camera.
    EXPECT_TRUE(canvas->drawnByCamera());
}

}  // namespace
}  // namespace kelvo::test
