#pragma once
// A bare lua_State with the standard libraries and the native-module preloads, and no search path,
// so every `require` of a native module must come from the preloads.
#include "engine/luamodules/LuaModules.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <gtest/gtest.h>

#include <string>

namespace kelvo::test {

class LuaFixture : public ::testing::Test {
protected:
    LuaFixture() {
        L = luaL_newstate();
        luaL_openlibs(L);
        engine::RegisterNativeModules(L);
        // eq() compares value and number subtype, so 1 and 1.0 differ; failures name what was compared.
        const std::string helpers = R"LUA(
            package.path, package.cpath = "", ""
            function eq(got, want, what)
                if got ~= want or math.type(got) ~= math.type(want) then
                    error(string.format("%s: got %q (%s), want %q (%s)", what or "value",
                        tostring(got), math.type(got) or type(got),
                        tostring(want), math.type(want) or type(want)), 2)
                end
            end
            function fails(pattern, f, ...)
                local ok, err = pcall(f, ...)
                if ok then error("expected an error matching '" .. pattern .. "'", 2) end
                if not tostring(err):find(pattern, 1, true) then
                    error("error '" .. tostring(err) .. "' does not contain '" .. pattern .. "'", 2)
                end
            end
        )LUA";
        EXPECT_EQ(Run(helpers), "");
    }
    ~LuaFixture() override { lua_close(L); }

    // Runs a chunk; "" on success, else the error text.
    std::string Run(const std::string& code) {
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
            std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(non-string error)";
            lua_pop(L, 1);
            return error;
        }
        return "";
    }

    // Runs a chunk that returns a string and gives that string (or "ERROR: " + the error text).
    std::string Eval(const std::string& code) {
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
            std::string error = std::string("ERROR: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
            lua_pop(L, 1);
            return error;
        }
        size_t size = 0;
        const char* text = lua_tolstring(L, -1, &size);
        std::string result = text ? std::string(text, size) : "ERROR: chunk returned no string";
        lua_pop(L, 1);
        return result;
    }

    void SetGlobal(const char* name, const std::string& bytes) {
        lua_pushlstring(L, bytes.data(), bytes.size());
        lua_setglobal(L, name);
    }

    lua_State* L = nullptr;
};

}  // namespace kelvo::test
