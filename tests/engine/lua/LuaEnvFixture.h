#pragma once
// A LuaEnv with two Lua helpers: eq(got, want, what) compares value and number subtype (1 ~= 1.0),
// fails(fragment, f, ...) expects f(...) to raise an error containing fragment.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/lua/LuaEnv.h"
#include "tests/support/LogCapture.h"

namespace kelvo::test {

class LuaEnvFixture : public ::testing::Test {
protected:
    LuaEnvFixture() : env(std::make_unique<engine::LuaEnv>()) {
        EXPECT_EQ(Run(R"LUA(
            function eq(got, want, what)
                if got ~= want or math.type(got) ~= math.type(want) then
                    error(string.format("%s: got %s (%s), want %s (%s)", what or "value",
                        tostring(got), math.type(got) or type(got),
                        tostring(want), math.type(want) or type(want)), 2)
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

    // "" when the chunk ran, else its error text with traceback.
    std::string Run(const std::string& code, const std::string& chunkName = "test") {
        engine::LuaResult result = env->DoString(code, chunkName);
        return result.ok ? std::string() : result.ErrorText();
    }

    LogCapture log;
    std::unique_ptr<engine::LuaEnv> env;
};

}  // namespace kelvo::test
