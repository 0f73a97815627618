/*
 * Runs particle systems frame by frame without drawing and compares counts, positions, ages and
 * settings with values worked out by hand. The fixture hands out an inactive, silent system, which
 * a test configures and then wakes by activating its object. From there the fixture's player
 * advances time in fixed steps, so a number of frames translates directly into seconds. Settings
 * also arrive as data, through a field map or a decoded template.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/packs/AssetEncoding.h"
#include "engine/particles/ParticleRenderer.h"
#include "engine/particles/ParticleSystem.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

namespace {

using namespace engine;

class ParticleSystemTest : public ::testing::Test {
protected:
    // The rate is set to 0 because a system otherwise starts at 10 per second, and the counts
    // would then include particles the test never asked for. The fixed seed makes random ranges
    // come out the same on each run.
    ParticleSystem* Make(const char* name = "fx") {
        SceneObject* o = SceneObject::Create(name);
        o->SetActive(false);  // set up before it wakes and plays
        auto* ps = o->AddComponent<ParticleSystem>();
        ps->randomSeed = 7;
        ps->SetEmissionRate(0);
        return ps;
    }
    // Declared ahead of the player, so it is built first, destroyed last, and present for the
    // player's whole life.
    kelvo::test::LogCapture log;
    // 0.125 has an exact binary form, so 4 frames add up to exactly 0.5 s, and bursts and pass
    // ends fall on a frame boundary without rounding drift.
    kelvo::test::TestPlayer player{AsyncMode::Inline, 0.125};
};

TEST_F(ParticleSystemTest, EmitsAtItsRateAndInBurstsWithinEachPass) {
    ParticleSystem* ps = Make();
    ps->SetEmissionRate(10);
    // Ten seconds outlast the whole run, so no particle dies and each count below is the previous
    // total plus what was newly emitted.
    ps->SetStartLifetime({10, 10});
    ps->SetDuration(1);
    ps->SetBursts({{0, 5}, {0.5f, 3}});
    ps->sceneObject()->SetActive(true);  // wakes and plays
    EXPECT_TRUE(ps->isPlaying());
    player.Frames(4);  // 0.5 s: the burst at 0, the one at 0.5, and 5 from the rate
    EXPECT_EQ(ps->particleCount(), 5 + 3 + 5);
    player.Frames(4);  // the end of the first pass: a new pass fires the burst at 0 again
    EXPECT_EQ(ps->particleCount(), 13 + 5 + 5);
    player.Frames(4);
    // The second half of the second pass: the burst at 0.5 fires again and the rate adds 5, giving
    // 31.
    EXPECT_EQ(ps->particleCount(), 23 + 3 + 5);

    // Not looping: one pass, then no more emission, and the system stops when the last one dies.
    ParticleSystem* once = Make("once");
    // A pass of 0.5 s with lives of 0.75 s keeps the two endings apart: after 4 frames emission is
    // over while the 4 particles still live, so isEmitting is already false and isPlaying still
    // true.
    once->looping = false;
    once->SetDuration(0.5f);
    once->SetStartLifetime({0.75f, 0.75f});
    once->SetBursts({{0, 4}});
    once->sceneObject()->SetActive(true);
    player.Frames(4);
    EXPECT_EQ(once->particleCount(), 4);
    EXPECT_FALSE(once->isEmitting());
    EXPECT_TRUE(once->isPlaying());
    // Seven frames make 0.875 s, past the 0.75 s the burst's particles live.
    player.Frames(3);
    EXPECT_EQ(once->particleCount(), 0) << "lived 0.75 s";
    EXPECT_FALSE(once->isPlaying());

    // The limit holds whatever is asked.
    ParticleSystem* capped = Make("capped");
    // This system is never woken, and Emit works all the same. Asking for 50 with room for 20
    // counts as success and fills up to the limit.
    capped->SetMaxParticles(20);
    capped->SetStartLifetime({100, 100});
    EXPECT_TRUE(capped->Emit(50));
    EXPECT_EQ(capped->particleCount(), 20);
    capped->Clear();
    EXPECT_EQ(capped->particleCount(), 0);
}

// Each system gets a single particle by hand, so index 0 is the same particle throughout. The
// lifetimes have to outlast the run: at the end the local particle has aged 1.25 s of its 2, the
// world one 1.625 s of the default 5.
TEST_F(ParticleSystemTest, ParticlesMoveInTheirSpaceAndChangeOverTheirLife) {
    ParticleSystem* local = Make("local");
    local->shape = ParticleSystem::Shape::Point;
    local->SetStartSpeed({2, 2});
    local->SetStartLifetime({2, 2});
    local->SetGravityModifier(1);
    local->sizeOverLifetime = AnimationCurve::Linear(0, 1, 1, 3);
    local->alphaOverLifetime = AnimationCurve::Linear(0, 1, 1, 0);
    local->startColor = {1, 0.5f, 0.25f, 1};
    ParticleSystem* world = Make("world");
    world->shape = ParticleSystem::Shape::Point;
    world->simulationSpace = ParticleSystem::Space::World;
    world->SetStartSpeed({0, 0});
    world->sceneObject()->localPosition = {10, 0, 0};
    local->sceneObject()->SetActive(true);
    world->sceneObject()->SetActive(true);
    local->Emit(1);
    world->Emit(1);
    EXPECT_EQ(world->particles()[0].position, (Vector3{10, 0, 0})) << "born where the object is, in world space";

    player.Frames(8);  // 1 s
    const auto& p = local->particles().at(0);
    // Velocity changes before position in each step, so the fall is 9.81 * (1 + 2 + ... + 8) / 64
    // = 5.518, not the 4.905 of the exact formula; the 1/8 accounts for the difference. The
    // expected height is 2 - 5.518 = -3.518. Another frame step or update order changes this
    // number.
    EXPECT_NEAR(p.position.y, 2 - 9.81f * 0.5f * (1 + 1.0f / 8), 1e-3) << "rising at 2, falling under gravity";
    EXPECT_NEAR(local->SizeOf(p), 2, 1e-5) << "half-way through its life";
    EXPECT_NEAR(local->ColorOf(p).a, 0.5f, 1e-5);
    // Green has no curve here and keeps its starting 0.5; only alpha follows one.
    EXPECT_NEAR(local->ColorOf(p).g, 0.5f, 1e-5);

    // Moving the objects: local-space particles come along, world-space ones stay.
    local->sceneObject()->localPosition = {0, 100, 0};
    world->sceneObject()->localPosition = {50, 0, 0};
    player.Frame();
    EXPECT_EQ(world->particles().at(0).position, (Vector3{10, 0, 0}));
    EXPECT_LT(local->particles().at(0).position.y, 10.0f) << "kept in the object's own space";

    // Pause holds everything; Stop lets the living ones play out, or clears them.
    local->Pause();
    const float held = local->particles().at(0).age;
    player.Frames(3);
    EXPECT_EQ(local->particles().at(0).age, held);
    local->Play();
    player.Frame();
    EXPECT_GT(local->particles().at(0).age, held);
    world->Stop();
    EXPECT_EQ(world->particleCount(), 1);
    world->Stop(true);
    EXPECT_EQ(world->particleCount(), 0);
    EXPECT_FALSE(world->isPlaying());
}

TEST_F(ParticleSystemTest, BadSettingsAreRefusedAndKeepWhatWasThere) {
    ParticleSystem* ps = Make();
    const float nan = std::nanf("");
    struct Case {
        const char* what;
        bool refused;
    };
    // The setter calls sit in the table itself, so all of them have run, in order, before the loop
    // reads the first result.
    const Case cases[] = {
        {"negative rate", !ps->SetEmissionRate(-1)},
        {"NaN rate", !ps->SetEmissionRate(nan)},
        {"infinite rate", !ps->SetEmissionRate(INFINITY)},
        {"negative lifetime", !ps->SetStartLifetime({-1, 1})},
        {"zero lifetime", !ps->SetStartLifetime({0, 0})},
        {"NaN lifetime", !ps->SetStartLifetime({nan, 1})},
        {"lifetime range upside down", !ps->SetStartLifetime({3, 1})},
        {"negative size", !ps->SetStartSize({-1, -1})},
        {"infinite speed", !ps->SetStartSpeed({0, INFINITY})},
        {"zero duration", !ps->SetDuration(0)},
        {"no particles", !ps->SetMaxParticles(0)},
        {"too many particles", !ps->SetMaxParticles(ParticleSystem::kMaxParticles + 1)},
        {"negative burst", !ps->SetBursts({{0, -5}})},
        {"burst at NaN", !ps->SetBursts({{nan, 5}})},
        {"negative emit", !ps->Emit(-3)},
        {"angle past 90", !ps->SetShapeAngle(120)},
    };
    for (const Case& c : cases) EXPECT_TRUE(c.refused) << c.what;
    // The rate of 0 comes from Make and the other values are defaults, so a refused argument was
    // neither stored nor clamped into range.
    EXPECT_EQ(ps->emissionRate(), 0);
    EXPECT_EQ(ps->startLifetime(), (ParticleSystem::Range{5, 5}));
    EXPECT_EQ(ps->maxParticles(), 1000);
    EXPECT_TRUE(ps->bursts().empty());
    EXPECT_EQ(ps->particleCount(), 0);

    // From data: the same checks, the defaults kept, each fault named once.
    log.Clear();
    FieldMap f;
    f.values["emissionRate"] = -4.0;
    f.values["startLifetime"] = std::vector<double>{2, 1};
    f.values["bursts"] = std::vector<double>{0, 5, 1};
    f.values["shape"] = std::string("torus");
    f.values["sizeOverLifetime"] = std::string("big");
    // Constructed directly instead of through Make, so its untouched rate is the default 10.
    ParticleSystem fresh;
    fresh.ApplyFields(f);
    EXPECT_EQ(fresh.emissionRate(), 10);
    EXPECT_EQ(fresh.startLifetime(), (ParticleSystem::Range{5, 5}));
    EXPECT_EQ(fresh.shape, ParticleSystem::Shape::Cone);
    EXPECT_FALSE(fresh.sizeOverLifetime);
    for (const char* fragment : {"emission rate must be", "start lifetime must be", "'bursts' must be pairs", "'shape' is point",
                                 "'sizeOverLifetime' is not a curve"})
        EXPECT_EQ(log.Count(fragment), 1) << fragment;
}

TEST_F(ParticleSystemTest, ASystemAuthoredInATemplatePlaysWhenItWakes) {
    // The template names its components only by type string, so the types are registered before it
    // is instantiated.
    RegisterParticleComponents();
    TemplateNode node;
    std::string error;
    ASSERT_TRUE(AssetEncoding::DecodeTemplate(R"({"name": "Sparks", "components": [
        {"type": "ParticleSystem", "fields": {"emissionRate": 0, "bursts": [0, 12], "startLifetime": [1, 2], "startSpeed": 3,
          "shape": "sphere", "shapeRadius": 0.5, "randomSeed": 3,
          "alphaOverLifetime": {"keys": [[0, 1, 0, 0], [1, 0, 0, 0]]}}},
        {"type": "ParticleRenderer", "fields": {"sortingOrder": 4}}]})",
                                              &node, &error))
        << error;
    SceneObject* o = Instantiate(node);
    auto* ps = o->GetComponent<ParticleSystem>();
    ASSERT_TRUE(ps);
    EXPECT_EQ(o->GetComponent<ParticleRenderer>()->sortingOrder, 4);
    player.Frame();
    ASSERT_EQ(ps->particleCount(), 12);
    for (const auto& p : ps->particles()) {
        // The radius bound fits only the frame of birth: at speed 3 a particle covers 0.375 per
        // frame and soon leaves the sphere.
        EXPECT_LE(p.position.Length(), 0.5f + 1e-4f);
        // The single number 3 in the template becomes the range 3 to 3, so the speed is the same
        // for each particle whatever its direction.
        EXPECT_NEAR(p.velocity.Length(), 3, 1e-4);
        EXPECT_GE(p.lifetime, 1);
        EXPECT_LE(p.lifetime, 2);
    }
    // A copy of a live system carries its settings (curves included).
    SceneObject* copy = CloneObject(o, nullptr);
    auto* copied = copy->GetComponent<ParticleSystem>();
    EXPECT_EQ(copied->shape, ParticleSystem::Shape::Sphere);
    EXPECT_EQ(copied->startSpeed(), (ParticleSystem::Range{3, 3}));
    ASSERT_TRUE(copied->alphaOverLifetime);
    EXPECT_EQ(*copied->alphaOverLifetime, *ps->alphaOverLifetime);
}

}  // namespace
