#pragma once
// Internal to the client bindings: the per-subsystem registrations RegisterClientBindings runs,
// and the helpers several of them share. Main thread only.
#include <lua.hpp>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/lua/LuaEnv.h"

namespace kelvo::bindings {

void RegisterEngine(engine::LuaEnv& env);
// Templates and component look-ups on scene objects (after the object classes).
void RegisterObjectQueries(engine::LuaEnv& env);
void RegisterAssets(engine::LuaEnv& env);
void RegisterBoot(engine::LuaEnv& env);
void RegisterPools(engine::LuaEnv& env);
void RegisterI18n(engine::LuaEnv& env);
void RegisterAudio(engine::LuaEnv& env);
void RegisterPlatform(engine::LuaEnv& env);
void RegisterUtility(engine::LuaEnv& env);
void RegisterLuaHost(engine::LuaEnv& env);
void RegisterLaterUpdate(engine::LuaEnv& env);
void RegisterUi(engine::LuaEnv& env);
void RegisterWidgets(engine::LuaEnv& env);
void RegisterInteraction(engine::LuaEnv& env);
void RegisterNet(engine::LuaEnv& env);
void RegisterSkeleton(engine::LuaEnv& env);
void RegisterAnim(engine::LuaEnv& env);
void RegisterTween(engine::LuaEnv& env);
void RegisterPhysics(engine::LuaEnv& env);
void RegisterParticles(engine::LuaEnv& env);
void RegisterRender(engine::LuaEnv& env);
void RegisterBattle(engine::LuaEnv& env);
void RegisterEffects(engine::LuaEnv& env);
void RegisterLanguageEffect(engine::LuaEnv& env);
void RegisterDiagnostics(engine::LuaEnv& env);

// Numbers written from Lua into engine state must be finite: NaN or an infinity raises a Lua error
// naming `what` (and changes nothing, since the check comes first).
inline float Finite(float v, const char* what) {
    if (!std::isfinite(v)) throw std::invalid_argument(std::string(what) + " must be a finite number");
    return v;
}
inline engine::Vector2 Finite(engine::Vector2 v, const char* what) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y)) throw std::invalid_argument(std::string(what) + " must have finite x and y");
    return v;
}
inline engine::Vector3 Finite(engine::Vector3 v, const char* what) {
    if (!v.IsFinite()) throw std::invalid_argument(std::string(what) + " must have finite x, y and z");
    return v;
}
inline engine::Color Finite(engine::Color c, const char* what) {
    if (!std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b) || !std::isfinite(c.a))
        throw std::invalid_argument(std::string(what) + " must have finite r, g, b and a");
    return c;
}

// A plain lua_CFunction as a method (or static) of T, for the few members whose Lua form returns
// several values. The function must not keep C++ objects with destructors alive across a Lua error.
// `signature` is its Lua form for the reference, arguments then results: "(string): boolean, string?".
template <class T>
void RawMethod(engine::LuaEnv& env, const char* name, lua_CFunction fn, std::string signature, bool isStatic = false) {
    lua_State* L = env.state();
    engine::detail::PushClassPart(L, &engine::detail::ClassOf<T>(),
                                  isStatic ? engine::detail::ClassPart::Statics : engine::detail::ClassPart::Methods);
    lua_pushcfunction(L, fn);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
    engine::LuaClass<T>(L, &env.api())
        .Describe(isStatic ? engine::LuaApiEntry::Kind::Static : engine::LuaApiEntry::Kind::Method, name, std::move(signature));
}

// Native listener lists compare callbacks by handle identity, while Lua removes a listener by
// passing the same function again. Lua listeners are therefore stored as handles whose callable is
// a `Listener` (a functor type holding the Lua function and the list it was added to); this keeps
// weak references to those handles, so that the list alone owns them and a dropped list releases
// its Lua functions.
template <class Handle, class Listener>
class LuaListenerIndex {
public:
    void Remember(const Handle& handle) {
        Prune();
        m_handles.push_back(handle);
    }
    // The handle of the latest listener with this Lua function on this list, forgotten; null when
    // there is none.
    Handle Take(const void* list, const engine::LuaFunction& fn) {
        for (auto it = m_handles.rbegin(); it != m_handles.rend(); ++it) {
            Handle handle = it->lock();
            if (!handle) continue;
            const Listener* listener = handle->template target<Listener>();
            if (listener && listener->list == list && listener->fn == fn) {
                m_handles.erase(std::next(it).base());
                return handle;
            }
        }
        return nullptr;
    }

private:
    void Prune() {
        std::erase_if(m_handles, [](const auto& weak) { return weak.expired(); });
    }
    std::vector<std::weak_ptr<typename Handle::element_type>> m_handles;
};

}  // namespace kelvo::bindings
