#pragma once
// Internal to the native modules. Lua raises errors with longjmp, which skips C++ destructors, so
// any C++ state that must survive a possible Lua error lives in a full userdata whose __gc runs the
// destructor. Frames between such a box and a Lua error then hold nothing that owns memory.
#include <lauxlib.h>
#include <lua.h>

#include <new>

namespace engine::luamodules {

// Pushes a new userdata holding a default-constructed T and returns it. The object is destroyed by
// the collector (or at lua_close), never by the caller.
template <class T>
T* NewBox(lua_State* L) {
    void* memory = lua_newuserdatauv(L, sizeof(T), 0);
    T* object = new (memory) T();
    // One metatable per boxed type, keyed by the address of a static of this instantiation. Type
    // names cannot be the key: types in the anonymous namespaces of two sources share their name,
    // and one would then be destroyed as the other. Instantiations for such types have internal
    // linkage, so each gets its own static.
    static const char key = 0;
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &key) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_createtable(L, 0, 1);
        lua_pushcfunction(L, [](lua_State* S) -> int {
            static_cast<T*>(lua_touserdata(S, 1))->~T();
            return 0;
        });
        lua_setfield(L, -2, "__gc");
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &key);
    }
    lua_setmetatable(L, -2);
    return object;
}

}  // namespace engine::luamodules
