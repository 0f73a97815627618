#pragma once
// A bare lua_State with the standard libraries and the native-module preloads, and no search path,
// so every `require` of a native module must come from the preloads.
#include "engine/luamodules/LuaModules.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo::test {

class LuaFixture : public ::testing::Test {
protected:
    LuaFixture() { Open(); }
    ~LuaFixture() override { lua_close(L); }

    // A fresh lua_State with the helpers below; every option and loaded schema of the old one is gone.
    void Open() {
        if (L != nullptr) lua_close(L);
        L = luaL_newstate();
        luaL_openlibs(L);
        engine::RegisterNativeModules(L);
        // eq() compares value and number subtype, so 1 and 1.0 differ; failures name what was compared.
        // show() renders values for case tables: integers "1", floats "1.0", strings bare, tables
        // as {array items, then key=value sorted by key}, several values joined by ", ".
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
            local function render(v, depth)
                if type(v) ~= "table" then return tostring(v) end
                if depth > 8 then return "{...}" end
                local parts, n = {}, 0
                while rawget(v, n + 1) ~= nil do n = n + 1; parts[n] = render(rawget(v, n), depth + 1) end
                local keys = {}
                for k in next, v do
                    if not (math.type(k) == "integer" and k >= 1 and k <= n) then keys[#keys + 1] = k end
                end
                table.sort(keys, function(a, b)
                    if type(a) ~= type(b) then return type(a) < type(b) end
                    if type(a) == "number" or type(a) == "string" then return a < b end
                    return tostring(a) < tostring(b)
                end)
                for _, k in ipairs(keys) do parts[#parts + 1] = render(k, depth + 1) .. "=" .. render(rawget(v, k), depth + 1) end
                return "{" .. table.concat(parts, ",") .. "}"
            end
            function show(...)
                local parts = {}
                for i = 1, select("#", ...) do parts[i] = render((select(i, ...)), 0) end
                return table.concat(parts, ", ")
            end
        )LUA";
        EXPECT_EQ(Run(helpers), "");
    }

    struct LuaCase {
        const char* what;
        const char* code;  // a chunk body; what it returns is rendered by show()
        const char* want;  // the rendering, or "error: " and a text the error must contain
    };

    // Runs every case in a fresh lua_State prepared by `prelude`.
    void CheckCases(const std::vector<LuaCase>& cases, const std::string& prelude) {
        for (const LuaCase& c : cases) {
            Open();
            ASSERT_EQ(Run(prelude), "") << c.what;
            std::string got = Eval(std::string("return show((function() ") + c.code + "\n end)())");
            std::string want = c.want;
            if (want.rfind("error: ", 0) == 0) {
                EXPECT_TRUE(got.rfind("ERROR: ", 0) == 0 && got.find(want.substr(7)) != std::string::npos)
                    << c.what << "\n  got: " << got << "\n want: " << want;
            } else {
                EXPECT_EQ(got, want) << c.what;
            }
        }
    }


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
