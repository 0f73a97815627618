// The "protoc" Lua module.
#include "engine/luamodules/LuaModules.h"

#include <lauxlib.h>
#include <lua.h>

namespace engine {
int OpenProtoc(lua_State* L) {
    lua_newtable(L);
    return 1;
}
}  // namespace engine
