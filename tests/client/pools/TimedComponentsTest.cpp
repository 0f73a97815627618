/*
 * Exercises two components that act once after a set time: Delay hides its object and then shows
 * it again, and DelayedDestroyController destroys its object. The tests change the time right
 * after AddComponent, before the first frame, and then step the player to just short of the limit
 * and just past it.
 */
#include <gtest/gtest.h>

#include "client/pools/Delay.h"
#include "client/pools/DelayedDestroyController.h"
#include "engine/core/SceneObject.h"
#include "tests/support/TestPlayer.h"

using namespace kelvo;

using engine::Ref;
using engine::SceneObject;

namespace {

TEST(Delay, HidesTheObjectAndItsChildrenUntilTheDelayHasPassed) {
    kelvo::test::TestPlayer player;
    SceneObject* object = SceneObject::Create("popup");
    SceneObject* shown = SceneObject::Create("shown", object);
    SceneObject* hidden = SceneObject::Create("hidden", object);
    hidden->SetActive(false);
    auto* delay = object->AddComponent<Delay>();
    EXPECT_FLOAT_EQ(delay->delayTime, 1.0f);
    delay->delayTime = 0.5f;

    player.Frame();
    EXPECT_FALSE(object->activeSelf());
    // The child's own flag is off too, so Delay switches children one by one.
    EXPECT_FALSE(shown->activeSelf());
    player.Seconds(0.4);
    EXPECT_FALSE(object->activeSelf());
    player.Seconds(0.2);
    EXPECT_TRUE(object->activeSelf());
    EXPECT_TRUE(shown->activeSelf());
    // Delay does not remember which children were inactive before: this one ends up active.
    EXPECT_TRUE(hidden->activeSelf());
}

TEST(DelayedDestroyController, DestroysItsObjectAfterTheDelayEvenWhileInactive) {
    kelvo::test::TestPlayer player;
    Ref<SceneObject> object = SceneObject::Create("shell");
    auto* controller = object->AddComponent<DelayedDestroyController>();
    EXPECT_FLOAT_EQ(controller->destroyDelay, 2.5f);
    player.Frame();
    // Deactivated after its first frame; the countdown goes on, and 2.4 plus 0.2 passes the
    // default of 2.5.
    object->SetActive(false);
    player.Seconds(2.4);
    EXPECT_TRUE(object);
    player.Seconds(0.2);
    EXPECT_FALSE(object);

    // Destroying the component first cancels it.
    Ref<SceneObject> kept = SceneObject::Create("kept");
    auto* cancelled = kept->AddComponent<DelayedDestroyController>();
    cancelled->destroyDelay = 0.1f;
    player.Frame();
    engine::Object::Destroy(cancelled);
    player.Seconds(0.5);
    EXPECT_TRUE(kept);
}

}  // namespace
