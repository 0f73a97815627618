/*
 * Checks the physics queries against colliders placed so that the answers can be worked out by
 * hand: nearest hit, all hits in order, refusal of malformed input, and rays a camera builds from
 * a screen point. The fixture holds a log capture and a player. Each test places colliders and
 * then calls the static queries with no frame run in between, so a query has to take account of
 * component changes by itself. Refused input shows up in two ways: queries fill an error string,
 * while collider setters return false and write to the log.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/Layers.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/render/Camera.h"
#include "engine/render/NullDevice.h"
#include "engine/render/RenderSystem.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

namespace {

using namespace engine;

constexpr float kTol = 1e-3f;

class RaycastTest : public ::testing::Test {
protected:
    SceneObject* Place(const char* name, Vector3 at) {
        SceneObject* o = SceneObject::Create(name);
        o->localPosition = at;
        return o;
    }
    // Declared before the player, so it is constructed first and destroyed last, and is in place
    // while the player starts up and shuts down.
    kelvo::test::LogCapture log;
    kelvo::test::TestPlayer player{AsyncMode::Inline};
};

// A box, a sphere and a capsule in a row along +x, each a different way of being in the way.
TEST_F(RaycastTest, ClosestAndAllHitsInOrderWithinDistanceAndMask) {
    auto* box = Place("box", {5, 0, 0})->AddComponent<BoxCollider>();
    box->SetSize({2, 2, 2});
    SceneObject* ball = Place("ball", {10, 0, 0});
    ball->layer = 3;
    auto* sphere = ball->AddComponent<SphereCollider>();
    sphere->SetRadius(1);
    auto* capsule = Place("pill", {15, 0, 0})->AddComponent<CapsuleCollider>();
    capsule->SetDirection(2);  // lying along z: the ray meets its round side
    const Ray ray{{0, 0, 0}, {2, 0, 0}};  // not of unit length: the cast normalises it

    RaycastHit hit;
    // The near face of the box is at 5 - 1 = 4. With a direction of length 2 an unnormalised cast
    // would report 2, so the 4 shows that distance is in world units.
    ASSERT_TRUE(Physics::Raycast(ray, &hit));
    EXPECT_EQ(hit.collider.get(), box);
    EXPECT_NEAR(hit.distance, 4, kTol);
    EXPECT_NEAR(hit.point.x, 4, kTol);
    EXPECT_NEAR(hit.normal.x, -1, kTol);

    auto all = Physics::RaycastAll(ray);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].collider.get(), box);
    EXPECT_EQ(all[1].collider.get(), sphere);
    EXPECT_NEAR(all[1].distance, 9, kTol);
    EXPECT_EQ(all[2].collider.get(), capsule);
    // The capsule keeps its default radius. Lying along z it shows the ray that radius only, so
    // the hit is at 15 - 0.5 = 14.5.
    EXPECT_NEAR(all[2].distance, 14.5f, kTol);

    // The surfaces are at 4, 9 and 14.5, so a limit of 9.5 keeps the first two. The limit of 3.9
    // below stops just short of the box at 4.
    EXPECT_EQ(Physics::RaycastAll(ray, 9.5f).size(), 2u) << "the distance ends the ray";
    EXPECT_FALSE(Physics::Raycast(ray, &hit, 3.9f));
    ASSERT_TRUE(Physics::Raycast(ray, &hit, INFINITY, 1u << 3));
    EXPECT_EQ(hit.collider.get(), sphere) << "only layer 3";
    EXPECT_TRUE(Physics::RaycastAll(ray, INFINITY, 1u << 7).empty());
    EXPECT_TRUE(Physics::RaycastAll({{0, 5, 0}, {1, 0, 0}}).empty()) << "a ray that passes above";
}

// One collider is changed step by step and cast at after each change, with no frame between.
// Changes add up until they are reset, so each expected distance depends on the steps before it.
TEST_F(RaycastTest, QueriesSeeCollidersAsTheyAreNow) {
    SceneObject* o = Place("o", {5, 0, 0});
    auto* box = o->AddComponent<BoxCollider>();
    const Ray ray{{0, 0, 0}, {1, 0, 0}};
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(ray, &hit));
    EXPECT_NEAR(hit.distance, 4.5f, kTol);

    box->SetSize({4, 1, 1});
    ASSERT_TRUE(Physics::Raycast(ray, &hit));
    EXPECT_NEAR(hit.distance, 3, kTol) << "resized";
    // The centre is an offset from the object: 5 + 1 - 2 (half of the length 4) = 4.
    box->SetCenter({1, 0, 0});
    ASSERT_TRUE(Physics::Raycast(ray, &hit));
    EXPECT_NEAR(hit.distance, 4, kTol) << "centre moved";
    // Scale applies to the centre offset as well as to the size: the centre is at 5 + 0.5 * 1 =
    // 5.5 and the half length is 0.5 * 2 = 1.
    o->localScale = {0.5f, 1, 1};
    ASSERT_TRUE(Physics::Raycast(ray, &hit));
    EXPECT_NEAR(hit.distance, 5.5f - 1, kTol) << "scaled: centre at 5.5, half length 1";
    // The turn carries the centre offset onto the z axis, so along x the box is centred at 5 again
    // with its z size of 1 facing the ray: 5 - 0.5 = 4.5.
    o->localRotation = Quaternion::Euler(0, 90, 0);
    ASSERT_TRUE(Physics::Raycast(ray, &hit));
    EXPECT_NEAR(hit.distance, 4.5f, kTol) << "turned: the long side now runs along z";
    o->localRotation = {};
    o->localScale = Vector3::one();
    // Rotation and scale are back to neutral but the size of 4 and the centre offset of 1 remain:
    // 20 + 1 - 2 = 19.
    o->localPosition = {20, 0, 0};
    ASSERT_TRUE(Physics::Raycast(ray, &hit));
    EXPECT_NEAR(hit.distance, 19, kTol) << "moved";
    // The layer stays 9 for the rest of the test. The later casts pass no mask, and the default
    // one includes this layer.
    o->layer = 9;
    EXPECT_FALSE(Physics::Raycast(ray, &hit, INFINITY, 1u << 0)) << "re-layered";

    box->SetEnabled(false);
    EXPECT_FALSE(Physics::Raycast(ray, &hit));
    box->SetEnabled(true);
    o->SetActive(false);
    EXPECT_FALSE(Physics::Raycast(ray, &hit));
    o->SetActive(true);
    EXPECT_TRUE(Physics::Raycast(ray, &hit));
    Object::DestroyImmediate(o);
    EXPECT_FALSE(Physics::Raycast(ray, &hit));
    EXPECT_EQ(Physics::colliderCount(), 0);

    // A ray from inside a shape does not hit it.
    Place("around", {0, 0, 0})->AddComponent<SphereCollider>()->SetRadius(3);
    EXPECT_FALSE(Physics::Raycast(ray, &hit));
}

// Each malformed ray or distance goes through both queries, so they have to share the same checks.
// The collider setters follow, where a refused value must leave the old one in place.
TEST_F(RaycastTest, BadRaysAndSizesAreRefusedWithAReason) {
    Place("box", {5, 0, 0})->AddComponent<BoxCollider>();
    const float nan = std::nanf("");
    struct Case {
        Ray ray;
        float distance;
        const char* fragment;
    };
    const Case cases[] = {
        {{{0, 0, 0}, {0, 0, 0}}, INFINITY, "direction is zero"},
        {{{nan, 0, 0}, {1, 0, 0}}, INFINITY, "origin is not finite"},
        {{{0, INFINITY, 0}, {1, 0, 0}}, INFINITY, "origin is not finite"},
        {{{0, 0, 0}, {1, nan, 0}}, INFINITY, "direction is not finite"},
        {{{0, 0, 0}, {1, 0, 0}}, -1, "maximum distance"},
        {{{0, 0, 0}, {1, 0, 0}}, nan, "maximum distance"},
    };
    for (const Case& c : cases) {
        std::string error;
        RaycastHit hit;
        EXPECT_FALSE(Physics::Raycast(c.ray, &hit, c.distance, Physics::kAllLayers, &error)) << c.fragment;
        EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
        // Emptied so that the next search cannot be satisfied by the text the first query left
        // behind.
        error.clear();
        EXPECT_TRUE(Physics::RaycastAll(c.ray, c.distance, Physics::kAllLayers, &error).empty());
        EXPECT_NE(error.find("Physics.RaycastAll: "), std::string::npos) << error;
    }

    auto* box = SceneObject::Find("box")->GetComponent<BoxCollider>();
    EXPECT_FALSE(box->SetSize({1, -1, 1}));
    EXPECT_FALSE(box->SetSize({nan, 1, 1}));
    EXPECT_FALSE(box->SetCenter({0, INFINITY, 0}));
    auto* sphere = SceneObject::Create("s")->AddComponent<SphereCollider>();
    EXPECT_FALSE(sphere->SetRadius(-0.5f));
    auto* capsule = SceneObject::Create("c")->AddComponent<CapsuleCollider>();
    EXPECT_FALSE(capsule->SetDirection(3));
    EXPECT_FALSE(capsule->SetHeight(nan));
    // The defaults are still there after the refusals: unit size, radius 0.5 and direction 1.
    EXPECT_EQ(box->size(), Vector3::one());
    EXPECT_EQ(sphere->radius(), 0.5f);
    EXPECT_EQ(capsule->direction(), 1);
    // The four are two sizes, one radius and one height. The refused direction and centre are not
    // among them.
    EXPECT_EQ(log.Count("must be a finite number, 0 or more"), 4);
    EXPECT_EQ(log.Count("the centre must be finite"), 1);
}

// A camera's screen point gives the ray a tap makes: through the box in front of it.
TEST_F(RaycastTest, ACameraTurnsAScreenPointIntoARay) {
    RenderSystem render(std::make_unique<NullDevice>(200, 100));
    SceneObject* eye = Place("eye", {0, 0, -10});
    auto* camera = eye->AddComponent<Camera>();
    auto* target = Place("target", {2, 1, 0})->AddComponent<BoxCollider>();

    // Perspective, 60 degrees vertical over 100 pixels: a point 1 unit up at distance 10 is
    // 50 * tan(atan(0.1)) / tan(30 degrees) pixels above the centre.
    const float k = 50.0f / std::tan(30.0f * 3.14159265f / 180) / 10;
    // k is about 8.66 pixels per unit at distance 10, so the point is about (117.3, 58.7) and the
    // ray heads for (2, 1, 0). It meets the front face of the unit box at z = -0.5.
    Ray ray = camera->ScreenPointToRay({100 + 2 * k, 50 + 1 * k, 0});
    EXPECT_NEAR(ray.direction.Length(), 1, 1e-5);
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(ray, &hit));
    EXPECT_EQ(hit.collider.get(), target);
    EXPECT_NEAR(hit.point.z, -0.5f, 1e-2);

    camera->orthographic = true;
    camera->orthographicSize = 5;  // 10 units over 100 pixels
    // At 10 pixels per unit, 20 pixels right and 10 up are 2 and 1 units. In this projection the
    // offset moves the ray's origin and leaves its direction alone.
    ray = camera->ScreenPointToRay({100 + 20, 50 + 10, 0});
    EXPECT_NEAR(ray.direction.z, 1, 1e-5) << "parallel to the view";
    EXPECT_NEAR(ray.origin.x, 2, 1e-3);
    EXPECT_NEAR(ray.origin.y, 1, 1e-3);
    ASSERT_TRUE(Physics::Raycast(ray, &hit));
    EXPECT_EQ(hit.collider.get(), target);

    // A camera's culling mask may be written as layer names.
    FieldMap f;
    f.values["cullingMask"] = std::vector<std::string>{"UI", "Default", "Nowhere"};
    camera->ApplyFields(f);
    // UI is bit 5 and Default is bit 0. The unknown name adds no bit and is logged, without
    // discarding the names around it.
    EXPECT_EQ(camera->cullingMask, (1u << 5) | 1u);
    EXPECT_EQ(log.Count("unknown layer 'Nowhere'"), 1);
}

}  // namespace
