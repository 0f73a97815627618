/*
 * Sets up and tears down the Lua environment shared by the binding tests, and gives them a way to
 * run chunks and to count what the registry holds. The constructor registers the bindings before
 * it runs the first chunk, which defines the helpers as globals so that later chunks see them.
 */
#include "tests/client/luahost_bindings/BindingsFixture.h"

#include "client/luahost/bindings/ClientBindings.h"

namespace kelvo::test {

BindingsTest::BindingsTest() : env(std::make_unique<engine::LuaEnv>()) {
    RegisterClientBindings(*env);
    // Comparing math.type makes eq(1, 1.0) fail although Lua treats the two as equal. Error level
    // 2 puts the blame on the line that called the helper.
    EXPECT_EQ(Run(R"LUA(
        function eq(got, want, what)
            if got ~= want or math.type(got) ~= math.type(want) then
                error(string.format("%s: got %s (%s), want %s (%s)", what or "value",
                    tostring(got), math.type(got) or type(got), tostring(want), math.type(want) or type(want)), 2)
            end
        end
        function fails(fragment, f, ...)
            local ok, err = pcall(f, ...)
            if ok then error("expected an error containing '" .. fragment .. "'", 2) end
            if not tostring(err):find(fragment, 1, true) then
                error("error '" .. tostring(err) .. "' does not contain '" .. fragment .. "'", 2)
            end
        end
    )LUA"),
              "");
}

BindingsTest::~BindingsTest() { env.reset(); }

std::string BindingsTest::Run(const std::string& code) {
    engine::LuaResult result = env->DoString(code, "test");
    return result.ok ? std::string() : result.ErrorText();
}

int BindingsTest::RegistryEntries() {
    lua_State* L = env->state();
    int count = 0;
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {
        // Released reference slots hold the free list's integers.
        if (lua_type(L, -1) != LUA_TNUMBER) ++count;
        // Pops the value but leaves the key, which the next lua_next call needs to continue.
        lua_pop(L, 1);
    }
    return count;
}

}  // namespace kelvo::test
