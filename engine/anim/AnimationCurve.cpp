/*
 * Evaluates a value over time from keyframes and converts curves to and from their field form. The
 * constructor and the three factories feed every key through AddKey, which keeps m_keys strictly
 * ordered by time; Evaluate relies on that order for its binary search. A time outside the keys
 * first goes through Wrap, then the segment around it is interpolated. FromField fills m_keys
 * directly, so it checks the order itself.
 */
#include "engine/anim/AnimationCurve.h"

#include <algorithm>
#include <cmath>

namespace engine {

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) {
    for (const Keyframe& k : keys) AddKey(k);
}

AnimationCurve AnimationCurve::Linear(float t0, float v0, float t1, float v1) {
    // Equal times would divide by zero; the slope becomes 0, and AddKey then lets the second key
    // replace the first, leaving one key with v1.
    const float slope = t1 != t0 ? (v1 - v0) / (t1 - t0) : 0.0f;
    return AnimationCurve({{t0, v0, slope, slope}, {t1, v1, slope, slope}});
}

AnimationCurve AnimationCurve::Constant(float t0, float t1, float value) {
    return AnimationCurve({{t0, value, 0, 0}, {t1, value, 0, 0}});
}

AnimationCurve AnimationCurve::EaseInOut(float t0, float v0, float t1, float v1) {
    return AnimationCurve({{t0, v0, 0, 0}, {t1, v1, 0, 0}});
}

size_t AnimationCurve::AddKey(Keyframe key) {
    // Finds the first key not earlier than the new one, which is both the only possible duplicate
    // and the insertion point.
    auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key.time, [](const Keyframe& k, float t) { return k.time < t; });
    if (it != m_keys.end() && it->time == key.time) {
        *it = key;
    } else {
        it = m_keys.insert(it, key);
    }
    return static_cast<size_t>(it - m_keys.begin());
}

bool AnimationCurve::RemoveKey(size_t index) {
    if (index >= m_keys.size()) return false;
    m_keys.erase(m_keys.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

namespace {

// Maps a time outside [start, end] back inside it by the wrap mode.
float Wrap(float t, float start, float end, CurveWrap mode) {
    const float span = end - start;
    if (mode == CurveWrap::Clamp || span <= 0) return std::clamp(t, start, end);
    float offset = std::fmod(t - start, mode == CurveWrap::Loop ? span : 2 * span);
    // fmod keeps the sign of its first argument, so times before the start need one period added.
    // With keys from 0 to 2, -0.5 loops to 1.5; in ping-pong the period is 4, giving 3.5, which
    // folds back to 0.5.
    if (offset < 0) offset += mode == CurveWrap::Loop ? span : 2 * span;
    if (mode == CurveWrap::PingPong && offset > span) offset = 2 * span - offset;
    return start + offset;
}

}  // namespace

float AnimationCurve::Evaluate(float time) const {
    if (m_keys.empty()) return 0;
    // NaN fails every comparison, so it would pass the range checks below unwrapped.
    if (m_keys.size() == 1 || std::isnan(time)) return m_keys.front().value;
    const float start = m_keys.front().time, end = m_keys.back().time;
    if (time < start) time = Wrap(time, start, end, preWrapMode);
    else if (time > end) time = Wrap(time, start, end, postWrapMode);
    // The segment [k0, k1] holding the time.
    auto it = std::upper_bound(m_keys.begin(), m_keys.end(), time, [](float t, const Keyframe& k) { return t < k.time; });
    if (it == m_keys.begin()) return m_keys.front().value;
    // The search is for a strictly later key, so a time exactly on the last key ends here.
    if (it == m_keys.end()) return m_keys.back().value;
    const Keyframe& k0 = *(it - 1);
    const Keyframe& k1 = *it;
    const float dt = k1.time - k0.time;
    const float s = (time - k0.time) / dt;
    const float s2 = s * s, s3 = s2 * s;
    // Cubic Hermite basis; the tangents are slopes per unit of time, so they scale with the segment.
    const float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
    // For Linear(0, 0, 2, 10) at 0.5, s is 0.25 and the terms 0 + 1.40625 + 1.5625 - 0.46875 give
    // 2.5.
    return h00 * k0.value + h10 * dt * k0.outTangent + h01 * k1.value + h11 * dt * k1.inTangent;
}

CurveField AnimationCurve::ToField() const {
    CurveField f;
    f.preWrap = preWrapMode;
    f.postWrap = postWrapMode;
    for (const Keyframe& k : m_keys) f.keys.push_back({k.time, k.value, k.inTangent, k.outTangent});
    return f;
}

std::optional<AnimationCurve> AnimationCurve::FromField(const CurveField& field) {
    AnimationCurve curve;
    curve.preWrapMode = field.preWrap;
    curve.postWrapMode = field.postWrap;
    for (size_t i = 0; i < field.keys.size(); ++i) {
        const CurveKey& k = field.keys[i];
        // The limit lies just under the largest float, so the narrowing casts below stay finite.
        for (double d : {k.time, k.value, k.inTangent, k.outTangent})
            if (!std::isfinite(d) || std::fabs(d) > 3.0e38) return std::nullopt;
        if (i > 0 && !(k.time > field.keys[i - 1].time)) return std::nullopt;
        curve.m_keys.push_back({float(k.time), float(k.value), float(k.inTangent), float(k.outTangent)});
    }
    return curve;
}

std::optional<AnimationCurve> AnimationCurve::Read(const FieldMap& fields, const std::string& key) {
    const CurveField* f = fields.GetCurve(key);
    return f ? FromField(*f) : std::nullopt;
}

}  // namespace engine
