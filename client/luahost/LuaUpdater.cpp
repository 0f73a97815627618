/*
 * Start copies three Lua globals into callbacks, the frame methods run whichever are set through
 * Guarded, and OnDispose empties them again.
 */
#include "client/luahost/LuaUpdater.h"

#include <string>

#include "client/luahost/XLuaManager.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace kelvo {

namespace {

// The LuaException handler adds the Lua traceback; other standard exceptions log their message
// alone. Anything not derived from either type still propagates to the caller.
template <class Call>
void Guarded(const char* prefix, Call&& call) {
    try {
        call();
    } catch (const engine::LuaException& e) {
        engine::Log::Error(prefix + std::string(e.what()) + "\n" + e.traceback());
    } catch (const std::exception& e) {
        engine::Log::Error(prefix + std::string(e.what()) + "\n");
    }
}

}  // namespace

void LuaUpdater::Start() {
    const auto& env = XLuaManager::luaEnv;
    if (!env) return;
    // A missing global becomes an empty std::function, which the test in the matching frame method
    // skips.
    luaUpdate = env->Get<std::function<void(float, float)>>("Update").value_or(nullptr);
    luaLateUpdate = env->Get<std::function<void()>>("LateUpdate").value_or(nullptr);
    luaFixedUpdate = env->Get<std::function<void(float)>>("FixedUpdate").value_or(nullptr);
}

void LuaUpdater::Update() {
    if (luaUpdate)
        Guarded("luaUpdate err : ", [&] { luaUpdate(engine::Time::deltaTime(), engine::Time::unscaledDeltaTime()); });
}

void LuaUpdater::LateUpdate() {
    if (luaLateUpdate) Guarded("luaLateUpdate err : ", [&] { luaLateUpdate(); });
}

void LuaUpdater::FixedUpdate() {
    if (luaFixedUpdate) Guarded("luaFixedUpdate err : ", [&] { luaFixedUpdate(engine::Time::fixedDeltaTime()); });
}

// Emptying a callback twice is harmless, so OnDestroy may follow an earlier explicit OnDispose.
void LuaUpdater::OnDispose() {
    luaUpdate = nullptr;
    luaLateUpdate = nullptr;
    luaFixedUpdate = nullptr;
}

void LuaUpdater::OnDestroy() { OnDispose(); }

}  // namespace kelvo
