#include <gtest/gtest.h>

#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/packs/AssetEncoding.h"
#include "engine/tween/TweenAnimation.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/UiRect.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

namespace {

using namespace engine;

// A panel that fades in over half a second, and a child that slides along an authored curve.
constexpr const char* kPanel = R"({
  "name": "Panel",
  "components": [
    {"type": "UiRect"}, {"type": "Image", "fields": {"color": [1, 1, 1, 0]}},
    {"type": "TweenAnimation", "fields": {"kind": "fade", "endValue": [1], "duration": 0.5, "ease": "Linear"}}],
  "children": [{"name": "Badge", "components": [
    {"type": "UiRect"},
    {"type": "TweenAnimation", "fields": {"kind": "anchoredMove", "endValue": [80, 0], "duration": 1, "autoPlay": false,
      "option1": true, "easeCurve": {"keys": [[0, 0, 2, 2], [1, 1, 0, 0]]}}}]}]
})";

class TweenAnimationTest : public ::testing::Test {
protected:
    TweenAnimationTest() {
        RegisterUiComponents();
        RegisterTweenComponents();
        std::string error;
        EXPECT_TRUE(AssetEncoding::DecodeTemplate(kPanel, &node, &error)) << error;
    }
    kelvo::test::LogCapture log;
    kelvo::test::TestPlayer player{AsyncMode::Inline, 0.125};
    TemplateNode node;
};

TEST_F(TweenAnimationTest, AuthoredTweensPlayByThemselvesOrWhenAsked) {
    SceneObject* panel = Instantiate(node);
    auto* image = panel->GetComponent<Image>();
    auto* fade = panel->GetComponent<TweenAnimation>();
    SceneObject* badge = panel->FindChild("Badge");
    auto* slide = badge->GetComponent<TweenAnimation>();
    badge->GetComponent<UiRect>()->SetAnchoredPosition({20, 5});
    ASSERT_TRUE(fade && slide);
    EXPECT_EQ(fade->targetComponent(), image);

    player.Frames(2);  // the first frame starts the component and takes the start values
    EXPECT_FLOAT_EQ(image->color().a, 0.25f);
    EXPECT_FALSE(slide->tween().IsPlaying()) << "made at start but waits to be played";

    slide->Play();
    player.Frames(5);  // the slide takes its start, then half a second along the curve
    EXPECT_FLOAT_EQ(image->color().a, 1);
    EXPECT_FALSE(fade->tween().IsActive());
    EXPECT_FLOAT_EQ(badge->GetComponent<UiRect>()->anchoredPosition().x, 20 + 80 * 0.75f)
        << "relative to where it started, along the authored curve";

    // Re-creating restarts from the value the target holds now: a fade restarted after the colour
    // was put back to transparent.
    image->SetColor({1, 1, 1, 0});
    ASSERT_TRUE(fade->CreateTween());
    EXPECT_FALSE(fade->tween().IsPlaying());
    fade->Play();
    player.Frames(3);
    EXPECT_FLOAT_EQ(image->color().a, 0.5f);

    // Disabled: paused; enabled again: goes on. Stopped without completing: stays where it is.
    fade->SetEnabled(false);
    player.Frames(2);
    EXPECT_FLOAT_EQ(image->color().a, 0.5f);
    fade->SetEnabled(true);
    player.Frame();
    EXPECT_FLOAT_EQ(image->color().a, 0.75f);
    fade->Stop(false);
    player.Frames(4);
    EXPECT_FLOAT_EQ(image->color().a, 0.75f);

    // Destroying the component stops its tween; destroying the object ends it too.
    slide->Restart();
    Tween t = slide->tween();
    EXPECT_TRUE(t.IsActive());
    Object::DestroyImmediate(badge);
    EXPECT_FALSE(t.IsActive());
}

TEST_F(TweenAnimationTest, FieldsTravelWithCopiesAndBadOnesAreRefused) {
    SceneObject* panel = Instantiate(node);
    SceneObject* copy = CloneObject(panel, nullptr);
    auto* slide = copy->FindChild("Badge")->GetComponent<TweenAnimation>();
    ASSERT_TRUE(slide);
    EXPECT_EQ(slide->kind, TweenAnimation::Kind::AnchoredMove);
    EXPECT_TRUE(slide->option1);
    EXPECT_FALSE(slide->autoPlay);
    ASSERT_TRUE(slide->easeCurve);
    EXPECT_EQ(slide->easeCurve->length(), 2u);

    TweenAnimation bad;
    FieldMap f;
    f.values["kind"] = std::string("wobble");
    f.values["duration"] = -2.0;
    f.values["loops"] = int64_t{0};
    f.values["ease"] = std::string("Springy");
    bad.ApplyFields(f);
    EXPECT_EQ(bad.kind, TweenAnimation::Kind::LocalMove);
    EXPECT_EQ(bad.duration, 1);
    EXPECT_EQ(bad.loops, 1);
    for (const char* fragment : {"unknown kind 'wobble'", "'duration' must be", "'loops' must be", "unknown ease 'Springy'"})
        EXPECT_EQ(log.Count(fragment), 1) << fragment;

    // A target path that leads nowhere makes no tween, with a warning naming the object.
    SceneObject* lone = SceneObject::Create("Lone");
    auto* tween = lone->AddComponent<TweenAnimation>();
    tween->kind = TweenAnimation::Kind::Fade;
    tween->targetPath = "Missing";
    EXPECT_FALSE(tween->CreateTween());
    EXPECT_EQ(log.Count("TweenAnimation on 'Lone' (fade, target 'Missing') makes no tween: Tween.Fade: the target is missing"), 1);
}

}  // namespace
