// The touch widgets from Lua: recycling lists built and filled by a script (a cell callback that
// raises is logged and the list goes on), pointer routing with event data a script may keep, the
// guide mask, paging, a drop-down added by a script and given its template, and bad values refused
// with Lua errors naming them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/core/Input.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/Font.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Screen.h"
#include "tests/client/luahost_bindings/BindingsFixture.h"

namespace kelvo::test {
namespace {

// Gives the tests a 1000 x 500 screen with one canvas on it, so its centre is (500, 250), and a
// global Lua function MakeList that builds a list ready for a script. Touch positions and expected
// sizes in the tests are worked out from these numbers, so changing the screen or the cell size
// here shifts them all.
class InteractionBindingsTest : public BindingsTest {
protected:
    // MakeList is a Lua global because each test's script is a separate chunk. It adds the list
    // component last, onto a view whose ScrollRect already has its content, and returns that
    // component, the view and the cell. Content and cell are anchored and pivoted at the top left,
    // so lower rows have a negative y: with 40-unit cells the second row sits at -40. Inertia is
    // off, so a list does not drift on after a move.
    InteractionBindingsTest() {
        // Screen size and input are static state shared with other tests. The size must be set
        // before the frame run below, in which the canvas picks it up.
        engine::Screen::SetSize(1000, 500);
        engine::Input::Reset();
        auto* canvas = engine::SceneObject::Create("Canvas");
        canvas->AddComponent<engine::Canvas>();
        // Touches reach the widgets through this raycaster and the event system created next, so
        // both are in place before a script adds a widget.
        canvas->AddComponent<engine::GraphicRaycaster>();
        engine::SceneObject::Create("EventSystem")->AddComponent<engine::EventSystem>();
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        // MakeList reads this global when it is called, not when it is defined. The cells' text is
        // measured with this font, and the check that a wrapped text makes a taller cell rests on
        // those measurements.
        env->Set("font", std::make_shared<engine::Font>("DejaVuSans", std::make_shared<const std::string>(s.str())));
        player.Frame();  // the canvas takes the screen's size
        // A scroll view of 300 x 400 in the middle of the screen with an inactive cell template.
        EXPECT_EQ(Run(R"LUA(
            function MakeList(kind, name)
                local canvas = SceneObject.Find("Canvas")
                local view = SceneObject.Create(name, canvas)
                view:AddComponent("UiRect").sizeDelta = Vector2(300, 400)
                view:AddComponent("Image")
                local scroll = view:AddComponent("ScrollRect")
                scroll.horizontal = false
                scroll.inertia = false
                local content = SceneObject.Create("Content", view)
                local c = content:AddComponent("UiRect")
                c.anchorMin = Vector2(0, 1) c.anchorMax = Vector2(1, 1) c.pivot = Vector2(0, 1)
                scroll.content = c
                local cell = SceneObject.Create("Cell", content)
                local r = cell:AddComponent("UiRect")
                r.anchorMin = Vector2(0, 1) r.anchorMax = Vector2(0, 1) r.pivot = Vector2(0, 1)
                r.sizeDelta = Vector2(300, 40)
                cell:AddComponent("Image")
                local label = SceneObject.Create("Label", cell)
                label:AddComponent("UiRect").sizeDelta = Vector2(290, 30)
                local text = label:AddComponent("TextEx")
                text:SetFont(font)
                local measure = cell:AddComponent("DynamicTextItem")
                measure.textEx = text
                measure.minWidth = 300
                measure.minHeight = 20
                cell:SetActive(false)
                return view:AddComponent(kind), view, cell
            end
        )LUA"),
                  "");
    }
    // Clears injected touches, so that the next test to use the input does not start with a finger
    // down.
    ~InteractionBindingsTest() override { engine::Input::Reset(); }
    // Injects one touch and runs one frame so that the event system handles it. A tap therefore
    // takes two calls, Began and then Ended at the same point; injecting both before a single
    // frame would not give each phase its own frame.
    void Touch(engine::Vector2 p, engine::TouchPhase phase) {
        engine::Touch t;
        t.position = p;
        t.phase = phase;
        engine::Input::InjectTouch(t);
        player.Frame();
    }
};

// Two lists are built in turn: "Chat", whose cells take their height from their text, and "Bag", a
// grid of equal cells. The callback raises for item 3 before it stores anything in shown, which is
// how the script can tell an unfinished cell from a filled one.
TEST_F(InteractionBindingsTest, ScriptsFillTheListsAndARaisingCallbackIsLoggedWhileTheListGoesOn) {
    log.Expect("DynamicCircularScrollView cell callback failed");
    // A bad count for ShowList is logged and the script runs on, while a bad index for MoveToIndex
    // raises a Lua error. That is why this message is expected in the log and not caught with
    // fails.
    log.Expect("ShowList(-1) refused");
    // Item numbers count from 1, so 0 and 201 are outside a list of 200, but template numbers
    // count from 0, so 0 is the single cell given and 4 is refused. m_MinIndex also counts from 0:
    // item 149 is index 148. In the grid, 40-unit rows start at 0, 40 and so on up to 400, which
    // is 11 rows, and 11 x 3 gives 33 callbacks. Item 4 is the first of the second row, hence y =
    // -40. In Lua 0/0 gives NaN without an error, so the bindings themselves have to refuse it.
    EXPECT_EQ(Run(R"LUA(
        eq(UICircularScrollView, CircularScrollView.UICircularScrollView, "reachable by its own name")
        eq(DynamicCircularScrollView, CircularScrollView.DynamicCircularScrollView)
        local list, view, cell = MakeList("DynamicCircularScrollView", "Chat")
        list.m_CellGameObjectList = { cell }
        eq(#list.m_CellGameObjectList, 1)
        texts, shown, labels = {}, {}, {}
        for i = 1, 200 do texts[i] = (i % 7 == 0) and ("long line " .. i .. " that wraps onto a second line in the cell") or ("line " .. i) end
        eq(list:Init(function(c, instance, item, template, w, h)
            if item == 3 then error("cell 3 is broken") end
            labels[c] = labels[c] or c:Find("Label"):GetComponent("TextEx")
            labels[c].text = texts[item]
            shown[item] = h
        end), true)
        list:Clear()
        for i = 1, 200 do list:AddTextItem(texts[i], 0) end
        eq(list.cellInfoCount, 200)
        eq(shown[3], nil, "the raising callback did not finish")
        eq(shown[4] ~= nil, true, "the items after it were still filled")
        eq(list:GetCellInfo(7).height > list:GetCellInfo(6).height, true, "a wrapped text makes a taller cell")
        list:MoveToIndex(150)
        eq(list.m_MinIndex, 148, "item 149's bottom edge touches the view's top, which counts as in view")
        eq(shown[150] ~= nil, true)
        fails("outside the list", function() list:MoveToIndex(0) end)
        fails("no cell template 4", function() list:AddTextItem("x", 4) end)
        fails("m_Direction must be CircularScrollView.e_Direction", function() list.m_Direction = 5 end)
        fails("m_SpacingV must be a finite number", function() list.m_SpacingV = 0/0 end)
        fails("outside the list", function() list:GetCellInfo(201) end)

        local grid, gview, gcell = MakeList("UICircularScrollView", "Bag")
        grid.m_Row = 3
        fails("m_Row must be 1 or more", function() grid.m_Row = 0 end)
        eq(grid.m_Row, 3, "a refused value changes nothing")
        items = {}
        eq(grid:Init(function(c, instance, item) items[#items + 1] = item end), true)
        grid:ShowList(90)
        eq(#items, 33, "11 rows of 3 in a 400-unit view (the 11th starts on its bottom edge)")
        grid:ShowList(-1)
        eq(grid.m_MaxCount, 90, "a refused count leaves the list")
        fails("time must be a finite number", function() grid:MoveToIndex(10, 0/0) end)
        fails("outside the list", function() grid:MoveToIndex(91) end)
        grid:MoveToIndex(31, 0.25)
        eq(grid:GetCellInfo(4).pos.y, -40.0)
        CircularScrollView.UIUtils.SetActive(gview, false)
        eq(gview.activeSelf, false)
        CircularScrollView.UIUtils.SetActive(nil, true)
    )LUA"),
              "");
    // One entry for the whole test: the 197 items added after item 3, and the later move to item
    // 150, must not call the callback for item 3 again.
    EXPECT_EQ(log.Count("cell 3 is broken"), 1);
    // The callback's error accounts for the single traceback, so the refused ShowList must be
    // logged without one.
    EXPECT_EQ(log.Count("stack traceback"), 1) << "logged with its traceback";
    EXPECT_EQ(log.Count("ShowList(-1) refused"), 1);
    // Runs past the 0.25 second move started on the grid, whose view the script has since switched
    // off. The move must cope with an inactive view.
    player.Seconds(0.5);
}

// "Tap" is 200 x 100 at the centre, covering x 400 to 600 and y 200 to 300. "Button" is 100 x 50
// and sits 300 to the right, covering x 750 to 850 and y 225 to 275. The two do not overlap, so
// each touch below has one possible target. The handlers store what they receive in Lua globals,
// which the next script checks.
TEST_F(InteractionBindingsTest, ListenersHandScriptsTheEventDataAsACopyTheyMayKeep) {
    log.Expect("onClick failed");
    EXPECT_EQ(Run(R"LUA(
        local canvas = SceneObject.Find("Canvas")
        local b = SceneObject.Create("Tap", canvas)
        b:AddComponent("UiRect").sizeDelta = Vector2(200, 100)
        b:AddComponent("Image")
        local l = EventTriggerListener.Get(b)
        eq(EventTriggerListener.Get(b:GetComponent("UiRect")), l, "the same listener through a component")
        l.onClick = function(go, data) kept = data clickedOn = go.name end
        l.onDown = function(go, data) down = data.position.x end
        local withButton = SceneObject.Create("Button", canvas)
        local br = withButton:AddComponent("UiRect")
        br.sizeDelta = Vector2(100, 50)
        br.anchoredPosition = Vector2(300, 0)
        withButton:AddComponent("Image")
        withButton:AddComponent("Button")
        EventTriggerListener.AddClick(withButton, function(go, data) buttonData = (data == nil) buttonOn = go.name end)
    )LUA"),
              "");
    player.Frame();
    // Slightly off the centre of "Tap", so that the position handed to the handlers cannot be
    // mistaken for the widget's own centre.
    Touch({510, 240}, engine::TouchPhase::Began);
    Touch({510, 240}, engine::TouchPhase::Ended);
    // This second tap is at y = 250 and comes before the script looks at the data kept from the
    // first. If the script held an event object that the engine reuses, it could read 250 there
    // instead of 240.
    Touch({800, 250}, engine::TouchPhase::Began);
    Touch({800, 250}, engine::TouchPhase::Ended);
    // A miss gives nil from GetClickUiNames, not an empty table, so scripts must test for nil
    // before indexing. Naming "Tap" in the third argument of CanClickGo turns the same hit into
    // false. The last line swaps in a handler that raises, ready for the tap that follows.
    EXPECT_EQ(Run(R"LUA(
        eq(clickedOn, "Tap")
        eq(down, 510.0)
        eq(kept.position.y, 240.0, "the event data outlives the call")
        eq(kept.clickCount, 1)
        eq(buttonOn, "Button")
        eq(buttonData, true, "a button click passes no event data")
        local names = EventTriggerListener.GetClickUiNames(Vector2(510, 240))
        eq(names[1], "/Canvas/Tap")
        eq(EventTriggerListener.GetClickUiNames(Vector2(5, 5)), nil, "nothing under the point")
        local tap = SceneObject.Find("Canvas/Tap")
        eq(EventTriggerListener.CanClickGo(tap, Vector2(510, 240)), true)
        eq(EventTriggerListener.CanClickGo(tap, Vector2(510, 240), {"Tap"}), false)
        eq(EventTriggerListener.Get(tap):CanClick(Vector2(900, 480), nil), false)
        EventTriggerListener.TestLongTime = 0.5
        eq(EventTriggerListener.TestLongTime, 0.5)
        EventTriggerListener.Get(tap).onClick = function() error("click handler broke") end
    )LUA"),
              "");
    // The handler raises while the frame is dispatching the tap. The error must end up in the log
    // once and must not escape from the frame into the test.
    Touch({510, 240}, engine::TouchPhase::Began);
    Touch({510, 240}, engine::TouchPhase::Ended);
    EXPECT_EQ(log.Count("click handler broke"), 1);
    // The object is looked up again because tap was local to the previous script. Removing the
    // click must clear the very handler that has just raised.
    EXPECT_EQ(Run(R"LUA(
        EventTriggerListener.RemoveClick(SceneObject.Find("Canvas/Tap"))
        eq(EventTriggerListener.Get(SceneObject.Find("Canvas/Tap")).onClick, nil)
    )LUA"),
              "");
}

// Covers three widgets that share the canvas but do not depend on each other, then a few value
// checks on smaller components. The refused page count is logged, like a refused ShowList, while a
// page number outside the range raises.
TEST_F(InteractionBindingsTest, TheGuideMaskPagingAndADropDownMadeByAScript) {
    log.Expect("SetBtnList(1) refused");
    // For the mask, true from IsRaycastLocationValid means that it takes the tap itself, and false
    // lets the tap through to what lies beneath. (500, 250) is the middle of the target and (50,
    // 50) is far from it, so the second stays blocked even with canClick on. The drop-down's value
    // counts from 0: 4 selects "e", the fifth entry, and 4 x 30 gives the content offset of 120. A
    // scrollSensitivity of -1 is refused although it is finite, so negative values are out as
    // well.
    EXPECT_EQ(Run(R"LUA(
        local canvasObject = SceneObject.Find("Canvas")
        local canvas = canvasObject:GetComponent("Canvas")
        local target = SceneObject.Create("Target", canvasObject)
        target:AddComponent("UiRect").sizeDelta = Vector2(200, 100)
        for _, n in ipairs({"guideImg", "point1", "point2"}) do SceneObject.Create(n, canvasObject):AddComponent("UiRect") end
        local maskObject = SceneObject.Create("Mask", canvasObject)
        maskObject:AddComponent("UiRect")
        local mask = maskObject:AddComponent("GuideMask")
        eq(GuideMask.Instance, mask)
        mask:Guide(canvas, target, Vector3(0, 0, 0))
        eq(mask.guideRect.sizeDelta.x, 170.0)
        eq(mask.curTarget, target)
        eq(mask:IsRaycastLocationValid(Vector2(500, 250)), true, "canClick false swallows every tap")
        mask.canClick = true
        eq(mask:IsRaycastLocationValid(Vector2(500, 250)), false, "inside the highlight a tap goes through")
        eq(mask:IsRaycastLocationValid(Vector2(50, 50)), true)
        fails("offsetPos must have finite", function() mask:Guide(canvas, target, Vector3(0/0, 0, 0)) end)

        local pager, pview = MakeList("ScrollPageControl", "Pages")
        pager:SetBtnList(5)
        eq(#pager.btnList, 5)
        pager:SetBtnList(1)
        eq(#pager.btnList, 5, "a refused page count changes nothing")
        pager.ScrollUpCall = function(page) upCalled = page end
        fails("outside the 5 pages", function() pager:OnButtonClick(9) end)
        fails("scrollSensitivity must be a finite number", function() pager.scrollSensitivity = -1 end)
        local sr = pview:GetComponent("ScrollRect")
        fails("verticalNormalizedPosition must be a finite number", function() sr.verticalNormalizedPosition = 0/0 end)
        fails("normalizedPosition must have finite", function() sr.normalizedPosition = Vector2(0, 1/0) end)

        -- A drop-down added by a script, given its template, opens at its selected entry.
        local root = SceneObject.Create("Choice", canvasObject)
        root:AddComponent("UiRect").sizeDelta = Vector2(160, 30)
        root:AddComponent("Image")
        local dd = root:AddComponent("DropDownEx")
        local tmpl = SceneObject.Create("Template", root)
        tmpl:AddComponent("UiRect").sizeDelta = Vector2(160, 150)
        local viewport = SceneObject.Create("Viewport", tmpl)
        viewport:AddComponent("UiRect")
        local content = SceneObject.Create("Content", viewport)
        local crect = content:AddComponent("UiRect")
        crect.sizeDelta = Vector2(160, 30)
        local item = SceneObject.Create("Item", content)
        item:AddComponent("UiRect").sizeDelta = Vector2(160, 30)
        item:AddComponent("Toggle")
        local itemLabel = SceneObject.Create("Item Label", item)
        itemLabel:AddComponent("UiRect")
        dd.template = tmpl:GetComponent("UiRect")
        dd.itemText = itemLabel:AddComponent("Text")
        eq(dd.template, tmpl:GetComponent("UiRect"))
        tmpl:SetActive(false)
        dd:AddOptions({"a", "b", "c", "d", "e"})
        dd:SetValueWithoutNotify(4)
        dd:Show()
        eq(dd.isExpanded, true)
        eq(dd.content.anchoredPosition.y, 120.0, "four 30-unit items up")

        eq(MinMaxSliderAttribute(2, 9).max, 9.0)
        local spinner = SceneObject.Create("Spinner"):AddComponent("RotateTransform")
        fails("Speed must have finite", function() spinner.Speed = Vector3(0, 0/0, 0) end)
        local press = root:AddComponent("ButtonDOScale")
        fails("ButtonUpEase must be an Ease value", function() press.ButtonUpEase = 99 end)
        press.ButtonUpEase = Ease.BackOut
        eq(press.ButtonUpEase, Ease.BackOut)
    )LUA"),
              "");
    // The script adds the drop-down before its template exists and assigns the template later.
    // Being without one in between must not be logged as an error.
    EXPECT_EQ(log.Count("no template"), 0);
}

}  // namespace
}  // namespace kelvo::test
