#pragma once
// Internal to the native modules. Lua raises errors with longjmp, which skips C++ destructors, so
// any C++ state that must survive a possible Lua error lives in a full userdata whose __gc runs the
// destructor. Frames between such a box and a Lua error then hold nothing that owns memory.
#include <lauxlib.h>
#include <lua.h>

#include <new>
#include <typeinfo>

namespace engine::luamodules {

// Pushes a new userdata holding a default-constructed T and returns it. The object is destroyed by
// the collector (or at lua_close), never by the caller.
template <class T>
T* NewBox(lua_State* L) {
    void* memory = lua_newuserdatauv(L, sizeof(T), 0);
    T* object = new (memory) T();
    // One metatable per boxed type, keyed by the type's mangled name.
    if (luaL_newmetatable(L, typeid(T).name())) {
        lua_pushcfunction(L, [](lua_State* S) -> int {
            static_cast<T*>(lua_touserdata(S, 1))->~T();
            return 0;
        });
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    return object;
}

}  // namespace engine::luamodules
