#pragma once
// A reference from C++ to one Lua value (table, function, userdata...), kept in the registry of
// its environment and released when the reference is destroyed. References outlive their
// environment safely: once the environment is closed they read as empty and release nothing.
// Main thread only.
#include <memory>

struct lua_State;

namespace engine {

namespace detail {
// Shared by an environment and every reference into it. `L` is the main thread of the state and
// turns null as soon as the environment starts closing.
struct LuaCore : std::enable_shared_from_this<LuaCore> {
    lua_State* L = nullptr;
};
// The core of the environment that owns `L` (any thread of it).
LuaCore* CoreOf(lua_State* L);
}  // namespace detail

class LuaRef {
public:
    LuaRef() = default;
    // References the value at `index` of `L` (any thread of an environment's state). Nil or an
    // absent index gives an empty reference.
    LuaRef(lua_State* L, int index);
    ~LuaRef();
    LuaRef(const LuaRef& other);
    LuaRef& operator=(const LuaRef& other);
    LuaRef(LuaRef&& other) noexcept;
    LuaRef& operator=(LuaRef&& other) noexcept;

    // True while the reference holds a non-nil value and its environment is open.
    bool IsValid() const { return m_core && m_core->L && m_ref >= 0; }
    explicit operator bool() const { return IsValid(); }
    // LUA_T* type of the value; LUA_TNIL when empty or the environment is gone.
    int Type() const;
    // Pushes the value onto `L`, or nil when empty, gone, or `L` belongs to another environment.
    void Push(lua_State* L) const;
    // The environment's main thread, or null when empty or gone.
    lua_State* state() const { return IsValid() ? m_core->L : nullptr; }
    void Reset();

    // Raw equality of the two values (same table, same function...).
    bool operator==(const LuaRef& other) const;

protected:
    std::shared_ptr<detail::LuaCore> m_core;
    int m_ref = -2;  // LUA_NOREF
};

}  // namespace engine
