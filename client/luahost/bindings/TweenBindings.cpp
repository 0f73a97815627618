// Tweens as Lua sees them. `Tween.Move(obj, x, y, z, seconds)`, `MoveLocal`, `Scale`, `Rotate`
// (Euler degrees), `MoveAnchored(rect, x, y, seconds)`, `Fade(graphicOrGroup, alpha, seconds)`,
// `Recolor(graphic, color, seconds)`, `Value(from, to, seconds, fn [, owner])` and
// `Tween.Sequence()` return a tween whose settings chain:
//   Tween.MoveAnchored(panel, 0, 0, 0.3):Delay(0.1):Ease(Ease.BackOut):OnDone(function() ... end)
// `Tween.StopAll(obj [, complete])` stops every tween on an object and its components. Authored
// tweens are `TweenAnimation` components.
//
// Bad input raises a Lua error and makes or changes nothing: a nil or destroyed target, a negative,
// NaN or infinite duration, delay or gap, a non-finite end value, loops below 1 (other than -1), an
// unknown ease. A Lua error inside a callback is logged with its traceback; the tween goes on.
#include <string>

#include "client/luahost/bindings/BindingSupport.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/lua/LuaFunction.h"
#include "engine/tween/Tween.h"
#include "engine/tween/TweenAnimation.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UiRect.h"

namespace kelvo::bindings {

namespace {

using engine::Tween;

// Null stands for both a nil and a destroyed target, so one test covers the two. The pointer is
// handed back so that the check can sit inside an argument list. The maker's name only shapes the
// message: "Fade" gives "Tween.Fade: the target is nil or destroyed".
template <class T>
T* Target(T* target, const char* maker) {
    if (!target) throw std::invalid_argument(std::string("Tween.") + maker + ": the target is nil or destroyed");
    return target;
}

// Shared by durations, delays and gaps, with the caller naming the quantity for the message. Zero
// passes.
float Seconds(float s, const char* what) {
    // The finite test is needed beside the sign test: NaN < 0 is false, so a NaN would pass the
    // second test alone, and so would positive infinity.
    if (!std::isfinite(s) || s < 0) throw std::invalid_argument(std::string(what) + " must be a finite number of seconds, 0 or more");
    return s;
}

// A maker's result: a tween, or the engine's reason as a Lua error.
Tween Made(Tween t, const std::string& error) {
    // An inactive tween is how a maker reports failure. The engine's text is preferred, and the
    // fixed wording is used only if the engine left the string empty.
    if (!t.IsActive()) throw std::invalid_argument(error.empty() ? "no tween was made" : error);
    return t;
}

// Wraps a Lua function as a plain callback for the engine. The closure owns the function, so it
// stays alive as long as the engine keeps the callback. Value does not use this wrapper because
// its callback takes a float.
std::function<void()> Guarded(engine::LuaFunction fn) {
    return [fn = std::move(fn)] {
        try {
            // No result is read back, so whatever the Lua function returns has no effect on the
            // tween.
            fn.Invoke<void>();
        } catch (const engine::LuaException& e) {
            // The error stops here and is not rethrown, because the caller is the engine's tween
            // code and not a script that could catch it. Exceptions of other types still pass
            // through.
            engine::Log::Error(std::string("tween callback failed: ") + e.what() + "\n" + e.traceback());
        }
    };
}

// The four-number form. The Vector3 overload registered below unpacks its vector and calls this
// one, so both share the same checks and messages.
Tween Move(engine::SceneObject* o, float x, float y, float z, float d) {
    std::string error;
    // The checks are arguments of Tween::Move, so they have all run before the engine is called
    // and a refused value makes no tween. Made takes the error by reference, which matters: it
    // reads the text after the engine has written it, whichever of its two arguments is evaluated
    // first. A copy could be taken while still empty.
    return Made(Tween::Move(Target(o, "Move"), Finite(engine::Vector3{x, y, z}, "Tween.Move: the end"), Seconds(d, "Tween.Move: the duration"), &error), error);
}
Tween MoveLocal(engine::SceneObject* o, float x, float y, float z, float d) {
    std::string error;
    // C++ does not fix the order in which these checks run, so a call with both a nil target and a
    // negative duration raises just one of the two messages, and a script should not depend on
    // which.
    return Made(Tween::MoveLocal(Target(o, "MoveLocal"), Finite(engine::Vector3{x, y, z}, "Tween.MoveLocal: the end"),
                                 Seconds(d, "Tween.MoveLocal: the duration"), &error),
                error);
}
Tween Scale(engine::SceneObject* o, float x, float y, float z, float d) {
    std::string error;
    // A zero or negative scale is not refused here; the end only has to be finite.
    return Made(Tween::Scale(Target(o, "Scale"), Finite(engine::Vector3{x, y, z}, "Tween.Scale: the end"), Seconds(d, "Tween.Scale: the duration"), &error), error);
}
Tween Rotate(engine::SceneObject* o, float x, float y, float z, float d) {
    std::string error;
    // The angles are not wrapped or limited here, so 720 is not refused. Rotate is registered only
    // with three separate numbers and has no Vector3 form.
    return Made(Tween::Rotate(Target(o, "Rotate"), Finite(engine::Vector3{x, y, z}, "Tween.Rotate: the angles"),
                              Seconds(d, "Tween.Rotate: the duration"), &error),
                error);
}

}  // namespace

// Adds the tween class, its two enums and the authored component to one Lua environment. The enum
// numbers registered here are the ones that Ease and Loops accept, so the tables and those checks
// must change together.
void RegisterTween(engine::LuaEnv& env) {
    engine::RegisterTweenComponents();
    // A name registered twice is an overload. Most pairs differ in argument count, such as Move
    // with five or three; the two Ease forms differ in type, a number or a curve. Stop and StopAll
    // without the last argument pass false for complete.
    env.Class<Tween>("Tween")
        .Static("Move", &Move)
        .Static("Move", [](engine::SceneObject* o, engine::Vector3 to, float d) { return Move(o, to.x, to.y, to.z, d); })
        .Static("MoveLocal", &MoveLocal)
        .Static("MoveLocal", [](engine::SceneObject* o, engine::Vector3 to, float d) { return MoveLocal(o, to.x, to.y, to.z, d); })
        .Static("Scale", &Scale)
        .Static("Scale", [](engine::SceneObject* o, engine::Vector3 to, float d) { return Scale(o, to.x, to.y, to.z, d); })
        .Static("Rotate", &Rotate)
        .Static("MoveAnchored", [](engine::UiRect* r, float x, float y, float d) {
            std::string error;
            // The same pattern as the makers above, with two coordinates and a UiRect in place of
            // a scene object.
            return Made(Tween::MoveAnchored(Target(r, "MoveAnchored"), Finite(engine::Vector2{x, y}, "Tween.MoveAnchored: the end"),
                                            Seconds(d, "Tween.MoveAnchored: the duration"), &error),
                        error);
        })
        .Static("Fade", [](engine::Component* c, float alpha, float d) {
            // These three calls are made for their exceptions alone and their results are dropped.
            // They run in order and before the type test, so a bad alpha is reported even when the
            // component is of the wrong kind.
            Target(c, "Fade");
            Finite(alpha, "Tween.Fade: the alpha");
            Seconds(d, "Tween.Fade: the duration");
            std::string error;
            // Lua hands over a plain Component, so the real type is found at run time. The cast
            // result also selects the engine's overload, one for groups and one for graphics.
            if (auto* group = dynamic_cast<engine::CanvasGroup*>(c)) return Made(Tween::Fade(group, alpha, d, &error), error);
            if (auto* graphic = dynamic_cast<engine::Graphic*>(c)) return Made(Tween::Fade(graphic, alpha, d, &error), error);
            // Reached by a live component that is neither, for example a UiRect.
            throw std::invalid_argument("Tween.Fade: the target must be a graphic or a canvas group");
        })
        .Static("Recolor", [](engine::Graphic* g, engine::Color to, float d) {
            std::string error;
            // Takes a whole colour as the end, where Fade takes an alpha alone.
            return Made(Tween::Recolor(Target(g, "Recolor"), Finite(to, "Tween.Recolor: the colour"), Seconds(d, "Tween.Recolor: the duration"), &error), error);
        })
        .Static("Value", [](float from, float to, float d, engine::LuaFunction fn) {
            // Tested before the function is moved into the setter, since afterwards this variable
            // no longer holds it.
            if (!fn) throw std::invalid_argument("Tween.Value: expects a function to receive the value");
            std::string error;
            // The setter owns the Lua function, and the engine then owns the setter. If a later
            // check throws, both are released and no tween exists.
            auto setter = [fn = std::move(fn)](float v) {
                try {
                    fn.Invoke<void>(v);
                } catch (const engine::LuaException& e) {
                    // A function that fails on each value logs on each value, as nothing here
                    // stops the tween after a failure.
                    engine::Log::Error(std::string("tween callback failed: ") + e.what() + "\n" + e.traceback());
                }
            };
            // The null is the owner: this form ties the tween to no object.
            return Made(Tween::Value(Finite(from, "Tween.Value: the start"), Finite(to, "Tween.Value: the end"), Seconds(d, "Tween.Value: the duration"),
                                     std::move(setter), nullptr, &error),
                        error);
        })
        .Static("Value", [](float from, float to, float d, engine::LuaFunction fn, engine::Object* owner) {
            if (!fn) throw std::invalid_argument("Tween.Value: expects a function to receive the value");
            // An owner that was passed but is null is refused and not treated as the form without
            // one; otherwise a destroyed owner would quietly give a tween tied to nothing.
            if (!owner) throw std::invalid_argument("Tween.Value: the owner is nil or destroyed");
            std::string error;
            auto setter = [fn = std::move(fn)](float v) {
                try {
                    fn.Invoke<void>(v);
                } catch (const engine::LuaException& e) {
                    engine::Log::Error(std::string("tween callback failed: ") + e.what() + "\n" + e.traceback());
                }
            };
            // Differs from the form above only in passing the owner on.
            return Made(Tween::Value(Finite(from, "Tween.Value: the start"), Finite(to, "Tween.Value: the end"), Seconds(d, "Tween.Value: the duration"),
                                     std::move(setter), owner, &error),
                        error);
        })
        .Static("Sequence", [] { return Tween::Sequence(); })
        .Static("StopAll", [](engine::Object* target) { return Tween::StopAll(target, false); })
        .Static("StopAll", [](engine::Object* target, bool complete) { return Tween::StopAll(target, complete); })
        .StaticReadOnly("activeCount", &Tween::activeCount)
        .Method("Delay", [](Tween& t, float s) { return t.Delay(Seconds(s, "Tween:Delay: the delay")); })
        .Method("Ease", [](Tween& t, int ease) {
            // Both limits are tested on the plain int, before the cast, so -1 and Ease::Count
            // itself are refused and the engine sees only values within its enum.
            if (ease < 0 || ease >= static_cast<int>(engine::Ease::Count)) throw std::invalid_argument("Tween:Ease: not an Ease value");
            return t.Easing(static_cast<engine::Ease>(ease));
        })
        .Method("Ease", [](Tween& t, engine::AnimationCurve curve) { return t.Easing(std::move(curve)); })
        .Method("Loops", [](Tween& t, int count) {
            // With kForever as -1, the values 1, 2 and -1 pass while 0 and -2 are refused.
            if (count < 1 && count != Tween::kForever) throw std::invalid_argument("Tween:Loops: the count must be 1 or more, or -1 for ever");
            return t.Loops(count);
        })
        .Method("Loops", [](Tween& t, int count, int mode) {
            if (count < 1 && count != Tween::kForever) throw std::invalid_argument("Tween:Loops: the count must be 1 or more, or -1 for ever");
            // Only the two LoopMode numbers registered below may reach the cast on the next line.
            if (mode != 0 && mode != 1) throw std::invalid_argument("Tween:Loops: the mode is LoopMode.Restart or LoopMode.BackAndForth");
            return t.Loops(count, static_cast<engine::LoopMode>(mode));
        })
        .Method("Unscaled", [](Tween& t, bool unscaled) { return t.Unscaled(unscaled); })
        .Method("Relative", [](Tween& t, bool relative) { return t.Relative(relative); })
        .Method("OnDone", [](Tween& t, engine::LuaFunction fn) {
            // Nil raises an error, so OnDone(nil) cannot be used to clear a callback.
            if (!fn) throw std::invalid_argument("Tween:OnDone: expects a function");
            return t.OnDone(Guarded(std::move(fn)));
        })
        .Method("Then", [](Tween& t, Tween part) {
            // The sequence is checked first, then the part, and both before anything is joined, so
            // a refused call leaves the two tweens as they were.
            if (!t.IsActive() || t.kind() != engine::TweenKind::Sequence) throw std::invalid_argument("Tween:Then: only a running sequence takes parts");
            // A part may belong to one sequence at most, and must not have advanced: an elapsed
            // time of 0 passes, 0.1 does not.
            if (!part.IsActive() || part.IsInSequence() || part.elapsed() > 0)
                throw std::invalid_argument("Tween:Then: the part must be a tween that has not started and is in no sequence");
            return t.Then(part);
        })
        .Method("With", [](Tween& t, Tween part) {
            // The conditions are those of Then, repeated so that the message names With.
            if (!t.IsActive() || t.kind() != engine::TweenKind::Sequence) throw std::invalid_argument("Tween:With: only a running sequence takes parts");
            if (!part.IsActive() || part.IsInSequence() || part.elapsed() > 0)
                throw std::invalid_argument("Tween:With: the part must be a tween that has not started and is in no sequence");
            return t.With(part);
        })
        .Method("Wait", [](Tween& t, float s) {
            // The kind is tested only while the tween is active, so an ended tween gets past this
            // line, unlike in Then and With.
            if (t.IsActive() && t.kind() != engine::TweenKind::Sequence) throw std::invalid_argument("Tween:Wait: only a sequence takes gaps");
            return t.Wait(Seconds(s, "Tween:Wait: the gap"));
        })
        .Method("Play", &Tween::Play)
        .Method("Pause", &Tween::Pause)
        .Method("Stop", [](Tween& t) { t.Stop(false); })
        .Method("Stop", [](Tween& t, bool complete) { t.Stop(complete); })
        .Method("Restart", &Tween::Restart)
        .ReadOnly("isActive", &Tween::IsActive)
        .ReadOnly("isPlaying", &Tween::IsPlaying)
        .ReadOnly("elapsed", &Tween::elapsed)
        .ReadOnly("duration", &Tween::duration)
        .ReadOnly("loops", &Tween::loops);
    // Loops compares its mode with these same two numbers.
    env.Enum<engine::LoopMode>("LoopMode", {{"Restart", 0}, {"BackAndForth", 1}});
    // Each number is cast straight to the engine's enum, so the order here must match it.
    // Ease.BackOut, for instance, arrives in the Ease method as 23 and becomes the engine's value
    // 23.
    env.Enum<engine::Ease>("Ease", {{"Linear", 0},      {"QuadIn", 1},     {"QuadOut", 2},     {"QuadInOut", 3},  {"CubicIn", 4},
                      {"CubicOut", 5},    {"CubicInOut", 6}, {"QuartIn", 7},     {"QuartOut", 8},   {"QuartInOut", 9},
                      {"QuintIn", 10},    {"QuintOut", 11},  {"QuintInOut", 12}, {"SineIn", 13},    {"SineOut", 14},
                      {"SineInOut", 15},  {"ExpoIn", 16},    {"ExpoOut", 17},    {"ExpoInOut", 18}, {"CircIn", 19},
                      {"CircOut", 20},    {"CircInOut", 21}, {"BackIn", 22},     {"BackOut", 23},   {"BackInOut", 24},
                      {"ElasticIn", 25},  {"ElasticOut", 26}, {"ElasticInOut", 27}, {"BounceIn", 28}, {"BounceOut", 29},
                      {"BounceInOut", 30}});

    using engine::TweenAnimation;
    // Duration and delay are written through Seconds, so a script cannot store a negative or NaN
    // time, and a refused write keeps the old value. The setters only store the field. The kind
    // reads as a name, not a number.
    env.Class<TweenAnimation, engine::Component>("TweenAnimation")
        .Method("CreateTween", &TweenAnimation::CreateTween)
        .Method("Play", &TweenAnimation::Play)
        .Method("Pause", &TweenAnimation::Pause)
        .Method("Stop", [](TweenAnimation& a) { a.Stop(false); })
        .Method("Stop", [](TweenAnimation& a, bool complete) { a.Stop(complete); })
        .Method("Restart", &TweenAnimation::Restart)
        .ReadOnly("tween", [](const TweenAnimation& a) { return a.tween(); })
        .ReadOnly("kind", [](const TweenAnimation& a) { return std::string(TweenAnimation::KindName(a.kind)); })
        .ReadOnly("targetObject", &TweenAnimation::targetObject)
        .Property("duration", [](const TweenAnimation& a) { return a.duration; },
                  [](TweenAnimation& a, float d) { a.duration = Seconds(d, "TweenAnimation.duration"); })
        .Property("delay", [](const TweenAnimation& a) { return a.delay; },
                  [](TweenAnimation& a, float d) { a.delay = Seconds(d, "TweenAnimation.delay"); })
        .Property("autoPlay", [](const TweenAnimation& a) { return a.autoPlay; }, [](TweenAnimation& a, bool v) { a.autoPlay = v; })
        .ReadOnly("option1", [](const TweenAnimation& a) { return a.option1; })
        .ReadOnly("option2", [](const TweenAnimation& a) { return a.option2; });
}

}  // namespace kelvo::bindings
