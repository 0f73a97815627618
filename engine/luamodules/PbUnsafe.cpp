// The "pb.unsafe" Lua module: decoding from raw pointers without copying them into Lua strings,
// and switching to the process-wide type database. Every pointer it reads comes from
// touserdata and is checked against the ranges touserdata handed out (HandedPointers.h).
#include "engine/luamodules/HandedPointers.h"
#include "engine/luamodules/LuaModules.h"
#include "engine/luamodules/PbInternal.h"

#include <lauxlib.h>
#include <lua.h>

namespace engine {
namespace {

using namespace luamodules;

// touserdata(bytes [, offset]) -> light userdata, length: a pointer to byte `offset` (1-based,
// negative from the end) of a string, buffer or slice, and the count of bytes from there on.
// Buffers and slices are copied into a string first, since their bytes may move.
int ToUserdata(lua_State* L) {
    size_t size = 0;
    const char* data = CheckBytes(L, 1, &size);
    if (lua_type(L, 1) != LUA_TSTRING) {
        lua_pushlstring(L, data, size);
        lua_replace(L, 1);
    }
    auto length = static_cast<lua_Integer>(size);
    lua_Integer offset = luaL_optinteger(L, 2, 1);
    if (offset < 0) offset = length + offset + 1;
    luaL_argcheck(L, offset >= 1 && offset <= length + 1, 2, "offset out of range");
    HandOut(L, 1, static_cast<size_t>(offset - 1));
    lua_pushinteger(L, length - offset + 1);
    return 2;
}

// load(pointer, length) -> as pb.load.
int Load(lua_State* L) {
    size_t size = 0;
    const char* data = CheckHanded(L, 1, 2, &size);
    return PbPushLoad(L, data, size);
}

// decode(type, pointer, length) -> as pb.decode, reading the bytes in place.
int Decode(lua_State* L) {
    luaL_checkstring(L, 1);
    size_t size = 0;
    const char* data = CheckHanded(L, 2, 3, &size);
    return PbPushDecode(L, 1, data, size);
}

// slice(pointer, length) -> a pb.Slice over those bytes.
int SliceOf(lua_State* L) {
    size_t size = 0;
    const char* data = CheckHanded(L, 1, 2, &size);
    PushSlice(L, data, size);
    return 1;
}

// use("global" | "local"): the process-wide database or this lua_State's own becomes current.
int Use(lua_State* L) {
    static const char* const kNames[] = {"global", "local", nullptr};
    PbUseGlobal(L, luaL_checkoption(L, 1, nullptr, kNames) == 0);
    lua_pushboolean(L, 1);
    return 1;
}

}  // namespace

int OpenPbUnsafe(lua_State* L) {
    EnsureWireMetatables(L);
    const luaL_Reg functions[] = {
        {"touserdata", ToUserdata}, {"load", Load}, {"decode", Decode}, {"slice", SliceOf}, {"use", Use}, {nullptr, nullptr},
    };
    luaL_newlib(L, functions);
    return 1;
}

}  // namespace engine
