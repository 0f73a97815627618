#pragma once
// A particle system: emits particles at a rate and in bursts while it plays, gives each a start
// lifetime, speed, size and colour (fixed, or picked between two values), moves them (with gravity)
// in the object's local space or in world space, and scales their size and tints their colour over
// their lifetime along curves. A ParticleRenderer on the same object draws them.
//
// Time: the system advances in its Update by the frame's scaled time (unscaled with
// `useUnscaledTime`). One pass lasts `duration` seconds; bursts fire at their time within each
// pass; a looping system starts a new pass when one ends, a system that does not loop stops
// emitting and stops playing once its last particle has died.
//
// Settings are checked: a setter given a negative, NaN or infinite rate, lifetime, speed, size,
// duration or count refuses it (false and a warning) and keeps what was there. At most
// `maxParticles` particles live at once (1 to kMaxParticles); emission beyond that is dropped.
//
// Main thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/anim/AnimationCurve.h"
#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/ui/UiFields.h"

namespace engine {

class ParticleSystem : public Component {
    KELVO_COMPONENT(ParticleSystem)
public:
    static constexpr int kMaxParticles = 100000;

    // A value picked uniformly between min and max for each particle (min == max: fixed).
    struct Range {
        float min = 0, max = 0;
        bool operator==(const Range&) const = default;
    };
    struct Burst {
        float time = 0;
        int count = 0;
        bool operator==(const Burst&) const = default;
    };
    enum class Space { Local, World };
    // Point: from the centre, straight up (+y); Sphere: from inside a sphere, outward; Cone: from a
    // disc of `shapeRadius` on the xz plane, up within `shapeAngle` degrees of +y.
    enum class Shape { Point, Sphere, Cone };

    struct Particle {
        Vector3 position, velocity;  // in the system's space
        float age = 0, lifetime = 1, size = 1;
        Color color;
    };

    ParticleSystem();

    void Play();
    // Stops emitting; the living particles play out, or vanish with `clear`.
    void Stop(bool clear = false);
    void Pause();
    void Clear();
    // Emits `count` particles now (even when not playing); false for a negative count.
    bool Emit(int count);

    bool isPlaying() const { return m_playing; }
    bool isPaused() const { return m_paused; }
    bool isEmitting() const { return m_playing && m_emitting; }
    int particleCount() const { return static_cast<int>(m_particles.size()); }
    const std::vector<Particle>& particles() const { return m_particles; }
    // Seconds into the current pass.
    float time() const { return m_time; }
    // Changes whenever the particles do (for renderers).
    uint64_t version() const { return m_version; }

    // Settings.
    float duration() const { return m_duration; }
    bool SetDuration(float seconds);  // > 0
    bool looping = true;
    bool playOnAwake = true;
    bool useUnscaledTime = false;
    int maxParticles() const { return m_maxParticles; }
    bool SetMaxParticles(int count);
    float emissionRate() const { return m_rate; }  // particles per second
    bool SetEmissionRate(float perSecond);
    const std::vector<Burst>& bursts() const { return m_bursts; }
    bool SetBursts(std::vector<Burst> bursts);
    Range startLifetime() const { return m_lifetime; }
    bool SetStartLifetime(Range seconds);  // > 0
    Range startSpeed() const { return m_speed; }
    bool SetStartSpeed(Range speed);
    Range startSize() const { return m_size; }
    bool SetStartSize(Range size);
    Color startColor{1, 1, 1, 1};
    // Multiplies (0, -9.81, 0) world units per second squared.
    float gravityModifier() const { return m_gravity; }
    bool SetGravityModifier(float modifier);
    Space simulationSpace = Space::Local;
    Shape shape = Shape::Cone;
    float shapeAngle() const { return m_angle; }
    bool SetShapeAngle(float degrees);  // 0..90
    float shapeRadius() const { return m_radius; }
    bool SetShapeRadius(float radius);
    // Over the particle's life, from 0 (born) to 1 (dies): a size factor and colour factors.
    std::optional<AnimationCurve> sizeOverLifetime;
    std::optional<AnimationCurve> redOverLifetime, greenOverLifetime, blueOverLifetime, alphaOverLifetime;
    // 0: a different seed for each system.
    uint32_t randomSeed = 0;

    // The size and colour a particle shows now.
    float SizeOf(const Particle& p) const;
    Color ColorOf(const Particle& p) const;

    // Fields: "duration", "looping", "playOnAwake", "useUnscaledTime", "maxParticles",
    // "emissionRate", "bursts" [time, count, time, count, ...], "startLifetime", "startSpeed",
    // "startSize" (a number or [min, max]), "startColor", "gravityModifier", "simulationSpace"
    // ("local", "world"), "shape" ("point", "sphere", "cone"), "shapeAngle", "shapeRadius",
    // "sizeOverLifetime", "redOverLifetime", "greenOverLifetime", "blueOverLifetime",
    // "alphaOverLifetime" (curves), "randomSeed". Bad values are warnings and keep the defaults.
    void ApplyFields(const FieldMap& fields) override;
    void WriteFields(FieldMap& fields) const override;

    uint32_t WantedCallbacks() const override { return kUpdate; }
    void Awake() override;
    void Update() override;
    // Advances by `seconds` as a frame would (tests, previews).
    void Simulate(float seconds);

private:
    bool Refuse(const char* what) const;
    float Random();
    float Pick(Range r) { return r.min + (r.max - r.min) * Random(); }
    void Spawn(int count);

    std::vector<Particle> m_particles;
    bool m_playing = false, m_paused = false, m_emitting = false, m_firstStep = false;
    float m_time = 0, m_emitDebt = 0;
    uint64_t m_version = 0;
    uint32_t m_random = 1;
    float m_duration = 5;
    int m_maxParticles = 1000;
    float m_rate = 10;
    std::vector<Burst> m_bursts;
    Range m_lifetime{5, 5}, m_speed{5, 5}, m_size{1, 1};
    float m_gravity = 0;
    float m_angle = 25, m_radius = 1;
};

}  // namespace engine
