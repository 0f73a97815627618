// Stock controls driven by injected touches: button, toggle, slider and the drop-down's list and
// blocker.
#include <string>
#include <vector>

#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "tests/engine/ui/UiFixture.h"

namespace {

using namespace uitest;

// Drives stock controls with injected touches and checks the values, events, tints and objects
// that result. At turns an offset from the canvas centre into a touch position, so At(120, 0) is
// {620, 250}, and Tap builds a press and release on it. Button, toggle and slider tests each build
// their own control under canvasObject. The drop-down tests share a fixture that builds a
// template, and StepDropdown logs the order in which the list and blocker are created. Some
// results are checked straight after a touch, while others need a player.Frame() first.
Vector2 At(float x, float y) { return {500 + x, 250 + y}; }

class ControlsTest : public UiFixture {
protected:
    // Presses and releases at one point, so the touch is a click and not a drag.
    void Tap(Vector2 p) {
        Touch(p, TouchPhase::Began);
        Touch(p, TouchPhase::Ended);
    }
};

TEST_F(ControlsTest, ButtonClicksOnlyWhileInteractableAndTintsItsGraphicByState) {
    SceneObject* o = Place(canvasObject, "Button", {100, 40});
    auto* image = o->AddComponent<Image>();
    auto* button = o->AddComponent<Button>();
    // With no fade the tint can be compared exactly with the state's colour after a single frame.
    button->colors.fadeDuration = 0;
    int clicks = 0;
    // Both listeners add to the same counter, so it counts listener calls, not taps: one tap adds
    // 2 until this id is removed, then 1.
    auto id = button->onClick.AddListener([&] { ++clicks; });
    button->onClick.AddListener([&] { ++clicks; });
    player.Frame();
    EXPECT_EQ(button->targetGraphic(), image);  // the graphic on the same object by default

    Touch(At(0, 0), TouchPhase::Began);
    player.Frame();
    EXPECT_EQ(image->tint(), button->colors.pressedColor);
    Touch(At(0, 0), TouchPhase::Ended);
    EXPECT_EQ(clicks, 2);  // both listeners

    button->onClick.RemoveListener(id);
    button->SetInteractable(false);
    player.Frame();
    EXPECT_EQ(image->tint(), button->colors.disabledColor);
    Tap(At(0, 0));
    EXPECT_EQ(clicks, 2);
    button->SetInteractable(true);
    auto* group = canvasObject->AddComponent<CanvasGroup>();
    // The group sits on the canvas object above the button. The button's own flag is on again, so
    // only the group can be what blocks this tap.
    group->interactable = false;
    Tap(At(0, 0));
    EXPECT_EQ(clicks, 2);
    group->interactable = true;
    Tap(At(0, 0));
    EXPECT_EQ(clicks, 3);

    // A listener that destroys the button: the click ends without touching freed state.
    button->onClick.AddListener([&] { Object::DestroyImmediate(o); });
    // The remaining counting listener takes the count from 3 to 4. After this tap o, image and
    // button point at a destroyed object and must not be used.
    Tap(At(0, 0));
    EXPECT_EQ(clicks, 4);
    Tap(At(0, 0));
    EXPECT_EQ(clicks, 4);
}

TEST_F(ControlsTest, TogglesFlipAndAGroupKeepsExactlyOneOn) {
    SceneObject* groupObject = Place(canvasObject, "Group", {400, 100});
    auto* group = groupObject->AddComponent<ToggleGroup>();
    std::vector<Toggle*> toggles;
    for (int i = 0; i < 3; ++i) {
        // Centres at -120, 0 and 120 with a width of 100 leave gaps of 20, so a tap at x = 120
        // hits only the third toggle.
        SceneObject* o = Place(groupObject, "T" + std::to_string(i), {100, 100}, {-120.0f + 120 * float(i), 0});
        o->AddComponent<Image>();
        auto* check = Place(o, "Check", {50, 50})->AddComponent<Image>();
        auto* t = o->AddComponent<Toggle>();
        t->SetGraphic(check);
        // The state is set before the toggle joins the group, so the group receives one toggle
        // that is on and two that are off.
        t->SetIsOnWithoutNotify(i == 0);
        t->SetGroup(group);
        toggles.push_back(t);
    }
    // Listeners are attached after the set-up, so only changes caused by taps are recorded.
    std::vector<std::string> changes;
    for (int i = 0; i < 3; ++i)
        toggles[size_t(i)]->onValueChanged.AddListener([&, i](bool on) { changes.push_back(std::to_string(i) + (on ? "+" : "-")); });
    player.Frame();
    Tap(At(120, 0));
    EXPECT_FALSE(toggles[0]->isOn());
    EXPECT_TRUE(toggles[2]->isOn());
    // The toggle that goes off reports before the one that goes on, and the middle one, which did
    // not change, reports nothing.
    EXPECT_EQ(changes, (std::vector<std::string>{"0-", "2+"}));
    EXPECT_EQ(toggles[0]->graphic()->tint().a, 0);
    EXPECT_EQ(toggles[2]->graphic()->tint().a, 1);
    // Tapping the one that is on cannot turn the group off.
    Tap(At(120, 0));
    EXPECT_TRUE(toggles[2]->isOn());
    // The same tap that was refused above now turns the last toggle off.
    group->allowSwitchOff = true;
    Tap(At(120, 0));
    EXPECT_FALSE(group->AnyTogglesOn());
}

TEST_F(ControlsTest, SliderFollowsThePointerAndMovesFillAndHandle) {
    SceneObject* o = Place(canvasObject, "Slider", {200, 20});
    o->AddComponent<Image>();
    auto* slider = o->AddComponent<Slider>();
    // Anchors from {0, 0} to {1, 1} with zero size stretch the area over the whole slider, so a
    // share of the slider's width is also an anchor position for fill and handle.
    SceneObject* fillArea = Place(o, "Fill Area", {0, 0}, {}, {0, 0}, {1, 1});
    auto* fill = Place(fillArea, "Fill", {0, 0}, {}, {0, 0}, {1, 1})->GetComponent<UiRect>();
    SceneObject* handleArea = Place(o, "Handle Area", {0, 0}, {}, {0, 0}, {1, 1});
    auto* handle = Place(handleArea, "Handle", {20, 0})->GetComponent<UiRect>();
    slider->SetFillRect(fill);
    slider->SetHandleRect(handle);
    slider->SetMinValue(0);
    slider->SetMaxValue(10);
    std::vector<float> values;
    slider->onValueChanged.AddListener([&](float v) { values.push_back(v); });
    player.Frame();

    Touch(At(50, 0), TouchPhase::Began);  // three quarters along
    // The slider spans x from -100 to 100, so the touch at 50 is (50 + 100) / 200 = 0.75 of the
    // way, and 0.75 of the range 0 to 10 is 7.5.
    EXPECT_NEAR(slider->value(), 7.5f, 1e-3);
    EXPECT_NEAR(fill->anchorMax().x, 0.75f, 1e-4);
    EXPECT_NEAR(handle->anchorMin().x, 0.75f, 1e-4);
    Touch(At(-100, 0), TouchPhase::Moved);  // the drag starts at once (no threshold for sliders)
    EXPECT_NEAR(slider->value(), 0, 1e-3);
    Touch(At(-300, 0), TouchPhase::Moved);  // past the end: clamped
    Touch(At(-300, 0), TouchPhase::Ended);
    // Three positions but two events: the move to -300 clamps to 0, which is already the value, so
    // no change is reported.
    EXPECT_EQ(values, (std::vector<float>{7.5f, 0}));

    slider->SetWholeNumbers(true);
    slider->SetValue(3.6f);
    EXPECT_EQ(slider->value(), 4);
    // NaN is ignored and the previous value stays.
    slider->SetValue(NAN);
    EXPECT_EQ(slider->value(), 4);
    slider->SetDirection(Slider::Direction::RightToLeft);
    // The value 4 is 0.4 of the range. Running from the right, the fill starts at 1 - 0.4 = 0.6.
    EXPECT_NEAR(fill->anchorMin().x, 0.6f, 1e-4);
}

// Records the order in which the drop-down's steps run, as a derived drop-down would see them.
class StepDropdown : public Dropdown {
public:
    std::vector<std::string> steps;

protected:
    SceneObject* CreateDropdownList(SceneObject* t) override {
        steps.push_back("list");
        return Dropdown::CreateDropdownList(t);
    }
    // Relies on list() already returning the new list when the blocker is made. If the content is
    // not found no "items" step is logged, and the comparison of steps in the test fails.
    SceneObject* CreateBlocker(Canvas* root) override {
        steps.push_back("blocker");
        // The list is complete by now: its content holds the items.
        if (SceneObject* content = uifields::FindRelative(list(), "Viewport/Content"))
            steps.push_back("items " + std::to_string(content->childCount()));
        return Dropdown::CreateBlocker(root);
    }
};

class DropdownTest : public ControlsTest {
protected:
    // A 160 x 30 drop-down in the middle; its template hangs below it: a 160 x 150 scroll view
    // with a masked viewport whose content holds one 40-unit item (toggle + label).
    void SetUp() override {
        ControlsTest::SetUp();
        root = Place(canvasObject, "Dropdown", {160, 30}, {0, 100});
        root->AddComponent<Image>();
        dropdown = root->AddComponent<StepDropdown>();
        auto* caption = Place(root, "Label", {0, 0}, {}, {0, 0}, {1, 1})->AddComponent<Text>();
        // Anchored to the drop-down's bottom edge with its pivot at the top. The drop-down's
        // bottom is at y = 100 - 15 = 85, and the offset of 2 puts the template's top at 87.
        SceneObject* tmpl = Place(root, "Template", {0, 150}, {0, 2}, {0, 0}, {1, 0}, {0.5f, 1});
        tmpl->AddComponent<Image>();
        auto* scroll = tmpl->AddComponent<ScrollRect>();
        SceneObject* viewport = Place(tmpl, "Viewport", {0, 0}, {}, {0, 0}, {1, 1}, {0, 1});
        viewport->AddComponent<Image>();
        viewport->AddComponent<RectMask>();
        SceneObject* content = Place(viewport, "Content", {0, 40}, {}, {0, 1}, {1, 1}, {0.5f, 1});
        scroll->SetContent(content->GetComponent<UiRect>());
        scroll->SetViewport(viewport->GetComponent<UiRect>());
        // The item's centre lies 20 below the content's top, so its 40 units start flush with that
        // edge.
        SceneObject* item = Place(content, "Item", {0, 40}, {0, -20}, {0, 1}, {1, 1});
        item->AddComponent<Image>();
        item->AddComponent<Toggle>();
        auto* label = Place(item, "Item Label", {0, 0}, {}, {0, 0}, {1, 1})->AddComponent<Text>();
        dropdown->SetTemplate(tmpl->GetComponent<UiRect>());
        dropdown->SetCaptionText(caption);
        dropdown->SetItemText(label);
        dropdown->AddOptions(std::vector<std::string>{"A", "B", "C", "D"});
        // Attached after the options are added, so chosen holds only what a test itself causes.
        dropdown->onValueChanged.AddListener([this](int v) { chosen.push_back(v); });
        tmpl->SetActive(false);
        player.Frame();
    }
    SceneObject* root = nullptr;
    StepDropdown* dropdown = nullptr;
    std::vector<int> chosen;
};

TEST_F(DropdownTest, ShowBuildsListAndBlockerSelectPicksTheItemAndHides) {
    EXPECT_EQ(dropdown->captionText()->text(), "A");
    Tap(At(0, 100));
    ASSERT_TRUE(dropdown->IsExpanded());
    EXPECT_EQ(dropdown->steps, (std::vector<std::string>{"list", "blocker", "items 5"}));  // 4 items + the hidden template item
    SceneObject* list = dropdown->list();
    SceneObject* blocker = dropdown->blocker();
    ASSERT_TRUE(blocker);
    EXPECT_EQ(list->name(), "Dropdown List");
    EXPECT_EQ(list->parent(), canvasObject);
    EXPECT_EQ(blocker->parent(), canvasObject);
    EXPECT_EQ(list->GetComponent<Canvas>()->sortingOrder(), Dropdown::kListSortingOrder);
    // One level below the list, so that the list takes the touches on it and the blocker gets
    // those elsewhere on the canvas.
    EXPECT_EQ(blocker->GetComponent<Canvas>()->sortingOrder(), Dropdown::kListSortingOrder - 1);
    EXPECT_EQ(blocker->GetComponent<UiRect>()->size(), canvasObject->GetComponent<UiRect>()->size());
    // The list stays where the template was: right below the drop-down.
    auto corners = list->GetComponent<UiRect>()->GetWorldCorners();
    EXPECT_NEAR(corners[1].y, At(0, 100 - 15 + 2).y, 1e-3);
    // Items: one per option, labelled, 40 units apart, the selected one on.
    SceneObject* content = uifields::FindRelative(list, "Viewport/Content");
    ASSERT_TRUE(content);
    // Child 0 is the hidden template item, so option n is child n + 1 in the checks that follow.
    EXPECT_FALSE(content->GetChild(0)->activeSelf());
    std::vector<std::string> names;
    for (int i = 1; i < content->childCount(); ++i) names.push_back(content->GetChild(i)->name());
    EXPECT_EQ(names, (std::vector<std::string>{"Item 0: A", "Item 1: B", "Item 2: C", "Item 3: D"}));
    EXPECT_TRUE(content->GetChild(1)->GetComponent<Toggle>()->isOn());
    EXPECT_FALSE(content->GetChild(3)->GetComponent<Toggle>()->isOn());
    EXPECT_EQ(content->GetChild(3)->FindChild("Item Label")->GetComponent<Text>()->text(), "C");
    // Child 3 is option 2: the first item's -20, less two steps of 40, gives -100.
    EXPECT_NEAR(content->GetChild(3)->GetComponent<UiRect>()->anchoredPosition().y, -20 - 80, 1e-3);
    // Four items of 40 units; the hidden template item adds no height.
    EXPECT_NEAR(content->GetComponent<UiRect>()->size().y, 160, 1e-3);

    // Tap "C": the list is just below the drop-down's bottom edge (y 85 + 2), items 40 units high.
    Tap(At(0, 87 - 20 - 80));
    // The tap was at y = -13, the centre of option 2, which spans 7 down to -33 and lies inside
    // the 150-unit viewport.
    EXPECT_EQ(dropdown->value(), 2);
    EXPECT_EQ(chosen, (std::vector<int>{2}));
    EXPECT_EQ(dropdown->captionText()->text(), "C");
    EXPECT_FALSE(dropdown->IsExpanded());
    // The list counts as closed at once, but its objects are looked for only after a frame has let
    // them go.
    player.Frame();
    EXPECT_EQ(canvasObject->FindChild("Dropdown List"), nullptr);
    EXPECT_EQ(canvasObject->FindChild("Blocker"), nullptr);
}

TEST_F(DropdownTest, TheBlockerClosesTheListAndDestroyingTheControlTakesBothAway) {
    Tap(At(0, 100));
    ASSERT_TRUE(dropdown->IsExpanded());
    Tap(At(400, -200));  // far from the list: on the blocker
    EXPECT_FALSE(dropdown->IsExpanded());
    EXPECT_TRUE(chosen.empty());
    player.Frame();
    EXPECT_EQ(canvasObject->FindChild("Blocker"), nullptr);

    Tap(At(0, 100));
    ASSERT_TRUE(dropdown->IsExpanded());
    // These references test false once their objects are destroyed, where raw pointers would be
    // left dangling.
    Ref<SceneObject> list(dropdown->list()), blocker(dropdown->blocker());
    // List and blocker are children of the canvas, not of root, so they do not go as part of
    // root's hierarchy; the control has to take them away itself.
    Object::Destroy(root);
    player.Frame();
    EXPECT_FALSE(list);
    EXPECT_FALSE(blocker);
}

TEST_F(DropdownTest, ValuesAreClampedAndABrokenTemplateOpensNothing) {
    // Four options give the valid indexes 0 to 3, so 99 becomes 3 and -4 becomes 0. Both calls
    // change the value and so are reported to the listener.
    dropdown->SetValue(99);
    EXPECT_EQ(dropdown->value(), 3);
    dropdown->SetValue(-4);
    EXPECT_EQ(dropdown->value(), 0);
    EXPECT_EQ(chosen, (std::vector<int>{3, 0}));
    dropdown->ClearOptions();
    EXPECT_EQ(dropdown->captionText()->text(), "");

    dropdown->SetTemplate(nullptr);
    dropdown->Show();
    EXPECT_FALSE(dropdown->IsExpanded());
    EXPECT_EQ(log.Count("no template", LogType::Warning), 1);
}

}  // namespace

namespace {

// Adds nothing to the fixture; it gives the tests that end with the list still open a suite name
// of their own.
class DropdownTeardownTest : public DropdownTest {};

// The scene going away with the list open (player teardown) tears list, blocker and control down
// together without touching freed objects.
TEST_F(DropdownTeardownTest, AnOpenListGoesWithTheScene) {
    Tap(At(0, 100));
    ASSERT_TRUE(dropdown->IsExpanded());
    // Here list, blocker and control all lie under the destroyed object, unlike when only the
    // control is destroyed. The fixture's root and dropdown pointers are dangling from here on.
    Object::DestroyImmediate(canvasObject);
    player.Frame();
    EXPECT_EQ(SceneObject::Find("Dropdown List"), nullptr);
}

// The body only brings about the open list; what is being tested happens in the fixture's teardown
// after the last line.
TEST_F(DropdownTeardownTest, ThePlayerEndingWithTheListOpenIsSafe) {
    Tap(At(0, 100));
    EXPECT_TRUE(dropdown->IsExpanded());
    EXPECT_TRUE(SceneObject::Find("Canvas/Dropdown List"));
}  // the fixture's player goes away with every object still in place

}  // namespace
