#pragma once
// Ease functions: map a tween's linear progress 0..1 to the progress it shows. Each family has an
// "In" form (slow start), an "Out" form (slow end) and an "InOut" form (both). Back overshoots,
// Elastic swings past the ends and Bounce bounces into its end. Every ease maps 0 to 0 and 1 to 1.
// Pure functions, any thread.
#include <cstdint>
#include <optional>
#include <string_view>

namespace engine {

enum class Ease : uint8_t {
    Linear,
    QuadIn, QuadOut, QuadInOut,
    CubicIn, CubicOut, CubicInOut,
    QuartIn, QuartOut, QuartInOut,
    QuintIn, QuintOut, QuintInOut,
    SineIn, SineOut, SineInOut,
    ExpoIn, ExpoOut, ExpoInOut,
    CircIn, CircOut, CircInOut,
    BackIn, BackOut, BackInOut,
    ElasticIn, ElasticOut, ElasticInOut,
    BounceIn, BounceOut, BounceInOut,
    Count
};

// The eased progress for `t` in 0..1 (values outside are clamped first).
float EaseValue(Ease ease, float t);

// "Linear", "QuadIn", ...: the enumeration's names; "" for a value out of range.
const char* EaseName(Ease ease);
std::optional<Ease> EaseFromName(std::string_view name);

}  // namespace engine
