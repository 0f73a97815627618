/*
 * Checks the easing curves in two passes: a loop over the whole enum tests what every curve must
 * share (end values, clamping, a name that converts back), then a table and a sweep test the
 * shapes of chosen curves.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/tween/Ease.h"

namespace {

using engine::Ease;
using engine::EaseValue;

TEST(Ease, EveryEaseRunsFromZeroToOneAndKeepsItsName) {
    // The cast needs enumerators numbered from 0 without gaps, with Count last; a new ease placed
    // before Count is then tested here too.
    for (int i = 0; i < static_cast<int>(Ease::Count); ++i) {
        const Ease e = static_cast<Ease>(i);
        EXPECT_NEAR(EaseValue(e, 0), 0, 1e-6) << engine::EaseName(e);
        EXPECT_NEAR(EaseValue(e, 1), 1, 1e-6) << engine::EaseName(e);
        EXPECT_EQ(engine::EaseFromName(engine::EaseName(e)), e);
        // Outside 0..1 (and NaN) the progress is clamped first.
        EXPECT_EQ(EaseValue(e, -3), 0) << engine::EaseName(e);
        EXPECT_EQ(EaseValue(e, 7), 1) << engine::EaseName(e);
        EXPECT_EQ(EaseValue(e, std::nanf("")), 0) << engine::EaseName(e);
    }
    EXPECT_FALSE(engine::EaseFromName("InQuad"));
}

TEST(Ease, ShapesOfTheFamilies) {
    struct Case {
        Ease ease;
        float t, want;
    };
    // Wanted values follow from the formulas: QuartOut at 0.5 is 1 - 0.5^4 = 0.9375, and BounceIn
    // mirrors BounceOut, 1 - 0.765625 = 0.234375.
    const Case cases[] = {
        {Ease::Linear, 0.3f, 0.3f},
        {Ease::QuadIn, 0.5f, 0.25f},
        {Ease::QuadOut, 0.5f, 0.75f},
        {Ease::QuadInOut, 0.25f, 0.125f},
        {Ease::CubicIn, 0.5f, 0.125f},
        {Ease::QuartOut, 0.5f, 0.9375f},
        {Ease::QuintInOut, 0.5f, 0.5f},
        {Ease::SineOut, 0.5f, 0.70710678f},
        {Ease::SineInOut, 0.5f, 0.5f},
        {Ease::ExpoIn, 0.5f, 0.03125f},
        {Ease::CircOut, 0.5f, 0.8660254f},
        {Ease::BounceOut, 1 / 2.75f, 1.0f},  // the first landing
        {Ease::BounceIn, 0.5f, 0.234375f},
        {Ease::ElasticOut, 0.5f, 1.0156250f},
    };
    for (const Case& c : cases) EXPECT_NEAR(EaseValue(c.ease, c.t), c.want, 1e-5) << engine::EaseName(c.ease) << " at " << c.t;

    // Back eases leave the range on their slow side; elastic ones swing past both ends.
    float lowest = 1, highest = 0;
    // Adding 0.01f accumulates rounding, so t may miss 1 exactly; both extremes lie inside the
    // range, so the sweep still finds them.
    for (float t = 0; t <= 1; t += 0.01f) {
        lowest = std::min(lowest, EaseValue(Ease::BackIn, t));
        highest = std::max(highest, EaseValue(Ease::BackOut, t));
    }
    EXPECT_LT(lowest, -0.09f);
    EXPECT_GT(highest, 1.09f);
}

}  // namespace
