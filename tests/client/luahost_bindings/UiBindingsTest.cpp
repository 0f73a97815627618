/*
 * Drives UI controls from both sides: scripts set fields and add listeners, while C++ builds the
 * scene, presses the button and advances frames. Scripts find objects by their path under the
 * canvas, so the names given in C++ and in Lua must agree. What a later script needs is kept in
 * globals, as a script's locals end with it. The last test counts registry entries to see that a
 * destroyed button lets go of its listeners.
 */
#include <gtest/gtest.h>

#include "engine/core/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiRect.h"
#include "tests/client/luahost_bindings/BindingsFixture.h"

namespace kelvo::test {
namespace {

class UiBindingsTest : public BindingsTest {
protected:
    UiBindingsTest() {
        canvas = engine::SceneObject::Create("Canvas");
        canvas->AddComponent<engine::Canvas>();
        button = engine::SceneObject::Create("Button", canvas);
        button->AddComponent<engine::UiRect>();
        button->AddComponent<engine::Image>();
        button->AddComponent<engine::Button>();
    }
    engine::SceneObject* canvas = nullptr;
    engine::SceneObject* button = nullptr;
};

TEST_F(UiBindingsTest, ButtonClickListenersAddRemoveAndSurviveALuaError) {
    log.Expect("UI listener failed");
    // The first Invoke logs the broken listener and still brings clicks to 1; the second logs it
    // again but no longer finds count. All listeners are then removed and count alone is added
    // back, so the press from C++ makes clicks 2 without a third log line.
    EXPECT_EQ(Run(R"LUA(
        local go = SceneObject.Find("Canvas/Button")
        btn = go:GetComponent("Button")
        assert(btn ~= nil, "a Button")
        clicks = 0
        local function count() clicks = clicks + 1 end
        btn.onClick:AddListener(function() error("broken listener") end)
        btn.onClick:AddListener(count)
        btn.onClick:Invoke()
        eq(clicks, 1, "the listener after a failing one still runs")
        btn.onClick:RemoveListener(count)
        btn.onClick:Invoke()
        eq(clicks, 1, "removed by the same function")
        eq(btn.onClick.listenerCount, 1)
        btn.onClick:RemoveAllListeners()
        eq(btn.onClick.listenerCount, 0)
        fails("function", function() btn.onClick:AddListener(nil) end)
        fails("function", function() btn.onClick:AddListener(42) end)
        btn.interactable = false
        eq(btn.interactable, false)
        btn.interactable = true
        btn.onClick:AddListener(count)
    )LUA"),
              "");
    button->GetComponent<engine::Button>()->Press();
    EXPECT_EQ(Run("eq(clicks, 2, 'a click from C++ reaches the Lua listener')"), "");
    EXPECT_EQ(log.Count("UI listener failed"), 2);  // both Invokes ran the broken listener, logged each time

    // Once the button is gone its event object does nothing.
    engine::Object::DestroyImmediate(button);
    // Two outcomes are accepted: reading onClick from the destroyed button may raise an error, or
    // it may give an event that has no listeners and can be invoked without effect.
    EXPECT_EQ(Run(R"LUA(
        local ev = nil
        local ok = pcall(function() ev = btn.onClick end)
        if ok and ev then ev:Invoke(); eq(ev.listenerCount, 0) end
    )LUA"),
              "");
}

TEST_F(UiBindingsTest, RectanglesGraphicsAndControlsReadAndWriteTheirFields) {
    auto* text = engine::SceneObject::Create("Label", canvas);
    text->AddComponent<engine::UiRect>();
    text->AddComponent<engine::Text>();
    auto* scroll = engine::SceneObject::Create("Scroll", canvas);
    scroll->AddComponent<engine::UiRect>()->SetSizeDelta({100, 100});
    auto* content = engine::SceneObject::Create("Content", scroll);
    auto* contentRect = content->AddComponent<engine::UiRect>();
    contentRect->SetSizeDelta({100, 300});
    scroll->AddComponent<engine::ScrollRect>()->SetContent(contentRect);
    auto* dd = engine::SceneObject::Create("Dropdown", canvas);
    dd->AddComponent<engine::UiRect>();
    dd->AddComponent<engine::Dropdown>();
    // Content 300 tall, centred in a view of 100, spans -150 to 150 against -50 to 50. Position 0
    // shows the bottom edge, so -150 must move up to -50, which is the expected 100; adding 0.5
    // before floor rounds it. Dropdown values count from 0, so with three options 9 is clamped to
    // 2.
    EXPECT_EQ(Run(R"LUA(
        local rt = SceneObject.Find("Canvas/Button"):GetComponent("UiRect")
        rt.sizeDelta = Vector2(120, 40)
        rt.anchoredPosition = Vector2(5, -6)
        eq(rt.size.x, 120.0)
        local corners = rt:GetWorldCorners()
        eq(#corners, 4)
        local img = SceneObject.Find("Canvas/Button"):GetComponent("Image")
        img.color = Color(1, 0, 0, 0.5)
        eq(img.color.a, 0.5)
        img.type = ImageType.Filled
        img.fillAmount = 2
        eq(img.fillAmount, 1.0, "clamped")
        img.sprite = nil
        eq(img.sprite, nil)
        local label = SceneObject.Find("Canvas/Label"):GetComponent("Text")
        label.text = "hi"
        eq(label.text, "hi")
        label.alignment = TextAnchor.MiddleCenter
        eq(label.alignment, 4)
        eq(label.preferredWidth, 0.0, "no font: nothing to measure")
        fails("font", function() label:SetFont(nil) end)
        local sr = SceneObject.Find("Canvas/Scroll"):GetComponent("ScrollRect")
        sr.verticalNormalizedPosition = 0
        eq(math.floor(sr.content.anchoredPosition.y + 0.5), 100, "centred content 300 tall in a 100-unit view: bottom edge shown")
        got = nil
        sr.onValueChanged:AddListener(function(v) got = v end)
        local d = SceneObject.Find("Canvas/Dropdown"):GetComponent("Dropdown")
        d:AddOptions({"a", "b", "c"})
        d.value = 9
        eq(d.value, 2, "clamped to the options")
        eq(#d.options, 3)
        fails("", function() d:AddOptions(nil) end)
    )LUA"),
              "");
    // The scroll listener is checked only after a frame has passed, which is why got is a global
    // that the next script can read.
    player.Frame();
    EXPECT_EQ(Run("assert(got ~= nil, 'the scroll view told Lua its position')"), "");
}

TEST_F(UiBindingsTest, ListenersMayRemoveThemselvesOrDestroyTheControlAndGoWithIt) {
    player.Frame();
    env->FullGc();
    const int baseline = RegistryEntries();
    // once is declared before it is assigned so that the function can refer to itself when it
    // removes its own listener. The second listener destroys the button in the middle of the
    // click, yet "after" must still run, so the click cannot depend on the live list or on the
    // button surviving.
    EXPECT_EQ(Run(R"LUA(
        btn = SceneObject.Find("Canvas/Button"):GetComponent("Button")
        calls = {}
        local once
        once = function() calls[#calls + 1] = "once" btn.onClick:RemoveListener(once) end
        btn.onClick:AddListener(once)
        btn.onClick:AddListener(function() calls[#calls + 1] = "destroy" Object.DestroyImmediate(btn.sceneObject) end)
        btn.onClick:AddListener(function() calls[#calls + 1] = "after" end)
    )LUA"),
              "");
    EXPECT_EQ(RegistryEntries(), baseline + 3) << "one reference per listener";
    button->GetComponent<engine::Button>()->Press();
    EXPECT_EQ(Run(R"LUA(
        eq(table.concat(calls, " "), "once destroy after", "listeners present when the click began all ran")
        fails("destroyed", function() return btn.onClick end)
        btn = nil
    )LUA"),
              "");
    // The script destroyed this object, so the pointer is cleared to keep it from being used
    // again.
    button = nullptr;
    // The frames and the full collection come before the count, so that references released late
    // are gone too. The script has already set btn to nil, so that global no longer keeps the
    // button's Lua object alive.
    player.Frames(2);
    env->FullGc();
    EXPECT_EQ(RegistryEntries(), baseline) << "the destroyed button's listeners released their functions";
}

}  // namespace
}  // namespace kelvo::test
