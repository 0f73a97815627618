// Animation curves as Lua sees them: `AnimationCurve()` or the makers `AnimationCurve.Linear`,
// `Constant`, `EaseInOut`; keys added and read as `Keyframe` values; `Evaluate`; the wrap modes as
// `CurveWrap` numbers. Non-finite numbers raise a Lua error and change nothing.
#include "client/luahost/bindings/BindingSupport.h"
#include "engine/anim/AnimationCurve.h"

namespace kelvo::bindings {

namespace {

using engine::AnimationCurve;
using engine::CurveWrap;
using engine::Keyframe;

// A cast from an arbitrary int would yield a CurveWrap with no enumerator, so the range is tested
// first. The setters call this before assigning, so a refused 3 leaves the curve's old mode in
// place.
CurveWrap WrapOf(int mode) {
    if (mode < 0 || mode > 2) throw std::invalid_argument("a wrap mode is CurveWrap.Clamp, Loop or PingPong (0, 1 or 2)");
    return static_cast<CurveWrap>(mode);
}

// Covers all four numbers of a key at once, for keys that reach the curve whole instead of through
// the property setters. The key comes back unchanged, and the first bad field is the one named in
// the error.
Keyframe Checked(Keyframe k) {
    Finite(k.time, "Keyframe.time");
    Finite(k.value, "Keyframe.value");
    Finite(k.inTangent, "Keyframe.inTangent");
    Finite(k.outTangent, "Keyframe.outTangent");
    return k;
}

}  // namespace

void RegisterAnim(engine::LuaEnv& env) {
    env.Class<Keyframe>("Keyframe")
        .Constructor<>()
        .Constructor<float, float>()
        .Constructor<float, float, float, float>()
        .Property("time", [](const Keyframe& k) { return k.time; }, [](Keyframe& k, float v) { k.time = Finite(v, "Keyframe.time"); })
        .Property("value", [](const Keyframe& k) { return k.value; }, [](Keyframe& k, float v) { k.value = Finite(v, "Keyframe.value"); })
        .Property("inTangent", [](const Keyframe& k) { return k.inTangent; },
                  [](Keyframe& k, float v) { k.inTangent = Finite(v, "Keyframe.inTangent"); })
        .Property("outTangent", [](const Keyframe& k) { return k.outTangent; },
                  [](Keyframe& k, float v) { k.outTangent = Finite(v, "Keyframe.outTangent"); });

    env.Class<AnimationCurve>("AnimationCurve")
        .Constructor<>()
        .Static("Linear", [](float t0, float v0, float t1, float v1) {
            // Every argument is checked before the maker runs, so a bad number yields no curve.
            return AnimationCurve::Linear(Finite(t0, "t0"), Finite(v0, "v0"), Finite(t1, "t1"), Finite(v1, "v1"));
        })
        .Static("Constant", [](float t0, float t1, float v) {
            return AnimationCurve::Constant(Finite(t0, "t0"), Finite(t1, "t1"), Finite(v, "value"));
        })
        .Static("EaseInOut", [](float t0, float v0, float t1, float v1) {
            return AnimationCurve::EaseInOut(Finite(t0, "t0"), Finite(v0, "v0"), Finite(t1, "t1"), Finite(v1, "v1"));
        })
        .Method("AddKey", [](AnimationCurve& c, float time, float value) {
            // Two plain numbers make a key with flat tangents. The native index counts from 0, so
            // a key placed at index 0 is reported to Lua as 1.
            return int(c.AddKey(Checked({time, value, 0, 0}))) + 1;
        })
        .Method("AddKey", [](AnimationCurve& c, Keyframe k) { return int(c.AddKey(Checked(k))) + 1; })
        .Method("RemoveKey", [](AnimationCurve& c, int index) {
            // Testing for less than 1 comes first because 0 - 1 would turn into a huge size_t. The
            // upper bound is left to the curve, whose false result becomes the error.
            if (index < 1 || !c.RemoveKey(static_cast<size_t>(index - 1)))
                throw std::invalid_argument("RemoveKey: no key " + std::to_string(index) + " (keys count from 1)");
        })
        .Method("GetKey", [](const AnimationCurve& c, int index) {
            // With three keys, 1 to 3 pass and 4 throws; an empty curve refuses every index.
            if (index < 1 || static_cast<size_t>(index) > c.length())
                throw std::invalid_argument("GetKey: no key " + std::to_string(index) + " (keys count from 1)");
            // The key is returned by value, so changing it in Lua leaves the curve as it was;
            // RemoveKey followed by AddKey puts a changed key back.
            return c.keys()[static_cast<size_t>(index - 1)];
        })
        .Method("Evaluate", [](const AnimationCurve& c, float time) { return c.Evaluate(Finite(time, "Evaluate: the time")); })
        .ReadOnly("length", [](const AnimationCurve& c) { return int(c.length()); })
        .Property("preWrapMode", [](const AnimationCurve& c) { return int(c.preWrapMode); },
                  [](AnimationCurve& c, int m) { c.preWrapMode = WrapOf(m); })
        .Property("postWrapMode", [](const AnimationCurve& c) { return int(c.postWrapMode); },
                  [](AnimationCurve& c, int m) { c.postWrapMode = WrapOf(m); });
    // These numbers must agree with the 0 to 2 range that WrapOf accepts.
    env.Enum<engine::CurveWrap>("CurveWrap", {{"Clamp", 0}, {"Loop", 1}, {"PingPong", 2}});
}

}  // namespace kelvo::bindings
