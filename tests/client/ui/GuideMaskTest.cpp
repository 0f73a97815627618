// The tutorial mask: the highlight's size and place for a target, taps passing only inside it and
// only with canClick, the highlight following a target moved by a script, a scroll view and a
// tween in the same frame, a target that goes away, and the notification.
#include <cmath>
#include <random>

#include "client/ui/GuideMask.h"
#include "client/ui/UiNotify.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "tests/client/ui/ListsFixture.h"

namespace kelvo::test {
namespace {

using engine::Object;
using engine::SceneObject;
using engine::UiRect;
using engine::Vector2;
using engine::Vector3;

// Moves its object's rectangle by `step` every Update.
class Mover : public engine::Component {
    KELVO_COMPONENT(Mover)
public:
    Vector2 step{3, -2};
    void Update() override {
        auto* r = sceneObject()->GetComponent<UiRect>();
        r->SetAnchoredPosition(r->anchoredPosition() + step);
    }
};

class GuideMaskTest : public ListsTest {
protected:
    GuideMaskTest() {
        target = PlaceUi(canvasObject, "Target", {200, 100}, {-150, 60});
        target->AddComponent<engine::Image>();
        target->AddComponent<engine::Button>()->onClick.AddListener([this] { ++targetClicks; });
        other = PlaceUi(canvasObject, "Other", {200, 100}, {250, -150});
        other->AddComponent<engine::Image>();
        other->AddComponent<engine::Button>()->onClick.AddListener([this] { ++otherClicks; });
        // The mask and its siblings, drawn over the game's screen.
        maskObject = PlaceUi(canvasObject, "Mask", {0, 0});
        maskObject->GetComponent<UiRect>()->SetAnchors({0, 0}, {1, 1});
        maskObject->AddComponent<engine::Image>()->SetColor({0, 0, 0, 0.6f});
        for (const char* name : {"guideImg", "point1", "point2"}) {
            auto* image = PlaceUi(canvasObject, name, {10, 10})->AddComponent<engine::Image>();
            image->SetRaycastTarget(false);
            image->SetColor({1, 1, 1, 0.3f});
        }
        mask = maskObject->AddComponent<GuideMask>();
        player.Frame();
    }
    // Centre of a rectangle on screen (overlay canvas: world units are pixels).
    static Vector2 ScreenCentre(UiRect* r) {
        auto c = r->GetWorldCorners();
        return {(c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2};
    }
    void ExpectHighlightOn(UiRect* rect, const std::string& when, Vector2 offset = {}) {
        const Vector2 want = ScreenCentre(rect) + offset, got = ScreenCentre(mask->guideRect());
        EXPECT_NEAR(got.x, want.x, 1e-3) << when;
        EXPECT_NEAR(got.y, want.y, 1e-3) << when;
        EXPECT_NEAR(ScreenCentre(mask->point1()).x, want.x, 1e-3) << when;
        EXPECT_NEAR(ScreenCentre(mask->point2()).y, want.y, 1e-3) << when;
    }

    SceneObject* target = nullptr;
    SceneObject* other = nullptr;
    SceneObject* maskObject = nullptr;
    GuideMask* mask = nullptr;
    int targetClicks = 0, otherClicks = 0;
};

TEST_F(GuideMaskTest, TheHighlightIsTheTargetLessFifteenPercentCentredOnIt) {
    EXPECT_EQ(GuideMask::Instance(), mask);
    struct Case {
        Vector3 scale, offset;
        Vector2 size;
    };
    for (const Case& c : {Case{{1, 1, 1}, {}, {170, 85}}, Case{{2, 0.5f, 1}, {}, {340, 42.5f}}, Case{{1, 1, 1}, {12, -8, 0}, {170, 85}}}) {
        target->localScale = c.scale;
        mask->Guide(canvas, target, c.offset);
        player.Frame();
        EXPECT_EQ(mask->guideRect()->size(), c.size);
        EXPECT_EQ(mask->point1()->size(), c.size);
        ExpectHighlightOn(target->GetComponent<UiRect>(), "scale " + std::to_string(c.scale.x), {c.offset.x, c.offset.y});
        EXPECT_EQ(mask->targetRect(), mask->guideRect());
    }
}

TEST_F(GuideMaskTest, TapsPassOnlyInsideTheHighlightAndOnlyWithCanClick) {
    mask->canClick = true;
    Tap({350, 310});
    EXPECT_EQ(targetClicks, 0) << "before any highlight every tap is swallowed";
    mask->Guide(canvas, target, {});
    player.Frame();
    mask->canClick = false;
    Tap({350, 310});  // the target's centre
    EXPECT_EQ(targetClicks, 0) << "canClick false swallows taps inside the highlight too";
    mask->canClick = true;
    Tap({350, 310});
    EXPECT_EQ(targetClicks, 1);
    // Inside the target but outside the highlight (the outer 7.5 % of each side): swallowed.
    Tap({260, 310});
    Tap({350, 355});
    Tap({750, 100});  // the other button, away from the highlight
    EXPECT_EQ(targetClicks, 1);
    EXPECT_EQ(otherClicks, 0);
    // Guiding to the other button moves the hole there.
    mask->Guide(canvas, other, {});
    player.Frame();
    Tap({750, 100});
    Tap({350, 310});
    EXPECT_EQ(otherClicks, 1);
    EXPECT_EQ(targetClicks, 1);
}

// The highlight is placed after the frame's scripts, tweens and scroll views: it sits on the target
// in the very frame the target moved, and a tap in the next frame at the new place passes.
TEST_F(GuideMaskTest, TheHighlightFollowsItsTargetWithinTheFrame) {
    mask->canClick = true;
    target->AddComponent<Mover>();
    mask->Guide(canvas, target, {});
    UiRect* rect = target->GetComponent<UiRect>();
    for (int i = 0; i < 20; ++i) {
        player.Frame();
        ExpectHighlightOn(rect, "scripted frame " + std::to_string(i));
    }
    target->GetComponent<Mover>()->SetEnabled(false);

    const engine::Tween move = engine::Tween::MoveAnchored(rect, {120, -90}, 0.5f);
    const engine::Tween grow = engine::Tween::Scale(target, {1.4f, 1.4f, 1}, 0.5f);
    ASSERT_TRUE(move.IsActive() && grow.IsActive());
    for (int i = 0; i < 40; ++i) {
        player.Frame();
        ExpectHighlightOn(rect, "tweened frame " + std::to_string(i));
        EXPECT_NEAR(mask->guideRect()->size().x, 170 * target->localScale.x, 1e-3);
    }
    const int before = targetClicks;
    Tap(ScreenCentre(rect));
    EXPECT_EQ(targetClicks, before + 1);

    // A target inside a scroll view that moves every frame (the scroll view's own late step).
    ScrollParts parts = MakeScroll({300, 200}, CircularScrollView::e_Direction::Vertical);
    parts.content->SetSizeDelta({0, 2000});
    parts.scroll->inertia = true;
    parts.scroll->decelerationRate = 1;  // a steady speed
    parts.scroll->movementType = engine::ScrollRect::MovementType::Unrestricted;
    SceneObject* row = PlaceUi(parts.content->sceneObject(), "Row", {200, 40}, {150, -300});
    row->GetComponent<UiRect>()->SetAnchors({0, 1}, {0, 1});
    mask->Guide(canvas, row, {});
    player.Frame();
    parts.scroll->SetVelocity({0, 120});
    for (int i = 0; i < 20; ++i) {
        const float y = parts.content->anchoredPosition().y;
        player.Frame();
        ASSERT_GT(parts.content->anchoredPosition().y, y) << "the list moved in this frame";
        ExpectHighlightOn(row->GetComponent<UiRect>(), "scrolled frame " + std::to_string(i));
    }
}

TEST_F(GuideMaskTest, ATargetThatGoesAwayLeavesTheHighlightWhereItWas) {
    mask->Guide(canvas, target, {});
    player.Frame();
    const Vector2 where = ScreenCentre(mask->guideRect());
    Object::DestroyImmediate(target);
    player.Frames(3);
    EXPECT_EQ(ScreenCentre(mask->guideRect()), where);
    EXPECT_EQ(mask->curTarget(), nullptr);
    // Guide with a target destroyed earlier in the frame: the highlight stays.
    SceneObject* doomed = PlaceUi(canvasObject, "Doomed", {50, 50}, {300, 0});
    Object::DestroyImmediate(doomed);
    mask->Guide(canvas, doomed, {});
    player.Frame();
    EXPECT_EQ(ScreenCentre(mask->guideRect()), where);
    // A target without a rectangle still makes the highlight the tap area.
    mask->Guide(canvas, SceneObject::Create("Plain"), {});
    EXPECT_EQ(mask->targetRect(), mask->guideRect());
}

TEST_F(GuideMaskTest, DispatchNotifySendsGuideClickThroughTheInstalledSender) {
    std::vector<std::pair<std::string, int>> sent;
    UiNotify::withNumber = [&](const char* event, int value) { sent.emplace_back(event, value); };
    mask->DispatchNotify();
    mask->GuideNotify();
    UiNotify::withNumber = nullptr;
    mask->DispatchNotify();  // no sender: nothing happens
    EXPECT_EQ(sent, (std::vector<std::pair<std::string, int>>{{"Guide_Click", 1}}));
}

}  // namespace
}  // namespace kelvo::test
