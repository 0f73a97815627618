/*
 * Drives tweens through a player that steps fixed frames of 1/8 s and checks the values they leave
 * on scene objects, UI components and callbacks. A tween spends its first frame taking the start
 * value and advances from the next one, so a tween of one second needs nine frames: one to start
 * and eight to run. Most expected numbers follow from that rule, including those for loops, delays
 * and sequences. Tests work through Tween handles and also read the static active count and the
 * captured log, so tweens left running by an earlier step affect later counts in the same test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/tween/Tween.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiRect.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"


namespace {

using namespace engine;
using kelvo::test::LogCapture;
using kelvo::test::TestPlayer;

// Frames of 1/8 s: every time in these tests is exact in binary.
constexpr double kFrame = 0.125;

// Members are built in declaration order and destroyed in reverse: the log capture outlives the
// player, and the box is created once the player exists. Keep that order when adding members.
class TweenTest : public ::testing::Test {
protected:
    LogCapture log;
    TestPlayer player{AsyncMode::Inline, kFrame};
    SceneObject* box = SceneObject::Create("box");
};

// Records what Update and LateUpdate see of its object's local x.
class Watcher : public Component {
    KELVO_COMPONENT(Watcher)
public:
    // One entry is added per call, so an index is the number of frames since the component began
    // to receive updates.
    std::vector<float> inUpdate, inLateUpdate;
    void Update() override { inUpdate.push_back(sceneObject()->localPosition.x); }
    void LateUpdate() override { inLateUpdate.push_back(sceneObject()->localPosition.x); }
};

// Runs one tween of each kind side by side, so one set of frames checks them at the start,
// half-way and at the end.
TEST_F(TweenTest, EachKindEasesItsTargetToTheEnd) {
    SceneObject* canvas = SceneObject::Create("canvas");
    SceneObject* panel = SceneObject::Create("panel", canvas);
    auto* rect = panel->AddComponent<UiRect>();
    auto* image = panel->AddComponent<Image>();
    auto* group = panel->AddComponent<CanvasGroup>();
    SceneObject* parent = SceneObject::Create("parent");
    parent->localPosition = {10, 0, 0};
    SceneObject* child = SceneObject::Create("child", parent);
    float value = -1;

    Tween::MoveLocal(box, {4, 0, 0}, 1);
    // The parent stands at x 10, so the child already has world x 10 and just y moves. QuadIn at
    // 0.5 gives 0.25, and 0.25 * 8 = 2.
    Tween::Move(child, {10, 8, 0}, 1).Easing(Ease::QuadIn);
    Tween::MoveAnchored(rect, {100, -50}, 1);
    Tween::Scale(box, {3, 3, 3}, 1);
    Tween::Rotate(box, {0, 0, 90}, 1);
    Tween::Fade(image, 0, 1);
    Tween::Fade(group, 0.5f, 1).Easing(Ease::QuadOut);
    // Targets the same image as the fade above. The delay of one second keeps the two from writing
    // the colour at the same time.
    Tween::Recolor(image, {0, 0, 1, 1}, 1).Delay(1);
    Tween::Value(10, 20, 1, [&](float v) { value = v; });
    // The delayed colour tween is counted from its creation, which makes nine instead of eight.
    EXPECT_EQ(Tween::activeCount(), 9);

    player.Frame();  // the first step takes the start values
    EXPECT_EQ(box->localPosition.x, 0);
    player.Frames(4);  // half-way
    EXPECT_FLOAT_EQ(box->localPosition.x, 2);
    EXPECT_FLOAT_EQ(child->position().y, 2) << "QuadIn at one half is one quarter";
    EXPECT_FLOAT_EQ(child->localPosition.y, 2) << "a world move under an unmoved parent";
    EXPECT_FLOAT_EQ(rect->anchoredPosition().x, 50);
    EXPECT_FLOAT_EQ(box->localScale.y, 2);
    // A quaternion holds the sine of half the angle: half of the 90 degree turn is 45, and half of
    // that is 22.5 degrees, or pi / 8.
    EXPECT_NEAR(box->localRotation.z, std::sin(3.14159265f / 8), 1e-5) << "45 degrees about z";
    EXPECT_FLOAT_EQ(image->color().a, 0.5f);
    // QuadOut at one half is 0.75, so alpha has covered 0.75 of the way from 1 to 0.5: 1 - 0.375 =
    // 0.625.
    EXPECT_FLOAT_EQ(group->alpha, 1 - 0.5f * 0.75f);
    EXPECT_FLOAT_EQ(value, 15);

    player.Frames(4);
    EXPECT_FLOAT_EQ(box->localPosition.x, 4);
    EXPECT_FLOAT_EQ(child->position().y, 8);
    EXPECT_EQ(rect->anchoredPosition(), (Vector2{100, -50}));
    EXPECT_EQ(box->localScale, (Vector3{3, 3, 3}));
    EXPECT_FLOAT_EQ(group->alpha, 0.5f);
    EXPECT_EQ(value, 20);
    EXPECT_EQ(Tween::activeCount(), 1) << "only the delayed colour tween is left";
    // The colour starts after its delay from what the image holds then (faded to 0 alpha).
    player.Frames(4);
    EXPECT_FLOAT_EQ(image->color().b, 1);
    // Half-way from the white, transparent image to opaque blue: red falls from 1 to 0.5 and alpha
    // climbs from 0 to 0.5, while blue is 1 at both ends.
    EXPECT_FLOAT_EQ(image->color().r, 0.5f);
    EXPECT_FLOAT_EQ(image->color().a, 0.5f);
    player.Frames(4);
    EXPECT_EQ(image->color(), (Color{0, 0, 1, 1}));
    EXPECT_EQ(Tween::activeCount(), 0);
}

TEST_F(TweenTest, LateUpdateSeesTheValueOfItsOwnFrame) {
    auto* w = box->AddComponent<Watcher>();
    // This frame gives both lists their first 0, before any tween exists.
    player.Frame();  // Start
    Tween::MoveLocal(box, {1, 0, 0}, 0.5f);
    player.Frames(3);
    // Frame 1 takes the start (0); frames 2 and 3 advance by 1/4 each.
    EXPECT_EQ(w->inLateUpdate, (std::vector<float>{0, 0, 0.25f, 0.5f}));
    // Update lags one frame behind LateUpdate, because tweens step between the two. Moving the
    // tween step before Update would make both lists equal and fail here.
    EXPECT_EQ(w->inUpdate, (std::vector<float>{0, 0, 0, 0.25f}));
}

TEST_F(TweenTest, LoopsRestartOrGoBackAndForthOnScaledOrUnscaledTime) {
    SceneObject* other = SceneObject::Create("other");
    SceneObject* third = SceneObject::Create("third");
    int done = 0;
    // Two passes of 0.5 s end at 1 s. After 0.75 s the second pass is at 0.25 / 0.5, which is
    // half-way.
    Tween restart = Tween::MoveLocal(box, {1, 0, 0}, 0.5f).Loops(2).OnDone([&] { ++done; });
    Tween pingPong = Tween::MoveLocal(other, {1, 0, 0}, 0.5f).Loops(Tween::kForever, LoopMode::BackAndForth);
    Tween unscaled = Tween::MoveLocal(third, {2, 0, 0}, 2).Unscaled();
    player.Frame();
    player.Frames(6);  // 0.75 s
    EXPECT_FLOAT_EQ(box->localPosition.x, 0.5f) << "the second pass starts again from 0";
    EXPECT_FLOAT_EQ(other->localPosition.x, 0.5f) << "back and forth: half-way back";
    EXPECT_EQ(done, 0);
    player.Frames(2);
    EXPECT_EQ(done, 1) << "the callback runs once, at the end of the last pass";
    EXPECT_FALSE(restart.IsActive());
    EXPECT_FLOAT_EQ(box->localPosition.x, 1);
    EXPECT_FLOAT_EQ(other->localPosition.x, 0) << "back at its start after two passes";
    EXPECT_TRUE(pingPong.IsActive());

    // With the scale at 0 the two frames add nothing to scaled tweens, while the unscaled one
    // gains 0.25 s of its 2 s, or 0.25 of the 2 units.
    Time::SetTimeScale(0);
    const float held = other->localPosition.x;
    const float moving = third->localPosition.x;
    player.Frames(2);
    EXPECT_EQ(other->localPosition.x, held) << "scaled time stands still";
    EXPECT_FLOAT_EQ(third->localPosition.x, moving + 0.25f) << "unscaled time goes on";
    EXPECT_FLOAT_EQ(moving, 1.0f) << "half of an unscaled 2 s move";
    // The scale is set through a static call and not on the player, so the test puts it back
    // before it ends.
    Time::SetTimeScale(1);
    EXPECT_TRUE(unscaled.IsActive());
}

TEST_F(TweenTest, StopPauseAndStopEveryTweenOnATarget) {
    auto* image = box->AddComponent<Image>();
    int done = 0;
    Tween a = Tween::MoveLocal(box, {8, 0, 0}, 1).OnDone([&] { ++done; });
    // One frame to start and two to advance: 0.25 s of a move over 8 units leaves x at 2. After
    // the pause one more frame adds 8 / 8 = 1, which shows that paused time is not caught up.
    player.Frames(3);
    a.Pause();
    const float paused = box->localPosition.x;
    player.Frames(3);
    EXPECT_EQ(box->localPosition.x, paused);
    EXPECT_FALSE(a.IsPlaying());
    a.Play();
    player.Frame();
    EXPECT_FLOAT_EQ(box->localPosition.x, paused + 1);
    a.Stop();
    EXPECT_FALSE(a.IsActive());
    EXPECT_EQ(done, 0) << "stopping without completing calls nothing";
    const float stopped = box->localPosition.x;
    player.Frames(2);
    EXPECT_EQ(box->localPosition.x, stopped);

    // Reuses the done counter, still 0 here because the stopped tween did not call back. Each of
    // the three tweens completed below must add exactly one.
    Tween::MoveLocal(box, {8, 0, 0}, 1).OnDone([&] { ++done; }).Loops(Tween::kForever);
    Tween::Scale(box, {2, 2, 2}, 1).OnDone([&] { ++done; });
    Tween::Fade(image, 0, 1).OnDone([&] { ++done; });
    SceneObject* other = SceneObject::Create("other");
    Tween untouched = Tween::Scale(other, {5, 5, 5}, 1);
    player.Frames(2);
    // The fade targets the Image component and not the box itself, yet stopping by object includes
    // it. Passing true moves each tween to its end value and runs its callback.
    EXPECT_EQ(Tween::StopAll(box, true), 3) << "the object's own tweens and its image's";
    EXPECT_EQ(done, 3);
    EXPECT_FLOAT_EQ(box->localPosition.x, 8) << "a tween that loops for ever completes one pass";
    EXPECT_EQ(box->localScale, Vector3::one() * 2);
    EXPECT_EQ(image->color().a, 0);
    EXPECT_TRUE(untouched.IsActive());
    // The count covers tweens still active, so a second call finds none.
    EXPECT_EQ(Tween::StopAll(box), 0);

    // A stale handle does nothing, even once its slot serves another tween.
    Tween reused = Tween::Scale(box, {4, 4, 4}, 1);
    // Handle a was stopped earlier. Neither call may reach the new tween, even if that one now
    // occupies the same slot.
    a.Stop(true);
    a.Pause();
    EXPECT_TRUE(reused.IsActive());
    EXPECT_TRUE(reused.IsPlaying());
}

TEST_F(TweenTest, ATweenWhoseTargetIsDestroyedEndsWithoutTouchingIt) {
    SceneObject* panel = SceneObject::Create("panel");
    auto* image = panel->AddComponent<Image>();
    int done = 0, values = 0;
    Tween move = Tween::MoveLocal(panel, {8, 0, 0}, 1).OnDone([&] { ++done; });
    Tween fade = Tween::Fade(image, 0, 1).OnDone([&] { ++done; });
    // A value tween has no target of its own; the last argument ties its life to the panel.
    Tween owned = Tween::Value(0, 1, 1, [&](float) { ++values; }, panel);
    Tween seq = Tween::Sequence().Then(Tween::MoveLocal(box, {1, 0, 0}, 0.25f)).Then(Tween::Scale(panel, {2, 2, 2}, 0.25f));
    player.Frames(2);
    const int valuesBefore = values;
    Object::Destroy(panel);  // gone at the end of this frame
    player.Frames(1);
    player.Frames(4);
    EXPECT_FALSE(move.IsActive());
    EXPECT_FALSE(fade.IsActive());
    EXPECT_FALSE(owned.IsActive());
    EXPECT_EQ(done, 0);
    // Destruction waits for the end of the frame, so the tween may still step once in the frame
    // that follows the request. More calls than that would mean it outlived its owner.
    EXPECT_LE(values, valuesBefore + 1);
    EXPECT_FALSE(seq.IsActive()) << "a sequence skips a part whose target is gone and still ends";
    EXPECT_FLOAT_EQ(box->localPosition.x, 1);

    // Destroyed at once, mid-frame, from inside another tween's callback.
    SceneObject* doomed = SceneObject::Create("doomed");
    Tween::MoveLocal(doomed, {5, 0, 0}, 1);
    // A duration of zero lets this tween finish at once, so its callback destroys the target of
    // another tween while tweens are being stepped. Both must be gone afterwards.
    Tween::Value(0, 1, 0, [&](float) {}).OnDone([&] { Object::DestroyImmediate(doomed); });
    player.Frames(3);
    EXPECT_EQ(Tween::activeCount(), 0);
}

TEST_F(TweenTest, SequencesRunPartsInTurnTogetherAndAfterGaps) {
    SceneObject* other = SceneObject::Create("other");
    std::vector<std::string> order;
    // The timeline is: move 0 to 0.25 s, scale 0 to 0.5 s beside it, gap 0.5 to 0.75 s, rise 0.75
    // to 1 s. The gap counts from the end of the longer joined part, which gives the total of 1 s.
    Tween seq = Tween::Sequence()
                    .Then(Tween::MoveLocal(box, {1, 0, 0}, 0.25f).OnDone([&] { order.push_back("move"); }))
                    .With(Tween::Scale(other, {3, 3, 3}, 0.5f))
                    .Wait(0.25f)
                    .Then(Tween::MoveLocal(box, {1, 2, 0}, 0.25f).OnDone([&] { order.push_back("rise"); }))
                    .OnDone([&] { order.push_back("sequence"); });
    EXPECT_FLOAT_EQ(seq.duration(), 1.0f);
    EXPECT_EQ(Tween::activeCount(), 1) << "parts count through their sequence";
    player.Frame();
    player.Frames(2);  // 0.25 s
    EXPECT_FLOAT_EQ(box->localPosition.x, 1);
    EXPECT_FLOAT_EQ(other->localScale.x, 2) << "joined: runs beside the first part";
    EXPECT_EQ(order, (std::vector<std::string>{"move"}));
    player.Frames(4);  // 0.75 s: in the gap, then half the rise
    EXPECT_FLOAT_EQ(other->localScale.x, 3);
    // At 0.75 s the gap has just ended and the rise is at its very start. One more frame is half
    // of its 0.25 s, so y goes to 1 of 2.
    EXPECT_FLOAT_EQ(box->localPosition.y, 0) << "the gap after the longer joined part";
    player.Frames(1);
    EXPECT_FLOAT_EQ(box->localPosition.y, 1);
    player.Frames(2);
    // The last part reports before the sequence that holds it.
    EXPECT_EQ(order, (std::vector<std::string>{"move", "rise", "sequence"}));
    EXPECT_FALSE(seq.IsActive());
    EXPECT_EQ(box->localPosition, (Vector3{1, 2, 0}));

    // A looping sequence puts every part back to its start when it restarts.
    box->localPosition = {};
    // One pass lasts 0.5 s. After 0.375 s the second part is half done, at (2, 1). After 0.625 s
    // the next pass is 0.125 s in, half-way through the first part, and y is back at 0.
    Tween loop = Tween::Sequence()
                     .Then(Tween::MoveLocal(box, {2, 0, 0}, 0.25f))
                     .Then(Tween::MoveLocal(box, {2, 2, 0}, 0.25f))
                     .Loops(Tween::kForever);
    player.Frame();
    player.Frames(3);
    EXPECT_EQ(box->localPosition, (Vector3{2, 1, 0}));
    player.Frames(2);
    EXPECT_EQ(box->localPosition, (Vector3{1, 0, 0})) << "the second pass starts from the first part's start";
    loop.Stop();

    // A part must be fresh and alone; a started sequence takes no more parts.
    Tween running = Tween::MoveLocal(box, {0, 0, 0}, 1);
    // This frame starts the tween, which is what makes the sequence refuse it. The refused tween
    // stays on its own, and the sequence stays empty with duration 0.
    player.Frame();
    Tween late = Tween::Sequence().Then(running);
    EXPECT_FALSE(running.IsInSequence());
    EXPECT_FLOAT_EQ(late.duration(), 0);
    EXPECT_GE(log.Count("has started or already belongs"), 1);
}

TEST_F(TweenTest, BadInputMakesNoTweenAndSaysWhy) {
    SceneObject* gone = SceneObject::Create("gone");
    // The pointer is kept after the object is destroyed, so the table can expect a different
    // message for a destroyed target than for a null one.
    Object::DestroyImmediate(gone);
    const float nan = std::nanf("");
    const float inf = INFINITY;
    struct Case {
        const char* what;
        Tween (*make)(SceneObject*, float, float, std::string*);
        SceneObject* target;
        float duration, value;
        const char* fragment;
    };
    // The unary plus turns the lambda, which captures nothing, into a plain function pointer that
    // fits the make field.
    auto move = +[](SceneObject* t, float d, float v, std::string* e) { return Tween::MoveLocal(t, {v, 0, 0}, d, e); };
    const Case cases[] = {
        {"negative duration", move, box, -1, 0, "duration must be"},
        {"NaN duration", move, box, nan, 0, "(got nan)"},
        {"infinite duration", move, box, inf, 0, "(got inf)"},
        {"NaN end value", move, box, 1, nan, "end value must be finite"},
        {"no target", move, nullptr, 1, 0, "target is missing"},
        {"destroyed target", move, gone, 1, 0, "target is destroyed"},
    };
    for (const Case& c : cases) {
        // A fresh string per case keeps an earlier message from satisfying the search.
        std::string error;
        Tween t = c.make(c.target, c.duration, c.value, &error);
        EXPECT_FALSE(t.IsActive()) << c.what;
        EXPECT_NE(error.find(c.fragment), std::string::npos) << c.what << ": " << error;
    }
    std::string error;
    EXPECT_FALSE(Tween::Value(0, 1, 1, nullptr, nullptr, &error).IsActive());
    // A bare nullptr could match either the Graphic or the CanvasGroup overload; the cast picks
    // one.
    EXPECT_FALSE(Tween::Fade(static_cast<Graphic*>(nullptr), 0, 1, &error).IsActive());

    // Settings out of range change nothing; a stale handle ignores everything.
    Tween t = Tween::MoveLocal(box, {1, 0, 0}, 1);
    // Each refused setting leaves the handle usable, so the chain goes on and all five calls are
    // logged. The Vector2 start does not fit a move that works on three components.
    t.Delay(nan).Delay(-1).Loops(0).Loops(-5).From(Vector2{1, 1});
    EXPECT_EQ(t.loops(), 1);
    player.Frame();
    // Exactly one second after the starting frame. A delay that had been accepted would leave the
    // tween active here.
    player.Frames(8);
    EXPECT_FALSE(t.IsActive()) << "no delay was taken";
    EXPECT_FLOAT_EQ(box->localPosition.x, 1);
    EXPECT_EQ(log.Count("delay must be"), 2);
    EXPECT_EQ(log.Count("loops must be"), 2);
    EXPECT_EQ(log.Count("does not fit this tween"), 1);
}

TEST_F(TweenTest, RunningTweensAllocateNothingPerFrame) {
    std::vector<SceneObject*> objects;
    for (int i = 0; i < 200; ++i) objects.push_back(SceneObject::Create("o" + std::to_string(i)));
    for (int i = 0; i < 200; ++i) {
        Tween::MoveLocal(objects[i], {1, 2, 3}, 100).Easing(Ease::QuadInOut);
        Tween::Rotate(objects[i], {0, 360, 0}, 50).Loops(Tween::kForever, LoopMode::BackAndForth);
    }
    float sink = 0;
    Tween::Value(0, 1, 100, [&](float v) { sink += v; });
    Tween::Sequence().Then(Tween::Scale(objects[0], {2, 2, 2}, 50)).Wait(1).Then(Tween::Scale(objects[1], {2, 2, 2}, 50));
    // Lets the tweens take their start values first, so one-time setup stays out of the
    // measurement. Their durations of 50 to 100 s far outlast the few seconds played.
    player.Frames(3);

    // The loop's own frame costs are measured without tweens running, then with.
    auto allocationsOver = [&](int frames) {
        const long before = kelvo::test::AllocationCount();
        player.Frames(frames);
        return kelvo::test::AllocationCount() - before;
    };
    // Proves that the counter sees allocations; with a dead counter the comparison below would
    // pass with two zeros.
    const long probe = kelvo::test::AllocationCount();
    ::operator delete(::operator new(16));  // a direct call, which no compiler may leave out
    ASSERT_EQ(kelvo::test::AllocationCount(), probe + 1) << "the allocation counter counts";
    const long withTweens = allocationsOver(30);
    // Two tweens on each of 200 objects, one value tween and one sequence, whose parts are not
    // counted apart.
    EXPECT_EQ(Tween::activeCount(), 402);
    for (SceneObject* o : objects) Tween::StopAll(o);
    Tween::Value(0, 1, 0, [](float) {});  // refills nothing: slots are reused
    player.Frames(2);
    const long without = allocationsOver(30);
    // Compares two counts instead of expecting zero, because the counter covers the player's whole
    // frame and not just the tween step.
    EXPECT_EQ(withTweens, without);
    EXPECT_GT(sink, 0);
}

TEST(TweenEuler, RotationTakesTheStartAnglesOfTheObject) {
    TestPlayer player{AsyncMode::Inline, kFrame};
    SceneObject* o = SceneObject::Create("o");
    o->localRotation = Quaternion::Euler(30, 45, 60);
    // Just the third angle changes, by 180 degrees. Half-way it must be 150, which depends on
    // easing the angles themselves, since two orientations half a turn apart have no single
    // shortest way between them.
    Tween::Rotate(o, {30, 45, 240}, 1);
    player.Frame();
    const Quaternion q = o->localRotation;
    const Quaternion want = Quaternion::Euler(30, 45, 60);
    // A quaternion and its negative are the same rotation, so the absolute dot product is compared
    // with 1 instead of the components one by one.
    EXPECT_NEAR(std::fabs(q.x * want.x + q.y * want.y + q.z * want.z + q.w * want.w), 1, 1e-5) << "starts where it is";
    player.Frames(4);
    const Quaternion mid = o->localRotation, wantMid = Quaternion::Euler(30, 45, 150);
    EXPECT_NEAR(std::fabs(mid.x * wantMid.x + mid.y * wantMid.y + mid.z * wantMid.z + mid.w * wantMid.w), 1, 1e-5);
}

}  // namespace
