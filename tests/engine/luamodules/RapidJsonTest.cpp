// "rapidjson" values in detail: every kind of value each way, text round trips, bad text, values
// JSON cannot hold, the nesting limit, files.
#include "tests/engine/luamodules/LuaFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace kelvo::test {
namespace {

// Checks conversions between Lua values and JSON text, from C++ and from inside Lua. Eval hands a
// chunk's result back as text to compare in C++; Run executes chunks that check themselves with eq
// and assert, and gives an empty string when nothing was raised. Both rely on the global json that
// the constructor sets. Test inputs that would be awkward to quote in Lua source go in through
// SetGlobal, and the float test calls Lua functions directly on L, using RapidJSON's own Writer as
// its reference.
class RapidJsonTest : public LuaFixture {
protected:
    // EXPECT_EQ rather than ASSERT_EQ, because the ASSERT macros return from the function and do
    // not compile in a constructor.
    RapidJsonTest() { EXPECT_EQ(Run("json = require 'rapidjson'"), ""); }
};

// value and options are pasted as source into one json.encode call, so "nil" for options means the
// defaults.
struct EncodeCase {
    const char* value;    // Lua expression
    const char* options;  // Lua expression for the options table
    const char* json;
};

// The 2^63 rows mark the edge of the integer form: -2^63 is the lowest 64-bit integer and is
// written as one, while 2^63 is one above the highest, 9223372036854775807, and is written as a
// float.
TEST_F(RapidJsonTest, EncodesLuaValues) {
    const EncodeCase cases[] = {
        {"nil", "nil", "null"},
        {"json.null", "nil", "null"},
        {"true", "nil", "true"},
        {"42", "nil", "42"},
        {"-9007199254740993", "nil", "-9007199254740993"},
        {"math.mininteger", "nil", "-9223372036854775808"},
        // Integral floats are written as integers within the 64-bit range, as floats beyond it.
        {"3.0", "nil", "3"},
        {"1990.0", "nil", "1990"},
        {"-2.0^63", "nil", "-9223372036854775808"},
        {"2.0^63", "nil", "9223372036854776000.0"},
        {"0.1", "nil", "0.1"},
        {"-1.5e300", "nil", "-1.5e300"},
        {"'q\"b\\\\\\n\\t'", "nil", R"("q\"b\\\n\t")"},
        {"'\\0x\\1'", "nil", R"("\u0000x\u0001")"},
        {"'中文 😀'", "nil", "\"中文 😀\""},
        {"{}", "nil", "{}"},
        {"{}", "{empty_table_as_array = true}", "[]"},
        {"json.array()", "nil", "[]"},
        {"json.object({1, 2, k = 3})", "{sort_keys = true}", R"({"k":3})"},
        {"json.array({1, 2})", "{empty_table_as_array = false}", "[1,2]"},
        {"{1, 'two', false, json.null, 2.5}", "nil", R"([1,"two",false,null,2.5])"},
        {"{[0] = 'z', 'a'}", "{sort_keys = true}", R"(["a"])"},
        {"{b = 1, a = {d = json.null, c = {}}, ab = 2, [10] = 0, [9] = 0}", "{sort_keys = true}",
         R"({"a":{"c":{},"d":null},"ab":2,"b":1})"},
        {"{a = {1, {}}}", "{pretty = true, empty_table_as_array = true}",
         "{\n    \"a\": [\n        1,\n        []\n    ]\n}"},
    };
    for (const EncodeCase& c : cases) {
        std::string code = std::string("return json.encode(") + c.value + ", " + c.options + ")";
        EXPECT_EQ(Eval(code), c.json) << c.value << " with " << c.options;
    }
}

TEST_F(RapidJsonTest, DecodesTypesFaithfully) {
    EXPECT_EQ(Run(R"LUA(
        local v = assert(json.decode([[{"i": 1, "f": 1.0, "e": 1e2, "neg": -0.5,
            "big": 9007199254740993, "u64": 18446744073709551615, "n": null, "t": true,
            "s": "\u4e2d\ud83d\ude00\u0000z\n", "a": [], "o": {}, "list": [1, [2, null], {"k": "v"}]}]]))
        eq(v.i, 1, "i")
        eq(v.f, 1.0, "f")
        eq(v.e, 100.0, "e")
        eq(v.neg, -0.5, "neg")
        eq(v.big, 9007199254740993, "big")
        eq(v.u64, 18446744073709551615.0, "u64")
        eq(v.n, json.null, "n")
        eq(v.t, true, "t")
        eq(v.s, "中😀\0z\n", "s")
        eq(#v.list, 3, "#list")
        eq(v.list[2][2], json.null, "list[2][2]")
        eq(v.list[3].k, "v", "list[3].k")
        -- Decoded containers keep their shape, so empty ones encode back unchanged.
        assert(json.isarray(v.a) and json.isobject(v.o) and not json.isarray(v.o))
        eq(json.encode(v.a), "[]", "a")
        eq(json.encode(v.o), "{}", "o")
        eq(json.encode(v.f), "1", "f re-encoded as an integer")
        -- Keys that are not strings are left out of objects, without disturbing the traversal.
        local mixed = json.decode(json.encode(json.object({[1] = "a", [3] = "c", [2.5] = "f", x = 1})))
        eq(next(mixed, next(mixed)), nil, "one key"); eq(mixed.x, 1, "x")
        eq(json.decode("12"), 12, "scalar root")
        eq(json.decode('"x"'), "x", "string root")
    )LUA"),
              "");
}

TEST_F(RapidJsonTest, RoundTripsText) {
    const char* texts[] = {
        R"({"a":[1,2.5,"x",null,true,false,[],{}],"b":{"c":{"d":-7}},"e":"\u0000\"\\"})",
        R"([[],[[]],{},[{}],-0.0,1e-7,123456789012345678])",
        R"("\u00e9\u4e2d")",
    };
    for (const char* text : texts) {
        SetGlobal("text", text);
        std::string again = Eval("return json.encode(assert(json.decode(text)), {sort_keys = true})");
        SetGlobal("again", again);
        EXPECT_EQ(Eval("return json.encode(json.decode(again), {sort_keys = true})"), again) << text;
        // Success gives exactly one result, with no trailing nil in the message's place.
        EXPECT_EQ(Run("eq(select('#', json.decode(again)), 1, 'results')"), "") << text;
    }
    // Escapes normalise to raw UTF-8 on the way back out.
    EXPECT_EQ(Eval(R"(return json.encode(json.decode('"\\u00e9\\u4e2d"')))"), "\"é中\"");
}

// Floats across the whole range: decode gives exactly the double the text names (correctly
// rounded, as Lua's tonumber), and encode writes the text RapidJSON's Writer writes, which reads
// back to the same double.
TEST_F(RapidJsonTest, FloatsAreExactBothWays) {
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 random(7);
    std::vector<double> values = {0.1, 1.0 / 3, 2.5e-7, 1e21 + 0.5e6, -1.5e300, DBL_MAX, DBL_MIN, 4.9406564584124654e-324,
                                  123456.789e300, 9007199254740993.5, 0.30000000000000004};
    // Text that made RapidJSON's own exact conversion read outside its tables: documents take it too.
    EXPECT_EQ(Run(R"(assert(json.Document("[4.9406564584124654e-334, 1.7976931348623157e154]"):get()[2] == 1.7976931348623157e154))"), "");
    // Random bit patterns cover the whole exponent range, subnormals included, but seldom land on
    // everyday sizes, so each round also adds a value between -1000 and 1000. Infinities and NaNs
    // are dropped because encode refuses them.
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, 8);
        if (std::isfinite(value)) values.push_back(value);
        std::uniform_real_distribution<double> near(-1000, 1000);
        values.push_back(near(random));
    }
    ASSERT_EQ(Run("function enc(x) return json.encode(x) end function dec(t) return json.decode(t) end"), "");
    for (double value : values) {
        // The Writer would add ".0" to these where encode writes a plain integer, so the texts
        // would differ. 9.2e18 lies just under 2^63, about 9.223e18, where the integer form ends.
        if (value == std::floor(value) && std::fabs(value) < 9.2e18) continue;  // written as integers
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        writer.Double(value);
        std::string reference(buffer.GetString(), buffer.GetSize());
        lua_getglobal(L, "enc");
        lua_pushnumber(L, value);
        ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK);
        // Copied before the pop, since Lua may free the string once it has left the stack.
        std::string ours = lua_tostring(L, -1);
        lua_pop(L, 1);
        double back = 0;
        // from_chars rounds correctly and ignores the locale, so it judges the text independently
        // of the module's own decode.
        std::from_chars(ours.data(), ours.data() + ours.size(), back);
        ASSERT_EQ(back, value) << ours;
        ASSERT_EQ(ours, reference);
        lua_getglobal(L, "dec");
        lua_pushlstring(L, ours.data(), ours.size());
        ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK);
        ASSERT_EQ(lua_tonumber(L, -1), value) << ours;
        lua_pop(L, 1);
    }
}

TEST_F(RapidJsonTest, DecodeErrorsReturnNilAndMessage) {
    const char* bad[] = {"", "{", "[1,]", "nul", "1 2", R"({"a":1,})", "NaN", "[1e999]", "[1.8e308]", "[-9e308]",
                         "{1:2}", "'x'", R"("\ud800")"};
    for (const char* text : bad) {
        SetGlobal("text", text);
        EXPECT_EQ(Run(R"(
            local v, err = json.decode(text)
            eq(v, nil, "value")
            assert(type(err) == "string" and err:find("offset"), tostring(err))
        )"),
                  "")
            << text;
    }
    // Lua strings may contain zero bytes, so the decoder has to go by length: stopping at the zero
    // would accept "[1]" and silently lose the rest. Offset 3 is the zero byte itself.
    EXPECT_EQ(Run(R"(
        local v, err = json.decode("[1]\0[2]")
        eq(v, nil, "data after a zero byte")
        assert(err:find("offset 3"), err)
        eq(json.decode("[1] \n")[1], 1, "trailing whitespace is fine")
    )"),
              "");
}

TEST_F(RapidJsonTest, EncodeFailuresReturnNilAndMessage) {
    // find is called with plain matching, so the expected words are not read as a Lua pattern. The
    // cycle is tried with and without sort_keys, so that the depth limit is checked for sorted
    // objects as well.
    EXPECT_EQ(Run(R"(
        local function failure(pattern, ...)
            local text, err = json.encode(...)
            eq(text, nil, pattern)
            assert(err:find(pattern, 1, true), err)
        end
        failure("function", print)
        failure("function", {f = print})
        failure("thread", {coroutine.create(print)})
        failure("userdata", {io.stdout})
        failure("NaN or infinite", 0/0)
        failure("NaN or infinite", {math.huge})
        failure("NaN or infinite", {x = -math.huge})
        local cycle = {}
        cycle.self = cycle
        failure("nesting deeper than 1000", cycle)
        failure("nesting deeper than 1000", cycle, {sort_keys = true})
        -- The writer is reused: a failure leaves nothing behind for the next encode.
        eq(json.encode({1}), "[1]", "after failures")
    )"),
              "");
}

TEST_F(RapidJsonTest, NestingLimitIsExactAndCheap) {
    // nest(n) builds n tables, one inside the other, and each writes two brackets, so 1000 levels
    // give 2000 characters. The last input opens a million objects and closes none; the error must
    // be about nesting, so the parser has to give up at the limit and not run on to the end of the
    // text.
    EXPECT_EQ(Run(R"(
        local function nest(n)
            local root = {}
            local t = root
            for _ = 2, n do t[1] = {}; t = t[1] end
            return root
        end
        local ok = json.encode(nest(1000))
        eq(#ok, 2000, "encoded length")
        local nothing, err = json.encode(nest(1001))
        eq(nothing, nil, "one level more"); assert(err:find("nesting deeper than 1000"), err)

        assert(json.decode(ok))
        local v, err = json.decode(string.rep("[", 1001) .. string.rep("]", 1001))
        eq(v, nil, "too deep")
        assert(err:find("nesting deeper than 1000"), err)
        -- Far deeper input must fail the same way, not exhaust any stack.
        v, err = json.decode(string.rep('{"a":', 1000000))
        eq(v, nil, "very deep")
        assert(err:find("nesting deeper"), err)
    )"),
              "");
}

TEST_F(RapidJsonTest, DumpAndLoadFiles) {
    TempDir dir;
    SetGlobal("path", (dir / "out.json").string());
    // The parent directory does not exist either, so this one path makes load fail and also stops
    // dump from creating the file.
    SetGlobal("missing", (dir / "no" / "such.json").string());
    SetGlobal("broken", dir.Write("broken.json", "{\"a\":"));
    EXPECT_EQ(Run(R"(
        eq(json.dump({b = {1, 2}, a = "x"}, path, {sort_keys = true}), true, "dump")
        local v = assert(json.load(path))
        eq(v.a, "x", "a")
        eq(v.b[2], 2, "b[2]")
        local nothing, err = json.load(missing)
        eq(nothing, nil, "missing"); eq(err, missing .. ": No such file or directory", "message")
        nothing, err = json.dump({}, missing)
        eq(nothing, false, "unwritable")
        assert(err:find(missing, 1, true), err)
        nothing, err = json.load(broken)
        eq(nothing, nil, "broken")
        assert(err:find("offset"), err)
    )"),
              "");
    // Read back from C++, so the exact bytes are checked without relying on load: keys sorted and
    // no newline at the end.
    EXPECT_EQ(TempDir::Read(dir / "out.json"), R"({"a":"x","b":[1,2]})");
}

}  // namespace
}  // namespace kelvo::test
