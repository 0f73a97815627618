/*
 * Keeps each non-empty reference on a registry slot of its own, taken with luaL_ref and given back
 * once in Reset. Copying takes a second slot for the same value, while moving hands the slot over
 * and leaves the source at LUA_NOREF. Every access goes through the shared core, so a null L there
 * makes a reference act as empty.
 */
#include "engine/lua/LuaRef.h"

#include <lauxlib.h>
#include <lua.h>

#include <utility>

namespace engine {

namespace detail {
// The core pointer sits in the state's extra space. Lua copies the main thread's extra space into
// each new coroutine, so a coroutine finds the same core.
LuaCore* CoreOf(lua_State* L) { return *static_cast<LuaCore**>(lua_getextraspace(L)); }
}  // namespace detail

LuaRef::LuaRef(lua_State* L, int index) {
    if (lua_isnoneornil(L, index)) return;
    detail::LuaCore* core = detail::CoreOf(L);
    if (!core || !core->L) return;
    m_core = core->shared_from_this();
    lua_pushvalue(L, index);
    m_ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

LuaRef::~LuaRef() { Reset(); }

LuaRef::LuaRef(const LuaRef& other) {
    if (!other.IsValid()) return;
    lua_State* L = other.m_core->L;
    m_core = other.m_core;
    // Sharing the number instead would let two destructors free one slot, the second perhaps after
    // Lua had reused it.
    lua_rawgeti(L, LUA_REGISTRYINDEX, other.m_ref);
    m_ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

LuaRef& LuaRef::operator=(const LuaRef& other) {
    if (this != &other) {
        LuaRef copy(other);
        *this = std::move(copy);
    }
    return *this;
}

LuaRef::LuaRef(LuaRef&& other) noexcept : m_core(std::move(other.m_core)), m_ref(other.m_ref) {
    other.m_ref = LUA_NOREF;
}

LuaRef& LuaRef::operator=(LuaRef&& other) noexcept {
    if (this != &other) {
        Reset();
        m_core = std::move(other.m_core);
        m_ref = other.m_ref;
        other.m_ref = LUA_NOREF;
    }
    return *this;
}

int LuaRef::Type() const {
    if (!IsValid()) return LUA_TNIL;
    lua_State* L = m_core->L;
    int type = lua_rawgeti(L, LUA_REGISTRYINDEX, m_ref);
    lua_pop(L, 1);
    return type;
}

void LuaRef::Push(lua_State* L) const {
    if (!IsValid() || detail::CoreOf(L) != m_core.get()) {
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_ref);
}

void LuaRef::Reset() {
    if (m_core && m_core->L && m_ref >= 0) luaL_unref(m_core->L, LUA_REGISTRYINDEX, m_ref);
    m_core.reset();
    m_ref = LUA_NOREF;
}

bool LuaRef::operator==(const LuaRef& other) const {
    if (!IsValid() || !other.IsValid()) return !IsValid() && !other.IsValid();
    if (m_core != other.m_core) return false;
    lua_State* L = m_core->L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_ref);
    lua_rawgeti(L, LUA_REGISTRYINDEX, other.m_ref);
    bool same = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return same;
}

}  // namespace engine
