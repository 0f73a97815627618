#pragma once
// A referenced Lua table. Reads and writes honour metatables and run protected: an error raised by
// a metamethod is logged and the read gives nothing (the write reports false). Main thread only.
#include <cstdint>
#include <functional>
#include <optional>

#include "engine/lua/LuaRef.h"

namespace engine {

class LuaValue;

class LuaTable : public LuaRef {
public:
    LuaTable() = default;
    // Empty unless `ref` holds a table.
    explicit LuaTable(LuaRef ref);

    // The value under `key` converted to T; empty when missing (nil) or not convertible.
    template <class T, class K>
    std::optional<T> Get(const K& key) const;
    template <class K, class V>
    bool Set(const K& key, const V& value) const;
    template <class K>
    bool HasKey(const K& key) const;

    // Border of the array part, without __len.
    int64_t Length() const;
    // Every pair, raw (no __pairs), in Lua's order.
    void ForEach(const std::function<void(const LuaValue& key, const LuaValue& value)>& visit) const;
};

namespace detail {
// Key on the top of the stack is replaced by t[key]. False (with nil pushed) when a metamethod
// raised an error, which is logged.
bool ProtectedGet(lua_State* L, int tableIndex);
// Key and value on the top are popped after t[key] = value. False when a metamethod raised.
bool ProtectedSet(lua_State* L, int tableIndex);
}  // namespace detail

}  // namespace engine

#include "engine/lua/LuaStack.h"
