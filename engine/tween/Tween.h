#pragma once
// Tweens: a value of a target moved from where it is to where it should be over a duration, eased,
// optionally after a delay and repeated (restarting, or back and forth). Kinds: world and local
// position, a rectangle's anchored position, local scale, local rotation by Euler angles, the alpha
// of a graphic or of a canvas group, a graphic's colour, and a plain float handed to a callback.
// Sequences run tweens one after another (Then), together with the previous one (With) and with
// gaps (Wait).
//
// Time. Tweens advance in the player's tween step, after Update and the routines and before
// LateUpdate, so LateUpdate sees this frame's values. A tween made during a frame takes its start
// values in that frame's tween step (without advancing) and advances from the next frame on, by
// the scaled frame time or, when Unscaled, the unscaled one. The start value is what the target
// holds at that moment (after the delay), unless From gave one.
//
// Lifetime. A `Tween` is a small handle; copies name the same tween; a handle outlives its tween
// safely (it then reads inactive and every call does nothing). A tween ends when it completes,
// when Stop is called (with or without jumping to its end), or when its target is destroyed: then
// it ends without touching the target and without calling its completion callback. A value tween
// made with an owner ends with that owner.
//
// Steady state: running tweens allocate nothing per frame. Slots are reused after a tween ends.
//
// Failures: a maker given a null or destroyed target or a duration that is negative or not finite
// makes no tween (an inactive handle) and says why in `error`, or in a warning when no `error` is
// given. A setting with a value out of range is refused with a warning and changes nothing.
//
// Threads: main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/anim/AnimationCurve.h"
#include "engine/core/Math.h"
#include "engine/tween/Ease.h"

namespace engine {

class CanvasGroup;
class Graphic;
class Object;
class SceneObject;
class UiRect;

enum class LoopMode : uint8_t { Restart = 0, BackAndForth = 1 };

enum class TweenKind : uint8_t { Move, LocalMove, AnchoredMove, Scale, Rotate, Fade, Recolor, Value, Sequence };

class Tween {
public:
    static constexpr int kForever = -1;

    Tween() = default;  // names no tween

    static Tween Move(SceneObject* target, Vector3 to, float duration, std::string* error = nullptr);
    static Tween MoveLocal(SceneObject* target, Vector3 to, float duration, std::string* error = nullptr);
    static Tween MoveAnchored(UiRect* target, Vector2 to, float duration, std::string* error = nullptr);
    static Tween Scale(SceneObject* target, Vector3 to, float duration, std::string* error = nullptr);
    // Local rotation by Euler angles in degrees (applied z, then x, then y, as Quaternion::Euler):
    // the angles themselves are interpolated, so 0 to 360 about one axis is one whole turn.
    static Tween Rotate(SceneObject* target, Vector3 eulerDegrees, float duration, std::string* error = nullptr);
    static Tween Fade(Graphic* target, float alpha, float duration, std::string* error = nullptr);
    static Tween Fade(CanvasGroup* target, float alpha, float duration, std::string* error = nullptr);
    static Tween Recolor(Graphic* target, Color to, float duration, std::string* error = nullptr);
    // Calls `setter` with the eased value each step. With an owner, ends when the owner is destroyed.
    static Tween Value(float from, float to, float duration, std::function<void(float)> setter, const Object* owner = nullptr,
                       std::string* error = nullptr);
    // An empty sequence; fill it with Then, With and Wait before it first steps.
    static Tween Sequence();

    // Stops every tween whose target is `target` or a component of it (the tweens inside
    // sequences too). With `complete`, each jumps to its end and its completion callback runs.
    // Returns how many stopped.
    static int StopAll(const Object* target, bool complete = false);
    // Tweens running now (sequences count once, their parts not).
    static int activeCount();

    // Settings. Each returns this handle for chaining; a refused value logs a warning.
    Tween& Delay(float seconds);                                  // >= 0, finite
    Tween& Easing(Ease ease);
    Tween& Easing(AnimationCurve curve);                          // progress 0..1 mapped by the curve
    Tween& Loops(int count, LoopMode mode = LoopMode::Restart);  // >= 1, or kForever
    Tween& Unscaled(bool unscaled = true);
    // The end value is added to the start value instead of replacing it.
    Tween& Relative(bool relative = true);
    // Start values instead of the target's own; the form must fit the kind (3 numbers for moves,
    // scale and rotation, 2 for anchored moves, 1 for fades and values, a colour for Recolor).
    Tween& From(Vector3 v);
    Tween& From(Vector2 v);
    Tween& From(float v);
    Tween& From(Color c);
    Tween& OnDone(std::function<void()> callback);

    // Sequences: `part` must be a fresh tween (not stepped yet, in no sequence); it leaves the
    // player's own stepping and runs as part of this sequence. Parts that loop forever run once.
    Tween& Then(Tween part);
    Tween& With(Tween part);
    Tween& Wait(float seconds);

    void Play();
    void Pause();
    // Ends the tween; with `complete` it first jumps to its end (a tween that loops forever to the
    // end of one pass) and its completion callback runs.
    void Stop(bool complete = false);
    // Back to the start: the delay, then the start values taken again.
    void Restart();

    bool IsActive() const;
    bool IsPlaying() const;
    bool IsInSequence() const;
    TweenKind kind() const;
    // Seconds run so far, the delay included; 0 for no tween.
    float elapsed() const;
    // One pass, without the delay; for a sequence its whole length.
    float duration() const;
    int loops() const;

    bool operator==(const Tween&) const = default;

private:
    friend struct TweenAccess;
    Tween(uint32_t index, uint32_t generation) : m_index(index), m_generation(generation) {}
    uint32_t m_index = 0xFFFFFFFFu;
    uint32_t m_generation = 0;
};

}  // namespace engine
