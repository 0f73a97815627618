// The skeletal runtime as Lua sees it: SkeletonData (its animation and image-set names) and the two
// drawers, SkeletalGraphic (UI) and SkeletalRenderer (scenes), with one script surface: play,
// queue, mixes, time scale, image sets, layers and listeners. A name the skeleton does not have,
// a layer out of range or a number that is not finite is a Lua error naming it; nothing changes
// then. Listeners are Lua functions called as f(kind, layer, animation, event, int, float, string)
// with kind "start", "complete", "end" or "event"; they are removed by passing the same function
// again, and go with their drawer. A Lua error in a listener is logged with its traceback and the
// other listeners still run.
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/luahost/bindings/BindingSupport.h"
#include "engine/core/Log.h"
#include "engine/lua/LuaFunction.h"
#include "engine/skeleton/SkeletalGraphic.h"
#include "engine/skeleton/SkeletalRenderer.h"
#include "engine/skeleton/SkeletonComponents.h"

namespace kelvo::bindings {

namespace {

using namespace engine;

// These strings are what listeners compare against, so changing one breaks scripts. The switch has
// no default, which lets the compiler warn when a new kind is left out.
const char* KindName(AnimationNotice::Kind k) {
    switch (k) {
        case AnimationNotice::Kind::Start: return "start";
        case AnimationNotice::Kind::Complete: return "complete";
        case AnimationNotice::Kind::End: return "end";
        case AnimationNotice::Kind::Event: return "event";
    }
    // Reached only for a value that matches none of the cases above.
    return "?";
}

// Takes a double because Lua numbers are doubles, and tests it before narrowing to the float that
// playback uses. The result is returned so that the check can wrap an argument.
float Finite(double v, const char* what) {
    if (!std::isfinite(v)) throw std::invalid_argument(std::string(what) + " must be a finite number");
    return float(v);
}

// The error must stay a reference. Callers write Check(f(&error), error), and the order in which
// the two arguments are evaluated is not fixed; a copy could be taken before f has filled in the
// text.
void Check(bool ok, const std::string& error) {
    if (!ok) throw std::invalid_argument(error);
}

// Lua listeners by drawer: the function lives in the playback's listener, this index only finds
// it again for RemoveListener.
struct LuaListener {
    // Becomes empty when the drawer is destroyed, which is how the sweep in AddListener recognises
    // a stale entry.
    Ref<Component> owner;
    // Weak, so that this index does not keep a Lua function alive after the playback has dropped
    // its listener.
    std::weak_ptr<LuaFunction> fn;
    // The number playback gave out on adding; it is what playback needs to remove the listener
    // again.
    uint64_t id;
};
// One list serves both drawer types, which works because the owner is stored as a Component.
std::vector<LuaListener>& Listeners() {
    static std::vector<LuaListener> list;
    return list;
}

template <class T>
void AddListener(T& t, LuaFunction fn) {
    if (!fn) throw std::invalid_argument("AddListener expects a function");
    // Entries are not removed at the moment a drawer dies, so each add first sweeps out those
    // whose owner or function is gone. This keeps the list from growing with dead drawers.
    std::erase_if(Listeners(), [](const LuaListener& l) { return !l.owner || l.fn.expired(); });
    // The closure below holds the strong reference and the index a weak one, so the function lives
    // exactly as long as the listener that calls it.
    auto held = std::make_shared<LuaFunction>(std::move(fn));
    const uint64_t id = t.playback().AddListener([held](const AnimationNotice& n, const SkeletonData& d) {
        // A negative index means that the notice carries no animation; the script then gets an
        // empty string, not nil.
        const std::string animation = n.animation >= 0 ? d.animation(n.animation).name : std::string();
        std::optional<std::string> event;
        // The event index is used only for notices of kind Event. For the others the optional
        // stays empty and the script gets nil.
        if (n.kind == AnimationNotice::Kind::Event) event = d.desc().events[size_t(n.event)].name;
        try {
            held->Invoke<void>(std::string(KindName(n.kind)), n.layer, animation, event, n.intValue, double(n.floatValue),
                               n.stringValue);
        } catch (const LuaException& e) {
            // A Lua error is caught here so that it does not travel up into the playback that is
            // sending the notice.
            Log::Error(std::string("skeleton listener failed: ") + e.what() + "\n" + e.traceback());
        }
    });
    Listeners().push_back({Ref<Component>(&t), held, id});
}

// Searches from the newest entry back and removes one match per call. A function added twice to a
// drawer therefore has to be removed twice, and the later registration goes first.
template <class T>
bool RemoveListener(T& t, const LuaFunction& fn) {
    auto& list = Listeners();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->owner.get() != &t) continue;
        auto held = it->fn.lock();
        // The lock fails if the listener is already gone, so the pointer is tested before the
        // functions are compared.
        if (held && *held == fn) {
            t.playback().RemoveListener(it->id);
            // Turns the reverse iterator into the forward one for the same element: with three
            // entries and a match on the last, base() is the end and std::next(it).base() is index
            // 2. Erasing invalidates the loop's iterator, hence the return straight after.
            list.erase(std::next(it).base());
            return true;
        }
    }
    // Removing a function that was not added is no error; the script sees false.
    return false;
}

// For the calls that work on the animator directly. Without it they would dereference null on a
// drawer that has no data yet.
template <class T>
SkeletonAnimator& Animator(T& t) {
    if (!t.playback().animator()) throw std::invalid_argument("no skeleton data is loaded");
    return *t.playback().animator();
}

// Returns the layer so that it can wrap an argument. In Animator(t).ClearLayer(Layer(t, layer))
// the animator is looked up first, so missing data is reported ahead of a bad layer.
template <class T>
int Layer(T& t, int layer) {
    std::string error;
    Check(t.playback().CheckLayer(layer, &error), error);
    return layer;
}

// The script surface both drawers share.
template <class T, class Base>
void Surface(LuaEnv& env, const char* name) {
    env.Class<T, Base>(name)
        .Property("skeletonData", [](T& t) { return t.skeletonData(); },
                  [](T& t, std::shared_ptr<SkeletonData> d) { t.SetSkeletonData(std::move(d)); })
        .Method("Initialize", [](T& t, bool overwrite) { t.Initialize(overwrite); })
        .Method("Play",
                [](T& t, int layer, const std::string& animation, bool loop) {
                    std::string error;
                    // The short form passes -1 where the longer one passes the script's mix, so a
                    // script that gives -1 itself gets the same behaviour. Queue works the same
                    // way.
                    Check(t.playback().Play(layer, animation, loop, -1, &error), error);
                })
        .Method("Play",
                [](T& t, int layer, const std::string& animation, bool loop, double mix) {
                    std::string error;
                    Check(t.playback().Play(layer, animation, loop, Finite(mix, "a mix duration"), &error), error);
                })
        .Method("Queue",
                [](T& t, int layer, const std::string& animation, bool loop, double delay) {
                    std::string error;
                    Check(t.playback().Queue(layer, animation, loop, Finite(delay, "a delay"), -1, &error), error);
                })
        .Method("Queue",
                [](T& t, int layer, const std::string& animation, bool loop, double delay, double mix) {
                    std::string error;
                    Check(t.playback().Queue(layer, animation, loop, Finite(delay, "a delay"), Finite(mix, "a mix duration"), &error),
                          error);
                })
        .Method("SetMix",
                [](T& t, const std::string& from, const std::string& to, double seconds) {
                    std::string error;
                    Check(t.playback().SetMix(from, to, Finite(seconds, "a mix duration"), &error), error);
                })
        .Property("defaultMix", [](T& t) { return double(Animator(t).defaultMix()); },
                  [](T& t, double seconds) {
                      // The number is checked in full before the animator is looked up. With -0.5
                      // the script hears about the value, even on a drawer without data.
                      const float s = Finite(seconds, "the default mix");
                      Check(s >= 0, "the default mix must be at least 0");
                      Animator(t).SetDefaultMix(s);
                  })
        .Property("timeScale", [](const T& t) { return double(t.timeScale()); },
                  [](T& t, double scale) {
                      // Stored on the drawer and not on the animator, so it can be set before any
                      // skeleton data is loaded. Zero is accepted.
                      const float s = Finite(scale, "the time scale");
                      Check(s >= 0, "the time scale must be at least 0");
                      t.SetTimeScale(s);
                  })
        .Method("SetImageSet",
                [](T& t, const std::string& set) {
                    std::string error;
                    Check(t.playback().SetImageSet(set, &error), error);
                })
        .ReadOnly("imageSet",
                  [](T& t) {
                      // A drawer without a skeleton gives an empty string here, whereas defaultMix
                      // raises an error in that state.
                      const Skeleton* s = t.playback().skeleton();
                      return s ? s->data().desc().imageSets[size_t(s->imageSet())].name : std::string();
                  })
        .Method("ClearLayer", [](T& t, int layer) { Animator(t).ClearLayer(Layer(t, layer)); })
        .Method("ClearLayer", [](T& t, int layer, double mix) { Animator(t).ClearLayer(Layer(t, layer), Finite(mix, "a mix duration")); })
        .Method("SetLayerAlpha",
                [](T& t, int layer, double alpha) { Animator(t).SetLayerAlpha(Layer(t, layer), Finite(alpha, "a layer alpha")); })
        .Method("GetCurrent",
                [](T& t, int layer) -> std::optional<std::string> {
                    // A negative index means that no animation is current on the layer, and the
                    // script gets nil. It must be ruled out before the name lookup below.
                    const int a = Animator(t).CurrentAnimation(Layer(t, layer));
                    if (a < 0) return std::nullopt;
                    return t.playback().data()->animation(a).name;
                })
        .Method("GetCurrentTime", [](T& t, int layer) { return double(Animator(t).CurrentTime(Layer(t, layer))); })
        .Method("AddListener", [](T& t, LuaFunction fn) { AddListener(t, std::move(fn)); })
        .Method("RemoveListener", [](T& t, LuaFunction fn) { return RemoveListener(t, fn); });
}

}  // namespace

void RegisterSkeleton(LuaEnv& env) {
    RegisterSkeletonComponents();
    env.Class<SkeletonData, Asset>("SkeletonData")
        .ReadOnly("animationNames",
                  [](const SkeletonData& d) {
                      // The names follow the index order, so the animation with index 0 is the
                      // first entry of the Lua list.
                      std::vector<std::string> names;
                      for (int i = 0; i < d.animationCount(); ++i) names.push_back(d.animation(i).name);
                      return names;
                  })
        .ReadOnly("imageSetNames", [](const SkeletonData& d) {
            std::vector<std::string> names;
            for (const auto& set : d.desc().imageSets) names.push_back(set.name);
            return names;
        });
    // Both drawers get their members from the one template, so a change in Surface reaches both.
    // They differ only in name and base class.
    Surface<SkeletalGraphic, Graphic>(env, "SkeletalGraphic");
    Surface<SkeletalRenderer, Component>(env, "SkeletalRenderer");
}

}  // namespace kelvo::bindings
