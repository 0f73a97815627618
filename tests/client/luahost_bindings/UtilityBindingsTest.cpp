// Utility as the Lua game calls it: every member in a table of Lua calls and what they gave (or
// changed), on one small screen, scene and camera set; GetMacAddress in a data directory of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "client/i18n/LanguageMgr.h"
#include "client/luahost/bindings/ClientBindings.h"
#include "client/util/EnvConfig.h"
#include "client/util/Utility.h"
#include "engine/core/Application.h"
#include "engine/core/Input.h"
#include "engine/core/SceneManager.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/Font.h"
#include "engine/packs/Shader.h"
#include "engine/physics/NavMeshBuilder.h"
#include "engine/physics/NavigationComponents.h"
#include "engine/render/Camera.h"
#include "engine/render/NullDevice.h"
#include "engine/render/RenderSystem.h"
#include "engine/ui/Screen.h"
#include "engine/ui/Text.h"
#include "tests/client/luahost_bindings/BindingsFixture.h"
#include "tests/support/TempDir.h"

namespace kelvo::test {
namespace {

using namespace engine;

std::shared_ptr<TextFont> TestFont() {
    static std::shared_ptr<TextFont> font = [] {
        auto bytes = std::make_shared<std::string>(TempDir::Read("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        return Text::FontFromAsset(std::make_shared<Font>("DejaVuSans", bytes));
    }();
    return font;
}

// The Lua helpers the rows use: near(got, want) for numbers and vectors, same(got, want) for the
// rest, check(rows) running { label, function returning what to compare, expected } rows.
constexpr const char* kRowHelpers = R"LUA(
    function same(got, want, what)
        if type(want) == "number" then
            if type(got) ~= "number" or math.abs(got - want) > 1e-3 then error(what .. ": got " .. tostring(got) .. ", want " .. want, 0) end
        elseif type(want) == "table" then
            if type(got) ~= "table" and type(got) ~= "userdata" then error(what .. ": got " .. tostring(got), 0) end
            for k, v in pairs(want) do same(got[k], v, what .. "." .. tostring(k)) end
        elseif got ~= want then
            error(what .. ": got " .. tostring(got) .. ", want " .. tostring(want), 0)
        end
    end
    function V(x, y, z) return z and { x = x, y = y, z = z } or { x = x, y = y } end
    function check(rows)
        local failures = {}
        for _, row in ipairs(rows) do
            local ok, err = pcall(function() same(row[2](), row[3], row[1]) end)
            if not ok then failures[#failures + 1] = tostring(err) end
        end
        if #failures > 0 then error(table.concat(failures, "\n"), 0) end
    end
)LUA";

class UtilityBindingsTest : public BindingsTest {
protected:
    UtilityBindingsTest() : render(std::make_unique<NullDevice>(200, 100)) {
        render.Attach(player.player());
        Screen::SetSize(200, 100);
        auto config = std::make_shared<EnvConfig>();
        config->enableHDR = 1;
        config->isDebug = false;
        EnvConfig::SetInstance(config);
        // The built-in gray shader FindShader falls back to when no shader pack is open.
        gray = std::make_shared<Shader>("Custom/UIGray", "void main() {}");
        Shader::Register(gray);
        Utility::luaFullGc = [this] { env->FullGc(); };
        Utility::unloadUnusedAssets = [this] { ++unloads; };
        Utility::i18nTexturePath = [](const std::string& name) { return LanguageMgr::GetI18NUITexturePath(name); };
        Utility::isI18nTexturePath = [](const std::string& path) { return LanguageMgr::IsI18NUITexturePath(path); };

        SceneObject* eye = SceneObject::Create("Eye");
        eye->localPosition = {0, 0, -10};
        eye->tag = "MainCamera";
        auto* camera = eye->AddComponent<Camera>();
        camera->orthographic = true;
        camera->orthographicSize = 5;
        for (const char* name : {"OverlayA", "OverlayB", "OverlayC"}) {
            auto* overlay = SceneObject::Create(name)->AddComponent<Camera>();
            overlay->renderType = CameraRenderType::Overlay;
        }
        camera->cameraStack.push_back(Ref<Camera>(SceneObject::Find("OverlayA")->GetComponent<Camera>()));
        SceneObject::Create("Crate")->localPosition = {2, 1, 0};
        NavMeshGeometry floor;
        floor.vertices = {{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}};
        floor.triangles = {0, 2, 1, 0, 3, 2};
        floor.areas = {0, 0};
        std::string error;
        auto mesh = NavMeshBuilder::Build(floor, {}, &error);
        EXPECT_TRUE(mesh) << error;
        SceneObject::Create("NavigationMesh")->AddComponent<NavigationMesh>()->SetData(mesh);
        EXPECT_EQ(Run(kRowHelpers), "");
    }
    ~UtilityBindingsTest() override {
        Utility::luaFullGc = nullptr;
        Utility::unloadUnusedAssets = nullptr;
        Utility::i18nTexturePath = nullptr;
        Utility::isI18nTexturePath = nullptr;
        Utility::updatePath = nullptr;
        EnvConfig::SetInstance(nullptr);
        Log::SetEnabled(true);
    }

    RenderSystem render;
    std::shared_ptr<Shader> gray;
    int unloads = 0;
    TempDir dir;
};

TEST_F(UtilityBindingsTest, EveryMemberFromLua) {
    const std::string file = dir.Write("five.bin", std::string("12\0" "45", 5));
    ASSERT_TRUE(env->Set("fiveBytes", file));
    // The screen: an overlay canvas of 200 x 100 pixels with a 100 x 50 box in its middle, a text,
    // a texture image, a drop-down and the letter-box root.
    ASSERT_EQ(Run(R"LUA(
        local canvas = SceneObject.Create("Canvas")
        canvas:AddComponent(UiRect)
        canvas:AddComponent(Canvas)
        box = SceneObject.Create("Box", canvas)
        box:AddComponent(UiRect).sizeDelta = Vector2(100, 50)
        panel = SceneObject.Create("Panel", canvas):AddComponent(UiRect)
        label = SceneObject.Create("Label", canvas)
        label:AddComponent(UiRect).sizeDelta = Vector2(60, 400)
        text = label:AddComponent(Text)
        picture = SceneObject.Create("Picture", canvas)
        picture:AddComponent(UiRect).sizeDelta = Vector2(64, 32)
        picture.localScale = Vector3(2, 1, 1)
        shown = picture:AddComponent(TextureImage)
        dropdown = SceneObject.Create("List", canvas):AddComponent(Dropdown)
        grayed = SceneObject.Create("Grayed", canvas)
        grayed:AddComponent(Image)
        grayChild = SceneObject.Create("Child", grayed):AddComponent(Image)
        grayHidden = SceneObject.Create("Hidden", grayed)
        grayHiddenImage = grayHidden:AddComponent(Image)
        grayHidden:SetActive(false)

        local root = SceneObject.Create("UIRoot")
        rootCanvas = SceneObject.Create("RootCanvas", root):AddComponent(UiRect)
        local out = SceneObject.Create("OutArea", rootCanvas.sceneObject)
        out:AddComponent(UiRect)
        bars = {}
        for _, name in ipairs({ "up", "down", "left", "right" }) do
            bars[name] = SceneObject.Create(name, out):AddComponent(UiRect)
        end

        eye = Camera.main
        side = SceneObject.Create("Side"):AddComponent(Camera)
        side.clearFlags = CameraClearFlags.Depth
        crate = SceneObject.Find("Crate")
        collider = crate:AddComponent(BoxCollider)
        mover = SceneObject.Create("Mover")
        tree = SceneObject.Create("A")
        leafC = SceneObject.Create("C", SceneObject.Create("B", tree))
        leafC:SetActive(false)
        local fx = SceneObject.Create("Fx")
        fx:AddComponent(ParticleSystem)
        sparks = fx:AddComponent(ParticleRenderer)
        model = SceneObject.Create("Model")
        model:AddComponent(MeshRenderer).sharedMaterial = Material("rock", "Unlit/Texture")
        SceneObject.Create("Part", model):AddComponent(MeshRenderer).sharedMaterial = Material("moss", "Unlit/Texture")
        reporter = SceneObject.Create("Reporter")
        reporterPart = reporter:AddComponent(CanvasGroup)
        reporterPart.enabled = false
    )LUA"),
              "");
    SceneObject::Find("Label")->GetComponent<Text>()->SetFont(TestFont());
    player.Frame();  // lays the canvas out

    EXPECT_EQ(Run(R"LUA(
        local function layerOf(o) return o.layer end
        check({
            -- Transforms and objects.
            { "SetLocalPosition", function() Utility.SetLocalPosition(mover, 1, 2, 3) return mover.localPosition end, V(1, 2, 3) },
            { "SetLocalScale", function() Utility.SetLocalScale(mover, 2, 2, 2) return mover.localScale end, V(2, 2, 2) },
            { "SetPosition", function() Utility.SetPosition(mover, 4, 5, 6) return mover.position end, V(4, 5, 6) },
            { "SetEulerAngles", function() Utility.SetEulerAngles(mover, 0, 90, 0) return mover.eulerAngles end, V(0, 90, 0) },
            { "SetLocalEulerAngles", function() Utility.SetLocalEulerAngles(mover, 0, 0, 45) return mover.localEulerAngles end, V(0, 0, 45) },
            { "SetPosition (2D)", function() Utility.SetPosition(panel, 10, 20) return panel.anchoredPosition end, V(10, 20) },
            { "SetSizeDelta", function() Utility.SetSizeDelta(panel.sceneObject, 30, 40) return panel.sizeDelta end, V(30, 40) },
            { "SetMoveTowards, a step", function() Utility.SetMoveTowards(mover, 4, 5, 16, 3) return mover.position end, V(4, 5, 9) },
            { "SetMoveTowards, arriving", function() Utility.SetMoveTowards(mover, 4, 5, 16, 100) return mover.position end, V(4, 5, 16) },
            { "SetLookAt", function() Utility.SetLookAt(mover, Vector3(14, 5, 16)) return mover.forward end, V(1, 0, 0) },
            { "GetDistance", function() return Utility.GetDistance(Vector3(1, 1, 1), Vector3(4, 5, 1)) end, 5 },
            { "SetBoxSize", function() Utility.SetBoxSize(collider, 2, 3, 4) return collider.size end, V(2, 3, 4) },
            { "SetBoxCenter (the object)", function() Utility.SetBoxCenter(crate, 0, 0.5, 0) return collider.center end, V(0, 0.5, 0) },
            { "ChangeLayer, inactive ones too", function() Utility.ChangeLayer(tree, "UI") return { tree.layer, tree:Find("B").layer, leafC.layer } end, { 5, 5, 5 } },
            { "GetGameObjectPath", function() return Utility.GetGameObjectPath(leafC) end, "/A/B/C" },
            { "AddOption", function() Utility.AddOption(dropdown, "one") Utility.AddOption(dropdown, "two") return dropdown.options end, { "one", "two" } },

            -- Screen and rectangle conversions: the box spans x 50..150, y 25..75 on screen.
            { "ScreenPointToLocalPointInRectangle", function() return Utility.ScreenPointToLocalPointInRectangle(box, 120, 60, nil) end, V(20, 10) },
            { "ScreenPointToWorldPointInRectangle", function() return Utility.ScreenPointToWorldPointInRectangle(box, 120, 60, nil) end, V(120, 60, 0) },
            { "RectangleContainsScreenPoint, inside", function() return Utility.RectangleContainsScreenPoint(box, 149, 74) end, true },
            { "RectangleContainsScreenPoint, outside", function() return Utility.RectangleContainsScreenPoint(box, 151, 50) end, false },
            { "RectangleContainsScreenPoint, no camera", function() return Utility.RectangleContainsScreenPoint(box, 60, 30, nil) end, true },
            { "RectangleContainsScreenPoint, right inset", function() return Utility.RectangleContainsScreenPoint(box, 140, 50, nil, 0, 0, 20, 0) end, false },
            { "RectangleContainsScreenPoint, left inset", function() return Utility.RectangleContainsScreenPoint(box, 140, 50, nil, 20, 0, 0, 0) end, true },
            { "ScreenPointToRay", function() return Utility.ScreenPointToRay(eye, 100, 50).direction end, V(0, 0, 1) },
            { "WorldToScreenPoint", function() return Utility.WorldToScreenPoint(eye, 0, 0, 0) end, V(100, 50, 10) },

            -- Text sizes, in the label's own layout (60 wide).
            { "GetTextHeight, two lines", function() return Utility.GetTextHeight(text, "one\ntwo") / Utility.GetTextHeight(text, "one") end, 2 },
            { "GetTextHeight, wraps in the width", function() return Utility.GetTextHeight(label, "one two three four five six") > 2 * Utility.GetTextHeight(text, "one") end, true },
            { "GetTextWidth", function() return Utility.GetTextWidth(text, "abcabc") / Utility.GetTextWidth(text, "abc") end, 2 },
            { "GetTextWidth, scale", function() return math.abs(Utility.GetTextWidth(text, "abc", 2) - Utility.GetTextWidth(text, "abc")) < 1 end, true },

            -- Render textures and the pipeline.
            { "AddRenderTextureCamera", function()
                Utility.AddRenderTextureCamera(shown, side, 4, 0.5)
                local t = shown.texture
                return { t.width, t.height, t.antiAliasing, rawequal(side.targetTexture, t), side.clearFlags }
            end, { 64, 16, 4, true, CameraClearFlags.SolidColor } },
            { "AddRenderTextureMainCamera", function()
                side.clearFlags = CameraClearFlags.Depth
                Utility.AddRenderTextureMainCamera(picture, side)
                local t = shown.texture
                return { t.width, t.height, t.antiAliasing, rawequal(side.targetTexture, t), side.clearFlags }
            end, { 64, 32, 1, true, CameraClearFlags.Depth } },
            { "GetRenderPipelineAsset", function() return #Utility.GetRenderPipelineAsset():GetFeatureNames() end, 0 },

            -- Shaders and materials.
            { "ShaderPack", function() return Utility.ShaderPack end, "assets/ui/material.qpak" },
            { "PreloadShader and shaderReq, no pack installed", function() Utility.PreloadShader() return Utility.shaderReq end, nil },
            { "FindShader, the built-in fallback", function() return Utility.FindShader("UIGray").name end, "Custom/UIGray" },
            { "UnloadShaderNow", function() Utility.UnloadShaderNow() return Utility.FindShader("UIGray").name end, "Custom/UIGray" },
            { "SetGraying", function()
                Utility.SetGraying(grayed, true, true)
                local m = grayed:GetComponent(Image).material
                return { m.name, m.shader.name, rawequal(grayChild.material, m), grayHiddenImage.material }
            end, { "cloneMat", "Custom/UIGray", true, nil } },
            { "SetGraying, undone", function() Utility.SetGraying(grayed, false, true) return { grayed:GetComponent(Image).material, grayChild.material } end, { nil, nil } },
            { "SetGraying, the object only", function() Utility.SetGraying(grayed, true, false) return grayChild.material end, nil },
            { "SetClipRange", function()
                local before = sparks.sharedMaterial
                Utility.SetClipRange(sparks.sceneObject, box, 10, 5, 20, 0)
                return { rawequal(sparks.sharedMaterial, before), before:GetVector("_Clip"), sparks.sharedMaterial:GetVector("_Clip") }
            end, { false, nil, { 60, 30, 130, 75 } } },
            { "SetClipRange, no insets", function() Utility.SetClipRange(sparks.sceneObject, box) return sparks.sharedMaterial:GetVector("_Clip") end, { 50, 25, 150, 75 } },
            { "NewModelMaterial", function()
                local copies = Utility.NewModelMaterial(model)
                return { #copies, copies[1].name, rawequal(model:GetComponent(MeshRenderer).sharedMaterial, copies[1]) }
            end, { 2, "rock", true } },

            -- Hashing, the cipher and files.
            { "GetMD5Hash", function() return Utility.GetMD5Hash("abc") end, "900150983cd24fb0d6963f7d28e17f72" },
            { "GetCommonHash, round trip", function() return Utility.GetCommonHash(Utility.GetCommonHash("秘密 text", false), true) end, "秘密 text" },
            { "GetFileBinary, fits", function() return Utility.GetFileBinary(fiveBytes, 5) end, "12\0" .. "45" },
            { "GetFileBinary, longer than the limit", function() return Utility.GetFileBinary(fiveBytes, 4) end, nil },

            -- Download figures.
            { "BYTES_2_MB", function() return Utility.BYTES_2_MB * 1048576 end, 1 },
            { "GetDisplaySpeed, bytes", function() return Utility.GetDisplaySpeed(1023) end, "1023.00B/s" },
            { "GetDisplaySpeed, kibibytes", function() return Utility.GetDisplaySpeed(1536) end, "1.50KB/s" },
            { "GetDisplaySpeed, mebibytes", function() return Utility.GetDisplaySpeed(1048576) end, "1.00MB/s" },
            { "GetDisplaySize, whole kibibytes", function() return Utility.GetDisplaySize(1536) end, "1.00KB" },
            { "GetDisplaySize, below a mebibyte", function() return Utility.GetDisplaySize(1048575) end, "1023.00KB" },
            { "GetDisplaySize, mebibytes", function() return Utility.GetDisplaySize(1572864) end, "1.50MB" },
            { "GetDownloadInfo outside an update", function() return Utility.GetDownloadInfo() end, "" },

            -- System.
            { "CopyWord / GetCopyWord", function() Utility.CopyWord("copied") return Utility.GetCopyWord() end, "copied" },
            { "CopyToClipBoard", function() Utility.CopyToClipBoard("again") return Application.clipboard end, "again" },
            { "GetI18NTexturePath", function() return Utility.GetI18NTexturePath("logo") end, "Assets/UI/i18N//logo.png" },
            { "IsI18NTexturePath", function() return { Utility.IsI18NTexturePath("Assets/UI/i18N/lang_2/a.png"), Utility.IsI18NTexturePath("Assets/UI/a.png") } end, { true, false } },
            { "ClearMemory", function()
                local weak = setmetatable({}, { __mode = "v" })
                weak[1] = {}
                Utility.ClearMemory()
                return weak[1]
            end, nil },
            { "OpenLog, closing", function()
                Utility.OpenLog(false)
                return { reporter.activeSelf, EnvConfig.Instance.isDebug, rawequal(Utility.reportObj, reporter) }
            end, { false, false, true } },
            { "OpenLog, opening", function()
                Utility.OpenLog(true)
                return { reporter.activeSelf, reporterPart.enabled, EnvConfig.Instance.isDebug }
            end, { true, true, true } },
            { "ResizeWindow, 1920 x 1080", function()
                rootCanvas.sizeDelta = Vector2(1920, 1080)
                local scale = Utility.ResizeWindow()
                return { scale, bars.up.sizeDelta.y, bars.down.sceneObject.activeSelf, bars.left.sizeDelta.x, bars.right.sceneObject.activeSelf }
            end, { 1.125, 135, true, 160, true } },
            { "ResizeWindow, 1600 x 720", function()
                rootCanvas.sizeDelta = Vector2(1600, 720)
                local scale = Utility.ResizeWindow()
                return { scale, bars.up.sceneObject.activeSelf, bars.left.sceneObject.activeSelf }
            end, { 1.0, false, false } },

            -- MethodSet.
            { "MethodSet 1: the HDR setting", function() return Utility.MethodSet(1) end, 1 },
            { "MethodSet 2: into the stack", function()
                Utility.MethodSet(2, eye, "0", SceneObject.Find("OverlayB"))
                Utility.MethodSet(2, eye, 2, SceneObject.Find("OverlayC"):GetComponent(Camera))
                Utility.MethodSet(2, eye, 1e300, SceneObject.Find("OverlayC"))
                local stack = eye.cameraStack
                return { #stack, stack[1].sceneObject.name, stack[2].sceneObject.name }
            end, { 2, "OverlayB", "OverlayA" } },
            { "MethodSet 3: out of the stack", function()
                Utility.MethodSet(3, eye, "OverlayA")
                return { #eye.cameraStack, eye.cameraStack[1].sceneObject.name }
            end, { 1, "OverlayB" } },
            { "MethodSet 5: a point of the mesh", function()
                local p = Utility.MethodSet(5, Vector3(1, 0, 1), 1, 2)
                return { math.abs(p.y) < 0.25, (Vector3(p.x - 1, 0, p.z - 1)).magnitude <= 3 }
            end, { true, true } },
            { "MethodSet 5: no mesh near", function() return Utility.MethodSet(5, Vector3(100, 0, 100), 1, 2) end, nil },
            { "MethodSet 6", function() return Utility.MethodSet(6) end, nil },
            { "MethodSet 7: a dictionary entry", function() local d = { kept = "x" } Utility.MethodSet(7, d, "k", 5) return d end, { kept = "x", k = "5" } },
            { "MethodSet, another index", function() return Utility.MethodSet(42, "a") end, nil },
        })
    )LUA"),
              "");
    EXPECT_EQ(unloads, 1) << "ClearMemory released unused assets after the collection";
    EXPECT_EQ(log.Count("7dictionaryk5"), 1) << "MethodSet logs its index and parameters first";
    EXPECT_EQ(log.Count("Utility."), 0) << log.Dump();

    // Scenes, by name: SetActiveScene makes the new scene take the objects created next.
    SceneManager::CreateScene("Extra");
    EXPECT_EQ(Run(R"LUA(
        Utility.SetActiveScene("Extra")
        extraRoot = SceneObject.Create("Root")
        leaf = SceneObject.Create("Leaf", SceneObject.Create("Child", extraRoot))
        Utility.DestroyChild(tree)
        check({
            { "SceneState", function() return { Utility.SceneState("Extra"), Utility.SceneState("Nowhere"), Utility.SceneState("") } end, { 1, 0, 0 } },
            { "getSceneRoots", function() local r = Utility.getSceneRoots("Extra") return { #r, rawequal(r[1], extraRoot) } end, { 1, true } },
            { "getSceneRoots, no such scene", function() return Utility.getSceneRoots("Nowhere") end, nil },
            { "getSceneRootNode, a path", function() return rawequal(Utility.getSceneRootNode("Extra", "/Root/Child/Leaf"), leaf) end, true },
            { "getSceneRootNode, the root", function() return rawequal(Utility.getSceneRootNode("Extra", "Root"), extraRoot) end, true },
            { "getSceneRootNode, none", function() return { Utility.getSceneRootNode("Extra", "Other"), Utility.getSceneRootNode("Extra", "Root/Nope") } end, { nil, nil } },
        })
        Utility.SceneDestory("Extra")
    )LUA"),
              "");
    player.Frames(2);
    EXPECT_EQ(Run(R"LUA(
        check({
            { "SceneDestory", function() return { Utility.SceneState("Extra"), IsNull(extraRoot) } end, { 0, true } },
            { "DestroyChild", function() return tree.childCount end, 0 },
        })
    )LUA"),
              "");
}

// The pointer MethodSet 4 casts through sits over the crate.
TEST_F(UtilityBindingsTest, MethodSetCastsThroughThePointer) {
    ASSERT_EQ(Run("SceneObject.Find('Crate'):AddComponent(BoxCollider)"), "");
    Camera* eye = Camera::main();
    ASSERT_TRUE(eye);
    const Vector3 at = eye->WorldToScreenPoint({2, 1, 0});
    Input::InjectPointer({at.x, at.y});
    player.Frame();
    EXPECT_EQ(Run(R"LUA(
        check({
            { "a hit", function() return Utility.MethodSet(4, "100") end, V(2, 1, -0.5) },
            { "too short", function() return Utility.MethodSet(4, 5) end, nil },
        })
    )LUA"),
              "");
}

// GetMacAddress in a data directory of its own: it deletes the update directory's version files,
// asks the application to quit and answers one of this machine's physical addresses (or "").
TEST(UtilityMacAddress, DeletesTheVersionFilesAsksToQuitAndAnswersAPhysicalAddress) {
    LogCapture log;
    TestPlayer player{AsyncMode::Inline};
    TempDir data;
    Utility::updatePath = [&] { return data.str(); };
    data.Write("version", "res=3\n");
    data.Write("ver", "a.qpak,1\n");
    data.Write("version.base", "res=1\n");
    engine::LuaEnv env;
    RegisterClientBindings(env);
    engine::LuaResult result = env.DoString("return Utility.GetMacAddress()", "mac");
    Utility::updatePath = nullptr;
    ASSERT_TRUE(result.ok) << result.ErrorText();
    const std::string address = result.values.at(0).AsString() ? *result.values.at(0).AsString() : "(not a string)";

    EXPECT_FALSE(std::filesystem::exists(data / "version"));
    EXPECT_FALSE(std::filesystem::exists(data / "ver"));
    EXPECT_TRUE(std::filesystem::exists(data / "version.base")) << "only the two files go";
    player.Frame();
    EXPECT_TRUE(player.player().quitRequested());

    // Every non-zero physical address the system lists, as the helper writes them.
    std::vector<std::string> known;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net")) {
        std::string text = TempDir::Read(entry.path() / "address"), hex;
        for (char c : text)
            if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (hex.size() == 12 && hex != "000000000000") known.push_back(hex);
    }
    if (known.empty()) {
        EXPECT_EQ(address, "");
    } else {
        EXPECT_TRUE(std::regex_match(address, std::regex("[0-9A-F]{12}"))) << address;
        EXPECT_NE(std::find(known.begin(), known.end(), address), known.end()) << address;
    }
}

TEST(UtilityMacAddress, AVersionDirectoryIsLeftAloneAndSaidSo) {
    LogCapture log;
    log.Expect("is a directory, not a version file");
    TestPlayer player{AsyncMode::Inline};
    TempDir data;
    std::filesystem::create_directories(data / "version" / "inside");
    data.Write("ver", "x");
    Utility::updatePath = [&] { return data.str(); };
    Utility::GetMacAddress();
    Utility::updatePath = nullptr;
    EXPECT_TRUE(std::filesystem::is_directory(data / "version" / "inside"));
    EXPECT_FALSE(std::filesystem::exists(data / "ver"));
    EXPECT_EQ(log.Count("is a directory, not a version file"), 1);
}

}  // namespace
}  // namespace kelvo::test
