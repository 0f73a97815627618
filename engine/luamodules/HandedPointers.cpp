// The registry of handed-out byte ranges.
#include "engine/luamodules/HandedPointers.h"

#include "engine/luamodules/LuaBox.h"

#include <lauxlib.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>

namespace engine::luamodules {

namespace {

// The addresses of these two constants serve as registry keys, so they cannot collide with string
// keys or with keys other modules take from their own statics. Their values are not read.
const char kRegistryKey = 0;  // registry: the Registry box
const char kAnchorsKey = 0;   // registry: light userdata of a range's start -> the string it lies in

// `ranges` answers the lookups and `order` decides what is dropped; both list the same starts. The
// anchors table beside them keeps the strings alive, so a listed address cannot be reused by
// another string.
struct Registry {
    std::map<uintptr_t, size_t> ranges;  // start -> length
    std::deque<uintptr_t> order;         // oldest first
};

// Pushes the box and returns it.
Registry& PushRegistry(lua_State* L) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kRegistryKey) != LUA_TUSERDATA) {
        lua_pop(L, 1);
        NewBox<Registry>(L);
        lua_newtable(L);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kAnchorsKey);
        lua_pushvalue(L, -1);
        // Stored last, because this key is what the next call tests: a memory error before this
        // point leaves it unset and the setup runs again.
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kRegistryKey);
    }
    return *static_cast<Registry*>(lua_touserdata(L, -1));
}

// Anchors the value at valueIdx under `start`; 0 removes the anchor.
void SetAnchor(lua_State* L, uintptr_t start, int valueIdx) {
    // Made absolute before the pushes below, which would shift a relative index.
    if (valueIdx != 0) valueIdx = lua_absindex(L, valueIdx);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kAnchorsKey);
    lua_pushlightuserdata(L, reinterpret_cast<void*>(start));
    if (valueIdx == 0) lua_pushnil(L);
    else lua_pushvalue(L, valueIdx);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

}  // namespace

void HandOut(lua_State* L, int idx, size_t offset) {
    idx = lua_absindex(L, idx);
    size_t size = 0;
    const char* data = lua_tolstring(L, idx, &size);
    Registry& registry = PushRegistry(L);
    lua_pop(L, 1);  // the registry keeps it
    auto start = reinterpret_cast<uintptr_t>(data);
    auto found = registry.ranges.find(start);
    // A string handed out again moves to the newest end of `order` and keeps its range and anchor.
    if (found != registry.ranges.end()) {
        registry.order.erase(std::find(registry.order.begin(), registry.order.end(), start));
    } else {
        registry.ranges.emplace(start, size);
        SetAnchor(L, start, idx);
    }
    registry.order.push_back(start);
    // With 256 ranges listed, the 257th string pushes out the oldest. The new one sits at the
    // back, so it stays.
    while (registry.order.size() > kMaxHandedRanges) {
        uintptr_t oldest = registry.order.front();
        registry.order.pop_front();
        registry.ranges.erase(oldest);
        SetAnchor(L, oldest, 0);
    }
    lua_pushlightuserdata(L, const_cast<char*>(data + offset));
}

const char* CheckHanded(lua_State* L, int pointerArg, int lengthArg, size_t* size) {
    int type = lua_type(L, pointerArg);
    if (type != LUA_TLIGHTUSERDATA && type != LUA_TUSERDATA) luaL_typeerror(L, pointerArg, "userdata");
    auto pointer = reinterpret_cast<uintptr_t>(lua_touserdata(L, pointerArg));
    lua_Integer length = luaL_checkinteger(L, lengthArg);
    if (length < 0) luaL_argerror(L, lengthArg, "length must not be negative");
    Registry& registry = PushRegistry(L);
    lua_pop(L, 1);
    auto after = registry.ranges.upper_bound(pointer);
    bool inside = false;
    uintptr_t start = 0;
    // The range before `after` has the greatest start not above the pointer, so no other range
    // needs a look.
    if (after != registry.ranges.begin()) {
        auto range = std::prev(after);
        start = range->first;
        size_t count = range->second;
        // Compares by subtraction, so no sum can overflow. For a range of 10 bytes and a pointer 4
        // bytes in, a length of 6 passes and 7 is refused.
        inside = pointer - start <= count && static_cast<uint64_t>(length) <= count - (pointer - start);
    }
    if (!inside) luaL_argerror(L, pointerArg, "pointer and length are not within bytes handed out by touserdata");
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kAnchorsKey);
    lua_pushlightuserdata(L, reinterpret_cast<void*>(start));
    lua_rawget(L, -2);
    // Leaves the anchored string alone on top of the stack.
    lua_remove(L, -2);
    *size = static_cast<size_t>(length);
    return reinterpret_cast<const char*>(pointer);
}

}  // namespace engine::luamodules
