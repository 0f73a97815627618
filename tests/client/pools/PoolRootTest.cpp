/*
 * Exercises the named nodes under which pooled objects are parked. Get finds or creates the node
 * of a name below one inactive root, and creates the root when there is none; Destroy removes a
 * node together with its children. PoolRoot is used through static calls, so the tests also cover
 * a root that was destroyed elsewhere or was in the scene beforehand.
 */
#include <gtest/gtest.h>

#include "client/pools/PoolRoot.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneManager.h"
#include "engine/core/Template.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

using namespace kelvo;

using engine::Ref;
using engine::SceneObject;

namespace {

TEST(PoolRoot, NamedNodesLiveUnderOneHiddenPersistentRoot) {
    kelvo::test::TestPlayer player;
    kelvo::test::LogCapture log;
    SceneObject* bullets = PoolRoot::Get("Bullets");
    ASSERT_NE(bullets, nullptr);
    EXPECT_EQ(PoolRoot::Get("Bullets"), bullets);
    SceneObject* root = bullets->parent();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name(), "_PoolRootObj");
    EXPECT_EQ(root, PoolRoot::root());
    EXPECT_FALSE(root->activeSelf());
    EXPECT_EQ(root->scene(), engine::SceneManager::PersistentScene());

    SceneObject* effects = PoolRoot::Get("Effects");
    EXPECT_NE(effects, bullets);
    EXPECT_EQ(effects->parent(), root);

    // Parked objects are inactive through the root.
    SceneObject* shot = SceneObject::Create("shot");
    shot->SetParent(bullets);
    // The object's own flag stays set, so moving it under an active parent shows it again without
    // a SetActive call.
    EXPECT_TRUE(shot->activeSelf());
    EXPECT_FALSE(shot->activeInHierarchy());

    // The root and its nodes survive a scene change.
    engine::SceneManager::AddBuildScene("Next", {});
    ASSERT_TRUE(engine::SceneManager::LoadScene("Next"));
    player.Frame();
    EXPECT_EQ(PoolRoot::Get("Bullets"), bullets);
}

TEST(PoolRoot, DestroyRemovesTheNodeAtOnceAndGetMakesANewOne) {
    kelvo::test::TestPlayer player;
    // A Ref reads as false once its object is destroyed, so it can be tested afterwards, when a
    // raw pointer would dangle.
    Ref<SceneObject> bullets = PoolRoot::Get("Bullets");
    Ref<SceneObject> shot = SceneObject::Create("shot", bullets.get());
    Ref<SceneObject> effects = PoolRoot::Get("Effects");

    PoolRoot::Destroy("Bullets");
    EXPECT_FALSE(bullets);
    EXPECT_FALSE(shot);
    EXPECT_TRUE(effects);
    SceneObject* again = PoolRoot::Get("Bullets");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->parent(), PoolRoot::root());
    // The two are the untouched Effects and the new Bullets; the destroyed node no longer counts.
    EXPECT_EQ(PoolRoot::root()->childCount(), 2);
    PoolRoot::Destroy("never registered");
}

TEST(PoolRoot, ADestroyedRootIsRebuiltAndItsNamesForgotten) {
    kelvo::test::TestPlayer player;
    Ref<SceneObject> oldRoot = PoolRoot::Get("Bullets")->parent();
    Ref<SceneObject> oldNode = PoolRoot::Get("Bullets");
    engine::Object::Destroy(oldRoot.get());
    // Object::Destroy takes effect with the frame, unlike PoolRoot::Destroy, which needs none.
    // After it root() gives null, as it does not rebuild the root; the next Get does.
    player.Frame();
    ASSERT_FALSE(oldRoot);
    EXPECT_EQ(PoolRoot::root(), nullptr);

    SceneObject* node = PoolRoot::Get("Bullets");
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(oldNode);
    EXPECT_EQ(node->parent()->name(), "_PoolRootObj");
    EXPECT_FALSE(node->parent()->activeSelf());
    EXPECT_EQ(node->parent()->childCount(), 1);
}

TEST(PoolRoot, AdoptsARootObjectTheSceneAlreadyHas) {
    for (bool active : {true, false}) {
        SCOPED_TRACE(active ? "active root" : "inactive root");
        kelvo::test::TestPlayer player;
        SceneObject* existing = SceneObject::Create("_PoolRootObj");
        SceneObject* bullets = SceneObject::Create("Bullets", existing);
        SceneObject::Create("Effects", existing);
        existing->SetActive(active);

        // Get has to find the root in both states, and take over its child of that name instead of
        // adding a second one: the count stays 2 until Coins makes it 3.
        EXPECT_EQ(PoolRoot::Get("Bullets"), bullets);
        EXPECT_EQ(PoolRoot::root(), existing);
        EXPECT_EQ(existing->childCount(), 2);
        SceneObject* fresh = PoolRoot::Get("Coins");
        EXPECT_EQ(fresh->parent(), existing);
        EXPECT_EQ(existing->childCount(), 3);
    }
}

}  // namespace
