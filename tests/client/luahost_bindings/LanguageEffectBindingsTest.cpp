/*
 * Builds a language effect from Lua, applies a language to it and checks what it recorded and
 * which texture it asked for. The fixture supplies an object with a named sprite and a
 * multi-language configuration; the script wraps that object in an entry with one material slot
 * and loads language 3. The results are read in two places: the script checks the entry and slot
 * it still holds, and the C++ side looks in the asset table for the path. Assets, LanguageEffect
 * and EnvConfig keep static state, so the fixture sets it up and clears it around the test.
 */
#include <gtest/gtest.h>

#include "client/assets/Assets.h"
#include "client/i18n/LanguageEffect.h"
#include "client/util/EnvConfig.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/Sprite.h"
#include "engine/ui/Image.h"
#include "tests/client/luahost_bindings/BindingsFixture.h"

namespace kelvo::test {
namespace {

class LanguageEffectBindingsTest : public BindingsTest {
protected:
    // The local env is the client configuration and hides the fixture's Lua env of the same name
    // inside this constructor.
    LanguageEffectBindingsTest() {
        Assets::ResetForTests();
        LanguageEffect::ResetForTests();
        auto env = std::make_shared<EnvConfig>();
        env->isSingleLanguage = false;
        EnvConfig::SetInstance(env);
        auto* badge = engine::SceneObject::Create("Badge");
        // 2 x 2 pixels of 4 bytes each make the 16 bytes. The texture's name matters more than its
        // pixels: "medal" comes back as the slot's texture name and in the requested path.
        auto pixels = std::make_shared<std::vector<uint8_t>>(16, uint8_t{255});
        badge->AddComponent<engine::Image>()->SetSprite(
            engine::Sprite::FromTexture(std::make_shared<engine::Texture2D>("medal", 2, 2, pixels)));
    }
    ~LanguageEffectBindingsTest() override {
        LanguageEffect::ResetForTests();
        Assets::ResetForTests();
        EnvConfig::SetInstance(nullptr);
    }
};

// The script's entry and slot are filled in by the load, so the list holds those same objects and
// not copies. A list with a hole is refused at the index of the hole, and a destroyed effect still
// held by Lua raises when used.
TEST_F(LanguageEffectBindingsTest, ScriptsAuthorTheVisualsApplyALanguageAndBadListsAreErrors) {
    EXPECT_EQ(Run(R"LUA(
        local badge = SceneObject.Find("Badge")
        local holder = SceneObject.Create("Holder")
        local effect = holder:AddComponent("LanguageEffect")
        assert(effect ~= nil, "the component type is registered")
        effect.location = 1
        local entry = LanguageEffect.LangEff_Data()
        entry.go = badge
        local slot = LanguageEffect.LangEff_Mat(0, "_MainTex", "")
        eq(slot.propertyName, "_MainTex")
        entry.effMats = { slot }
        effect.dataList = { entry }
        eq(#effect.dataList, 1)
        eq(effect.dataList[1].go, badge)
        eq(LanguageEffect.LoadState.LOADING, 1)
        eq(LanguageEffect.IsCloseLanguageEffect(), false)
        eq(LanguageEffect.GetShaderPropertyId("_MainTex"), LanguageEffect.GetShaderPropertyId("_MainTex"))

        effect:LoadLanguageImage(3)
        eq(effect.lastLanguageType, 3)
        eq(entry.visual, badge:GetComponent("Image"), "the image was found and recorded")
        eq(slot.textureName, "medal", "an image's slot is named after its sprite's texture")

        fails("[2] is number", function() effect.dataList = { entry, 7 } end)
        fails("[2]", function() effect.dataList = { entry, nil, entry } end)
        fails("[1] is string", function() entry.effMats = { "not a slot" } end)
        eq(#effect.dataList, 1, "a refused list changes nothing")
        entry.go = nil
        eq(entry.go, nil)

        Object.DestroyImmediate(effect)
        fails("destroyed", function() effect:LoadLanguageImage(4) end)
    )LUA"),
              "");
    // The image of the recorded entry asked for the role family's language-3 texture.
    EXPECT_EQ(Assets::_assets.count("assets/artresources/role/texture/i18n/lang_3/medal.png"), 1u);
}

}  // namespace
}  // namespace kelvo::test
