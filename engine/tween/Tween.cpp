/*
 * Keeps running tweens in a shared pool of reusable slots and writes their eased values to targets
 * once per player step. A maker checks its arguments, takes a slot and returns a handle of index
 * and generation, which later calls look up again. Step adds frame time to slots that have no
 * parent, ApplyAt turns that time into eased progress, and Write blends the start and end values.
 * For a sequence, ApplyAt calls ApplySequence instead, which calls ApplyAt for the parts at their
 * own local times. Setters and completion callbacks can stop or make tweens in the middle of this,
 * so the callers compare the active flag and generation again before going on.
 */
#include "engine/tween/Tween.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UiRect.h"

namespace engine {

namespace {

// Marks "no slot": the parent of a tween that runs on its own, and the index of a default handle.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// What a slot writes to.
enum class Target : uint8_t { None, Object, Rect, Graphic, Group };

// One entry of a sequence's timeline. It names the part's slot by index and generation, so an
// entry whose part was stopped fails the lookup in Get and is skipped, even if the slot has been
// reused.
struct Part {
    uint32_t index = kNone, generation = 0;
    // Seconds from the sequence's beginning at which the part's delay starts to run.
    float start = 0;
    // Set once the part has reached its end in the current pass, so its completion callback does
    // not run again in each later step; cleared when the timeline goes back before that end.
    bool passedEnd = false;
};

struct Slot {
    // Raised at each release, which makes older handles to the slot fail. It begins at 1, so it
    // differs from the 0 of a default handle.
    uint32_t generation = 1;
    bool active = false;
    bool playing = false;
    bool started = false;  // start values taken
    bool fresh = true;     // the next step takes start values without advancing
    bool unscaled = false;
    // When set, `to` is an offset from the start value, not the end value itself.
    bool relative = false;
    bool hasFrom = false;
    // Also set for a value tween with an owner. Without it the tween does not depend on any
    // object's lifetime.
    bool hasTarget = false;
    uint32_t parent = kNone;  // the sequence this slot is a part of
    TweenKind kind = TweenKind::Value;
    Target target = Target::None;
    Ease ease = Ease::Linear;
    LoopMode loopMode = LoopMode::Restart;
    int loops = 1;
    // How many of the four numbers in from, to and end are in use; 0 for a sequence.
    int dims = 0;
    float delay = 0, duration = 0, elapsed = 0;
    // The step during which the tween was made, or 0 if it was made between steps. Step counts
    // from 1, so 0 does not match a running step.
    uint64_t bornStep = 0;
    // Shared with the object, so the alive flag can still be read after the object itself is gone;
    // check it before using `object`.
    std::shared_ptr<detail::ObjectLife> life;  // the target's (or the value tween's owner's)
    Object* object = nullptr;
    const SceneObject* holder = nullptr;  // the target's scene object, for StopAll
    // `to` holds what the maker was given; `end` is what Write aims at, worked out from `from`,
    // `to` and `relative` when the tween starts.
    float from[4] = {}, to[4] = {}, end[4] = {};
    // When set, it replaces `ease`.
    std::shared_ptr<const AnimationCurve> curve;
    std::function<void()> onDone;
    std::function<void(float)> onValue;
    // Sequences.
    std::vector<Part> parts;
    // `cursor` is where the next Then part starts, and `lastStart` is where a With part starts.
    float cursor = 0, lastStart = 0;
};

struct State {
    uint64_t playerSerial = 0;
    uint64_t step = 0;
    // True while Step runs, so that Allocate can tell a tween made inside a callback from one made
    // between steps.
    bool stepping = false;
    // Slots never move: a callback may make tweens while the step holds a reference.
    std::vector<std::unique_ptr<Slot>> slots;
    std::vector<uint32_t> freeSlots;
    // Counts slots in use that have no parent; AddPart takes a joining part out of the count.
    int active = 0;
};

// Plain access to the state, without the player check in Current.
State& S() {
    static State state;
    return state;
}

void Step();

// Drops the tweens of an earlier player (their targets are gone with it) and hooks the step into
// the current one.
State& Current() {
    // The serial is compared because a new player needs its own step hook. With no current player
    // the state is left as it is.
    State& s = S();
    Player* p = Player::TryCurrent();
    if (p && p->serial() != s.playerSerial) {
        s.playerSerial = p->serial();
        s.slots.clear();
        s.freeSlots.clear();
        s.active = 0;
        p->AddSystem(Phase::Tweens, [] { Step(); });
    }
    return s;
}

// Hands the message to the caller when there is somewhere to put it, and logs it otherwise, so a
// refusal is reported in one place only.
void Warn(const std::string& text, std::string* error) {
    if (error) *error = text;
    else Log::Warning(text);
}

bool FiniteNonNegative(float v) { return std::isfinite(v) && v >= 0; }

// Spells out nan and the infinities because their text from std::to_string differs between
// platforms. Other values get six decimals, so 0.5 reads "0.500000".
std::string Number(float v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    std::string s = std::to_string(v);
    return s;
}

// Turns a handle into its slot, or null when the tween has ended. The index is checked first
// because the slots may have been cleared since the handle was made; the generation then rejects a
// slot that now holds another tween.
Slot* Get(uint32_t index, uint32_t generation) {
    State& s = S();
    if (index >= s.slots.size()) return nullptr;
    Slot* slot = s.slots[index].get();
    return slot->active && slot->generation == generation ? slot : nullptr;
}

// Finds a slot's index by comparing addresses, a linear search over the pool. Release and AddPart
// use it, not the per-frame path of a running tween.
uint32_t IndexOf(const Slot& slot) {
    State& s = S();
    for (uint32_t i = 0; i < s.slots.size(); ++i)
        if (s.slots[i].get() == &slot) return i;
    return kNone;
}

// Takes a freed slot if there is one, or appends a new one, and resets it to defaults. The
// generation is carried over the reset; otherwise it would fall back to 1 and an old handle could
// match the new tween.
uint32_t Allocate() {
    State& s = Current();
    uint32_t index;
    if (!s.freeSlots.empty()) {
        index = s.freeSlots.back();
        s.freeSlots.pop_back();
    } else {
        index = static_cast<uint32_t>(s.slots.size());
        s.slots.push_back(std::make_unique<Slot>());
    }
    Slot& slot = *s.slots[index];
    const uint32_t generation = slot.generation;
    std::vector<Part> parts = std::move(slot.parts);  // keeps its capacity for the next sequence
    parts.clear();
    slot = Slot{};
    slot.generation = generation;
    slot.parts = std::move(parts);
    slot.active = true;
    slot.playing = true;
    // A tween made by a callback during a step is marked with that step, so Step passes over it
    // even when it lands in a slot the loop has yet to reach.
    slot.bornStep = s.stepping ? s.step : 0;
    ++s.active;
    return index;
}

// Frees the slot (and a sequence's parts) without touching any target or calling anything.
void Release(Slot& slot) {
    // Makes a second release harmless; without it the index would enter the free list twice and
    // two tweens would share one slot.
    if (!slot.active) return;
    State& s = S();
    slot.active = false;
    slot.playing = false;
    // From here on the lookup fails for existing handles and for the sequence entry that named
    // this slot.
    ++slot.generation;
    // A part was already taken out of the count when it joined its sequence.
    if (slot.parent == kNone) --s.active;
    slot.life.reset();
    slot.object = nullptr;
    slot.holder = nullptr;
    slot.curve.reset();
    slot.onDone = nullptr;
    slot.onValue = nullptr;
    for (const Part& p : slot.parts)
        if (Slot* part = Get(p.index, p.generation)) Release(*part);
    slot.parts.clear();
    s.freeSlots.push_back(IndexOf(slot));
}

// A tween without a target counts as alive; one with a target is alive while the object's shared
// life flag says so.
bool TargetAlive(const Slot& slot) { return !slot.hasTarget || (slot.life && slot.life->alive); }

// Seconds of one part inside a sequence: parts that loop forever run one pass.
float PartLength(const Slot& slot) {
    const int loops = slot.loops == Tween::kForever ? 1 : slot.loops;
    return slot.delay + slot.duration * static_cast<float>(loops);
}

// Seconds until a tween running on its own completes. Infinity keeps a forever loop from meeting
// the completion test in Step.
float Total(const Slot& slot) {
    if (slot.loops == Tween::kForever) return std::numeric_limits<float>::infinity();
    return slot.delay + slot.duration * static_cast<float>(slot.loops);
}

// ---- reading and writing targets

// The Euler angles (degrees) Quaternion::Euler would make this rotation from: it applies z, then x,
// then y, so the matrix is Ry * Rx * Rz and x comes from its (1, 2) element.
Vector3 EulerAnglesOf(const Quaternion& q) {
    constexpr float kDeg = 57.2957795f;
    const float r02 = 2 * (q.x * q.z + q.y * q.w), r22 = 1 - 2 * (q.x * q.x + q.y * q.y);
    const float r10 = 2 * (q.x * q.y + q.z * q.w), r11 = 1 - 2 * (q.x * q.x + q.z * q.z);
    const float r12 = 2 * (q.y * q.z - q.x * q.w);
    // Rounding can push the element slightly past 1, where asin would return NaN.
    const float sx = std::clamp(-r12, -1.0f, 1.0f);
    if (std::fabs(sx) > 0.99999f) {
        // Looking straight up or down: z and y turn about the same axis; put it all in y.
        const float r00 = 1 - 2 * (q.y * q.y + q.z * q.z), r20 = 2 * (q.x * q.z - q.y * q.w);
        return {std::asin(sx) * kDeg, std::atan2(-r20, r00) * kDeg, 0};
    }
    return {std::asin(sx) * kDeg, std::atan2(r02, r22) * kDeg, std::atan2(r10, r11) * kDeg};
}

// Copies the target's present value into `out`. The casts rely on the makers, which pair each kind
// with the matching object type; Fade has two possible types, so `target` decides there.
void Read(const Slot& slot, float* out) {
    switch (slot.kind) {
        case TweenKind::Move: {
            Vector3 p = static_cast<SceneObject*>(slot.object)->position();
            out[0] = p.x, out[1] = p.y, out[2] = p.z;
            break;
        }
        case TweenKind::LocalMove: {
            Vector3 p = static_cast<SceneObject*>(slot.object)->localPosition;
            out[0] = p.x, out[1] = p.y, out[2] = p.z;
            break;
        }
        case TweenKind::AnchoredMove: {
            Vector2 p = static_cast<UiRect*>(slot.object)->anchoredPosition();
            out[0] = p.x, out[1] = p.y;
            break;
        }
        case TweenKind::Scale: {
            Vector3 s = static_cast<SceneObject*>(slot.object)->localScale;
            out[0] = s.x, out[1] = s.y, out[2] = s.z;
            break;
        }
        case TweenKind::Rotate: {
            Vector3 e = EulerAnglesOf(static_cast<SceneObject*>(slot.object)->localRotation);
            out[0] = e.x, out[1] = e.y, out[2] = e.z;
            break;
        }
        case TweenKind::Fade:
            out[0] = slot.target == Target::Group ? static_cast<CanvasGroup*>(slot.object)->alpha
                                                  : static_cast<Graphic*>(slot.object)->color().a;
            break;
        case TweenKind::Recolor: {
            Color c = static_cast<Graphic*>(slot.object)->color();
            out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
            break;
        }
        // A value tween is always given its start by its maker, and a sequence has no value of its
        // own.
        case TweenKind::Value:
        case TweenKind::Sequence: break;
    }
}

void Write(Slot& slot, float e) {
    float v[4];
    // `e` may lie outside 0..1 with an overshooting ease, and the value then goes past its ends:
    // from 0 to 10 with e = 1.1 gives 11.
    for (int i = 0; i < slot.dims; ++i) v[i] = slot.from[i] + (slot.end[i] - slot.from[i]) * e;
    switch (slot.kind) {
        case TweenKind::Move: static_cast<SceneObject*>(slot.object)->SetPosition({v[0], v[1], v[2]}); break;
        case TweenKind::LocalMove: static_cast<SceneObject*>(slot.object)->localPosition = {v[0], v[1], v[2]}; break;
        case TweenKind::AnchoredMove: static_cast<UiRect*>(slot.object)->SetAnchoredPosition({v[0], v[1]}); break;
        case TweenKind::Scale: static_cast<SceneObject*>(slot.object)->localScale = {v[0], v[1], v[2]}; break;
        case TweenKind::Rotate: static_cast<SceneObject*>(slot.object)->localRotation = Quaternion::Euler(v[0], v[1], v[2]); break;
        case TweenKind::Fade:
            if (slot.target == Target::Group) {
                static_cast<CanvasGroup*>(slot.object)->alpha = v[0];
            } else {
                auto* g = static_cast<Graphic*>(slot.object);
                // The colour is read afresh on each write so that only its alpha changes and
                // another tween or caller can set the other channels.
                Color c = g->color();
                c.a = v[0];
                g->SetColor(c);
            }
            break;
        case TweenKind::Recolor: static_cast<Graphic*>(slot.object)->SetColor({v[0], v[1], v[2], v[3]}); break;
        case TweenKind::Value:
            if (slot.onValue) slot.onValue(v[0]);
            break;
        case TweenKind::Sequence: break;
    }
}

// Captures the start value at the moment the delay is over, not when the tween was made, and
// derives the end from it. With a start of 3 and a `to` of 5, the end is 8 when relative and 5
// when not.
void TakeStart(Slot& slot) {
    slot.started = true;
    if (!slot.hasFrom) Read(slot, slot.from);
    for (int i = 0; i < slot.dims; ++i) slot.end[i] = slot.relative ? slot.from[i] + slot.to[i] : slot.to[i];
}

// Keeps an exception from a completion callback out of the step loop, so the remaining tweens
// still run.
void CallGuarded(const std::function<void()>& fn, const char* what) {
    try {
        fn();
    } catch (const std::exception& e) {
        Log::Error(std::string("tween ") + what + " failed: " + e.what());
    } catch (...) {
        Log::Error(std::string("tween ") + what + " failed");
    }
}

void ApplyAt(Slot& slot, float time);

// A sequence at time `t` of its own timeline: parts not reached yet go back to their start
// (latest first), then the reached ones play in order, so the earliest part wins at a restart.
void ApplySequence(Slot& seq, float t) {
    // Applying a part can run user code that stops this sequence, and its slot may then hold a new
    // tween. Active flag and generation together show whether `seq` is still the same one.
    const uint32_t generation = seq.generation;
    for (size_t k = seq.parts.size(); k-- > 0;) {
        // A copy, because releasing the sequence clears the vector while the part is being
        // applied.
        const Part p = seq.parts[k];
        if (t >= p.start) continue;
        Slot* part = Get(p.index, p.generation);
        // A part that has not started has changed nothing, and applying it here could take its
        // start value too early. Example: A runs 0..1 and B 1..3 on one target. In a second pass
        // at t = 0.5, B is first set back to its start, then A writes its halfway value on top.
        if (part && part->started && TargetAlive(*part)) ApplyAt(*part, 0);
        if (!seq.active || seq.generation != generation) return;
        seq.parts[k].passedEnd = false;
    }
    for (size_t k = 0; k < seq.parts.size(); ++k) {
        const Part p = seq.parts[k];
        if (t < p.start) continue;
        Slot* part = Get(p.index, p.generation);
        if (!part || !TargetAlive(*part)) continue;
        const float length = PartLength(*part);
        // Reached parts are held at their end while the timeline runs on, so a later part of the
        // same target writes after them and wins. This also absorbs an eased time beyond the
        // sequence's length.
        const float local = std::min(t - p.start, length);
        ApplyAt(*part, local);
        if (!seq.active || seq.generation != generation) return;
        if (local >= length) {
            if (!seq.parts[k].passedEnd) {
                seq.parts[k].passedEnd = true;
                // Looked up again because applying the part may have released it.
                part = Get(p.index, p.generation);
                if (part && part->onDone) {
                    auto done = part->onDone;  // the callback may stop the sequence and free the part
                    CallGuarded(done, "completion callback");
                    if (!seq.active || seq.generation != generation) return;
                }
            }
        } else {
            seq.parts[k].passedEnd = false;
        }
    }
}

// Shows the tween at `time` seconds after it began (delay included).
void ApplyAt(Slot& slot, float time) {
    const float local = time - slot.delay;
    // Still in the delay. A tween that has not started leaves its target alone; one that has,
    // after a restart or a sequence going back, shows its start value.
    if (local < 0) {
        if (slot.started && slot.kind == TweenKind::Sequence) ApplySequence(slot, 0);
        else if (slot.started) Write(slot, slot.curve ? slot.curve->Evaluate(0) : 0.0f);
        return;
    }
    if (!slot.started) TakeStart(slot);
    float p = 1;
    if (slot.duration > 0) {
        // With delay 0.5, duration 2 and 3 loops back and forth, time 3.0 gives local 2.5, cycle 1
        // and within 0.5, so p is 0.25; cycle 1 is odd and runs backwards, so p becomes 0.75.
        float cycle = std::floor(local / slot.duration);
        float within = local - cycle * slot.duration;
        // Agrees with PartLength: inside a sequence a forever loop is a single pass.
        const int loops = slot.parent != kNone && slot.loops == Tween::kForever ? 1 : slot.loops;
        // At the very end the division gives one cycle too many, which would show the start of
        // another pass. Stepping back to the end of the last one makes 2 restarting loops finish
        // at p = 1, and 2 back-and-forth loops at 0.
        if (loops != Tween::kForever && cycle >= static_cast<float>(loops)) {
            cycle = static_cast<float>(loops - 1);
            within = slot.duration;
        }
        p = within / slot.duration;
        if (slot.loopMode == LoopMode::BackAndForth && std::fmod(cycle, 2.0f) == 1.0f) p = 1 - p;
    } else if (slot.loopMode == LoopMode::BackAndForth && slot.loops != Tween::kForever && slot.loops % 2 == 0) {
        p = 0;  // an even number of instant passes back and forth ends where it began
    }
    const float e = slot.curve ? slot.curve->Evaluate(p) : EaseValue(slot.ease, p);
    // The ease of a sequence bends its whole timeline: eased progress times length is the time its
    // parts are shown at. Going backwards therefore plays the parts in reverse.
    if (slot.kind == TweenKind::Sequence) ApplySequence(slot, e * slot.duration);
    else Write(slot, e);
}

// Ends a tween that reached its end: frees it, then calls its callback (which may make tweens).
void Complete(Slot& slot) {
    // Taken out before Release, which clears the slot's callbacks. Calling it last means the
    // handle already reads inactive inside the callback, and a new tween may reuse the slot.
    std::function<void()> done = std::move(slot.onDone);
    Release(slot);
    if (done) CallGuarded(done, "completion callback");
}

void Step() {
    State& s = Current();
    ++s.step;
    s.stepping = true;
    // Fixed before the loop, so slots appended by callbacks wait for the next step.
    const size_t count = s.slots.size();
    for (size_t i = 0; i < count; ++i) {
        Slot& slot = *s.slots[i];
        // Parts are skipped because their sequence applies them; stepping them here too would move
        // them twice.
        if (!slot.active || !slot.playing || slot.parent != kNone || slot.bornStep == s.step) continue;
        if (!TargetAlive(slot)) {
            Release(slot);
            continue;
        }
        float dt = slot.unscaled ? Time::unscaledDeltaTime() : Time::deltaTime();
        // The first step shows time 0 and adds nothing, because the frame time covers a span
        // before the tween existed.
        if (slot.fresh) {
            slot.fresh = false;
            dt = 0;
        }
        slot.elapsed += dt;
        const float total = Total(slot);
        const uint32_t generation = slot.generation;
        // A setter that throws a standard exception is logged and its tween goes on, so the other
        // slots still get their step.
        try {
            ApplyAt(slot, std::min(slot.elapsed, total));
        } catch (const std::exception& e) {
            Log::Error(std::string("tween step failed: ") + e.what());
        }
        // `elapsed` is read again here because a callback may have restarted the tween, which sets
        // it back to 0 and must not complete it.
        if (slot.active && slot.generation == generation && slot.elapsed >= total) Complete(slot);
    }
    s.stepping = false;
}

}  // namespace

// The friend that Tween's header names, so it sits outside the unnamed namespace. It is the bridge
// between handles and slots for the helpers here.
struct TweenAccess {
    static Tween Make(uint32_t index, uint32_t generation) { return Tween(index, generation); }
    static Slot* Of(const Tween& t) { return Get(t.m_index, t.m_generation); }
};

namespace {

// Common path of the makers that have a target. The checks come before Allocate, so a refused
// tween takes no slot and leaves the active count alone.
Tween Make(TweenKind kind, Target target, Object* object, const SceneObject* holder, int dims, const float* to,
           float duration, std::string* error, const char* maker) {
    if (Object::IsNullOrDestroyed(object)) {
        Warn(std::string("Tween.") + maker + ": the target is " + (object ? "destroyed" : "missing"), error);
        return {};
    }
    if (!FiniteNonNegative(duration)) {
        Warn(std::string("Tween.") + maker + ": the duration must be a finite number of seconds, 0 or more (got " +
                 Number(duration) + ")",
             error);
        return {};
    }
    for (int i = 0; i < dims; ++i)
        if (!std::isfinite(to[i])) {
            Warn(std::string("Tween.") + maker + ": the end value must be finite (got " + Number(to[i]) + ")", error);
            return {};
        }
    const uint32_t index = Allocate();
    Slot& slot = *S().slots[index];
    slot.kind = kind;
    slot.target = target;
    slot.object = object;
    slot.holder = holder;
    slot.hasTarget = true;
    slot.life = object->life();
    slot.dims = dims;
    slot.duration = duration;
    std::copy(to, to + dims, slot.to);
    return TweenAccess::Make(index, slot.generation);
}

}  // namespace

// ---- makers

Tween Tween::Move(SceneObject* target, Vector3 to, float duration, std::string* error) {
    const float v[] = {to.x, to.y, to.z};
    return engine::Make(TweenKind::Move, Target::Object, target, target, 3, v, duration, error, "Move");
}

Tween Tween::MoveLocal(SceneObject* target, Vector3 to, float duration, std::string* error) {
    const float v[] = {to.x, to.y, to.z};
    return engine::Make(TweenKind::LocalMove, Target::Object, target, target, 3, v, duration, error, "MoveLocal");
}

Tween Tween::MoveAnchored(UiRect* target, Vector2 to, float duration, std::string* error) {
    const float v[] = {to.x, to.y};
    // The owning scene object is stored as the holder so that StopAll on it also finds tweens of
    // its components. Make refuses a null target, but this argument is evaluated first and needs
    // its own null test.
    return engine::Make(TweenKind::AnchoredMove, Target::Rect, target, target ? target->sceneObject() : nullptr, 2, v, duration,
                        error, "MoveAnchored");
}

Tween Tween::Scale(SceneObject* target, Vector3 to, float duration, std::string* error) {
    const float v[] = {to.x, to.y, to.z};
    return engine::Make(TweenKind::Scale, Target::Object, target, target, 3, v, duration, error, "Scale");
}

Tween Tween::Rotate(SceneObject* target, Vector3 euler, float duration, std::string* error) {
    const float v[] = {euler.x, euler.y, euler.z};
    return engine::Make(TweenKind::Rotate, Target::Object, target, target, 3, v, duration, error, "Rotate");
}

Tween Tween::Fade(Graphic* target, float alpha, float duration, std::string* error) {
    return engine::Make(TweenKind::Fade, Target::Graphic, target, target ? target->sceneObject() : nullptr, 1, &alpha, duration,
                        error, "Fade");
}

Tween Tween::Fade(CanvasGroup* target, float alpha, float duration, std::string* error) {
    return engine::Make(TweenKind::Fade, Target::Group, target, target ? target->sceneObject() : nullptr, 1, &alpha, duration,
                        error, "Fade");
}

Tween Tween::Recolor(Graphic* target, Color to, float duration, std::string* error) {
    const float v[] = {to.r, to.g, to.b, to.a};
    return engine::Make(TweenKind::Recolor, Target::Graphic, target, target ? target->sceneObject() : nullptr, 4, v, duration,
                        error, "Recolor");
}

// Does its own checks, since here the target is optional and a function is required. The start is
// given, so `hasFrom` is set and nothing is read from an object.
Tween Tween::Value(float from, float to, float duration, std::function<void(float)> setter, const Object* owner,
                   std::string* error) {
    if (!setter) {
        Warn("Tween.Value: no function to receive the value", error);
        return {};
    }
    if (owner && owner->IsDestroyed()) {
        Warn("Tween.Value: the owner is destroyed", error);
        return {};
    }
    if (!FiniteNonNegative(duration)) {
        Warn("Tween.Value: the duration must be a finite number of seconds, 0 or more (got " + Number(duration) + ")", error);
        return {};
    }
    if (!std::isfinite(from) || !std::isfinite(to)) {
        Warn("Tween.Value: the start and end values must be finite", error);
        return {};
    }
    const uint32_t index = Allocate();
    Slot& slot = *S().slots[index];
    slot.kind = TweenKind::Value;
    slot.dims = 1;
    slot.duration = duration;
    slot.from[0] = from;
    slot.to[0] = to;
    slot.hasFrom = true;
    slot.onValue = std::move(setter);
    if (owner) {
        slot.hasTarget = true;
        slot.life = owner->life();
        // Null when the owner is not a scene object; StopAll then matches the tween through
        // `object` alone.
        slot.holder = dynamic_cast<const SceneObject*>(owner);
        slot.object = const_cast<Object*>(owner);
    }
    return TweenAccess::Make(index, slot.generation);
}

Tween Tween::Sequence() {
    const uint32_t index = Allocate();
    Slot& slot = *S().slots[index];
    slot.kind = TweenKind::Sequence;
    // Duration stays 0 until parts or gaps are added, so an empty sequence completes in its first
    // step.
    return TweenAccess::Make(index, slot.generation);
}

int Tween::StopAll(const Object* target, bool complete) {
    if (!target) return 0;
    State& s = Current();
    int stopped = 0;
    // The size is read on each turn because completion callbacks may add slots while this runs.
    // Sequences have no target and are passed over, but their parts are matched one by one and
    // leave them.
    for (size_t i = 0; i < s.slots.size(); ++i) {
        Slot& slot = *s.slots[i];
        if (!slot.active || !slot.hasTarget || !TargetAlive(slot)) continue;
        if (slot.object != target && slot.holder != target) continue;
        Tween(static_cast<uint32_t>(i), slot.generation).Stop(complete);
        ++stopped;
    }
    return stopped;
}

int Tween::activeCount() { return Current().active; }

// ---- settings

Tween& Tween::Delay(float seconds) {
    if (Slot* s = TweenAccess::Of(*this)) {
        if (FiniteNonNegative(seconds)) s->delay = seconds;
        else Log::Warning("Tween: the delay must be a finite number of seconds, 0 or more (got " + Number(seconds) + ")");
    }
    return *this;
}

Tween& Tween::Easing(Ease ease) {
    if (Slot* s = TweenAccess::Of(*this)) {
        if (ease < Ease::Count) {
            s->ease = ease;
            // ApplyAt prefers a curve, so one set earlier has to go for the named ease to take
            // effect.
            s->curve.reset();
        } else {
            Log::Warning("Tween: unknown ease " + std::to_string(static_cast<int>(ease)));
        }
    }
    return *this;
}

Tween& Tween::Easing(AnimationCurve curve) {
    if (Slot* s = TweenAccess::Of(*this)) s->curve = std::make_shared<const AnimationCurve>(std::move(curve));
    return *this;
}

Tween& Tween::Loops(int count, LoopMode mode) {
    if (Slot* s = TweenAccess::Of(*this)) {
        if (count >= 1 || count == kForever) {
            s->loops = count;
            s->loopMode = mode;
        } else {
            Log::Warning("Tween: loops must be 1 or more, or -1 for ever (got " + std::to_string(count) + ")");
        }
    }
    return *this;
}

Tween& Tween::Unscaled(bool unscaled) {
    if (Slot* s = TweenAccess::Of(*this)) s->unscaled = unscaled;
    return *this;
}

Tween& Tween::Relative(bool relative) {
    // Refused without a warning for sequences, which have no end value, and for value tweens,
    // whose end is always taken as given.
    if (Slot* s = TweenAccess::Of(*this); s && s->kind != TweenKind::Sequence && s->kind != TweenKind::Value)
        s->relative = relative;
    return *this;
}

namespace {
void SetFrom(Slot* s, const float* v, int dims) {
    if (!s) return;
    // The count must match exactly: an anchored move uses 2 numbers, so a Vector3 is refused, not
    // cut short.
    if (s->kind == TweenKind::Sequence || s->dims != dims) {
        Log::Warning("Tween: a start value of " + std::to_string(dims) + " numbers does not fit this tween");
        return;
    }
    for (int i = 0; i < dims; ++i)
        if (!std::isfinite(v[i])) {
            Log::Warning("Tween: the start value must be finite");
            return;
        }
    std::copy(v, v + dims, s->from);
    s->hasFrom = true;
    // TakeStart has already run for a started tween, so the end is worked out again here;
    // otherwise a relative tween would keep the end of its old start value.
    if (s->started)
        for (int i = 0; i < dims; ++i) s->end[i] = s->relative ? s->from[i] + s->to[i] : s->to[i];
}
}  // namespace

Tween& Tween::From(Vector3 v) {
    const float f[] = {v.x, v.y, v.z};
    SetFrom(TweenAccess::Of(*this), f, 3);
    return *this;
}
Tween& Tween::From(Vector2 v) {
    const float f[] = {v.x, v.y};
    SetFrom(TweenAccess::Of(*this), f, 2);
    return *this;
}
Tween& Tween::From(float v) {
    SetFrom(TweenAccess::Of(*this), &v, 1);
    return *this;
}
Tween& Tween::From(Color c) {
    const float f[] = {c.r, c.g, c.b, c.a};
    SetFrom(TweenAccess::Of(*this), f, 4);
    return *this;
}

Tween& Tween::OnDone(std::function<void()> callback) {
    if (Slot* s = TweenAccess::Of(*this)) s->onDone = std::move(callback);
    return *this;
}

// ---- sequences

namespace {
// The part may join when it is a fresh tween of its own and the sequence has not stepped yet.
Slot* Joinable(Slot* seq, const Tween& self, const Tween& part, const char* what) {
    if (!seq) return nullptr;
    if (seq->kind != TweenKind::Sequence) {
        Log::Warning(std::string("Tween.") + what + ": only a sequence takes parts");
        return nullptr;
    }
    // Elapsed time is checked besides `started` because a tween still in its delay has stepped
    // without starting. Refusing a sequence that is itself a part, along with a tween as its own
    // part, also keeps sequences from containing each other in a circle.
    if (seq->started || seq->elapsed > 0 || seq->parent != kNone) {
        Log::Warning(std::string("Tween.") + what + ": the sequence has started or is itself a part; it takes no more parts");
        return nullptr;
    }
    Slot* p = TweenAccess::Of(part);
    if (!p || part == self) {
        Log::Warning(std::string("Tween.") + what + ": the part is not a running tween");
        return nullptr;
    }
    if (p->parent != kNone || p->started || p->elapsed > 0) {
        Log::Warning(std::string("Tween.") + what + ": the part has started or already belongs to a sequence");
        return nullptr;
    }
    return p;
}

// Places the part and stretches the sequence to cover it. Then(A of 1 s), With(B of 2 s), Then(C)
// puts A and B at 0, moves the cursor to 1 and then 2, and starts C at 2. The length is measured
// now, so set the part's delay and loops before it joins.
void AddPart(Slot& seq, Slot& part, uint32_t partIndex, float start) {
    const uint32_t seqIndex = IndexOf(seq);
    part.parent = seqIndex;
    part.playing = true;
    --S().active;  // counted through its sequence from now on
    seq.parts.push_back({partIndex, part.generation, start, false});
    seq.lastStart = start;
    // The maximum matters for With: a short part beside a longer one must not pull the cursor
    // back.
    seq.cursor = std::max(seq.cursor, start + PartLength(part));
    seq.duration = seq.cursor;
}
}  // namespace

Tween& Tween::Then(Tween part) {
    Slot* seq = TweenAccess::Of(*this);
    if (Slot* p = Joinable(seq, *this, part, "Then")) AddPart(*seq, *p, part.m_index, seq->cursor);
    return *this;
}

Tween& Tween::With(Tween part) {
    Slot* seq = TweenAccess::Of(*this);
    if (Slot* p = Joinable(seq, *this, part, "With")) AddPart(*seq, *p, part.m_index, seq->lastStart);
    return *this;
}

Tween& Tween::Wait(float seconds) {
    Slot* seq = TweenAccess::Of(*this);
    if (!seq) return *this;
    if (seq->kind != TweenKind::Sequence || seq->started) {
        Log::Warning("Tween.Wait: only a sequence that has not started takes a gap");
    } else if (!FiniteNonNegative(seconds)) {
        Log::Warning("Tween.Wait: the gap must be a finite number of seconds, 0 or more (got " + Number(seconds) + ")");
    } else {
        seq->cursor += seconds;
        // A With that follows a gap starts at the end of the gap, not beside the part before it.
        seq->lastStart = seq->cursor;
        seq->duration = seq->cursor;
    }
    return *this;
}

// ---- control

void Tween::Play() {
    // Parts ignore Play and Pause, since their sequence decides whether time advances.
    if (Slot* s = TweenAccess::Of(*this); s && s->parent == kNone) s->playing = true;
}

void Tween::Pause() {
    if (Slot* s = TweenAccess::Of(*this); s && s->parent == kNone) s->playing = false;
}

void Tween::Stop(bool complete) {
    Slot* s = TweenAccess::Of(*this);
    if (!s) return;
    if (s->parent != kNone) {
        // A part leaves its sequence, which goes on without it.
        if (complete && TargetAlive(*s)) {
            // Shows the part's end value before it is released. A setter run by this may stop the
            // part, so the handle is looked up again before Complete.
            ApplyAt(*s, PartLength(*s));
            if (!(s = TweenAccess::Of(*this))) return;
            Complete(*s);
        } else {
            Release(*s);
        }
        return;
    }
    if (complete && TargetAlive(*s)) {
        const uint32_t generation = s->generation;
        // The total of a forever loop is infinite and cannot be turned into a cycle, so that case
        // writes the end of one pass directly.
        if (s->loops != kForever) {
            ApplyAt(*s, Total(*s));
        } else {
            // One pass ends at its end value (at a whole number of passes ApplyAt shows the start
            // of the next one).
            if (!s->started) TakeStart(*s);
            const float e = s->curve ? s->curve->Evaluate(1) : 1.0f;
            if (s->kind == TweenKind::Sequence) ApplySequence(*s, e * s->duration);
            else Write(*s, e);
        }
        if (!s->active || s->generation != generation) return;
        Complete(*s);
    } else {
        Release(*s);
    }
}

void Tween::Restart() {
    Slot* s = TweenAccess::Of(*this);
    if (!s || s->parent != kNone) return;
    const uint32_t generation = s->generation;
    // Puts the start back on the target at once, without waiting for the next step, even while the
    // tween is paused. A tween that has not started has nothing to put back.
    if (s->started && TargetAlive(*s)) ApplyAt(*s, 0);
    if (!s->active || s->generation != generation) return;
    s->elapsed = 0;
    // The next step then shows time 0 again without adding that frame's time.
    s->fresh = true;
    s->playing = true;
    // Lets the parts' completion callbacks run again in the new run.
    for (Part& p : s->parts) p.passedEnd = false;
}

bool Tween::IsActive() const { return TweenAccess::Of(*this) != nullptr; }
bool Tween::IsPlaying() const {
    const Slot* s = TweenAccess::Of(*this);
    if (!s) return false;
    // A part has no pause of its own, so the answer comes from its sequence's slot.
    if (s->parent == kNone) return s->playing;
    const Slot& seq = *S().slots[s->parent];
    return seq.active && seq.playing;
}
bool Tween::IsInSequence() const {
    const Slot* s = TweenAccess::Of(*this);
    return s && s->parent != kNone;
}
// An ended tween also reads as Value, so use IsActive to tell the two apart.
TweenKind Tween::kind() const {
    const Slot* s = TweenAccess::Of(*this);
    return s ? s->kind : TweenKind::Value;
}
float Tween::elapsed() const {
    const Slot* s = TweenAccess::Of(*this);
    return s ? s->elapsed : 0.0f;
}
float Tween::duration() const {
    const Slot* s = TweenAccess::Of(*this);
    return s ? s->duration : 0.0f;
}
int Tween::loops() const {
    const Slot* s = TweenAccess::Of(*this);
    return s ? s->loops : 0;
}

}  // namespace engine
