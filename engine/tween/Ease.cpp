/*
 * Maps linear progress to eased progress and converts eases to and from their names. EaseValue
 * settles the ends first, then evaluates one closed-form curve per ease, with shared helpers for
 * the power and bounce families. The In-Out curves switch formula at t = 0.5, where both halves
 * meet at 0.5. Nothing here keeps state between calls; the name table is the one piece of shared
 * data, and it is indexed by the enum's value.
 */
#include "engine/tween/Ease.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

constexpr float kPi = 3.14159265358979f;

// Power eases: n = 2 quad, 3 cubic, 4 quart, 5 quint.
float PowIn(float t, int n) { return std::pow(t, static_cast<float>(n)); }
float PowOut(float t, int n) { return 1 - std::pow(1 - t, static_cast<float>(n)); }
// The factor 2^(n-1) makes the first half end at 0.5: for n = 2, 2 × 0.5² = 0.5. The second half
// is its mirror image, so value and slope both match at the join.
float PowInOut(float t, int n) {
    return t < 0.5f ? std::pow(2.0f, static_cast<float>(n - 1)) * std::pow(t, static_cast<float>(n))
                    : 1 - std::pow(-2 * t + 2, static_cast<float>(n)) / 2;
}

// Since n = d², each arc reaches 1 at its inner borders. The second is centred on 1.5/d with
// half-width 0.5/d, so it dips to 0.75 and climbs back by 0.5² = 0.25. Changing n, d or an offset
// alone opens a jump between arcs.
float BounceOut(float t) {
    // Four parabolic arcs of falling height.
    constexpr float n = 7.5625f, d = 2.75f;
    if (t < 1 / d) return n * t * t;
    if (t < 2 / d) {
        t -= 1.5f / d;
        return n * t * t + 0.75f;
    }
    if (t < 2.5f / d) {
        t -= 2.25f / d;
        return n * t * t + 0.9375f;
    }
    t -= 2.625f / d;
    return n * t * t + 0.984375f;
}

// Overshoot of the back eases: about 10% past the end.
constexpr float kBack = 1.70158f;
constexpr float kBackInOut = kBack * 1.525f;

// Entries must stand in the enum's order, because both lookups use the position as the value. The
// assertion below catches a wrong count, not a swapped pair.
const char* const kNames[] = {
    "Linear",    "QuadIn",    "QuadOut",    "QuadInOut",    "CubicIn",   "CubicOut",   "CubicInOut",   "QuartIn",
    "QuartOut",  "QuartInOut", "QuintIn",   "QuintOut",     "QuintInOut", "SineIn",    "SineOut",      "SineInOut",
    "ExpoIn",    "ExpoOut",   "ExpoInOut",  "CircIn",       "CircOut",   "CircInOut",  "BackIn",       "BackOut",
    "BackInOut", "ElasticIn", "ElasticOut", "ElasticInOut", "BounceIn",  "BounceOut",  "BounceInOut",
};
static_assert(sizeof kNames / sizeof kNames[0] == static_cast<size_t>(Ease::Count));

}  // namespace

float EaseValue(Ease ease, float t) {
    // Exact ends matter because some formulas miss them: ExpoIn at 0 would give 2^-10, about
    // 0.001. The range check also keeps the square roots of the Circ eases from going negative.
    // Between the ends, Back and Elastic results can still leave 0..1.
    if (!(t > 0)) return 0;  // NaN reads as the start
    if (t >= 1) return 1;
    switch (ease) {
        case Ease::Linear: return t;
        case Ease::QuadIn: return PowIn(t, 2);
        case Ease::QuadOut: return PowOut(t, 2);
        case Ease::QuadInOut: return PowInOut(t, 2);
        case Ease::CubicIn: return PowIn(t, 3);
        case Ease::CubicOut: return PowOut(t, 3);
        case Ease::CubicInOut: return PowInOut(t, 3);
        case Ease::QuartIn: return PowIn(t, 4);
        case Ease::QuartOut: return PowOut(t, 4);
        case Ease::QuartInOut: return PowInOut(t, 4);
        case Ease::QuintIn: return PowIn(t, 5);
        case Ease::QuintOut: return PowOut(t, 5);
        case Ease::QuintInOut: return PowInOut(t, 5);
        case Ease::SineIn: return 1 - std::cos(t * kPi / 2);
        case Ease::SineOut: return std::sin(t * kPi / 2);
        case Ease::SineInOut: return -(std::cos(kPi * t) - 1) / 2;
        case Ease::ExpoIn: return std::pow(2.0f, 10 * t - 10);
        case Ease::ExpoOut: return 1 - std::pow(2.0f, -10 * t);
        case Ease::ExpoInOut: return t < 0.5f ? std::pow(2.0f, 20 * t - 10) / 2 : (2 - std::pow(2.0f, -20 * t + 10)) / 2;
        case Ease::CircIn: return 1 - std::sqrt(1 - t * t);
        case Ease::CircOut: return std::sqrt(1 - (t - 1) * (t - 1));
        case Ease::CircInOut:
            return t < 0.5f ? (1 - std::sqrt(1 - 4 * t * t)) / 2 : (std::sqrt(1 - (-2 * t + 2) * (-2 * t + 2)) + 1) / 2;
        case Ease::BackIn: return (kBack + 1) * t * t * t - kBack * t * t;
        case Ease::BackOut: {
            const float u = t - 1;
            return 1 + (kBack + 1) * u * u * u + kBack * u * u;
        }
        case Ease::BackInOut:
            return t < 0.5f ? (4 * t * t * ((kBackInOut + 1) * 2 * t - kBackInOut)) / 2
                            : ((2 * t - 2) * (2 * t - 2) * ((kBackInOut + 1) * (2 * t - 2) + kBackInOut) + 2) / 2;
        case Ease::ElasticIn:
            return -std::pow(2.0f, 10 * t - 10) * std::sin((10 * t - 10.75f) * (2 * kPi / 3));
        case Ease::ElasticOut:
            return std::pow(2.0f, -10 * t) * std::sin((10 * t - 0.75f) * (2 * kPi / 3)) + 1;
        // At t = 0.5 the sine's argument is -1.125 × c = -π/2, so the halves give 1/2 and -1/2 +
        // 1, both 0.5.
        case Ease::ElasticInOut: {
            const float c = 2 * kPi / 4.5f;
            return t < 0.5f ? -(std::pow(2.0f, 20 * t - 10) * std::sin((20 * t - 11.125f) * c)) / 2
                            : (std::pow(2.0f, -20 * t + 10) * std::sin((20 * t - 11.125f) * c)) / 2 + 1;
        }
        case Ease::BounceIn: return 1 - BounceOut(1 - t);
        case Ease::BounceOut: return BounceOut(t);
        case Ease::BounceInOut: return t < 0.5f ? (1 - BounceOut(1 - 2 * t)) / 2 : (1 + BounceOut(2 * t - 1)) / 2;
        case Ease::Count: break;
    }
    return t;
}

const char* EaseName(Ease ease) {
    const auto i = static_cast<size_t>(ease);
    return i < static_cast<size_t>(Ease::Count) ? kNames[i] : "";
}

// Matches exactly, case included, by a linear scan; an unknown name gives an empty optional, not a
// default ease.
std::optional<Ease> EaseFromName(std::string_view name) {
    for (size_t i = 0; i < static_cast<size_t>(Ease::Count); ++i)
        if (name == kNames[i]) return static_cast<Ease>(i);
    return std::nullopt;
}

}  // namespace engine
