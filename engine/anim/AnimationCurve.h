#pragma once
// A curve of keyframes: each key gives a value at a time and the slopes the curve leaves and arrives
// with; between two keys the curve is the cubic Hermite segment those four numbers define. Before
// the first and after the last key the curve clamps, loops or ping-pongs (preWrapMode,
// postWrapMode). Tweens ease along curves, particles scale their size and colour over their
// lifetime with them, and authored fields hold them (CurveField in templates and scenes).
//
// A plain value type: copy it freely, evaluate it from any thread. Keys stay sorted by time; two
// keys never share a time (AddKey replaces the one there). An empty curve evaluates to 0.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Template.h"

namespace engine {

struct Keyframe {
    float time = 0, value = 0;
    float inTangent = 0, outTangent = 0;
    bool operator==(const Keyframe&) const = default;
};

class AnimationCurve {
public:
    AnimationCurve() = default;
    // Sorts the keys; of keys at equal times the last one given wins.
    explicit AnimationCurve(std::vector<Keyframe> keys);

    // A straight line from (t0, v0) to (t1, v1); the tangents are the line's slope.
    static AnimationCurve Linear(float t0, float v0, float t1, float v1);
    // One value for every time.
    static AnimationCurve Constant(float t0, float t1, float value);
    // From (t0, v0) to (t1, v1) starting and ending flat.
    static AnimationCurve EaseInOut(float t0, float v0, float t1, float v1);

    float Evaluate(float time) const;

    const std::vector<Keyframe>& keys() const { return m_keys; }
    size_t length() const { return m_keys.size(); }
    // Inserts the key in time order and returns its index; a key at the same time is replaced.
    size_t AddKey(Keyframe key);
    // False when `index` is out of range.
    bool RemoveKey(size_t index);

    CurveWrap preWrapMode = CurveWrap::Clamp;
    CurveWrap postWrapMode = CurveWrap::Clamp;

    // The field form; FromField refuses (null) a field whose keys are not sorted, share a time or
    // hold a number that is not finite.
    CurveField ToField() const;
    static std::optional<AnimationCurve> FromField(const CurveField& field);
    // The curve in `fields[key]`: nothing when absent or not a curve.
    static std::optional<AnimationCurve> Read(const FieldMap& fields, const std::string& key);

    bool operator==(const AnimationCurve&) const = default;

private:
    std::vector<Keyframe> m_keys;
};

}  // namespace engine
