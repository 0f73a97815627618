// Posing: world transforms with the inheritance rules, key interpolation, cross-fades and layers,
// queues and notices, image sets and image keys, draw order, and the geometry built from a pose.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/skeleton/SkeletonAnimator.h"
#include "engine/skeleton/SkeletonMesher.h"
#include "tests/engine/skeleton/SkeletonFixture.h"

namespace {

using namespace engine;
using Kind = AnimationNotice::Kind;

constexpr float kEps = 1e-4f;

std::shared_ptr<SkeletonData> Bones(const std::string& bones) {
    std::string source = R"({ "bones": )" + bones + "}";
    SkeletonDesc desc;
    std::string error;
    EXPECT_TRUE(ReadSkeletonSource(source, "bones", {}, {}, &desc, &error)) << error;
    auto data = SkeletonData::Create(desc, {}, &error);
    EXPECT_TRUE(data) << error;
    return data;
}

TEST(SkeletonWorld, ChildrenFollowTheirParentsByTheInheritanceRules) {
    auto data = Bones(R"([
        { "name": "root", "x": 10, "rotation": 90, "scaleX": 2 },
        { "name": "child", "parent": "root", "x": 5 },
        { "name": "upright", "parent": "root", "x": 5, "inheritRotation": false },
        { "name": "unscaled", "parent": "root", "x": 5, "inheritScale": false },
        { "name": "free", "parent": "root", "x": 5, "rotation": 30, "inheritRotation": false, "inheritScale": false },
        { "name": "sheared", "shearY": 30 }
    ])");
    Skeleton s(data);
    s.UpdateWorldTransform();
    const auto& w = s.world();
    // root: turned a quarter, twice as long along its own x: its x axis is (0, 2).
    EXPECT_NEAR(w[0].a, 0, kEps);
    EXPECT_NEAR(w[0].c, 2, kEps);
    EXPECT_NEAR(w[0].b, -1, kEps);
    // child at (5, 0) of root lies 10 units up from it, and turns with it.
    EXPECT_NEAR(w[1].x, 10, kEps);
    EXPECT_NEAR(w[1].y, 10, kEps);
    EXPECT_NEAR(w[1].c, 2, kEps);
    // upright keeps the skeleton's axes but takes the parent's scale along them.
    EXPECT_NEAR(w[2].a, 2, kEps);
    EXPECT_NEAR(w[2].c, 0, kEps);
    EXPECT_NEAR(w[2].x, 10, kEps);
    // unscaled turns with the parent at its own size.
    EXPECT_NEAR(w[3].a, 0, kEps);
    EXPECT_NEAR(w[3].c, 1, kEps);
    // free: its own 30 degrees in the skeleton's space.
    EXPECT_NEAR(w[4].a, std::cos(30 * 3.14159265f / 180), kEps);
    EXPECT_NEAR(w[4].c, std::sin(30 * 3.14159265f / 180), kEps);
    // Shear leans the y axis only.
    EXPECT_NEAR(w[5].a, 1, kEps);
    EXPECT_NEAR(w[5].b, -std::sin(30 * 3.14159265f / 180), kEps);
    // Flipping the skeleton mirrors every bone.
    s.scaleX = -1;
    s.x = 3;
    s.UpdateWorldTransform();
    EXPECT_NEAR(s.world()[1].x, -10 + 3, kEps);
    EXPECT_NEAR(s.world()[1].y, 10, kEps);
}

// The arm's rotation after posing `a` (applied on a fresh skeleton).
struct Poser {
    std::shared_ptr<SkeletonData> data = skeltest::Data();
    Skeleton skeleton{data};
    SkeletonAnimator animator{data};
    std::vector<std::pair<Kind, std::string>> notices;
    int anim(const char* name) { return data->FindAnimation(name); }
    void Step(float seconds) {
        animator.Update(seconds);
        animator.Apply(skeleton);
        skeleton.UpdateWorldTransform();
        for (const auto& n : animator.TakeNotices()) {
            static const char* kinds[] = {"start", "complete", "end", "event"};
            std::string what = std::string(kinds[int(n.kind)]) + " " + (n.animation >= 0 ? data->animation(n.animation).name : "-");
            if (n.kind == Kind::Event) what += " " + data->desc().events[size_t(n.event)].name + " " + n.stringValue;
            notices.push_back({n.kind, what});
        }
    }
    // Runs `seconds` in steps of `step`.
    void Run(float seconds, float step = 0.05f) {
        for (long i = std::lround(seconds / step); i > 0; --i) Step(step);
    }
    float Rotation(const char* bone) { return skeleton.pose()[size_t(data->FindBone(bone))].rotation; }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& n : notices) out.push_back(n.second);
        return out;
    }
};

// The value of the bezier (x(t), y(t)) at x, solved independently in double precision.
double Bezier(double x1, double y1, double x2, double y2, double x) {
    auto f = [](double p1, double p2, double t) { return 3 * (1 - t) * (1 - t) * t * p1 + 3 * (1 - t) * t * t * p2 + t * t * t; };
    double lo = 0, hi = 1;
    for (int i = 0; i < 60; ++i) {
        double mid = (lo + hi) / 2;
        (f(x1, x2, mid) < x ? lo : hi) = mid;
    }
    return f(y1, y2, (lo + hi) / 2);
}

TEST(SkeletonKeys, InterpolateLinearSteppedAndBezier) {
    Poser p;
    p.animator.Play(0, p.anim("idle"), true);
    p.Step(0.25f);
    EXPECT_NEAR(p.Rotation("body"), 2.5f, kEps);  // linear
    p.Step(1.0f);
    EXPECT_NEAR(p.Rotation("body"), 7.5f, kEps);  // on the way back
    p.Step(1.0f);
    EXPECT_NEAR(p.Rotation("body"), 2.5f, kEps);  // looped: 2.25 s is 0.25 s into the second loop

    Poser q;
    q.animator.Play(0, q.anim("attack"), false);
    for (float x : {0.1f, 0.25f, 0.5f, 0.8f}) {
        Poser r;
        r.animator.Play(0, r.anim("attack"), false);
        r.Step(x * 0.5f);
        EXPECT_NEAR(r.Rotation("arm"), 90 * Bezier(0.42, 0, 0.58, 1, x), 0.1) << x;
    }
    q.Step(5);
    EXPECT_NEAR(q.Rotation("arm"), 90, kEps);  // held after the end

    Poser s;  // stepped colour: holds its key until the next
    s.animator.Play(0, s.anim("fade"), false);
    s.Step(0.45f);
    EXPECT_NEAR(s.skeleton.partColors()[2].a, 1, kEps);
    s.Step(0.1f);
    EXPECT_NEAR(s.skeleton.partColors()[2].a, 0, kEps);
}

TEST(SkeletonMix, CrossFadesByThePairsDurationAndNeverJumps) {
    Poser p;
    p.animator.Play(0, p.anim("idle"), true);
    p.Step(1.0f);
    ASSERT_NEAR(p.Rotation("body"), 10, kEps);
    p.animator.Play(0, p.anim("attack"), false);  // the idle -> attack pair: 0.5 s
    p.Step(0.25f);
    // Halfway: idle (at 1.25 s: 7.5) weighs 0.5 against the setup pose; the attack (45 at its own
    // halfway, the curve being symmetric) weighs 0.5.
    EXPECT_NEAR(p.Rotation("body"), 3.75f, kEps);
    EXPECT_NEAR(p.Rotation("arm"), 22.5f, 0.05f);
    p.Step(0.25f);
    EXPECT_NEAR(p.Rotation("body"), 0, kEps);  // the attack does not key the body: back to setup
    EXPECT_NEAR(p.Rotation("arm"), 90, kEps);
    EXPECT_EQ(p.Texts().back(), "end idle");

    // Interrupted halfway through a fade: the pose at that moment carries on.
    Poser q;
    q.animator.Play(0, q.anim("idle"), true);
    q.Step(1.0f);
    q.animator.Play(0, q.anim("attack"), false);
    q.Step(0.2f);
    const float body = q.Rotation("body"), arm = q.Rotation("arm");
    q.animator.Play(0, q.anim("idle"), true, 0.3f);
    q.Step(0);
    EXPECT_NEAR(q.Rotation("body"), body, kEps);
    EXPECT_NEAR(q.Rotation("arm"), arm, kEps);
    q.Step(0.3f);
    EXPECT_NEAR(q.Rotation("arm"), 0, kEps);   // faded out with the attack
    EXPECT_NEAR(q.Rotation("body"), 3, kEps);  // the new idle alone, 0.3 s in
}

TEST(SkeletonMix, LayersApplyOverTheOnesBelowByTheirAlpha) {
    Poser p;
    p.animator.Play(0, p.anim("idle"), true);
    p.animator.Play(1, p.anim("attack"), false);
    p.animator.SetLayerAlpha(1, 0.5f);
    p.Step(0.5f);
    EXPECT_NEAR(p.Rotation("body"), 5, kEps);  // layer 0 alone keys the body
    EXPECT_NEAR(p.Rotation("arm"), 45, kEps);  // half of the attack's 90
    p.animator.SetLayerAlpha(1, 1);
    p.animator.ClearLayer(1, 0.2f);
    p.Step(0.1f);
    EXPECT_NEAR(p.Rotation("arm"), 45, kEps);  // halfway out
    p.Step(0.1f);
    EXPECT_NEAR(p.Rotation("arm"), 0, kEps);
    EXPECT_EQ(p.animator.CurrentAnimation(1), -1);
    // A cleared layer fades the next animation in from nothing.
    p.animator.Play(1, p.anim("attack"), false, 0.5f);
    p.Step(0.25f);
    EXPECT_NEAR(p.Rotation("arm"), 0.5f * 90 * Bezier(0.42, 0, 0.58, 1, 0.5), 0.05f);
}

TEST(SkeletonQueue, StartsNextWhenThePreviousCompletesAndTellsListeners) {
    Poser p;
    p.animator.Play(0, p.anim("attack"), false);
    p.animator.Queue(0, p.anim("idle"), true);  // at the attack's end, with the default 0.1 s mix
    p.Run(0.45f);
    EXPECT_EQ(p.animator.CurrentAnimation(0), p.anim("attack"));
    p.Run(0.1f);
    EXPECT_EQ(p.animator.CurrentAnimation(0), p.anim("idle"));
    p.Run(0.2f);
    EXPECT_EQ(p.Texts(),
              (std::vector<std::string>{"start attack", "event attack hit thud", "complete attack", "start idle", "end attack"}));

    // A looping animation completes, and fires its events, once per loop.
    Poser q;
    q.animator.Play(0, q.anim("attack"), true);
    q.Run(2.0f);
    int hits = 0, completes = 0;
    for (const auto& n : q.notices) {
        hits += n.first == Kind::Event;
        completes += n.first == Kind::Complete;
    }
    EXPECT_EQ(hits, 4);
    EXPECT_EQ(completes, 4);

    // A delay counts from the previous animation's start; queued entries go when replaced.
    Poser r;
    r.animator.Play(0, r.anim("idle"), true);
    r.animator.Queue(0, r.anim("fade"), false, 0.3f, 0);
    r.Run(0.25f);
    EXPECT_EQ(r.animator.CurrentAnimation(0), r.anim("idle"));
    r.Run(0.1f);
    EXPECT_EQ(r.animator.CurrentAnimation(0), r.anim("fade"));
    r.animator.Queue(0, r.anim("attack"), false, 5.0f);
    r.animator.Play(0, r.anim("idle"), true);
    r.Run(6.0f);
    EXPECT_EQ(r.animator.CurrentAnimation(0), r.anim("idle"));
}

TEST(SkeletonImages, SetsKeysAndDrawOrderChooseWhatEachPartShows) {
    Poser p;
    const int weapon = p.data->FindPart("weapon");
    const auto& regions = p.data->desc().regions;
    auto regionShown = [&] { return regions[size_t(p.skeleton.PartImage(weapon)->desc->region)].name; };
    EXPECT_EQ(regionShown(), "sword");
    ASSERT_TRUE(p.skeleton.SetImageSet("heavy"));
    EXPECT_EQ(regionShown(), "axe");  // the set's own "sword"
    EXPECT_FALSE(p.skeleton.SetImageSet("light"));
    EXPECT_EQ(p.skeleton.imageSet(), p.data->FindImageSet("heavy"));
    // Parts the set leaves out fall back to the default set.
    EXPECT_NE(p.skeleton.PartImage(p.data->FindPart("body")), nullptr);
    ASSERT_TRUE(p.skeleton.SetImageSet(""));

    p.animator.Play(0, p.anim("attack"), false);
    p.Step(0.2f);
    EXPECT_EQ(regionShown(), "sword");
    p.Step(0.1f);
    EXPECT_EQ(regionShown(), "axe");

    Poser q;
    q.animator.Play(0, q.anim("fade"), false);
    q.Step(0.6f);
    std::vector<std::string> order;
    for (int part : q.skeleton.drawOrder()) order.push_back(q.data->desc().parts[size_t(part)].name);
    EXPECT_EQ(order, (std::vector<std::string>{"weapon", "arm", "cape", "body"}));
}

TEST(SkeletonGeometry, PlacesQuadsAndWeightedMeshesAndSplitsRunsByPage) {
    Poser p;
    p.skeleton.UpdateWorldTransform();
    SkeletonGeometry g;
    BuildSkeletonGeometry(p.skeleton, {1, 1, 1, 1}, &g);
    // body quad (10 x 20 on the body bone at (0, 10)), cape triangle, arm quad, sword quad.
    ASSERT_EQ(g.positions.size(), 4u + 3u + 4u + 4u);
    ASSERT_EQ(g.runs.size(), 1u);
    EXPECT_EQ(g.runs[0].indexCount, 6u + 3u + 6u + 6u);
    EXPECT_NEAR(g.positions[0].x, -5, kEps);
    EXPECT_NEAR(g.positions[0].y, 0, kEps);
    EXPECT_NEAR(g.positions[2].x, 5, kEps);
    EXPECT_NEAR(g.positions[2].y, 20, kEps);
    // Texture coordinates of the torso region (0, 0, 10 x 20 on a 64 x 64 page, top-left origin).
    EXPECT_NEAR(g.uvs[0].x, 0, kEps);
    EXPECT_NEAR(g.uvs[0].y, 1 - 20.0f / 64, kEps);
    EXPECT_NEAR(g.uvs[2].x, 10.0f / 64, kEps);
    EXPECT_NEAR(g.uvs[2].y, 1, kEps);
    // The cape's middle vertex: half of body (10, 0) at (10, 10), half of arm (0, 0) at (5, 30).
    EXPECT_NEAR(g.positions[5].x, 7.5f, kEps);
    EXPECT_NEAR(g.positions[5].y, 20, kEps);
    // The arm's colour reaches its vertices, times the tint.
    BuildSkeletonGeometry(p.skeleton, {1, 1, 1, 0.5f}, &g);
    EXPECT_NEAR(g.colors[7].g, 0.5f, kEps);
    EXPECT_NEAR(g.colors[7].a, 0.5f, kEps);
    // The axe lives on the second page: body, cape and arm, then the weapon.
    ASSERT_TRUE(p.skeleton.SetImageSet("heavy"));
    BuildSkeletonGeometry(p.skeleton, {1, 1, 1, 1}, &g);
    ASSERT_EQ(g.runs.size(), 2u);
    EXPECT_EQ(g.runs[0].page, 0);
    EXPECT_EQ(g.runs[1].page, 1);
    EXPECT_EQ(g.runs[1].vertexCount, 4u);
    EXPECT_EQ(g.runs[1].firstIndex, 15u);
}

}  // namespace
