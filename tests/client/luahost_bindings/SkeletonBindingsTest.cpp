#include <gtest/gtest.h>

#include "engine/core/SceneObject.h"
#include "engine/skeleton/SkeletalGraphic.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/UiRect.h"
#include "tests/client/luahost_bindings/BindingsFixture.h"
#include "tests/engine/skeleton/SkeletonFixture.h"

namespace kelvo::test {
namespace {

class SkeletonBindingsTest : public BindingsTest {
protected:
    SkeletonBindingsTest() {
        auto* canvas = engine::SceneObject::Create("Canvas");
        canvas->AddComponent<engine::Canvas>();
        hero = engine::SceneObject::Create("Hero", canvas);
        hero->AddComponent<engine::UiRect>();
        hero->AddComponent<engine::SkeletalGraphic>()->SetSkeletonData(skeltest::Data());
    }
    engine::SceneObject* hero = nullptr;
};

TEST_F(SkeletonBindingsTest, ScriptsPlayQueueMixAndSwitchByNameAndBadNamesAreErrors) {
    EXPECT_EQ(Run(R"LUA(
        g = SceneObject.Find("Canvas/Hero"):GetComponent("SkeletalGraphic")
        assert(g ~= nil, "a SkeletalGraphic")
        eq(g.skeletonData.animationNames[2], "attack")
        eq(g.skeletonData.imageSetNames[2], "heavy")
        eq(AssetType.SkeletonData, 12)
        g:Play(0, "idle", true)
        eq(g:GetCurrent(0), "idle")
        eq(g:GetCurrent(1), nil)
        fails("no animation named 'kick' in skeleton 'tester'", function() g:Play(0, "kick", true) end)
        fails("no animation named 'kick'", function() g:Queue(0, "kick", false, 0) end)
        fails("no animation named 'punch'", function() g:SetMix("idle", "punch", 0.2) end)
        fails("layer 99 is out of range (0 to 15)", function() g:Play(99, "idle", true) end)
        fails("layer -1 is out of range", function() g:ClearLayer(-1) end)
        fails("a mix duration must be a finite number", function() g:Play(0, "idle", true, 0/0) end)
        fails("a delay must be a finite number", function() g:Queue(0, "idle", true, math.huge) end)
        fails("no image set named 'gold'", function() g:SetImageSet("gold") end)
        eq(g:GetCurrent(0), "idle", "a refused call changes nothing")
        g:SetImageSet("heavy")
        eq(g.imageSet, "heavy")
        g:SetImageSet("default")
        fails("the time scale must be at least 0", function() g.timeScale = -1 end)
        g.timeScale = 2
        eq(g.timeScale, 2.0)
        g.defaultMix = 0.25
        eq(g.defaultMix, 0.25)
        g:SetMix("idle", "attack", 0.1)

        heard = {}
        function listen(kind, layer, animation, event, i, f, s)
            heard[#heard + 1] = kind .. " " .. layer .. " " .. animation .. (event and (" " .. event .. " " .. i .. " " .. s) or "")
        end
        g:AddListener(function() error("broken listener") end)
        g:AddListener(listen)
        g:Queue(0, "attack", false, 0.1)

        local r = SceneObject.Create("Scene hero"):AddComponent("SkeletalRenderer")
        fails("no skeleton data is loaded", function() r:Play(0, "idle", true) end)
        r.skeletonData = g.skeletonData
        r:Play(0, "attack", true)
        eq(r:GetCurrent(0), "attack")
    )LUA"),
              "");
    log.Expect("skeleton listener failed");
    player.Seconds(1.0);
    EXPECT_EQ(Run(R"LUA(
        -- The idle's start was still to be told when the listener came. At twice the speed: the
        -- attack starts 0.1 s into the idle, the idle has faded out 0.1 s later, the hit fires
        -- 0.25 s into the attack and the attack completes at 0.5 s.
        eq(table.concat(heard, ", "), "start 0 idle, start 0 attack, end 0 idle, event 0 attack hit 1 thud, complete 0 attack")
        eq(g:RemoveListener(listen), true)
        eq(g:RemoveListener(listen), false)
        g:Play(0, "idle", true)
    )LUA"),
              "");
    player.Frames(2);
    EXPECT_EQ(Run("eq(#heard, 5, 'a removed listener hears nothing more')"), "");
    EXPECT_GE(log.Count("skeleton listener failed: "), 5);
    EXPECT_GE(log.Count("broken listener"), 5);

    // A destroyed drawer reads as gone in Lua.
    engine::Object::DestroyImmediate(hero);
    EXPECT_EQ(Run(R"LUA(fails("destroyed", function() g:Play(0, "idle", true) end))LUA"), "");
}

}  // namespace
}  // namespace kelvo::test
