// Pointer events from injected touches: ray casting order across canvases and groups, the event
// sequence of taps and drags, a button inside a scroll view, and handlers that vanish mid-delivery.
#include <functional>
#include <string>
#include <vector>

#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/EventTrigger.h"
#include "engine/ui/EventDispatch.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/ScrollRect.h"
#include "tests/engine/ui/UiFixture.h"

namespace {

using namespace uitest;

// Screen point of a canvas position (the canvas's origin is the screen's centre).
Vector2 At(float x, float y) { return {500 + x, 250 + y}; }

// Records taps only, so drags go past it to the object above that takes them.
struct TapRecorder : Component, IPointerEnterHandler, IPointerExitHandler, IPointerDownHandler, IPointerUpHandler, IPointerClickHandler {
    std::vector<std::string>* out = nullptr;
    std::string tag;
    int lastClickCount = 0;
    void Log(const std::string& what) { out->push_back(tag + ":" + what); }
    void OnPointerEnter(PointerEvent&) override { Log("enter"); }
    void OnPointerExit(PointerEvent&) override { Log("exit"); }
    void OnPointerDown(PointerEvent&) override { Log("down"); }
    void OnPointerUp(PointerEvent&) override { Log("up"); }
    void OnPointerClick(PointerEvent& e) override {
        lastClickCount = e.clickCount;
        Log("click");
    }
};

struct Recorder : TapRecorder, IBeginDragHandler, IDragHandler, IEndDragHandler, ISelectHandler {
    void OnBeginDrag(PointerEvent&) override { Log("begin-drag"); }
    void OnDrag(PointerEvent&) override { Log("drag"); }
    void OnEndDrag(PointerEvent&) override { Log("end-drag"); }
    void OnSelect(BaseEventData&) override { Log("select"); }
};

class EventSystemTest : public UiFixture {
protected:
    Image* MakeImage(SceneObject* parent, const std::string& name, Vector2 size, Vector2 pos = {}) {
        return Place(parent, name, size, pos)->AddComponent<Image>();
    }
    template <class R = Recorder>
    R* Record(SceneObject* o, const std::string& tag) {
        auto* r = o->AddComponent<R>();
        r->out = &events_;
        r->tag = tag;
        return r;
    }
    std::vector<std::string> Hits(Vector2 screen) {
        PointerEvent d;
        d.position = screen;
        std::vector<RayHit> results;
        events->RaycastAll(d, results);
        std::vector<std::string> names;
        for (auto& r : results) names.push_back(r.target->name());
        return names;
    }
    std::vector<std::string> events_;
};

TEST_F(EventSystemTest, RayCastsRunFrontToBackAcrossCanvasesAndRespectGroupsAndTargets) {
    MakeImage(canvasObject, "BackPanel", {400, 400});
    MakeImage(canvasObject, "BackButton", {100, 100});  // later sibling: in front of the panel
    SceneObject* overlay = SceneObject::Create("Overlay");
    auto* top = overlay->AddComponent<Canvas>();
    top->SetSortingOrder(5);
    overlay->AddComponent<GraphicRaycaster>();
    Image* popup = MakeImage(overlay, "Popup", {200, 200});
    player.Frame();

    EXPECT_EQ(Hits(At(0, 0)), (std::vector<std::string>{"Popup", "BackButton", "BackPanel"}));
    EXPECT_EQ(Hits(At(150, 0)), (std::vector<std::string>{"BackPanel"}));
    EXPECT_TRUE(Hits(At(300, 0)).empty());

    // The lower sort order goes in front when the orders swap.
    top->SetSortingOrder(-1);
    EXPECT_EQ(Hits(At(0, 0)).front(), "BackButton");
    top->SetSortingOrder(5);

    // A group that does not block ray casts makes its subtree transparent to the pointer; a group
    // that does (the default) with a non-interactable flag still blocks.
    auto* group = overlay->AddComponent<CanvasGroup>();
    group->blocksRaycasts = false;
    EXPECT_EQ(Hits(At(0, 0)).front(), "BackButton");
    group->blocksRaycasts = true;
    group->interactable = false;
    EXPECT_EQ(Hits(At(0, 0)).front(), "Popup");

    // Turned away from the viewer: not hit (unless the ray caster is told to keep reversed graphics).
    popup->sceneObject()->localRotation = Quaternion::Euler(0, 180, 0);
    EXPECT_EQ(Hits(At(0, 0)).front(), "BackButton");
    overlay->GetComponent<GraphicRaycaster>()->ignoreReversedGraphics = false;
    EXPECT_EQ(Hits(At(0, 0)).front(), "Popup");
    popup->sceneObject()->localRotation = {};

    // Not a ray-cast target, disabled, or on an inactive object: not hit.
    popup->SetRaycastTarget(false);
    EXPECT_EQ(Hits(At(0, 0)).front(), "BackButton");
    popup->SetRaycastTarget(true);
    overlay->SetActive(false);
    EXPECT_EQ(Hits(At(0, 0)).front(), "BackButton");
}

TEST_F(EventSystemTest, TapsAndDragsRaiseEveryPointerEventInOrder) {
    Image* target = MakeImage(canvasObject, "Target", {100, 100});
    Recorder* rec = Record(target->sceneObject(), "t");
    Touch(At(0, 0), TouchPhase::Began);
    Touch(At(0, 0), TouchPhase::Ended);
    EXPECT_EQ(events_, (std::vector<std::string>{"t:enter", "t:down", "t:select", "t:up", "t:click", "t:exit"}));
    EXPECT_EQ(rec->lastClickCount, 1);

    // A second tap soon after counts two clicks; one after the interval counts one again.
    Touch(At(1, 1), TouchPhase::Began);
    Touch(At(1, 1), TouchPhase::Ended);
    EXPECT_EQ(rec->lastClickCount, 2);
    player.Seconds(0.5);
    Touch(At(1, 1), TouchPhase::Began);
    Touch(At(1, 1), TouchPhase::Ended);
    EXPECT_EQ(rec->lastClickCount, 1);

    // Moving less than the threshold (10 pixels) is still a tap; beyond it, a drag that ends off the
    // object gives no click.
    events_.clear();
    Touch(At(0, 0), TouchPhase::Began);
    Touch(At(6, 0), TouchPhase::Moved);
    EXPECT_EQ(events_, (std::vector<std::string>{"t:enter", "t:down"}));
    Touch(At(30, 0), TouchPhase::Moved);
    Touch(At(200, 0), TouchPhase::Moved);
    Touch(At(200, 0), TouchPhase::Ended);
    EXPECT_EQ(events_, (std::vector<std::string>{"t:enter", "t:down", "t:begin-drag", "t:drag", "t:exit", "t:drag", "t:up",
                                                 "t:end-drag"}));
}

TEST_F(EventSystemTest, AButtonInsideAScrollViewLosesItsClickOnceTheDragStarts) {
    SceneObject* view = Place(canvasObject, "Scroll", {200, 200});
    view->AddComponent<Image>();
    view->AddComponent<RectMask>();
    auto* scroll = view->AddComponent<ScrollRect>();
    scroll->horizontal = false;
    SceneObject* content = Place(view, "Content", {200, 600}, {}, {0, 1}, {1, 1}, {0.5f, 1});
    content->GetComponent<UiRect>()->SetSizeDelta({0, 600});
    scroll->SetContent(content->GetComponent<UiRect>());
    SceneObject* item = Place(content, "Item", {180, 40}, {0, -60}, {0.5f, 1}, {0.5f, 1});
    item->AddComponent<Image>();
    auto* button = item->AddComponent<Button>();
    int clicks = 0;
    button->onClick.AddListener([&] { ++clicks; });
    Record<TapRecorder>(item, "button");
    player.Frame();
    Vector2 onButton = At(0, 100 - 60);  // the view's top edge is at +100

    // A tap clicks.
    Touch(onButton, TouchPhase::Began);
    Touch(onButton, TouchPhase::Ended);
    EXPECT_EQ(clicks, 1);

    // A drag from the button: below the threshold nothing happens; past it the scroll view takes
    // the drag, the button gets its pointer-up at once, and releasing on the button clicks nothing.
    events_.clear();
    Touch(onButton, TouchPhase::Began);
    Touch(onButton + Vector2{0, 8}, TouchPhase::Moved);
    EXPECT_EQ(content->GetComponent<UiRect>()->anchoredPosition().y, 0);
    Touch(onButton + Vector2{0, 40}, TouchPhase::Moved);
    EXPECT_TRUE(scroll->dragging());
    // 40 pixels up the pointer has left the 40-unit-tall button: it exits, then loses the press.
    EXPECT_EQ(events_, (std::vector<std::string>{"button:enter", "button:down", "button:exit", "button:up"}));
    // The content follows the pointer from where the drag began.
    Touch(onButton + Vector2{0, 70}, TouchPhase::Moved);
    EXPECT_NEAR(content->GetComponent<UiRect>()->anchoredPosition().y, 30, 1e-3);
    Touch(onButton, TouchPhase::Moved);
    Touch(onButton, TouchPhase::Ended);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(scroll->dragging());
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "button:up"), 1);
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "button:click"), 0);

    // Outside the viewport's clip the item cannot be hit even where its rectangle lies.
    content->GetComponent<UiRect>()->SetAnchoredPosition({0, 200});
    player.Frame();
    Touch(onButton + Vector2{0, 200}, TouchPhase::Began);
    Touch(onButton + Vector2{0, 200}, TouchPhase::Ended);
    EXPECT_EQ(clicks, 1);
}

// Destroys or deactivates things from inside an event.
struct Saboteur : Component, IPointerDownHandler, IPointerClickHandler {
    std::function<void()> onDown, onClick;
    void OnPointerDown(PointerEvent&) override {
        if (onDown) onDown();
    }
    void OnPointerClick(PointerEvent&) override {
        if (onClick) onClick();
    }
};

TEST_F(EventSystemTest, HandlersDestroyedOrDeactivatedDuringDeliveryGetNothingMore) {
    Image* target = MakeImage(canvasObject, "Target", {100, 100});
    auto* saboteur = target->sceneObject()->AddComponent<Saboteur>();
    Recorder* victim = Record(target->sceneObject(), "victim");
    saboteur->onDown = [&] { Object::DestroyImmediate(victim); };
    Touch(At(0, 0), TouchPhase::Began);
    Touch(At(0, 0), TouchPhase::Ended);
    // The recorder saw the enter before it was destroyed, and nothing after.
    EXPECT_EQ(events_, (std::vector<std::string>{"victim:enter"}));

    // A click handler that deactivates its own object: later handlers on it are skipped, the
    // object is gone from the pointer's hover list, and the next tap reaches what lies beneath.
    Image* below = MakeImage(canvasObject, "Below", {300, 300});
    below->sceneObject()->SetAsFirstSibling();
    Record(below->sceneObject(), "below");
    Recorder* second = Record(target->sceneObject(), "second");
    saboteur->onDown = nullptr;
    saboteur->onClick = [&] { target->sceneObject()->SetActive(false); };
    events_.clear();
    Touch(At(0, 0), TouchPhase::Began);
    Touch(At(0, 0), TouchPhase::Ended);
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "second:click"), 0);
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "second:down"), 1);
    events_.clear();
    Touch(At(0, 0), TouchPhase::Began);
    EXPECT_EQ(events_, (std::vector<std::string>{"below:enter", "below:down", "below:select"}));
    Touch(At(0, 0), TouchPhase::Ended);

    // Destroying the event system from a handler ends the frame's dispatch safely.
    saboteur->onClick = nullptr;
    target->sceneObject()->SetActive(true);
    saboteur->onDown = [&] { Object::DestroyImmediate(events->sceneObject()); };
    Touch(At(0, 0), TouchPhase::Began);
    Touch(At(0, 0), TouchPhase::Ended);
    EXPECT_EQ(EventSystem::current(), nullptr);
    (void)second;
}

TEST_F(EventSystemTest, EventTriggerCallsItsEntriesPerEventKind) {
    Image* target = MakeImage(canvasObject, "Target", {100, 100});
    auto* trigger = target->sceneObject()->AddComponent<EventTrigger>();
    std::vector<std::string> seen;
    trigger->Callbacks(EventTriggerType::PointerDown).AddListener([&](BaseEventData&) { seen.push_back("down"); });
    trigger->Callbacks(EventTriggerType::PointerClick).AddListener([&](BaseEventData& e) {
        seen.push_back("click " + std::to_string(static_cast<PointerEvent&>(e).clickCount));
    });
    trigger->Callbacks(EventTriggerType::PointerClick).AddListener([&](BaseEventData&) {
        Object::DestroyImmediate(trigger);  // a second click listener on the same entry still runs
        seen.push_back("destroyed");
    });
    Touch(At(0, 0), TouchPhase::Began);
    Touch(At(0, 0), TouchPhase::Ended);
    EXPECT_EQ(seen, (std::vector<std::string>{"down", "click 1", "destroyed"}));
    Touch(At(0, 0), TouchPhase::Began);
    Touch(At(0, 0), TouchPhase::Ended);
    EXPECT_EQ(seen.size(), 3u);
}

}  // namespace

namespace {

using namespace uitest;

struct WheelRecorder : Component, IScrollHandler {
    std::vector<std::string>* out = nullptr;
    std::string tag;
    Vector2 last;
    std::function<void()> onScroll;
    void OnScroll(PointerEvent& e) override {
        last = e.scrollDelta;
        out->push_back(tag + ":scroll");
        if (onScroll) onScroll();
    }
};

class WheelTest : public EventSystemTest {
protected:
    WheelRecorder* Wheels(SceneObject* o, const std::string& tag) {
        auto* r = o->AddComponent<WheelRecorder>();
        r->out = &events_;
        r->tag = tag;
        return r;
    }
    // The mouse at `screen` and the wheel turned by `delta` (several turns add up) in one frame.
    void Wheel(Vector2 screen, std::vector<Vector2> deltas) {
        Input::InjectPointer(screen);
        for (Vector2 d : deltas) Input::InjectScroll(d);
        player.Frame();
    }
};

TEST_F(WheelTest, TheWheelScrollsTheNearestHandlerAboveThePointerOnce) {
    WheelRecorder* outer = Wheels(canvasObject, "canvas");
    Image* panel = MakeImage(canvasObject, "Panel", {300, 300});
    WheelRecorder* first = Wheels(panel->sceneObject(), "panel");
    Image* row = MakeImage(panel->sceneObject(), "Row", {100, 40});
    Image* label = MakeImage(row->sceneObject(), "Label", {80, 20});
    Record<TapRecorder>(label->sceneObject(), "label");  // handles taps, not scrolls
    Image* aside = MakeImage(canvasObject, "Aside", {50, 50}, {300, 0});
    Wheels(aside->sceneObject(), "aside");

    Wheel(At(0, 0), {{0, -1}, {0, -2}});
    EXPECT_EQ(events_, (std::vector<std::string>{"label:enter", "panel:scroll"}));
    EXPECT_EQ(first->last, (Vector2{0, -3}));
    EXPECT_EQ(events->pointer(-1)->scrollDelta, (Vector2{0, -3}));
    events_.clear();
    player.Frames(2);  // no wheel: no scroll
    Wheel(At(450, 200), {{0, 1}});  // over nothing
    EXPECT_EQ(events_, (std::vector<std::string>{"label:exit"}));

    // A disabled handler is passed over: the next one up takes the scroll.
    events_.clear();
    first->SetEnabled(false);
    Wheel(At(0, 0), {{1, 0}});
    EXPECT_EQ(events_, (std::vector<std::string>{"label:enter", "canvas:scroll"}));
    EXPECT_EQ(outer->last, (Vector2{1, 0}));

    // A handler destroyed by another during the delivery gets nothing; an inactive subtree is not
    // under the pointer at all (and the canvas has no graphic of its own to be hit).
    first->SetEnabled(true);
    WheelRecorder* second = Wheels(panel->sceneObject(), "second");
    first->onScroll = [&] { Object::DestroyImmediate(second); };
    events_.clear();
    Wheel(At(0, 0), {{0, 1}});
    EXPECT_EQ(events_, (std::vector<std::string>{"panel:scroll"}));
    first->onScroll = [&] { panel->sceneObject()->SetActive(false); };
    events_.clear();
    Wheel(At(0, 0), {{0, 1}});
    Wheel(At(0, 0), {{0, 1}});
    EXPECT_EQ(events_, (std::vector<std::string>{"panel:scroll"}));
}

}  // namespace
