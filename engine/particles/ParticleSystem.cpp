/*
 * Simulates particles on the CPU: it ages and moves them, removes the dead and spawns new ones
 * from bursts and a steady rate. Update feeds frame time to Simulate, which handles the living
 * first and then emits over the same stretch of time, wrapping at the end of each pass. Play,
 * Pause and Stop only steer the flags m_playing, m_paused and m_emitting; a stopped system keeps
 * playing until its last particle is gone. Changes to the particle list raise m_version, which
 * tells a renderer to rebuild. Setters refuse bad values with a warning and keep the old ones, and
 * ApplyFields goes through them.
 */
#include "engine/particles/ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"

namespace engine {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kGravity = -9.81f;

// Steps one counter shared by all systems, so those without a randomSeed do not all start from the
// same state. The lowest bit is forced on because xorshift can never leave a state of 0.
uint32_t NextSeed() {
    static uint32_t counter = 0x9E3779B9u;
    counter = counter * 1664525u + 1013904223u;
    return counter | 1u;
}

bool Finite(float v) { return std::isfinite(v); }

}  // namespace

ParticleSystem::ParticleSystem() = default;

// Logs and returns false, so a setter can refuse and report in one return statement.
bool ParticleSystem::Refuse(const char* what) const {
    Log::Warning(std::string("ParticleSystem") + (sceneObject() ? " on '" + sceneObject()->name() + "'" : std::string()) + ": " + what);
    return false;
}

float ParticleSystem::Random() {
    // xorshift32: cheap, and the same sequence for the same seed.
    m_random ^= m_random << 13;
    m_random ^= m_random >> 17;
    m_random ^= m_random << 5;
    // Uses the top 24 bits, which a float holds exactly. The largest result is 16777215 /
    // 16777216, so the range is 0 up to but not including 1.
    return static_cast<float>(m_random >> 8) * (1.0f / 16777216.0f);
}

// ---- settings

bool ParticleSystem::SetDuration(float seconds) {
    // Simulate's loop uses up time pass by pass; with a duration of 0 a looping system could wrap
    // without ever getting further. The finite test is needed as well, since NaN passes every
    // comparison here.
    if (!Finite(seconds) || seconds <= 0) return Refuse("the duration must be a finite number of seconds above 0");
    m_duration = seconds;
    return true;
}

bool ParticleSystem::SetMaxParticles(int count) {
    if (count < 1 || count > kMaxParticles) return Refuse("maxParticles must be 1 to 100000");
    m_maxParticles = count;
    // Cuts from the end of the list. Dead particles are replaced by the last one, so the list is
    // not in order of age and those cut are not necessarily the youngest.
    if (particleCount() > count) {
        m_particles.resize(count);
        ++m_version;
    }
    return true;
}

bool ParticleSystem::SetEmissionRate(float perSecond) {
    if (!Finite(perSecond) || perSecond < 0) return Refuse("the emission rate must be a finite number, 0 or more");
    m_rate = perSecond;
    return true;
}

bool ParticleSystem::SetBursts(std::vector<Burst> bursts) {
    // One bad entry refuses the whole list, and the bursts set before stay. A time at or past the
    // duration is accepted but does not fire, because Simulate requires it to lie before the end
    // of the pass.
    for (const Burst& b : bursts)
        if (!Finite(b.time) || b.time < 0 || b.count < 0 || b.count > kMaxParticles)
            return Refuse("a burst needs a finite time, 0 or more, and a count of 0 to 100000");
    // Simulate spawns in list order. When the particle limit leaves too little room, the earlier
    // burst gets it.
    std::sort(bursts.begin(), bursts.end(), [](const Burst& a, const Burst& b) { return a.time < b.time; });
    m_bursts = std::move(bursts);
    return true;
}

bool ParticleSystem::SetStartLifetime(Range r) {
    if (!Finite(r.min) || !Finite(r.max) || r.min <= 0 || r.max < r.min)
        return Refuse("the start lifetime must be finite seconds above 0, the minimum not above the maximum");
    m_lifetime = r;
    return true;
}

bool ParticleSystem::SetStartSpeed(Range r) {
    // Negative speeds are allowed; they send particles against the shape's direction.
    if (!Finite(r.min) || !Finite(r.max) || r.max < r.min) return Refuse("the start speed must be finite, the minimum not above the maximum");
    m_speed = r;
    return true;
}

bool ParticleSystem::SetStartSize(Range r) {
    if (!Finite(r.min) || !Finite(r.max) || r.min < 0 || r.max < r.min)
        return Refuse("the start size must be finite, 0 or more, the minimum not above the maximum");
    m_size = r;
    return true;
}

bool ParticleSystem::SetGravityModifier(float modifier) {
    if (!Finite(modifier)) return Refuse("the gravity modifier must be finite");
    m_gravity = modifier;
    return true;
}

bool ParticleSystem::SetShapeAngle(float degrees) {
    if (!Finite(degrees) || degrees < 0 || degrees > 90) return Refuse("the shape angle must be 0 to 90 degrees");
    m_angle = degrees;
    return true;
}

bool ParticleSystem::SetShapeRadius(float radius) {
    if (!Finite(radius) || radius < 0) return Refuse("the shape radius must be a finite number, 0 or more");
    m_radius = radius;
    return true;
}

// ---- playing

void ParticleSystem::Awake() {
    // A randomSeed of 0 asks for a fresh seed. Because the lowest bit is set, 6 and 7 give the
    // same sequence.
    m_random = randomSeed ? (randomSeed | 1u) : NextSeed();
    if (playOnAwake) Play();
}

// A paused system resumes where it was, one that is already emitting is left alone, and otherwise
// a new pass begins at time 0. The paused case must be tested first, as a paused system is usually
// still emitting and would return without resuming. Particles left over from an earlier Stop live
// on beside the new ones.
void ParticleSystem::Play() {
    if (m_paused && m_playing) {
        m_paused = false;
        return;
    }
    if (m_playing && m_emitting) return;
    m_playing = true;
    m_paused = false;
    m_emitting = true;
    m_time = 0;
    m_emitDebt = 0;
    m_firstStep = true;
}

// Without clear, the living particles finish their lives and Simulate ends the playing after the
// last. Lifting the pause lets them do so, and clearing before the empty test ends the playing at
// once.
void ParticleSystem::Stop(bool clear) {
    m_emitting = false;
    m_paused = false;
    if (clear) Clear();
    if (m_particles.empty()) m_playing = false;
}

void ParticleSystem::Pause() {
    if (m_playing) m_paused = true;
}

void ParticleSystem::Clear() {
    // An already empty list keeps its version, which spares a needless rebuild.
    if (!m_particles.empty()) ++m_version;
    m_particles.clear();
}

// Leaves the pass time and the emission debt untouched. Particles beyond the limit are silently
// left out, and the result is still true.
bool ParticleSystem::Emit(int count) {
    if (count < 0) return Refuse("Emit takes a count of 0 or more");
    Spawn(count);
    return true;
}

void ParticleSystem::Spawn(int count) {
    // With a limit of 100 and 90 alive, a request for 25 makes 10.
    count = std::min(count, m_maxParticles - particleCount());
    if (count <= 0) return;
    // Reserves the full limit at once, so the list does not reallocate as it fills up.
    if (m_particles.capacity() < static_cast<size_t>(m_maxParticles)) m_particles.reserve(m_maxParticles);
    SceneObject* o = sceneObject();
    // World-space particles take the object's position and rotation at birth and do not follow it
    // later. Local ones, and those of a system without an object, start relative to the origin.
    const bool world = simulationSpace == Space::World && o;
    const Quaternion rotation = world ? o->rotation() : Quaternion{};
    const Vector3 origin = world ? o->position() : Vector3{};
    for (int i = 0; i < count; ++i) {
        Vector3 offset{}, direction{0, 1, 0};
        if (shape == Shape::Sphere) {
            // A uniform direction, then a distance that fills the ball evenly.
            const float z = 2 * Random() - 1, a = 2 * kPi * Random();
            // Clamping at 0 guards the root against a tiny negative value from rounding.
            const float r = std::sqrt(std::max(0.0f, 1 - z * z));
            direction = {r * std::cos(a), z, r * std::sin(a)};
            // Volume grows with the cube of the distance, hence the cube root: a draw of 0.5 lands
            // at about 0.79 of the radius, with half the ball's volume inside.
            offset = direction * (m_radius * std::cbrt(Random()));
        } else if (shape == Shape::Cone) {
            // Area grows with the square of the distance, so the square root keeps the base disc
            // from crowding at its centre.
            const float a = 2 * kPi * Random(), d = m_radius * std::sqrt(Random());
            offset = {d * std::cos(a), 0, d * std::sin(a)};
            // The same root spreads the tilt away from the axis: with an angle of 30 degrees, a
            // draw of 0.25 tilts by 15.
            const float tilt = m_angle * (kPi / 180) * std::sqrt(Random()), b = 2 * kPi * Random();
            direction = {std::sin(tilt) * std::cos(b), std::cos(tilt), std::sin(tilt) * std::sin(b)};
        }
        Particle p;
        p.position = origin + rotation.Rotate(offset);
        p.velocity = rotation.Rotate(direction) * Pick(m_speed);
        p.lifetime = Pick(m_lifetime);
        p.size = Pick(m_size);
        // Copied at birth, so a later change of startColor affects new particles only.
        p.color = startColor;
        m_particles.push_back(p);
    }
    ++m_version;
}

void ParticleSystem::Update() {
    if (!m_playing || m_paused) return;
    Simulate(useUnscaledTime ? Time::unscaledDeltaTime() : Time::deltaTime());
}

void ParticleSystem::Simulate(float dt) {
    // A NaN step would spoil every age and position for good, so such a step, like a negative one,
    // is ignored entirely.
    if (!Finite(dt) || dt < 0) return;
    // Age and move the living particles, dropping the dead (order is not kept).
    Vector3 gravity{0, kGravity * m_gravity, 0};
    // Gravity points down in the world, while local particles move in the object's axes. For an
    // object turned upside down, the local gravity points along +y.
    if (simulationSpace == Space::Local && sceneObject()) gravity = sceneObject()->rotation().Inverse().Rotate(gravity);
    for (size_t i = 0; i < m_particles.size();) {
        Particle& p = m_particles[i];
        p.age += dt;
        // The last particle takes the dead one's place, and i stays put because that particle has
        // not had its step yet.
        if (p.age >= p.lifetime) {
            p = m_particles.back();
            m_particles.pop_back();
            continue;
        }
        // Velocity changes before position, so the new speed already counts: from rest with a
        // modifier of 1 and dt 0.5, the velocity becomes -4.905 and the particle drops 2.4525.
        p.velocity = p.velocity + gravity * dt;
        p.position = p.position + p.velocity * dt;
        ++i;
    }
    // A step of 0 moves nothing and normally leaves the version alone, so a local-space mesh can
    // be reused.
    if (dt > 0 || m_firstStep) ++m_version;

    // Emission follows the movement loop, so new particles are drawn at their starting place and
    // are first aged in the next step.
    if (m_emitting) {
        // Bursts whose time falls in this step ((t, t + dt], or [0, ...] at a pass's first step),
        // and the rate over the same time; a step that crosses the end of a pass goes on into the
        // next one (or stops emitting). A step longer than two passes skips the whole passes
        // between: their particles would have died or been over the limit.
        float t = m_time, remaining = dt;
        bool first = m_firstStep;
        m_firstStep = false;
        // Keeps the position within the pass while limiting the loop to a few rounds. With a
        // duration of 2, a step of 7 becomes 1 + 2 = 3, which ends at the same point of a pass.
        if (looping && remaining > 2 * m_duration) remaining = std::fmod(remaining, m_duration) + m_duration;
        for (;;) {
            const float end = t + remaining;
            const bool passEnds = end >= m_duration;
            const float upto = passEnds ? m_duration : end;
            // After the first step the lower bound is exclusive, so a burst exactly at the end of
            // one step does not fire again in the next.
            for (const Burst& b : m_bursts)
                if ((first ? b.time >= t : b.time > t) && b.time <= upto && b.time < m_duration) Spawn(b.count);
            // The debt carries fractions of a particle over. At 10 per second and steps of 0.25 it
            // reaches 2.5, spawns 2 and keeps 0.5; the next step reaches 3.0 and spawns 3.
            // Particles refused by the limit are not owed later.
            m_emitDebt += m_rate * (upto - t);
            const int n = static_cast<int>(m_emitDebt);
            m_emitDebt -= static_cast<float>(n);
            Spawn(n);
            if (!passEnds) {
                m_time = end;
                break;
            }
            // What is left of the step goes to the next pass: with a duration of 5, a step of 0.5
            // from 4.75 leaves 0.25, and m_time ends at 0.25. If nothing is left, the next round
            // still runs at time 0 and fires the bursts set there.
            remaining = end - m_duration;
            if (!looping) {
                m_emitting = false;
                m_time = m_duration;
                break;
            }
            t = 0;
            first = true;
        }
    }
    // A system that has finished emitting counts as playing until its last particle dies.
    if (!m_emitting && m_particles.empty()) m_playing = false;
}

// The curve is read at the share of life used up, so an age of 1 in a lifetime of 4 gives 0.25.
// The result scales the particle's own size.
float ParticleSystem::SizeOf(const Particle& p) const {
    const float t = p.lifetime > 0 ? p.age / p.lifetime : 1;
    return p.size * (sizeOverLifetime ? sizeOverLifetime->Evaluate(t) : 1.0f);
}

// Each curve multiplies its channel of the birth colour; a channel without a curve keeps its
// value.
Color ParticleSystem::ColorOf(const Particle& p) const {
    const float t = p.lifetime > 0 ? p.age / p.lifetime : 1;
    Color c = p.color;
    if (redOverLifetime) c.r *= redOverLifetime->Evaluate(t);
    if (greenOverLifetime) c.g *= greenOverLifetime->Evaluate(t);
    if (blueOverLifetime) c.b *= blueOverLifetime->Evaluate(t);
    if (alphaOverLifetime) c.a *= alphaOverLifetime->Evaluate(t);
    return c;
}

// ---- fields

namespace {
// Two numbers are minimum and maximum; a single number serves as both. A value that cannot be read
// becomes NaN, which the setters refuse with their warning.
std::optional<ParticleSystem::Range> RangeOf(const FieldMap& f, const std::string& key) {
    if (!f.Has(key)) return std::nullopt;
    const auto n = f.GetNumbers(key);
    if (n.size() == 2) return ParticleSystem::Range{float(n[0]), float(n[1])};
    const float v = static_cast<float>(f.GetNumber(key, std::nan("")));
    return ParticleSystem::Range{v, v};
}
}  // namespace

// Keys that are absent leave their settings alone, so a partial map can be applied to a configured
// system.
void ParticleSystem::ApplyFields(const FieldMap& f) {
    if (f.Has("duration")) SetDuration(static_cast<float>(f.GetNumber("duration", m_duration)));
    looping = f.GetBool("looping", looping);
    playOnAwake = f.GetBool("playOnAwake", playOnAwake);
    useUnscaledTime = f.GetBool("useUnscaledTime", useUnscaledTime);
    // Clamped before narrowing to int: 4294967297 would otherwise wrap to 1 and be accepted, but
    // as 100001 it is refused.
    if (f.Has("maxParticles")) SetMaxParticles(static_cast<int>(std::clamp<int64_t>(f.GetInt("maxParticles", 0), -1, kMaxParticles + 1)));
    // The fallback of -1 lies outside the allowed range, so an unreadable value is refused rather
    // than replaced by a default.
    if (f.Has("emissionRate")) SetEmissionRate(static_cast<float>(f.GetNumber("emissionRate", -1)));
    if (f.Has("bursts")) {
        const auto n = f.GetNumbers("bursts");
        std::vector<Burst> bursts;
        // The list is flat: 0, 30, 1.5, 10 means 30 particles at 0 and 10 at 1.5 seconds. Counts
        // are checked as doubles because converting one that does not fit an int is undefined.
        bool ok = n.size() % 2 == 0;
        for (size_t i = 0; ok && i + 1 < n.size(); i += 2) {
            ok = std::isfinite(n[i + 1]) && n[i + 1] >= 0 && n[i + 1] <= kMaxParticles;
            bursts.push_back({float(n[i]), ok ? static_cast<int>(n[i + 1]) : 0});
        }
        if (ok) SetBursts(std::move(bursts));
        else Refuse("'bursts' must be pairs of time and count");
    }
    if (auto r = RangeOf(f, "startLifetime")) SetStartLifetime(*r);
    if (auto r = RangeOf(f, "startSpeed")) SetStartSpeed(*r);
    if (auto r = RangeOf(f, "startSize")) SetStartSize(*r);
    startColor = uifields::GetColor(f, "startColor", startColor);
    if (f.Has("gravityModifier")) SetGravityModifier(static_cast<float>(f.GetNumber("gravityModifier", std::nan(""))));
    if (f.Has("simulationSpace")) {
        const std::string s = f.GetString("simulationSpace");
        if (s == "local") simulationSpace = Space::Local;
        else if (s == "world") simulationSpace = Space::World;
        else Refuse("'simulationSpace' is local or world");
    }
    if (f.Has("shape")) {
        const std::string s = f.GetString("shape");
        if (s == "point") shape = Shape::Point;
        else if (s == "sphere") shape = Shape::Sphere;
        else if (s == "cone") shape = Shape::Cone;
        else Refuse("'shape' is point, sphere or cone");
    }
    if (f.Has("shapeAngle")) SetShapeAngle(static_cast<float>(f.GetNumber("shapeAngle", -1)));
    if (f.Has("shapeRadius")) SetShapeRadius(static_cast<float>(f.GetNumber("shapeRadius", -1)));
    // An unreadable curve also removes the one set before, unlike the setters, which keep the old
    // value.
    auto curve = [&](const char* key, std::optional<AnimationCurve>& into) {
        if (!f.Has(key)) return;
        into = AnimationCurve::Read(f, key);
        if (!into) Refuse((std::string("'") + key + "' is not a curve").c_str());
    };
    curve("sizeOverLifetime", sizeOverLifetime);
    curve("redOverLifetime", redOverLifetime);
    curve("greenOverLifetime", greenOverLifetime);
    curve("blueOverLifetime", blueOverLifetime);
    curve("alphaOverLifetime", alphaOverLifetime);
    // Takes effect in Awake, where the generator is seeded; setting it later does not restart the
    // sequence.
    randomSeed = static_cast<uint32_t>(f.GetInt("randomSeed", randomSeed));
}

// Writes the keys and layouts that ApplyFields reads. Curves that are not set are omitted, so
// applying the map to a system that has one leaves it there.
void ParticleSystem::WriteFields(FieldMap& f) const {
    f.values["duration"] = double(m_duration);
    f.values["looping"] = looping;
    f.values["playOnAwake"] = playOnAwake;
    f.values["useUnscaledTime"] = useUnscaledTime;
    f.values["maxParticles"] = int64_t(m_maxParticles);
    f.values["emissionRate"] = double(m_rate);
    std::vector<double> bursts;
    for (const Burst& b : m_bursts) bursts.insert(bursts.end(), {double(b.time), double(b.count)});
    f.values["bursts"] = bursts;
    f.values["startLifetime"] = std::vector<double>{m_lifetime.min, m_lifetime.max};
    f.values["startSpeed"] = std::vector<double>{m_speed.min, m_speed.max};
    f.values["startSize"] = std::vector<double>{m_size.min, m_size.max};
    uifields::Put(f, "startColor", startColor);
    f.values["gravityModifier"] = double(m_gravity);
    f.values["simulationSpace"] = std::string(simulationSpace == Space::World ? "world" : "local");
    f.values["shape"] = std::string(shape == Shape::Point ? "point" : shape == Shape::Sphere ? "sphere" : "cone");
    f.values["shapeAngle"] = double(m_angle);
    f.values["shapeRadius"] = double(m_radius);
    if (sizeOverLifetime) f.values["sizeOverLifetime"] = sizeOverLifetime->ToField();
    if (redOverLifetime) f.values["redOverLifetime"] = redOverLifetime->ToField();
    if (greenOverLifetime) f.values["greenOverLifetime"] = greenOverLifetime->ToField();
    if (blueOverLifetime) f.values["blueOverLifetime"] = blueOverLifetime->ToField();
    if (alphaOverLifetime) f.values["alphaOverLifetime"] = alphaOverLifetime->ToField();
    f.values["randomSeed"] = int64_t(randomSeed);
}

}  // namespace engine
