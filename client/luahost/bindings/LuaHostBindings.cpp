// The Lua host's members Lua may use: its environment, the script loader and the collector.
//
// `luaEnv` is handed to Lua without ownership (the userdata lives inside that environment, so it
// cannot outlive it, and holding the environment from inside itself would keep it alive forever).
// Assigning it from Lua is accepted only when nothing changes: dropping or replacing the running
// environment from a script would free it under its own call stack.
#include <stdexcept>

#include "client/luahost/XLuaManager.h"
#include "client/luahost/bindings/BindingSupport.h"

namespace kelvo::bindings {

void RegisterLuaHost(engine::LuaEnv& env) {
    env.Class<engine::LuaEnv>("LuaEnv")
        .Method("FullGc", &engine::LuaEnv::FullGc)
        .Method("Tick", &engine::LuaEnv::Tick)
        .ReadOnly("memoryInUse", [](const engine::LuaEnv& e) { return static_cast<double>(e.MemoryInUse()); })
        .Property("gcPause", &engine::LuaEnv::GcPause, &engine::LuaEnv::SetGcPause)
        .Property("gcStepMul", &engine::LuaEnv::GcStepMul, &engine::LuaEnv::SetGcStepMul);

    env.Class<XLuaManager>("XLuaManager")
        .StaticProperty("luaEnv", [] { return XLuaManager::luaEnv.get(); },
                        [](engine::LuaEnv* value) {
                            if (value != XLuaManager::luaEnv.get())
                                throw std::runtime_error("XLuaManager.luaEnv: only the host creates or replaces the environment");
                        })
        .Static("LoadFile", &XLuaManager::LoadFile)
        .Static("SetGc", &XLuaManager::SetGc);
}

}  // namespace kelvo::bindings
