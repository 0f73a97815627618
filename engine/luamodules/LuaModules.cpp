// Registration of the native modules, the LPeg opener and the embedded "re" module.
#include "engine/luamodules/LuaModules.h"

#include <lauxlib.h>
#include <lua.h>

#include <cstddef>

// The system's LPeg header declares this without C linkage, so it is declared here instead.
extern "C" int luaopen_lpeg(lua_State* L);

namespace engine {

namespace luamodules {
// The text of re.lua from the system's LPeg package, embedded at build time (ReScript.cpp).
extern const unsigned char kReScript[];
extern const size_t kReScriptSize;
}  // namespace luamodules

namespace {

// Runs the embedded script as the module chunk; "re" itself requires "lpeg" through the preloads.
int OpenRe(lua_State* L) {
    const char* text = reinterpret_cast<const char*>(luamodules::kReScript);
    if (luaL_loadbufferx(L, text, luamodules::kReScriptSize, "=re", "t") != LUA_OK) {
        return lua_error(L);
    }
    lua_pushstring(L, "re");
    lua_call(L, 1, 1);
    return 1;
}

}  // namespace

int OpenLpeg(lua_State* L) { return luaopen_lpeg(L); }

void RegisterNativeModules(lua_State* L) {
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
    const luaL_Reg openers[] = {
        {"rapidjson", OpenRapidJson}, {"pb", OpenPb},         {"pb.buffer", OpenPbBuffer},
        {"pb.slice", OpenPbSlice},    {"pb.conv", OpenPbConv}, {"pb.io", OpenPbIo},
        {"pb.unsafe", OpenPbUnsafe},  {"protoc", OpenProtoc}, {"lpeg", OpenLpeg},
        {"re", OpenRe},
        {nullptr, nullptr},
    };
    luaL_setfuncs(L, openers, 0);
    lua_pop(L, 1);
}

}  // namespace engine
