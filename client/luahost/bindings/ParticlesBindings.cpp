// Particle systems as Lua sees them: `ParticleSystem` (Play, Stop, Pause, Clear, Emit, Simulate,
// the emission and start settings, curves over lifetime) and `ParticleRenderer` (a `Renderer`).
// Bad input raises a Lua error and changes nothing: negative, NaN or infinite rates, lifetimes,
// sizes, speeds, durations and counts.
#include <string>

#include "client/luahost/bindings/BindingSupport.h"
#include "engine/particles/ParticleRenderer.h"
#include "engine/particles/ParticleSystem.h"

namespace kelvo::bindings {

namespace {

using engine::ParticleSystem;

// Runs a setter that refuses bad values; a refusal becomes a Lua error naming the setting.
void Set(bool accepted, const char* what, const char* rule) {
    // The setter has already run by the time this is entered, because its result is the argument.
    // Nothing is undone here, so a refused value leaves the system unchanged only if the setter
    // returns false before it writes. The parts join into one sentence, as in
    // "ParticleSystem.duration must be above 0".
    if (!accepted) throw std::invalid_argument(std::string("ParticleSystem.") + what + " " + rule);
}

// Both ends are checked under the same label, so the error does not tell which one was bad.
// Whether min is above max is not looked at here; that is left to the setter that receives the
// range.
ParticleSystem::Range RangeOf(float min, float max, const char* what) {
    return {Finite(min, what), Finite(max, what)};
}

// A null pointer gives an empty optional, which takes the curve off the system. Otherwise the
// curve is copied into the optional, so the system keeps no pointer to the caller's object.
std::optional<engine::AnimationCurve> CurveOf(const engine::AnimationCurve* c) {
    return c ? std::optional<engine::AnimationCurve>(*c) : std::nullopt;
}

}  // namespace

// Most number setters check in two stages: Finite stops NaN and infinity first, then the native
// setter judges the range and Set turns its false into the Lua error. Plain fields such as looping
// and startColor have no native setter, so what the lambda checks is all that is checked on this
// path.
void RegisterParticles(engine::LuaEnv& env) {
    engine::RegisterParticleComponents();
    // Being constexpr lets the captureless lambdas below pass it by value. As an ordinary local
    // variable it would have to be captured.
    constexpr const char* kNonNegative = "must be a finite number, 0 or more";
    // Stop is registered twice: without an argument it keeps clear at false, with one it passes
    // the script's choice. Emit reports a refused count through Set, while Play, Pause and Clear
    // are bound directly.
    env.Class<ParticleSystem, engine::Component>("ParticleSystem")
        .Method("Play", &ParticleSystem::Play)
        .Method("Stop", [](ParticleSystem& p) { p.Stop(false); })
        .Method("Stop", [](ParticleSystem& p, bool clear) { p.Stop(clear); })
        .Method("Pause", &ParticleSystem::Pause)
        .Method("Clear", &ParticleSystem::Clear)
        .Method("Emit", [](ParticleSystem& p, int count) { Set(p.Emit(count), "Emit", "takes a count of 0 or more"); })
        .Method("Simulate", [](ParticleSystem& p, float seconds) {
            // Finite has to come before the sign test, because NaN < 0 is false and NaN would slip
            // past it.
            const float s = Finite(seconds, "ParticleSystem:Simulate: the time");
            // Simulate gives no result to hand to Set, so the lower bound is tested here. A time
            // of 0 is let through.
            if (s < 0) throw std::invalid_argument("ParticleSystem:Simulate: the time must be 0 or more");
            p.Simulate(s);
        })
        .ReadOnly("isPlaying", &ParticleSystem::isPlaying)
        .ReadOnly("isEmitting", &ParticleSystem::isEmitting)
        .ReadOnly("isPaused", &ParticleSystem::isPaused)
        .ReadOnly("particleCount", &ParticleSystem::particleCount)
        .ReadOnly("time", &ParticleSystem::time)
        .Property("duration", &ParticleSystem::duration,
                  [](ParticleSystem& p, float v) { Set(p.SetDuration(Finite(v, "ParticleSystem.duration")), "duration", "must be above 0"); })
        .Property("looping", [](const ParticleSystem& p) { return p.looping; }, [](ParticleSystem& p, bool v) { p.looping = v; })
        .Property("playOnAwake", [](const ParticleSystem& p) { return p.playOnAwake; }, [](ParticleSystem& p, bool v) { p.playOnAwake = v; })
        .Property("useUnscaledTime", [](const ParticleSystem& p) { return p.useUnscaledTime; },
                  [](ParticleSystem& p, bool v) { p.useUnscaledTime = v; })
        .Property("maxParticles", &ParticleSystem::maxParticles,
                  [](ParticleSystem& p, int v) { Set(p.SetMaxParticles(v), "maxParticles", "must be 1 to 100000"); })
        .Property("emissionRate", &ParticleSystem::emissionRate, [](ParticleSystem& p, float v) {
            // A rate of -1 passes Finite and is then refused by SetEmissionRate, which gives
            // "ParticleSystem.emissionRate must be a finite number, 0 or more".
            Set(p.SetEmissionRate(Finite(v, "ParticleSystem.emissionRate")), "emissionRate", kNonNegative);
        })
        .Method("AddBurst", [](ParticleSystem& p, float time, int count) {
            // This is a copy of the list. The new burst goes into the copy, so an error before
            // SetBursts leaves the system's own bursts as they were.
            auto bursts = p.bursts();
            // Only the time is checked at this point. The count goes on as given, and its bounds
            // are for SetBursts to enforce.
            bursts.push_back({Finite(time, "ParticleSystem:AddBurst: the time"), count});
            Set(p.SetBursts(std::move(bursts)), "AddBurst", "needs a time of 0 or more and a count of 0 to 100000");
        })
        .Method("ClearBursts", [](ParticleSystem& p) { p.SetBursts({}); })
        .ReadOnly("burstCount", [](const ParticleSystem& p) { return int(p.bursts().size()); })
        .Property("startLifetime", [](const ParticleSystem& p) { return p.startLifetime().min; },
                  [](ParticleSystem& p, float v) {
                      // One number becomes a range with equal ends. The getter returns only the
                      // minimum, so after SetStartLifetime(1, 3) the property reads 1, and writing
                      // that 1 back narrows the range to 1..1.
                      Set(p.SetStartLifetime(RangeOf(v, v, "ParticleSystem.startLifetime")), "startLifetime", "must be above 0");
                  })
        .Method("SetStartLifetime", [](ParticleSystem& p, float min, float max) {
            // With (3, 1) both numbers are finite, so RangeOf lets them through and the setter's
            // refusal raises the error. A non-finite end fails earlier, under the label with the
            // method's name.
            Set(p.SetStartLifetime(RangeOf(min, max, "ParticleSystem:SetStartLifetime")), "startLifetime",
                "must be above 0, the minimum not above the maximum");
        })
        .Property("startSpeed", [](const ParticleSystem& p) { return p.startSpeed().min; },
                  [](ParticleSystem& p, float v) { Set(p.SetStartSpeed(RangeOf(v, v, "ParticleSystem.startSpeed")), "startSpeed", "must be finite"); })
        .Method("SetStartSpeed", [](ParticleSystem& p, float min, float max) {
            // RangeOf has already dealt with NaN and infinity, so the rule text only needs to
            // speak of the order of the two ends.
            Set(p.SetStartSpeed(RangeOf(min, max, "ParticleSystem:SetStartSpeed")), "startSpeed", "must have the minimum not above the maximum");
        })
        .Property("startSize", [](const ParticleSystem& p) { return p.startSize().min; },
                  [](ParticleSystem& p, float v) { Set(p.SetStartSize(RangeOf(v, v, "ParticleSystem.startSize")), "startSize", kNonNegative); })
        .Method("SetStartSize", [](ParticleSystem& p, float min, float max) {
            // Unlike a lifetime, a size may be 0, and the wording of the two rules differs for
            // that reason.
            Set(p.SetStartSize(RangeOf(min, max, "ParticleSystem:SetStartSize")), "startSize",
                "must be 0 or more, the minimum not above the maximum");
        })
        .Property("startColor", [](const ParticleSystem& p) { return p.startColor; },
                  [](ParticleSystem& p, engine::Color c) { p.startColor = Finite(c, "ParticleSystem.startColor"); })
        .Property("gravityModifier", &ParticleSystem::gravityModifier, [](ParticleSystem& p, float v) {
            // No result is consulted here, so being finite is the only condition this binding
            // sets. A negative modifier is passed on.
            p.SetGravityModifier(Finite(v, "ParticleSystem.gravityModifier"));
        })
        .Property("simulationSpace", [](const ParticleSystem& p) { return int(p.simulationSpace); },
                  [](ParticleSystem& p, int v) {
                      // The test must stay ahead of the cast, since static_cast would turn other
                      // integers into a Space without complaint. The accepted values are those of
                      // the ParticleSpace table below.
                      if (v != 0 && v != 1) throw std::invalid_argument("ParticleSystem.simulationSpace is ParticleSpace.Local or World");
                      p.simulationSpace = static_cast<ParticleSystem::Space>(v);
                  })
        .Property("shape", [](const ParticleSystem& p) { return int(p.shape); },
                  [](ParticleSystem& p, int v) {
                      // The upper bound, this message and the ParticleShape table describe the
                      // same three values, so a new shape means changing them together. At present
                      // 3 raises the error.
                      if (v < 0 || v > 2) throw std::invalid_argument("ParticleSystem.shape is ParticleShape.Point, Sphere or Cone");
                      p.shape = static_cast<ParticleSystem::Shape>(v);
                  })
        .Property("shapeAngle", &ParticleSystem::shapeAngle, [](ParticleSystem& p, float v) {
            // An angle of 120 is finite and gets past the first check; SetShapeAngle then refuses
            // it because it is over 90.
            Set(p.SetShapeAngle(Finite(v, "ParticleSystem.shapeAngle")), "shapeAngle", "must be 0 to 90 degrees");
        })
        .Property("shapeRadius", &ParticleSystem::shapeRadius, [](ParticleSystem& p, float v) {
            Set(p.SetShapeRadius(Finite(v, "ParticleSystem.shapeRadius")), "shapeRadius", kNonNegative);
        })
        .Property("sizeOverLifetime", [](const ParticleSystem& p) { return p.sizeOverLifetime; },
                  [](ParticleSystem& p, const engine::AnimationCurve* c) { p.sizeOverLifetime = CurveOf(c); })
        .Property("alphaOverLifetime", [](const ParticleSystem& p) { return p.alphaOverLifetime; },
                  [](ParticleSystem& p, const engine::AnimationCurve* c) { p.alphaOverLifetime = CurveOf(c); })
        .Property("redOverLifetime", [](const ParticleSystem& p) { return p.redOverLifetime; },
                  [](ParticleSystem& p, const engine::AnimationCurve* c) { p.redOverLifetime = CurveOf(c); })
        .Property("greenOverLifetime", [](const ParticleSystem& p) { return p.greenOverLifetime; },
                  [](ParticleSystem& p, const engine::AnimationCurve* c) { p.greenOverLifetime = CurveOf(c); })
        .Property("blueOverLifetime", [](const ParticleSystem& p) { return p.blueOverLifetime; },
                  [](ParticleSystem& p, const engine::AnimationCurve* c) { p.blueOverLifetime = CurveOf(c); });
    // The getters return plain integers, so a script compares them directly with these values. The
    // numbers must stay equal to those of the native enumerators, because the setters cast them
    // without a lookup.
    env.Enum("ParticleSpace", {{"Local", 0}, {"World", 1}});
    env.Enum("ParticleShape", {{"Point", 0}, {"Sphere", 1}, {"Cone", 2}});

    // Members such as sharedMaterial and sortingOrder come from the Renderer base class, so only
    // the default material is added here. It has no setter.
    env.Class<engine::ParticleRenderer, engine::Renderer>("ParticleRenderer")
        .StaticReadOnly("defaultMaterial", [] { return engine::ParticleRenderer::DefaultMaterial(); });
}

}  // namespace kelvo::bindings
