// The widgets from Lua: components added by name, their setters, properties and callbacks, the
// language manager's font remap with its Lua cache table, Utility.SetGraying in both forms, and
// bad values refused with Lua errors naming them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "client/i18n/LanguageMgr.h"
#include "client/ui/OutlineEx.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/Font.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiRect.h"
#include "tests/client/i18n/FakeScriptHost.h"
#include "tests/client/luahost_bindings/BindingsFixture.h"

namespace kelvo::test {
namespace {

class WidgetsBindingsTest : public BindingsTest {
protected:
    WidgetsBindingsTest() {
        auto* canvas = engine::SceneObject::Create("Canvas");
        canvas->AddComponent<engine::Canvas>();
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        font = std::make_shared<engine::Font>("BaseA", std::make_shared<const std::string>(s.str()));
    }
    ~WidgetsBindingsTest() override {
        LanguageMgr::Instance().set_languageType(0);
        LanguageMgr::Instance().onLanguageTypeChanged.Clear();
        OutlineEx::outlineMat.reset();
        OutlineEx::outlineMatRequest.reset();
    }
    std::shared_ptr<engine::Font> font;
};

TEST_F(WidgetsBindingsTest, ScriptsDriveTheWidgetsAndBadValuesAreErrors) {
    env->Set("font", font);
    EXPECT_EQ(Run(R"LUA(
        local canvas = SceneObject.Find("Canvas")
        local o = SceneObject.Create("Panel", canvas)
        o:AddComponent("UiRect")
        image = o:AddComponent("ImageEx")
        assert(image ~= nil, "an ImageEx")
        eq(image.spriteName, "")
        image:SetGraying(true, false)
        eq(image.material.name, "cloneMat")
        image:SetGraying(false, false)
        eq(image.material, nil)

        local label = SceneObject.Create("Label", o)
        label:AddComponent("UiRect")
        text = label:AddComponent("TextEx")
        text:SetFont(font)
        text.text = "abc"
        text.characterSpacing = 2
        eq(text.m_characterSpacing, 2.0)
        fails("characterSpacing must be a finite number", function() text.characterSpacing = 0/0 end)
        fails("characterSpacing must be a finite number", function() text.m_characterSpacing = math.huge end)
        eq(text.characterSpacing, 2.0, "a refused value changes nothing")
        text.KeyString = "title"
        eq(text.KeyString, "title")
        eq(text:GetAlignmentFactor(), 0.0)
        text.alignment = TextAnchor.MiddleCenter
        eq(text:GetAlignmentFactor(), 0.5)
        eq(TextEx.m_RichTextRegexPatterns:sub(1, 7), "<b>|</b")

        local outline = label:AddComponent("OutlineEx")
        outline.width = 3
        eq(outline.width, 3)
        outline.color = Color(1, 0, 0, 1)
        eq(outline.OutlineColor.r, 1.0)
        fails("width must be a finite number", function() outline.width = 0/0 end)
        outline.width = -4
        eq(outline.width, 0, "a negative width is taken as 0")

        local item = label:AddComponent("DynamicTextItem")
        eq(item.type, CircularScrollView.e_Direction.Vertical)
        item.minHeight = 30
        eq(item:CalSize("x"), 30.0, "no text control set: the minimum")
        item.textEx = text
        assert(item:CalSize("x") >= 30)
        fails("type must be CircularScrollView.e_Direction", function() item.type = 7 end)
        fails("minWidth must be a finite number", function() item.minWidth = 0/0 end)

        Utility.SetGraying(o, true, Color(1, 1, 1, 1), true)
        eq(text.color.r, 0.5)
        Utility.SetGraying(o, false, Color(0, 1, 0, 1), true)
        eq(text.color.g, 1.0)
        Utility.SetGraying(o, true, true)
        eq(image.material.name, "cloneMat")
        fails("", function() Utility.SetGraying(nil, "yes", true) end)
        fails("", function() image:SetSprite(nil, "atlas", true) end)
        fails("", function() image:SetSpriteNew("a", "b", true, "high") end)
        fails("", function() image:SetTextureByUrl({}, true) end)
        fails("", function() text:SeleCtFont(nil) end)
        fails("", function() item:CalSize(nil) end)
        Object.Destroy(o)
    )LUA"),
              "");
    EXPECT_EQ(log.Count("OutlineEx: width -4 is taken as 0", engine::LogType::Warning), 1);
    player.Frame();  // the panel goes at the end of the frame
    const std::string destroyed = Run("image:SetTexture('x')");
    EXPECT_NE(destroyed.find("destroyed"), std::string::npos) << "a destroyed control is an error, not a crash: " << destroyed;
    EXPECT_NE(Run("text.characterSpacing = 1").find("destroyed"), std::string::npos);
}

TEST_F(WidgetsBindingsTest, UrlCallbacksReachLuaAndAFailingOneIsLogged) {
    EXPECT_EQ(Run(R"LUA(
        local o = SceneObject.Create("Picture", SceneObject.Find("Canvas"))
        o:AddComponent("UiRect")
        image = o:AddComponent("ImageEx")
        got = nil
        image:SetTextureByUrl("file-that-is-nowhere.png", true, function(img, ok) got = ok; error("broken callback") end)
        eq(image.enabled, false)
    )LUA"),
              "");
    log.Expect("broken callback");
    ASSERT_TRUE(player.Until([&] { return env->Get<int>("got").has_value(); }, 20));
    EXPECT_EQ(env->Get<int>("got"), 0);
    EXPECT_EQ(log.Count("SetTextureByUrl callback failed"), 1);
    EXPECT_EQ(Run("eq(image.enabled, true)"), "");
}

TEST_F(WidgetsBindingsTest, FontRemapsFillTheCacheTableWithThePlainTexts) {
    auto host = std::make_shared<FakeScriptHost>();
    host->modules["Config.font_library_relation"] =
        R"([{"type": 0, "font_01": "BaseA", "font_02": "B", "font_03": "C"}, {"type": 2, "font_01": "Lang2A", "font_02": "B", "font_03": "C"}])";
    LanguageMgr::SetScriptHost(host);
    LanguageMgr::InitFontNameMapping();
    LanguageMgr::SetFontRequest([this](const std::string&) { return font; });
    env->Set("font", font);
    LanguageMgr::Instance().set_languageType(0);
    EXPECT_EQ(Run(R"LUA(
        local root = SceneObject.Create("Remap", SceneObject.Find("Canvas"))
        local a = SceneObject.Create("a", root):AddComponent("Text")
        local b = SceneObject.Create("b", root):AddComponent("TextEx")
        a:SetFont(font)
        cache = {}
        LanguageMgr.Instance:RemapBuiltinTextFontAndCaches(root, cache)
        eq(#cache, 0, "nothing in the base language")
        LanguageMgr.Instance.languageType = 2
        LanguageMgr.Instance:RemapBuiltinTextFontAndCaches(root, cache)
        eq(#cache, 1, "only the plain text is listed")
        eq(cache[1], a)
        LanguageMgr.Instance:RemapBuiltinTextFontAndCaches(root)
        LanguageMgr.Instance:RemapTextFont(a, "BaseA")
    )LUA"),
              "");
    LanguageMgr::SetFontRequest(nullptr);
    LanguageMgr::SetScriptHost(nullptr);
    log.Expect("font library config error data null");
    LanguageMgr::InitFontNameMapping();
}

}  // namespace
}  // namespace kelvo::test
