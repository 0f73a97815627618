#pragma once
// A referenced Lua function (or any callable value), called protected with a traceback taken at the
// point of error. Main thread only; safe to hold after the environment closes (calls then fail).
#include <vector>

#include "engine/lua/LuaRef.h"

namespace engine {

class LuaValue;
struct LuaResult;

class LuaFunction : public LuaRef {
public:
    LuaFunction() = default;
    // Empty unless `ref` holds a function or a value with __call.
    explicit LuaFunction(LuaRef ref);

    // Calls with each argument converted by the binding; every result comes back as a value.
    // Lua errors come back in the result, never as exceptions.
    template <class... A>
    LuaResult Call(const A&... args) const;
    LuaResult CallArray(const std::vector<LuaValue>& args) const;

    // Typed call: one result converted to R (nothing for void). Throws LuaException on a Lua error,
    // on a result that does not convert, or when the environment is gone.
    template <class R = void, class... A>
    R Invoke(const A&... args) const;
};

}  // namespace engine

#include "engine/lua/LuaStack.h"
