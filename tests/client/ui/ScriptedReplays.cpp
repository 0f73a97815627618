/*
 * Plays seeded random touches on a UI built in code and checks click counts after them. Both
 * replays place their objects, run a frame so that the layout is settled, then loop: find where a
 * target lies on screen, touch there, and compare the counters with values taken just before.
 * Listeners on the objects write to the shared map clicks, keyed by object name, some with a
 * prefix; TotalClicks sums that map, so a click on the wrong object shows up too. The counts are
 * never reset, which is why the checks work on differences. A failed ASSERT ends the replay at
 * that gesture or tap.
 */
#include "tests/client/ui/ScriptedReplays.h"

#include <charconv>
#include <cmath>
#include <random>

#include "client/ui/EventTriggerListener.h"
#include "client/ui/GuideMask.h"
#include "client/ui/UICircularScrollView.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"

namespace kelvo::test {

using engine::SceneObject;
using engine::TouchPhase;
using engine::UiRect;
using engine::Vector2;

namespace {
// Screen rectangle of a UI object (overlay canvas: world units are pixels).
engine::Rect ScreenRect(SceneObject* o) {
    // Corner 2 lies diagonally opposite corner 0, the one with the smaller x and y, so width and
    // height come out positive and y grows upwards, as in the touch positions.
    auto c = o->GetComponent<UiRect>()->GetWorldCorners();
    return {c[0].x, c[0].y, c[2].x - c[0].x, c[2].y - c[0].y};
}

}  // namespace

// The listener keeps the bare pointer and reads the name at click time: the object must outlive
// its listener, and two counted objects with the same name would merge their counts.
std::function<void()> ScriptedInputTest::Counter(SceneObject* o) {
    return [this, o] { ++clicks[o->name()]; };
}

// Prefixed keys are summed as well, so a press recorded under "down:" weighs as much as a click.
int ScriptedInputTest::TotalClicks() const {
    int n = 0;
    for (auto& [name, c] : clicks) n += c;
    return n;
}

void ScriptedInputTest::RunGestures(int count) {
    // Three plain buttons along the top.
    std::vector<SceneObject*> buttons;
    for (int i = 0; i < 3; ++i) {
        // The buttons span y 150 to 210, while the two views below reach up to y 70, so a touch
        // aimed at one cannot start on another.
        SceneObject* b = PlaceUi(canvasObject, "Button" + std::to_string(i), {120, 60}, {-300.0f + 300 * float(i), 180});
        b->AddComponent<engine::Image>();
        b->AddComponent<engine::Button>()->onClick.AddListener(Counter(b));
        buttons.push_back(b);
    }
    // A bag: a recycling grid of 3 x n button cells, 450 x 300, on the left.
    ScrollParts bag = MakeScroll({450, 300}, CircularScrollView::e_Direction::Vertical);
    bag.view->GetComponent<UiRect>()->SetAnchoredPosition({-250, -80});
    // Three cells of 140 and two gaps of 10 take 440 of the view's 450 units.
    SceneObject* slot = MakeCell(bag.content->sceneObject(), "Slot", {140, 90});
    slot->AddComponent<engine::Button>();
    auto* grid = bag.view->AddComponent<CircularScrollView::UICircularScrollView>();
    grid->m_Row = 3;
    grid->m_SpacingH = 10;
    grid->m_SpacingV = 10;
    ASSERT_TRUE(grid->Init([this](SceneObject* cell, int, int) {
        // A clone gets its one click listener the first time it shows an item.
        auto* button = cell->GetComponent<engine::Button>();
        // The callback runs again when a recycled cell shows another item; without the count check
        // the cell would collect listeners and one tap would count several times.
        if (button->onClick.listenerCount() == 0) button->onClick.AddListener([this, cell] { ++clicks["bag:" + cell->name()]; });
    }));
    grid->ShowList(300);
    // A list of rows that listen through EventTriggerListener (no buttons), on the right.
    ScrollParts rows = MakeScroll({300, 300}, CircularScrollView::e_Direction::Vertical);
    rows.view->GetComponent<UiRect>()->SetAnchoredPosition({300, -80});
    rows.content->SetSizeDelta({0, 50 * 40});
    std::vector<SceneObject*> rowCells;
    for (int i = 0; i < 40; ++i) {
        SceneObject* row = PlaceUi(rows.content->sceneObject(), "Row" + std::to_string(i), {290, 45}, {150, -25.0f - 50 * float(i)});
        // Measured from the content's top left, row i has its centre 25 + 50 * i down: row 39 sits
        // at 1975 and ends at 1997.5, inside the 2000 set above.
        row->GetComponent<UiRect>()->SetAnchors({0, 1}, {0, 1});
        row->AddComponent<engine::Image>();
        EventTriggerListener::AddClick(row, [this](SceneObject* go, engine::PointerEvent*) { ++clicks["row:" + go->name()]; });
        rowCells.push_back(row);
    }
    // The overlay: a full-screen picture in front of everything, hidden until a gesture raises it.
    SceneObject* overlay = PlaceUi(canvasObject, "Overlay", {0, 0});
    overlay->GetComponent<UiRect>()->SetAnchors({0, 0}, {1, 1});
    overlay->AddComponent<engine::Image>()->SetColor({0, 0, 0, 0.5f});
    overlay->SetActive(false);
    player.Frame();

    // The fixed seed repeats the same gestures on each run with the same standard library, so a
    // failing gesture number can be replayed. An extra draw anywhere shifts all later gestures.
    std::mt19937 random(2024);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
    // A point well inside a rectangle (a quarter of its size from every edge).
    auto inside = [&](engine::Rect r) { return Vector2{uniform(r.x + r.width / 4, r.x + r.width * 3 / 4), uniform(r.y + r.height / 4, r.y + r.height * 3 / 4)}; };
    // A cell of the bag that lies wholly inside the bag's view, or null.
    const engine::Rect bagView = ScreenRect(bag.view);
    auto visibleSlot = [&]() -> SceneObject* {
        std::vector<SceneObject*> whole;
        for (const auto& info : grid->m_CellInfos())
            if (SceneObject* o = info.obj.get()) {
                engine::Rect r = ScreenRect(o);
                // Checking y is enough because the bag scrolls vertically. A cell cut by the
                // view's edge is left out, since a press on it could land on the hidden part.
                if (r.y >= bagView.y && r.y + r.height <= bagView.y + bagView.height) whole.push_back(o);
            }
        return whole.empty() ? nullptr : whole[random() % whole.size()];
    };
    const engine::Rect rowView = ScreenRect(rows.view);
    auto visibleRow = [&]() -> SceneObject* {
        std::vector<SceneObject*> whole;
        for (SceneObject* o : rowCells) {
            engine::Rect r = ScreenRect(o);
            if (r.y >= rowView.y && r.y + r.height <= rowView.y + rowView.height) whole.push_back(o);
        }
        return whole.empty() ? nullptr : whole[random() % whole.size()];
    };
    // A press, up to three small moves that stay within the drag threshold, the release.
    auto tap = [&](Vector2 at, int finger) {
        Touch(at, TouchPhase::Began, finger);
        Vector2 p = at;
        for (int i = int(random() % 4); i > 0; --i) {
            // In a 45 high row the press is at least 11.25 from the top and bottom, so a move of 6
            // still leaves the release 5.25 inside.
            p = {at.x + uniform(-6, 6), at.y + uniform(-6, 6)};  // at most 8.5 from the press
            Touch(p, TouchPhase::Moved, finger);
        }
        Touch(p, TouchPhase::Ended, finger);
    };
    // A press, a drag of 15 to 150 units up or down in steps, the release.
    auto drag = [&](Vector2 at) {
        // The last move covers the full length, at least 15 from the press, where a tap strays at
        // most 8.5; the drag threshold has to lie between the two. A length of 100 in 4 steps
        // moves to 25, 50, 75 and 100.
        const float sign = random() % 2 ? 1.0f : -1.0f, length = uniform(15, 150);
        Touch(at, TouchPhase::Began);
        const int steps = 2 + int(random() % 4);
        for (int i = 1; i <= steps; ++i) Touch({at.x + uniform(-3, 3), at.y + sign * length * float(i) / float(steps)}, TouchPhase::Moved);
        Touch({at.x, at.y + sign * length}, TouchPhase::Ended);
    };

    // kKinds sizes the random choice and the tally, so a new kind goes before it. It also needs
    // its own branch below, or it is played as a two-finger gesture.
    enum Kind { TapButton, TapSlot, TapRow, DragSlot, DragRow, BlockedTap, BlockedTwoFingers, TwoFingerTaps, kKinds };
    int done[kKinds] = {};
    for (int gesture = 0; gesture < count; ++gesture) {
        const Kind kind = Kind(random() % kKinds);
        SceneObject* target = nullptr;
        std::string key;
        const int before = TotalClicks();
        switch (kind) {
            case TapButton:
            case BlockedTap:
                target = buttons[random() % buttons.size()];
                key = target->name();
                break;
            case TapSlot:
            case DragSlot:
                target = visibleSlot();
                key = target ? "bag:" + target->name() : "";
                break;
            case TapRow:
            case DragRow:
                target = visibleRow();
                key = target ? "row:" + target->name() : "";
                break;
            default:
                break;
        }
        const int targetBefore = key.empty() ? 0 : clicks[key];
        int expected = 0;
        if (kind == TapButton || kind == TapSlot || kind == TapRow) {
            // With no wholly visible cell the gesture is skipped and left out of the tally.
            if (!target) continue;
            tap(inside(ScreenRect(target)), 0);
            expected = 1;
        } else if (kind == DragSlot || kind == DragRow) {
            if (!target) continue;
            drag(inside(ScreenRect(target)));
        } else if (kind == BlockedTap) {
            // The overlay stays up until after the release, and expected stays 0 although key
            // names the button underneath.
            overlay->SetActive(true);
            tap(inside(ScreenRect(target)), 0);
            overlay->SetActive(false);
        } else {  // two fingers down together on two buttons, released one after the other
            const bool blocked = kind == BlockedTwoFingers;
            overlay->SetActive(blocked);
            SceneObject* a = buttons[0];
            // The second finger never shares a button with the first, so each click can be
            // credited to one finger.
            SceneObject* b = buttons[1 + random() % 2];
            Touch(inside(ScreenRect(a)), TouchPhase::Began, 0);
            Touch(inside(ScreenRect(b)), TouchPhase::Began, 1);
            const Vector2 ra = inside(ScreenRect(a)), rb = inside(ScreenRect(b));
            // Each finger's release lands on the button it pressed: one click each, unless blocked.
            engine::Touch t0{0, {}, {}, TouchPhase::Ended, 1}, t1{1, {}, {}, TouchPhase::Ended, 1};
            t0.position = ra;
            t1.position = rb;
            const int aBefore = clicks[a->name()], bBefore = clicks[b->name()];
            // Both releases are injected ahead of a single frame, and the overlay comes down only
            // after it, so a blocked release still meets the overlay.
            engine::Input::InjectTouch(t0);
            engine::Input::InjectTouch(t1);
            player.Frame();
            overlay->SetActive(false);
            expected = blocked ? 0 : 2;
            ASSERT_EQ(clicks[a->name()] - aBefore, blocked ? 0 : 1) << "gesture " << gesture;
            ASSERT_EQ(clicks[b->name()] - bBefore, blocked ? 0 : 1) << "gesture " << gesture;
        }
        // The total catches clicks on anything else, the key check below a click on the wrong
        // object: a tap on Button1 that clicked Button2 would pass here and fail there.
        ASSERT_EQ(TotalClicks() - before, expected) << "gesture " << gesture << " of kind " << kind;
        if (!key.empty()) {
            ASSERT_EQ(clicks[key] - targetBefore, expected) << "gesture " << gesture << " on " << key;
        }
        ++done[kind];
        player.Frame();  // every finger is up; the next gesture starts clean
    }
    // Guards against a run that passes because gestures were skipped: 800 gestures make 100 of a
    // kind on average, and more than 50 are required.
    for (int n : done) EXPECT_GT(n, count / kKinds / 2);
    // Without real scrolling, the drags' zero clicks would prove little.
    EXPECT_NE(bag.content->anchoredPosition().y, 0) << "the drags moved the bag";
    EXPECT_NE(rows.content->anchoredPosition().y, 0) << "and the rows";
}

void ScriptedInputTest::RunGuideTaps(int count) {
    SceneObject* target = PlaceUi(canvasObject, "Target", {180, 80}, {-200, 100});
    target->AddComponent<engine::Image>();
    target->AddComponent<engine::Button>()->onClick.AddListener(Counter(target));
    for (int i = 0; i < 6; ++i) {
        SceneObject* other = PlaceUi(canvasObject, "Other" + std::to_string(i), {150, 70}, {-375.0f + 150 * float(i), -150});
        other->AddComponent<engine::Image>();
        other->AddComponent<engine::Button>()->onClick.AddListener(Counter(other));
        // Counting presses too makes a touch that leaks through the mask fail the tap even if no
        // click follows.
        EventTriggerListener::Get(other)->onDown.Set([this](SceneObject* go, engine::PointerEvent*) { ++clicks["down:" + go->name()]; });
    }
    SceneObject* maskObject = PlaceUi(canvasObject, "Mask", {0, 0});
    maskObject->GetComponent<UiRect>()->SetAnchors({0, 0}, {1, 1});
    maskObject->AddComponent<engine::Image>()->SetColor({0, 0, 0, 0.6f});
    // These pictures take no ray casts, so they cannot swallow a tap meant for the mask or the
    // target.
    for (const char* name : {"guideImg", "point1", "point2"}) PlaceUi(canvasObject, name, {10, 10})->AddComponent<engine::Image>()->SetRaycastTarget(false);
    auto* mask = maskObject->AddComponent<GuideMask>();
    mask->canClick = true;
    mask->Guide(canvas, target, {});
    player.Frame();

    std::mt19937 random(99);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
    int inside = 0, outside = 0;
    for (int tap = 0; tap < count; ++tap) {
        if (tap % 500 == 499) {  // the target moves; the highlight follows from the next pass
            // At the lowest y of -50 the target's bottom is at -90, above the other buttons' top
            // at -115, so the two never overlap.
            target->GetComponent<UiRect>()->SetAnchoredPosition({uniform(-350, 350), uniform(-50, 180)});
            player.Frame();
        }
        // Read afresh for each tap, because the expectation follows the mask's own rectangle and
        // not the target's.
        const engine::Rect highlight = ScreenRect(mask->guideRect()->sceneObject());
        // A third of the taps aim at the target (its highlight and the band around it), the rest
        // anywhere on the screen; none within a hair of the highlight's edge.
        Vector2 at;
        for (;;) {
            if (tap % 3 == 0) {
                const engine::Rect t = ScreenRect(target);
                at = {uniform(t.x - 10, t.x + t.width + 10), uniform(t.y - 10, t.y + t.height + 10)};
            } else {
                at = {uniform(0, 1000), uniform(0, 500)};
            }
            // Distances to the nearest vertical and horizontal edge lines. A point too close to
            // either is drawn again, as rounding could make the test and the mask disagree about
            // which side it is on.
            const float dx = std::min(std::fabs(at.x - highlight.x), std::fabs(at.x - highlight.x - highlight.width));
            const float dy = std::min(std::fabs(at.y - highlight.y), std::fabs(at.y - highlight.y - highlight.height));
            if (dx > 0.01f && dy > 0.01f) break;
        }
        const bool in = at.x > highlight.x && at.x < highlight.x + highlight.width && at.y > highlight.y && at.y < highlight.y + highlight.height;
        const int before = TotalClicks(), targetBefore = clicks["Target"];
        Touch(at, TouchPhase::Began);
        Touch(at, TouchPhase::Ended);
        if (in) {
            ASSERT_EQ(clicks["Target"] - targetBefore, 1) << "tap " << tap << " at " << at.x << "," << at.y;
            ASSERT_EQ(TotalClicks() - before, 1) << "tap " << tap;
            ++inside;
        } else {
            ASSERT_EQ(TotalClicks() - before, 0) << "tap " << tap << " at " << at.x << "," << at.y << " reached something";
            ++outside;
        }
    }
    // If the highlight matches the 180 x 80 target, aimed taps hit it 14400 times in 20000, or 72
    // %; as a third of the taps that alone gives about 24 %, well above the tenth required.
    EXPECT_GT(inside, count / 10);
    EXPECT_GT(outside, count / 2);
}

}  // namespace kelvo::test
