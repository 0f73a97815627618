#pragma once
// What the Lua-module fuzz targets share: one lua_State with the native modules for the whole run,
// a Lua function `fail(text)` that stops the run loudly, and a call that hands the input to a Lua
// function as a string.
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/luamodules/LuaModules.h"

namespace kelvo::fuzz {

// Opens the state and runs `script`, which defines the global function `check(input)`.
inline lua_State* OpenLua(const char* script) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    engine::RegisterNativeModules(L);
    lua_pushcfunction(L, [](lua_State* S) -> int {
        std::fprintf(stderr, "check failed: %s\n", luaL_tolstring(S, 1, nullptr));
        std::abort();
    });
    lua_setglobal(L, "fail");
    if (luaL_dostring(L, script) != LUA_OK) {
        std::fprintf(stderr, "fuzz script: %s\n", lua_tostring(L, -1));
        std::abort();
    }
    return L;
}

// Calls check(input); a Lua error escaping it is a finding (the script catches the expected ones).
inline void Check(lua_State* L, const uint8_t* data, size_t size) {
    lua_getglobal(L, "check");
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        std::fprintf(stderr, "unexpected Lua error: %s\n", lua_tostring(L, -1));
        std::abort();
    }
    // Keeps the run's memory flat: the garbage of one input is gone before the next.
    lua_gc(L, LUA_GCCOLLECT);
}

}  // namespace kelvo::fuzz
