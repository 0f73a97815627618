// Scroll view movement on the manual clock: a 200 x 200 view over a 1000-unit-tall content.
#include <cmath>

#include "engine/ui/Image.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/ScrollRect.h"
#include "tests/engine/ui/UiFixture.h"

namespace {

using namespace uitest;

class ScrollRectTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        SceneObject* view = Place(canvasObject, "Scroll", {200, 200});
        view->AddComponent<Image>();
        view->AddComponent<RectMask>();
        scroll = view->AddComponent<ScrollRect>();
        scroll->horizontal = false;
        content = Place(view, "Content", {0, 1000}, {}, {0, 1}, {1, 1}, {0.5f, 1})->GetComponent<UiRect>();
        scroll->SetContent(content);
        scroll->onValueChanged.AddListener([this](Vector2 v) { changes.push_back(v); });
        player.Frame();
    }
    float y() const { return content->anchoredPosition().y; }
    // Drags from the view's centre by `dy` pixels in `steps` frames (after passing the threshold).
    void Drag(float dy, int steps) {
        Vector2 p{500, 250};
        Touch(p, TouchPhase::Began);
        float sign = dy < 0 ? -1.0f : 1.0f;
        p.y += 12 * sign;  // past the 10-pixel threshold: the drag begins here
        Touch(p, TouchPhase::Moved);
        for (int i = 0; i < steps; ++i) {
            p.y += dy / float(steps);
            Touch(p, TouchPhase::Moved);
        }
        beforeRelease = y();
        Touch(p, TouchPhase::Ended);
    }
    float beforeRelease = 0;
    ScrollRect* scroll = nullptr;
    UiRect* content = nullptr;
    std::vector<Vector2> changes;
};

TEST_F(ScrollRectTest, InertiaKeepsTheFlingGoingAndDeceleratesByTheRatePerSecond) {
    Drag(120, 4);  // 30 units per frame upwards
    EXPECT_NEAR(beforeRelease, 120, 1e-3);
    EXPECT_GT(y(), 120);  // the release frame already moved on
    float v0 = scroll->velocity().y;
    ASSERT_GT(v0, 100);  // the drag's speed carries over
    float y0 = y();
    player.Frames(60);  // one second
    // The velocity left after one second is the deceleration rate (0.135) times the first; the
    // distance covered is the integral of the decaying speed: v0 (1 - r) / -ln r, about 0.43 v0.
    EXPECT_NEAR(scroll->velocity().y, v0 * 0.135f, v0 * 0.01f);
    float expected = v0 * (1 - 0.135f) / -std::log(0.135f);
    EXPECT_NEAR(y() - y0, expected, expected * 0.03f);
    player.Seconds(5);
    EXPECT_EQ(scroll->velocity().y, 0);  // stops once slower than a unit per second
    float rest = y();
    player.Frames(10);
    EXPECT_EQ(y(), rest);
    EXPECT_FALSE(changes.empty());

    // Without inertia the content stops where the drag left it.
    scroll->inertia = false;
    Drag(60, 2);
    float stopped = y();
    player.Frames(30);
    EXPECT_EQ(y(), stopped);
}

TEST_F(ScrollRectTest, ElasticStretchesWithResistanceAndSpringsBackClampedStops) {
    // Pulling the top edge 100 units down moves it only by the rubber-band amount:
    // (1 - 1 / (100 * 0.55 / 200 + 1)) * 200 = 43.14.
    scroll->inertia = false;
    Drag(-100, 4);
    EXPECT_NEAR(beforeRelease, -43.14f, 0.05f);
    player.Seconds(1);
    EXPECT_NEAR(y(), 0, 0.5f);
    player.Seconds(1);
    EXPECT_NEAR(y(), 0, 1e-3);

    scroll->movementType = ScrollRect::MovementType::Clamped;
    Drag(-100, 4);
    EXPECT_NEAR(y(), 0, 1e-3);
    Drag(2000, 4);  // far past the bottom: stops with the content's bottom on the view's
    EXPECT_NEAR(y(), 800, 1e-3);
}

TEST_F(ScrollRectTest, NormalizedPositionMapsTheHiddenPartOfTheContent) {
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 1, 1e-4);  // the top shows
    scroll->SetVerticalNormalizedPosition(0);
    EXPECT_NEAR(y(), 800, 1e-3);
    scroll->SetVerticalNormalizedPosition(0.25f);
    EXPECT_NEAR(y(), 600, 1e-3);
    changes.clear();
    player.Frame();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_NEAR(changes[0].y, 0.25f, 1e-4);
    player.Frame();
    EXPECT_EQ(changes.size(), 1u);  // no change, no call
    scroll->SetVerticalNormalizedPosition(NAN);
    EXPECT_NEAR(y(), 600, 1e-3);

    // A disabled scroll view ignores drags, and one without content does nothing at all.
    scroll->SetEnabled(false);
    Drag(100, 2);
    EXPECT_NEAR(y(), 600, 1e-3);
    scroll->SetEnabled(true);
    scroll->SetContent(nullptr);
    Drag(100, 2);
    player.Frames(5);
    EXPECT_NEAR(y(), 600, 1e-3);
}

// A list shorter than its view (and as wide as it) cannot scroll: it reads as resting at its pivot
// on both axes, pulled by a drag or not, and any write puts it back at rest.
TEST_F(ScrollRectTest, ContentThatFitsTheViewReadsItsPivotAndWritesPutItBackAtRest) {
    content->SetSizeDelta({0, 150});
    player.Frame();
    EXPECT_EQ(scroll->normalizedPosition(), (Vector2{0.5f, 1}));
    scroll->inertia = false;
    Vector2 p{500, 250};
    Touch(p, TouchPhase::Began);
    Touch(p + Vector2{0, 12}, TouchPhase::Moved);
    Touch(p + Vector2{0, 52}, TouchPhase::Moved);  // pulled 40 units up, past its rest
    ASSERT_GT(y(), 10);
    EXPECT_EQ(scroll->normalizedPosition(), (Vector2{0.5f, 1}));
    for (float value : {0.0f, 0.5f, 1.0f, 3.0f}) {
        scroll->SetVerticalNormalizedPosition(value);
        EXPECT_NEAR(y(), 0, 1e-3) << value;
        Touch(p + Vector2{0, 52}, TouchPhase::Moved);
    }
    Touch(p, TouchPhase::Ended);
    scroll->SetNormalizedPosition({NAN, INFINITY});
    EXPECT_NEAR(y(), 0, 1e-3);
    EXPECT_NEAR(content->anchoredPosition().x, 0, 1e-3);
}

TEST_F(ScrollRectTest, TheWheelOverTheListScrollsItBySensitivityPerNotch) {
    // A row of the list under the mouse: the turn bubbles from it to the scroll view.
    Place(content->sceneObject(), "Row", {180, 50}, {0, -25}, {0.5f, 1}, {0.5f, 1})->AddComponent<Image>();
    scroll->scrollSensitivity = 20;
    scroll->movementType = ScrollRect::MovementType::Clamped;
    player.Frame();
    auto wheel = [&](Vector2 delta) {
        Input::InjectPointer({500, 340});
        Input::InjectScroll(delta);
        changes.clear();
        player.Frame();
    };
    wheel({0, -3});  // towards the user: what lies below comes up
    EXPECT_NEAR(y(), 60, 1e-3);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_NEAR(changes[0].y, 1 - 60.0f / 800, 1e-4);
    wheel({0, 5});  // back up, stopped at the top
    EXPECT_NEAR(y(), 0, 1e-3);
    wheel({2, 0.5f});  // a sideways wheel scrolls a vertical-only list along its axis
    EXPECT_NEAR(y(), 40, 1e-3);
    wheel({0, -100});
    EXPECT_NEAR(y(), 800, 1e-3);
    scroll->SetEnabled(false);
    wheel({0, 10});
    EXPECT_NEAR(y(), 800, 1e-3);
    EXPECT_TRUE(changes.empty());
}

}  // namespace

namespace {

using namespace uitest;

class ScrollRectLifetimeTest : public ScrollRectTest {};

// The scroll view (or its content) vanishing in the middle of a drag ends the gesture quietly.
TEST_F(ScrollRectLifetimeTest, DestroyedWhileDraggingStopsReceivingAndNothingBreaks) {
    Vector2 p{500, 250};
    Touch(p, TouchPhase::Began);
    Touch(p + Vector2{0, 20}, TouchPhase::Moved);
    Touch(p + Vector2{0, 40}, TouchPhase::Moved);
    ASSERT_TRUE(scroll->dragging());
    Object::DestroyImmediate(content->sceneObject());
    Touch(p + Vector2{0, 60}, TouchPhase::Moved);
    Ref<SceneObject> view(scroll->sceneObject());
    Object::DestroyImmediate(scroll->sceneObject());
    Touch(p + Vector2{0, 80}, TouchPhase::Moved);
    Touch(p + Vector2{0, 80}, TouchPhase::Ended);
    player.Frames(3);
    EXPECT_FALSE(view);
    const PointerEvent* d = events->pointer(0);
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->pointerDrag);
    EXPECT_FALSE(d->dragging);
}

}  // namespace
