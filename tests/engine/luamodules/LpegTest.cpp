#include "tests/engine/luamodules/LuaFixture.h"

#include <gtest/gtest.h>

namespace kelvo::test {
namespace {

using LpegTest = LuaFixture;

TEST_F(LpegTest, GrammarsAndReWork) {
    EXPECT_EQ(Run(R"LUA(
        local lpeg = require "lpeg"
        local re = require "re"
        assert(type(lpeg.version()) == "string")

        -- A comma list of integers, captured into a table; anything else fails to match.
        local number = lpeg.C(lpeg.R("09") ^ 1) / tonumber
        local list = lpeg.Ct(number * ("," * number) ^ 0) * -1
        local t = list:match("10,20,3")
        eq(#t, 3, "#t"); eq(t[2], 20, "t[2]")
        eq(list:match("1,,2"), nil, "malformed list")

        -- A recursive grammar: balanced parentheses.
        local balanced = lpeg.P({"(" * ((1 - lpeg.S"()") + lpeg.V(1)) ^ 0 * ")"})
        eq(balanced:match("(a(b)(c(d)))x"), 13, "balanced")
        eq(balanced:match("(a(b"), nil, "unbalanced")

        eq(re.find("the number 42 is", "[0-9]+"), 12, "re.find")
        local key, value = re.match("key = value", "{%w+} %s* '=' %s* {%w+}")
        eq(key, "key", "key"); eq(value, "value", "value")
        eq(re.gsub("a,b,,c", "','", ";"), "a;b;;c", "re.gsub")
        assert(re.compile("[a-z]+") ~= nil)
        assert(not pcall(re.compile, "[a-z"), "bad pattern raises")
    )LUA"),
              "");
}

TEST_F(LpegTest, AllNativeModulesComeFromPreloads) {
    EXPECT_EQ(Run(R"LUA(
        for _, name in ipairs({"lpeg", "re", "rapidjson", "pb"}) do
            assert(package.preload[name], name .. " not preloaded")
            local m = require(name)
            assert(type(m) == "table", name)
            assert(package.loaded[name] == m, name)
        end
        eq(require("rapidjson")._NAME, "rapidjson", "_NAME")
    )LUA"),
              "");
}

}  // namespace
}  // namespace kelvo::test
