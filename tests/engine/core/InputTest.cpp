/*
 * Injects touches, keys and wheel steps and checks that the queries on Input change only when a
 * player frame starts. Held touches and keys last over frames, while key-down and the scroll delta
 * belong to a single frame.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/Input.h"
#include "tests/support/TestPlayer.h"

using namespace engine;

namespace {

TEST(Input, TouchesAndKeysChangeOnlyAtFrameStart) {
    kelvo::test::TestPlayer player;
    Input::InjectTouch({0, {10, 10}, {}, TouchPhase::Began, 1});
    Input::InjectTouch({1, {50, 50}, {}, TouchPhase::Began, 1});
    Input::InjectKey(KeyCode::Escape, true);
    EXPECT_EQ(Input::touchCount(), 0) << "nothing before the frame";
    player.Frame();
    ASSERT_EQ(Input::touchCount(), 2);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Escape));
    player.Frame();
    // With no new event the touch becomes Stationary and key-down is cleared, but the key still
    // counts as held.
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::Escape));
    EXPECT_TRUE(Input::GetKey(KeyCode::Escape));
    Input::InjectTouch({0, {12, 15}, {}, TouchPhase::Moved, 1});
    Input::InjectTouch({1, {50, 50}, {}, TouchPhase::Ended, 1});
    player.Frame();
    // The delta is taken from the last known position: (12, 15) minus (10, 10).
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, (Vector2{2, 5}));
    // An ended touch stays listed for one frame so that its phase can be seen; the next frame
    // drops it.
    EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Ended);
    player.Frame();
    EXPECT_EQ(Input::touchCount(), 1);
}

TEST(Input, WheelStepsAddUpWithinAFrameAndLastOnlyThatFrame) {
    kelvo::test::TestPlayer player;
    Input::InjectScroll({0, 1});
    Input::InjectScroll({0.5f, 2});
    EXPECT_EQ(Input::mouseScrollDelta(), (Vector2{0, 0})) << "nothing before the frame";
    player.Frame();
    EXPECT_EQ(Input::mouseScrollDelta(), (Vector2{0.5f, 3}));
    player.Frame();
    EXPECT_EQ(Input::mouseScrollDelta(), (Vector2{0, 0}));
    Input::InjectScroll({NAN, 1});  // refused whole: one bad value would poison every sum after it
    // Still counted, although a step injected for the same frame was refused.
    Input::InjectScroll({0, -1});
    player.Frame();
    EXPECT_EQ(Input::mouseScrollDelta(), (Vector2{0, -1}));
    Input::InjectScroll({0, 4});
    // Also discards steps that are waiting for the next frame.
    Input::Reset();
    player.Frame();
    EXPECT_EQ(Input::mouseScrollDelta(), (Vector2{0, 0}));
}

}  // namespace
