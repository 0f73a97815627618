// Pointer routing to scripts: every slot called once per event with its object and data, the stock
// entries left to the kinds the listener does not take, AddClick and RemoveClick on buttons and on
// plain objects, callbacks that change their own slot or destroy the object while they run, the
// gating queries, and cells with listeners inside a scroll view.
#include <stdexcept>

#include "client/ui/EventTriggerListener.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "tests/client/ui/ListsFixture.h"

namespace kelvo::test {
namespace {

using engine::Object;
using engine::PointerEvent;
using engine::SceneObject;
using engine::TouchPhase;
using engine::Vector2;

class ListenerTest : public ListsTest {
protected:
    // A 200 x 100 image centred at screen (500, 250) + offset.
    SceneObject* Target(const std::string& name, Vector2 offset = {}, SceneObject* parent = nullptr) {
        SceneObject* o = PlaceUi(parent ? parent : canvasObject, name, {200, 100}, offset);
        o->AddComponent<engine::Image>();
        return o;
    }
    std::string log_;
    EventTriggerListener::VoidDelegate Record(const char* what) {
        return [this, what](SceneObject* go, PointerEvent* e) {
            log_ += std::string(what) + (e ? "" : "(no data)") + "@" + (go ? go->name() : "null") + " ";
        };
    }
};

TEST_F(ListenerTest, EachSlotHearsItsEventOnceWithItsObjectAndData) {
    SceneObject* o = Target("Target");
    EventTriggerListener* l = EventTriggerListener::Get(o);
    EXPECT_EQ(EventTriggerListener::Get(o), l) << "one listener per object";
    l->onDown.Set(Record("down"));
    l->onUp.Set(Record("up"));
    l->onClick.Set(Record("click"));
    l->onEnter.Set(Record("enter"));
    l->onExit.Set(Record("exit"));
    l->onBeginDrag.Set(Record("begin"));
    l->onDrag.Set(Record("drag"));
    l->onEndDrag.Set(Record("end"));
    int stock = 0;
    for (auto kind : {engine::EventTriggerType::PointerClick, engine::EventTriggerType::PointerDown, engine::EventTriggerType::Deselect})
        l->Callbacks(kind).AddListener([&](engine::BaseEventData&) { ++stock; });

    Tap({500, 250});
    EXPECT_EQ(log_, "enter@Target down@Target up@Target click@Target exit@Target ");
    log_.clear();
    Swipe({500, 250}, {560, 250}, 3);  // 20 pixels a step: the drag begins at the first
    // Released over the object that took both the press and the drag: the event system's click.
    EXPECT_EQ(log_, "enter@Target down@Target begin@Target drag@Target drag@Target drag@Target up@Target click@Target "
                    "end@Target exit@Target ");

    std::string selection;
    l->onSelect.Set([&](SceneObject* go, engine::BaseEventData* e) { selection += "select@" + go->name() + (e ? " " : "? "); });
    l->onUpdateSelect.Set([&](SceneObject*, engine::BaseEventData*) { selection += "update "; });
    l->onMove.Set([&](SceneObject*, engine::AxisEventData* e) { selection += e->moveDir == engine::MoveDirection::Left ? "left " : "? "; });
    events->SetSelectedObject(nullptr);  // the taps selected it; deselect is the stock's
    events->SetSelectedObject(o);
    player.Frame();
    engine::Input::InjectKey(engine::KeyCode::Left, true);
    player.Frame();
    engine::Input::InjectKey(engine::KeyCode::Left, false);
    events->SetSelectedObject(nullptr);
    player.Frame();
    EXPECT_EQ(selection, "select@Target update update left ");
    // The stock entries of the kinds the listener takes never ran; the two deselections did.
    EXPECT_EQ(stock, 2);
}

TEST_F(ListenerTest, AddClickUsesTheButtonWhenThereIsOneAndTheSlotOtherwise) {
    SceneObject* withButton = Target("WithButton", {-250, 0});
    withButton->AddComponent<engine::Button>();
    EventTriggerListener::AddClick(withButton, Record("first"));
    EventTriggerListener::AddClick(withButton, Record("second"));
    EXPECT_EQ(withButton->GetComponent<EventTriggerListener>(), nullptr) << "the button path never touches a listener";
    Tap({250, 250});
    EXPECT_EQ(log_, "first(no data)@WithButton second(no data)@WithButton ");

    SceneObject* plain = Target("Plain", {250, 0});
    EventTriggerListener::AddClick(plain, Record("first"));
    EventTriggerListener::AddClick(plain, Record("second"));
    log_.clear();
    Tap({750, 250});
    EXPECT_EQ(log_, "second@Plain ") << "on a plain object the second call replaces the first";

    // RemoveClick: every button listener goes, also one added by someone else.
    int other = 0;
    withButton->GetComponent<engine::Button>()->onClick.AddListener([&] { ++other; });
    EventTriggerListener::RemoveClick(withButton);
    EventTriggerListener::RemoveClick(plain);
    log_.clear();
    Tap({250, 250});
    Tap({750, 250});
    EXPECT_EQ(log_, "");
    EXPECT_EQ(other, 0);
    SceneObject* bare = Target("Bare", {0, 150});
    EventTriggerListener::RemoveClick(bare);
    ASSERT_NE(bare->GetComponent<EventTriggerListener>(), nullptr) << "an empty listener is attached";
    EXPECT_FALSE(bare->GetComponent<EventTriggerListener>()->onClick);
    EXPECT_EQ(EventTriggerListener::Get(nullptr), nullptr);
}

TEST_F(ListenerTest, ACallbackMayClearOrReplaceItsSlotOrDestroyTheObjectWhileItRuns) {
    SceneObject* o = Target("Target");
    EventTriggerListener* l = EventTriggerListener::Get(o);
    int runs = 0;
    l->onClick.Set([&](SceneObject*, PointerEvent*) {
        ++runs;
        l->onClick.Clear();  // the running callback is released only after it returns
        log_ += "cleared ";
    });
    Tap({500, 250});
    Tap({500, 250});
    EXPECT_EQ(runs, 1);
    l->onClick.Set([&](SceneObject*, PointerEvent*) {
        l->onClick.Set(Record("replacement"));
        log_ += "replaced ";
    });
    Tap({500, 250});
    Tap({500, 250});
    EXPECT_EQ(log_, "cleared replaced replacement@Target ");
    engine::Ref<SceneObject> alive(o);
    l->onDown.Set([&](SceneObject* go, PointerEvent*) { Object::DestroyImmediate(go); });
    l->onUp.Set(Record("up after destroy"));
    Tap({500, 250});
    EXPECT_FALSE(alive);
    EXPECT_EQ(log_, "cleared replaced replacement@Target ");
}

TEST_F(ListenerTest, CanClickGoAndGetClickUiNamesSeeWhatATapWouldReach) {
    SceneObject* panel = PlaceUi(canvasObject, "Panel", {600, 400});
    SceneObject* button = Target("Button", {}, panel);
    // A full-screen transparent mask in front of everything.
    SceneObject* mask = PlaceUi(canvasObject, "Mask", {0, 0});
    mask->GetComponent<engine::UiRect>()->SetAnchors({0, 0}, {1, 1});
    mask->AddComponent<engine::Image>()->SetColor({0, 0, 0, 0});
    player.Frame();
    const std::vector<std::string> ignoreMask{"Mask"};
    struct Case {
        Vector2 at;
        const std::vector<std::string>* ignore;
        bool reaches;
    };
    for (const Case& c : {Case{{500, 250}, &ignoreMask, true}, Case{{500, 250}, nullptr, false},
                          Case{{20, 20}, &ignoreMask, false}, Case{{780, 250}, &ignoreMask, false}})
        EXPECT_EQ(EventTriggerListener::CanClickGo(button, c.at, c.ignore), c.reaches) << c.at.x << "," << c.at.y;
    EXPECT_EQ(EventTriggerListener::Get(button)->CanClick({500, 250}, &ignoreMask), true);

    EXPECT_EQ(EventTriggerListener::GetClickUiNames({500, 250}),
              (std::vector<std::string>{"/Canvas/Mask", "/Canvas/Panel/Button"}));
    EXPECT_EQ(EventTriggerListener::GetClickUiNames({500, 250}, &ignoreMask), (std::vector<std::string>{"/Canvas/Panel/Button"}));
    Object::DestroyImmediate(mask);
    EXPECT_EQ(EventTriggerListener::GetClickUiNames({20, 20}), std::nullopt) << "nothing under the point";
    EXPECT_FALSE(EventTriggerListener::CanClickGo(button, {20, 20}));
    // Every hit counts: the panel has no graphic of its own, so it is not listed.
    EXPECT_EQ(EventTriggerListener::GetClickUiNames({500, 250}), (std::vector<std::string>{"/Canvas/Panel/Button"}));
}

// Cells that only listen to clicks, inside a scroll view: a drag on a cell scrolls the view and
// ends in no click; a tap clicks once. A cell that listens to drags keeps them.
TEST_F(ListenerTest, CellsThatOnlyClickLetTheScrollViewTakeTheirDrags) {
    ScrollParts parts = MakeScroll({300, 300}, CircularScrollView::e_Direction::Vertical);
    parts.content->SetSizeDelta({0, 1000});
    SceneObject* cell = PlaceUi(parts.content->sceneObject(), "Cell", {300, 100}, {150, -150});
    cell->GetComponent<engine::UiRect>()->SetAnchors({0, 1}, {0, 1});
    cell->AddComponent<engine::Image>();
    EventTriggerListener::AddClick(cell, Record("click"));
    player.Frame();
    Swipe({500, 250}, {500, 330}, 4);
    EXPECT_EQ(log_, "") << "a drag beyond the threshold is no click";
    EXPECT_NEAR(parts.content->anchoredPosition().y, 60, 1e-3) << "the scroll view took the drag past the threshold";
    Tap({500, 300});  // the cell moved up with the content: now 260..360 on screen
    EXPECT_EQ(log_, "click@Cell ");

    log_.clear();
    EventTriggerListener::Get(cell)->onDrag.Set(Record("drag"));
    Swipe({500, 280}, {500, 340}, 3);
    EXPECT_NEAR(parts.content->anchoredPosition().y, 60, 1e-3) << "the cell keeps the drags it listens to";
    EXPECT_EQ(log_, "drag@Cell drag@Cell drag@Cell click@Cell ");
}

}  // namespace
}  // namespace kelvo::test
