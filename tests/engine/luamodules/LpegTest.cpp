/*
 * Checks that lpeg and re work and that the native modules can live together in one lua_State. The
 * Lua chunks do the checking themselves with eq and assert, and Run passes the first failure back
 * as text, so an empty string means success. The fixture blanks the search paths, so a module that
 * loads here can only have come from its preload.
 */
#include "tests/engine/luamodules/LuaFixture.h"

#include <gtest/gtest.h>

namespace kelvo::test {
namespace {

using LpegTest = LuaFixture;

TEST_F(LpegTest, GrammarsAndReWork) {
    // The trailing -1 makes the list match only at the end of the input, so "1,,2" fails as a
    // whole. balanced has no such end mark: it consumes the 12 characters before x and returns 13,
    // the position after them.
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
        for _, name in ipairs({"lpeg", "re", "rapidjson", "pb", "pb.buffer", "pb.slice", "pb.conv", "pb.io", "protoc"}) do
            assert(package.preload[name], name .. " not preloaded")
            local m = require(name)
            assert(type(m) == "table", name)
            assert(package.loaded[name] == m, name)
        end
        eq(require("rapidjson")._NAME, "rapidjson", "_NAME")
    )LUA"),
              "");
}

// The modules keep C++ state in userdata freed by the collector; in one lua_State each kind must
// be freed as itself, whatever its name in its own source file.
TEST_F(LpegTest, ModulesShareOneStateAndItsCollector) {
    // Set before the chunk runs, because the chunk reads the path as a global.
    SetGlobal("schema_path", KELVO_TEST_DESCRIPTOR_SET);
    // The two pcall lines give each round input that the encoders cannot represent, so error paths
    // leave garbage too. The first collection runs finalizers, and the second can free the
    // userdata they were called for.
    EXPECT_EQ(Run(R"LUA(
        local json, pb, protoc = require "rapidjson", require "pb", require "protoc"
        assert(pb.loadfile(schema_path))
        for i = 1, 50 do
            local text = json.encode({i = i, list = {1, 2, 3}}, {sort_keys = true})
            local bytes = pb.encode("kelvo.test.Player", {id = i, tags = {"a"}})
            eq(json.decode(text).i, i, "json")
            eq(pb.decode("kelvo.test.Player", bytes).id, i, "pb")
            eq(json.Document(text):get("/list/1"), 2, "document")
            assert(protoc.new():compile('syntax = "proto3"; message M' .. i .. ' { int32 x = 1; }'))
            pcall(json.encode, {print})
            pcall(pb.encode, "kelvo.test.Player", {id = "x"})
        end
        collectgarbage(); collectgarbage()
    )LUA"),
              "");
}

}  // namespace
}  // namespace kelvo::test
