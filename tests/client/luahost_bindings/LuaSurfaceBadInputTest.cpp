// Bad input from Lua to the screen-building surface. Engine classes refuse it with a Lua error that
// says what is wrong: NaN or infinite vectors, sizes, anchors and pivots; instantiating nil, a
// destroyed object, an asset that is no template, or under a destroyed parent; components asked
// for by a name no class has. Utility's helpers log a warning instead and return their failure
// value. Either way nothing changes: each row is followed by the same look at the screen.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/util/Utility.h"
#include "engine/packs/TextAsset.h"
#include "engine/render/NullDevice.h"
#include "engine/render/RenderSystem.h"
#include "tests/client/luahost_bindings/BindingsFixture.h"
#include "tests/support/TempDir.h"

namespace kelvo::test {
namespace {

// Fixture for one long table of bad calls. The base supplies the Lua environment, the player and
// the log. This class adds a renderer on a 200 by 100 NullDevice for the camera and texture rows,
// and a temporary directory for the file rows.
class LuaSurfaceBadInput : public BindingsTest {
protected:
    // The player belongs to the base class and so is already constructed when the renderer is
    // attached to it.
    LuaSurfaceBadInput() : render(std::make_unique<engine::NullDevice>(200, 100)) { render.Attach(player.player()); }
    engine::RenderSystem render;
    // Used by the two GetFileBinary rows: one asks for a file that was never written here, the
    // other passes the directory itself.
    TempDir dir;
};

// Each row is a piece of Lua source that is pasted into a small script and run against the same
// set of objects. Nothing is rebuilt between rows, so the check that follows a row also proves
// that the next one starts from the initial state. To add a row, use only the globals set up
// below, and extend the unchanged script if the call could touch something it does not look at
// yet.
TEST_F(LuaSurfaceBadInput, RefusedWithALuaErrorOrTheHelpersFailureValueAndNothingChanges) {
    // A live object of the wrong class. It is neither nil nor destroyed, so Instantiate has to
    // refuse it for what it is, and the expected message names it by "note.txt".
    ASSERT_TRUE(env->Set("note", std::make_shared<engine::TextAsset>("note.txt", std::make_shared<const std::string>("not a template"))));
    // Lua appends 'missing.bin' to this directly, so the string has to end in a separator.
    ASSERT_TRUE(env->Set("folder", dir.str()));
    // Everything the rows and the unchanged script refer to is a global here, because each Run is
    // a chunk of its own and would not see locals. If this chunk failed, those names would be nil
    // and rows could be refused for the wrong reason, hence the ASSERT. The variables gone and
    // goneCamera still hold their values after DestroyImmediate, which lets rows tell a destroyed
    // object from nil. The mover sits at (1, 2, 3), so a write to a single axis would show.
    ASSERT_EQ(Run(R"LUA(
        nan, inf = 0 / 0, math.huge
        local canvas = SceneObject.Create("Canvas")
        canvas:AddComponent(UiRect)
        canvas:AddComponent(Canvas)
        panel = SceneObject.Create("Panel", canvas)
        rect = panel:AddComponent(UiRect)
        rect.sizeDelta = Vector2(100, 50)
        image = panel:AddComponent(Image)
        group = panel:AddComponent(CanvasGroup)
        shown = SceneObject.Create("Shown", canvas)
        shown:AddComponent(UiRect).sizeDelta = Vector2(64, 32)
        texture = shown:AddComponent(TextureImage)
        mover = SceneObject.Create("Mover")
        mover.position = Vector3(1, 2, 3)
        crate = SceneObject.Create("Crate"):AddComponent(BoxCollider)
        camera = SceneObject.Create("Eye"):AddComponent(Camera)
        gone = SceneObject.Create("Gone")
        goneCamera = SceneObject.Create("GoneEye"):AddComponent(Camera)
        Object.DestroyImmediate(gone)
        Object.DestroyImmediate(goneCamera.sceneObject)
        material = Material("m", "UI/Default")
    )LUA"),
              "");
    // What every row must leave as it was.
    const char* unchanged = R"LUA(
        local p = mover.position
        eq(p.x, 1.0) eq(p.y, 2.0) eq(p.z, 3.0)
        eq(mover.localScale.x, 1.0)
        eq(mover.rotation.w, 1.0, "rotation")
        eq(rect.sizeDelta.x, 100.0) eq(rect.anchorMin.x, 0.5) eq(rect.anchorMax.y, 0.5) eq(rect.pivot.x, 0.5)
        eq(rect.anchoredPosition.x, 0.0)
        eq(image.color.r, 1.0) eq(group.alpha, 1.0)
        eq(crate.size.x, 1.0) eq(mover.layer, 0)
        eq(texture.texture, nil, "no render texture shown")
        eq(camera.targetTexture, nil)
        eq(material:GetVector("_V"), nil)
        eq(image.material, nil, "no gray material")
        eq(SceneObject.Find("Panel").childCount, 0, "nothing instantiated")
    )LUA";
    // The last field decides how a row is run. With nullptr, code becomes the body of a function,
    // so it may be an assignment such as "rect.pivot = ...". With a value, code becomes an
    // argument of eq and must be an expression. That is why the NewModelMaterial row starts with
    // "#": it compares the length of the returned list with 0.
    const struct {
        const char* code;      // a Lua expression
        // Only part of the message, pasted between [==[ and ]==], so it can hold quotes such as
        // 'Mover' unescaped but must not contain "]==]". It should be long enough to single out
        // the reason for the refusal, not just the function.
        const char* fragment;  // of the Lua error, or of the helper's warning
        // Lua source, not a C++ value: "nil" is a helper that gives nil back, "''" is an empty Lua
        // string, and nullptr means that the call has to raise an error. A helper that returns
        // nothing also counts as nil, because Lua adjusts a call in the middle of an argument list
        // to exactly one value.
        const char* want;      // a helper's failure value (Lua), or nullptr for a Lua error
    } cases[] = {
        // Vectors, sizes, anchors and pivots written into engine objects.
        {"mover.position = Vector3(nan, 0, 0)", "SceneObject.position must have finite x, y and z", nullptr},
        {"mover.localPosition = Vector3(0, inf, 0)", "SceneObject.localPosition must have finite", nullptr},
        {"mover.localScale = Vector3(0, 0, -inf)", "SceneObject.localScale must have finite", nullptr},
        {"mover.rotation = Quaternion(nan, 0, 0, 1)", "SceneObject.rotation must have finite x, y, z and w", nullptr},
        {"mover.localRotation = Quaternion(0, 0, 0, 0)", "must not be the zero quaternion", nullptr},
        {"mover.eulerAngles = Vector3(0, nan, 0)", "SceneObject.eulerAngles must have finite", nullptr},
        {"mover.localEulerAngles = Vector3(inf, 0, 0)", "SceneObject.localEulerAngles must have finite", nullptr},
        {"mover:Rotate(nan, 0, 0)", "Rotate must have finite", nullptr},
        {"mover:Rotate(0, 90, 0, 7)", "the space must be Space.Self or Space.World", nullptr},
        {"mover:LookAt(Vector3(inf, 0, 0))", "LookAt: the point must have finite", nullptr},
        {"mover:LookAt(gone)", "LookAt: the target has been destroyed", nullptr},
        {"mover:TransformDirection(0, nan, 0)", "TransformDirection must have finite", nullptr},
        {"rect.anchorMin = Vector2(nan, 0)", "UiRect.anchorMin must have finite x and y", nullptr},
        {"rect.anchorMax = Vector2(0, inf)", "UiRect.anchorMax must have finite", nullptr},
        {"rect.pivot = Vector2(nan, nan)", "UiRect.pivot must have finite", nullptr},
        {"rect.sizeDelta = Vector2(inf, 10)", "UiRect.sizeDelta must have finite", nullptr},
        {"rect.anchoredPosition = Vector2(0, -inf)", "UiRect.anchoredPosition must have finite", nullptr},
        {"rect:SetSizeWithCurrentAnchors(RectAxis.Horizontal, nan)", "SetSizeWithCurrentAnchors: the size must be a finite", nullptr},
        {"rect:SetSizeWithCurrentAnchors(7, 10)", "the axis must be RectAxis.Horizontal or RectAxis.Vertical", nullptr},
        {"image.color = Color(nan, 1, 1, 1)", "Graphic.color must have finite r, g, b and a", nullptr},
        {"group.alpha = inf", "CanvasGroup.alpha must be a finite number", nullptr},
        {"material:SetVector('_V', 0, nan, 0, 0)", "Material:SetVector must be a finite number", nullptr},
        // Instantiating what cannot be.
        {"Object.Instantiate(nil)", "Instantiate: the original is nil", nullptr},
        {"Object.Instantiate(gone)", "Instantiate: the original has been destroyed", nullptr},
        {"Object.Instantiate(note)", "'note.txt' is neither a template nor a scene object or component", nullptr},
        {"Object.Instantiate(mover, gone)", "Instantiate: the parent has been destroyed", nullptr},
        {"Object.Instantiate(mover, gone, true)", "Instantiate: the parent has been destroyed", nullptr},
        // Components by a name no class has, or by a class that is none.
        {"panel:GetComponent('Imag')", "GetComponent: no component class is named 'Imag'", nullptr},
        {"panel:GetComponentInChildren('Nope', true)", "GetComponentInChildren: no component class is named 'Nope'", nullptr},
        {"panel:GetComponentsInChildren('Nope')", "GetComponentsInChildren: no component class is named 'Nope'", nullptr},
        {"panel:GetComponentInParent('Nope')", "GetComponentInParent: no component class is named 'Nope'", nullptr},
        {"panel:AddComponent('Nope')", "AddComponent: no component class is named 'Nope'", nullptr},
        {"image:GetComponent('Nope')", "GetComponent: no component class is named 'Nope'", nullptr},
        {"panel:GetComponent(Vector3)", "GetComponent: Vector3 is not a component class", nullptr},
        {"panel:AddComponent(Graphic)", "AddComponent: Graphic is a class no object can be given", nullptr},
        {"panel:GetComponent(42)", "(class expected, got number)", nullptr},
        // Utility: a warning and the failure value.
        {"Utility.SetLocalPosition(nil, 1, 2, 3)", "Utility.SetLocalPosition: the object is nil or destroyed", "nil"},
        {"Utility.SetPosition(gone, 1, 2, 3)", "Utility.SetPosition: the object is nil or destroyed", "nil"},
        {"Utility.SetPosition(mover, nan, 0, 0)", "Utility.SetPosition: the numbers must be finite", "nil"},
        {"Utility.SetLocalScale(mover, 1, inf, 1)", "Utility.SetLocalScale: the numbers must be finite", "nil"},
        {"Utility.SetEulerAngles(mover, 0, 0, nan)", "Utility.SetEulerAngles: the numbers must be finite", "nil"},
        {"Utility.SetSizeDelta(mover, 1, 1)", "Utility.SetSizeDelta: 'Mover' has no rectangle", "nil"},
        {"Utility.SetPosition(rect, nan, 1)", "Utility.SetPosition: the numbers must be finite", "nil"},
        {"Utility.SetMoveTowards(mover, 0, 0, 0, nan)", "Utility.SetMoveTowards: the numbers must be finite", "nil"},
        {"Utility.SetLookAt(mover, Vector3(nan, 0, 0))", "Utility.SetLookAt: the numbers must be finite", "nil"},
        {"Utility.SetBoxSize(crate, -1, 1, 1)", "BoxCollider: size.x must be a finite number, 0 or more", "nil"},
        {"Utility.SetBoxCenter(mover, 0, 0, 0)", "Utility.SetBoxCenter: 'Mover' has no box collider", "nil"},
        {"Utility.ChangeLayer(mover, 'NoSuchLayer')", "Utility.ChangeLayer: no layer is named 'NoSuchLayer'", "nil"},
        {"Utility.GetGameObjectPath(nil)", "Utility.GetGameObjectPath: the object is nil", "''"},
        {"Utility.AddOption(panel, 'x')", "Utility.AddOption: 'Panel' has no drop-down", "nil"},
        {"Utility.ScreenPointToLocalPointInRectangle(nil, 1, 2, nil)", "ScreenPointToLocalPointInRectangle: the object is nil", "nil"},
        {"Utility.ScreenPointToWorldPointInRectangle(rect, inf, 2, nil)", "ScreenPointToWorldPointInRectangle: the numbers must be finite", "nil"},
        {"Utility.RectangleContainsScreenPoint(rect, nan, 0)", "RectangleContainsScreenPoint: the numbers must be finite", "false"},
        {"Utility.ScreenPointToRay(nil, 1, 1)", "Utility.ScreenPointToRay: the camera is nil", "nil"},
        {"Utility.WorldToScreenPoint(goneCamera, 0, 0, 0)", "Utility.WorldToScreenPoint: the camera is nil or destroyed", "nil"},
        {"Utility.GetTextHeight(nil, 'x')", "Utility.GetTextHeight: the object is nil", "0.0"},
        {"Utility.GetTextWidth(panel, 'x', 1)", "Utility.GetTextWidth: 'Panel' has no text control", "0.0"},
        {"Utility.AddRenderTextureCamera(texture, camera, 3, 1)", "anti-aliasing must be 1, 2, 4 or 8", "nil"},
        {"Utility.AddRenderTextureCamera(texture, camera, 1, 0)", "is not within 1..16384", "nil"},
        {"Utility.AddRenderTextureCamera(texture, camera, 1, 1e9)", "a side above 16384 pixels", "nil"},
        {"Utility.AddRenderTextureMainCamera(shown, nil)", "Utility.AddRenderTextureMainCamera: the camera is nil", "nil"},
        {"Utility.AddRenderTextureMainCamera(panel, camera)", "'Panel' has no texture image", "nil"},
        {"Utility.SetGraying(nil, true, true)", "Utility.SetGraying: the object is nil", "nil"},
        {"Utility.SetClipRange(mover, nil)", "Utility.SetClipRange: the object is nil", "nil"},
        {"Utility.SetClipRange(mover, rect, nan, 0, 0, 0)", "Utility.SetClipRange: the numbers must be finite", "nil"},
        {"#Utility.NewModelMaterial(gone)", "Utility.NewModelMaterial: the object is nil or destroyed", "0"},
        {"Utility.GetFileBinary(folder .. 'missing.bin', 10)", "Utility.GetFileBinary: '", "nil"},
        {"Utility.GetFileBinary(folder, 10)", "is not a file", "nil"},
        {"Utility.SetSaveDownloadParam(1, 2)", "Utility.SetSaveDownloadParam: the update is not part of this client", "nil"},
        {"Utility.MethodSet(2, 'not a camera', 0, nil)", "Utility.MethodSet: 2 takes a camera, a position and a camera", "nil"},
        {"Utility.MethodSet(3, nil, 'Eye')", "Utility.MethodSet: 3 takes a camera", "nil"},
        {"Utility.MethodSet(4, 'far')", "Utility.MethodSet: 4 needs a main camera", "nil"},
        {"Utility.MethodSet(5, 'centre', 1, 2)", "Utility.MethodSet: 5 takes a centre, a radius and a distance", "nil"},
        {"Utility.MethodSet(7, 'not a table', 'k', 'v')", "Utility.MethodSet: 7 takes a dictionary", "nil"},
    };
    // The checks in the loop are EXPECTs, so one bad row does not hide the others. As the objects
    // are shared, a row that did change something makes the rows after it fail too, and the first
    // one reported is the one to look at.
    for (const auto& c : cases) {
        if (!c.want) {
            // For the first Rotate row this runs: fails([==[Rotate must have finite]==],
            // function() mover:Rotate(nan, 0, 0) end). The function wrapper delays the call, so
            // the error is raised inside fails and not while its arguments are being evaluated.
            EXPECT_EQ(Run(std::string("fails([==[") + c.fragment + "]==], function() " + c.code + " end)"), "") << c.code;
        } else {
            // The log keeps earlier rows' warnings, and rows may share a fragment:
            // "Utility.SetPosition: the numbers must be finite" is expected once for mover and
            // once for rect. By the second of these the count is already 1, so only the difference
            // says anything about the current row.
            const int before = log.Count(c.fragment, engine::LogType::Warning);
            // For the GetTextHeight row this runs: eq(Utility.GetTextHeight(nil, 'x'), 0.0,
            // [==[...]==]), where the third argument repeats the code as the label of a failure.
            // An error raised by the helper fails here too, since Run would then not return an
            // empty string.
            EXPECT_EQ(Run(std::string("eq(") + c.code + ", " + c.want + ", [==[" + c.code + "]==])"), "") << c.code;
            // Exactly one more. An unchanged count means that the helper failed silently, and a
            // rise of two that it warned twice for one call. The log is dumped on failure to show
            // what was written instead.
            EXPECT_EQ(log.Count(c.fragment, engine::LogType::Warning), before + 1) << c.code << "\n" << log.Dump();
        }
        // Run after both kinds of row, since a call can report the problem properly and still have
        // written part of its input first. The row's code is added to the message because the
        // script is the same each time.
        EXPECT_EQ(Run(unchanged), "") << "after " << c.code;
    }
}

}  // namespace
}  // namespace kelvo::test
