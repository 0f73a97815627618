/*
 * Drives a Lua environment wrapper from C++: scripts are run, values and functions are read by
 * dotted path, calls pass in both directions, and the results are compared with what Lua should
 * have produced. Most steps feed a script to Run, which gives an empty string on success and the
 * error text otherwise. What one Run defines stays in the environment for the later steps of the
 * same test, so their order matters. Three tests also check the Lua stack or the registry, where a
 * leaked value would show up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "tests/engine/lua/LuaEnvFixture.h"

namespace kelvo::test {
namespace {

using engine::LuaEnv;
using engine::LuaFunction;
using engine::LuaResult;
using engine::LuaTable;
using engine::LuaValue;

using LuaEnvTest = LuaEnvFixture;

// Registry slots holding references (freed slots hold free-list integers).
int LiveRegistryRefs(lua_State* L) {
    // lua_next takes the key from the stack and pushes the next pair, so popping one element drops
    // the value and leaves the key for the following round. String keys and the reserved indices
    // up to LUA_RIDX_LAST are skipped, and a number value marks a freed slot.
    int live = 0;
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {
        if (lua_isinteger(L, -2) && lua_tointeger(L, -2) > LUA_RIDX_LAST && lua_type(L, -1) != LUA_TNUMBER) ++live;
        lua_pop(L, 1);
    }
    return live;
}

// An opener in the form package.preload expects: it leaves one table on the stack and returns 1,
// which makes that table the result of require.
int OpenAnswer(lua_State* L) {
    lua_createtable(L, 0, 1);
    lua_pushinteger(L, 42);
    lua_setfield(L, -2, "answer");
    return 1;
}

TEST_F(LuaEnvTest, RequireAsksLoadersInOrderAndCachesModules) {
    std::map<std::string, std::string> scripts = {
        {"Game.Game", "local name, chunk = ... ; return { name = name, chunk = chunk, n = 1 }"},
        {"Game.Broken", "return {"},
        {"native", "return 'script, not preload'"},
    };
    // The first loader captures this counter and scripts by reference, so both must stay alive for
    // every require that follows.
    std::map<std::string, int> asked;
    env->AddLoader([&](const std::string& module) -> std::optional<LuaEnv::Chunk> {
        ++asked[module];
        // The exception must not unwind through Lua; its text is expected back as an ordinary Lua
        // error that names the module.
        if (module == "Bad") throw std::runtime_error("pack is corrupt");
        auto it = scripts.find(module);
        if (it == scripts.end()) return std::nullopt;
        // With the @ prefix Lua prints the rest as a plain file name, so the syntax error in
        // Game.Broken reads "Game.Broken:1:" and not "[string ...]".
        return LuaEnv::Chunk{it->second, "@" + module};
    });
    env->AddLoader([&](const std::string& module) -> std::optional<LuaEnv::Chunk> {
        if (module != "Second") return std::nullopt;
        return LuaEnv::Chunk{"return 'second loader'", "=second"};
    });
    // scripts has an entry called native too. The answer 42 and the zero count below show that the
    // preload wins before the first loader is asked.
    env->AddPreload("native", &OpenAnswer);

    EXPECT_EQ(Run(R"LUA(
        local game = require "Game.Game"
        eq(game.name, "Game.Game", "module name argument")
        eq(game.chunk, "@Game.Game", "chunk name argument")
        assert(require "Game.Game" == game, "second require returns the cached module")
        eq(require "Second", "second loader", "later loader")
        eq(require("native").answer, 42, "preload comes first")
        fails("no module 'Missing' in the custom loaders", require, "Missing")
        fails("error loading module 'Bad': pack is corrupt", require, "Bad")
        fails("Game.Broken:1:", require, "Game.Broken")
    )LUA"),
              "");
    // Two requires but one question to the loader, because the second is answered from
    // package.loaded.
    EXPECT_EQ(asked["Game.Game"], 1);
    EXPECT_EQ(asked["native"], 0);

    // The file searchers are there by default and can be removed.
    EXPECT_NE(Run("require 'Missing'").find("no file"), std::string::npos);
    // The failed require left nothing in the module cache, so the same name is searched again, now
    // without the file searchers.
    env->RemoveFileSearchers();
    std::string packsOnly = Run("require 'Missing'");
    EXPECT_NE(packsOnly.find("no module 'Missing' in the custom loaders"), std::string::npos) << packsOnly;
    EXPECT_EQ(packsOnly.find("no file"), std::string::npos) << packsOnly;
    EXPECT_EQ(Run("assert(require('Game.Game').n == 1)"), "");
}

TEST_F(LuaEnvTest, ErrorsCarryMessageChunkNameAndTraceback) {
    LuaResult result = env->DoString(R"LUA(
        local function inner() error("went wrong") end
        function outer() inner() end
        outer()
    )LUA",
                                     "Game/Fight");
    ASSERT_FALSE(result.ok);
    EXPECT_EQ(result.message, R"([string "Game/Fight"]:2: went wrong)");
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(result.traceback.rfind("stack traceback:", 0), 0u) << result.traceback;
    // inner is a local that outer captures, so Lua reports it as an upvalue. Neither call is a
    // tail call, so both frames are still there to be listed.
    EXPECT_NE(result.traceback.find("in upvalue 'inner'"), std::string::npos) << result.traceback;
    EXPECT_NE(result.traceback.find("in function 'outer'"), std::string::npos) << result.traceback;

    struct Case {
        const char* code;
        const char* message;
    };
    for (const Case& c : {
             // The cases cover a chunk that does not compile, an error object without text, one
             // that supplies its text through __tostring, and a runtime error that names the
             // variable.
             Case{"return 1 +", R"([string "c"]:1: unexpected symbol near <eof>)"},
             Case{"error({})", "(error object is a table value)"},
             Case{"error(setmetatable({}, {__tostring = function() return 'custom' end}))", "custom"},
             Case{"local t = nil; return t.x", R"([string "c"]:1: attempt to index a nil value (local 't'))"},
         }) {
        LuaResult r = env->DoString(c.code, "c");
        EXPECT_FALSE(r.ok) << c.code;
        EXPECT_EQ(r.message, c.message) << c.code;
    }

    // A function called from C++ reports the same way.
    ASSERT_EQ(Run("function Fail(x) error('bad ' .. x) end"), "");
    LuaResult call = env->Call("Fail", {"input"});
    EXPECT_FALSE(call.ok);
    EXPECT_EQ(call.message, R"([string "test"]:1: bad input)");
    EXPECT_NE(call.traceback.find("in function 'Fail'"), std::string::npos) << call.traceback;
    EXPECT_EQ(call.ErrorText(), call.message + "\n" + call.traceback);
    EXPECT_THROW(call.ThrowIfFailed(), engine::LuaException);
    EXPECT_NO_THROW(env->DoString("return 1").ThrowIfFailed());
}

TEST_F(LuaEnvTest, DottedPathsReadTablesFunctionsAndTypedCallbacks) {
    ASSERT_EQ(Run(R"LUA(
        Game = { Config = { level = 7, name = "hero" } }
        function Game.Add(a, b) return a + b end
        -- A module table that resolves its fields through __index.
        Proxy = setmetatable({}, { __index = function(_, k) return "via " .. k end })
        Faulty = setmetatable({}, { __index = function() error("no lookups here") end })
    )LUA"),
              "");
    EXPECT_EQ(env->Get<int>("Game.Config.level"), 7);
    EXPECT_EQ(env->Get<std::string>("Game.Config.name"), "hero");
    // Only __index can answer this key, so the path lookup has to honour metatables; a raw read
    // would find nothing.
    EXPECT_EQ(env->Get<std::string>("Proxy.Anything"), "via Anything");
    EXPECT_FALSE(env->Get<int>("Game.Config.name")) << "a string does not convert to an integer";
    // A missing table in the middle of a path gives an empty result, not a Lua error. The HasKey
    // check on level.deeper covers the same for a number in the middle.
    EXPECT_FALSE(env->Get<int>("Game.Missing.level"));
    EXPECT_FALSE(env->Get<LuaTable>("Game.Config.level"));

    EXPECT_TRUE(env->HasKey("Game.Config"));
    EXPECT_FALSE(env->HasKey("Game.Nothing"));
    EXPECT_FALSE(env->HasKey("Game.Config.level.deeper"));

    std::optional<LuaTable> config = env->Get<LuaTable>("Game.Config");
    ASSERT_TRUE(config && config->IsValid());
    EXPECT_EQ(config->Get<int>("level"), 7);
    EXPECT_TRUE(config->HasKey("name"));
    EXPECT_FALSE(config->HasKey("other"));
    // config refers to the same table the scripts see and is not a copy, so the write is visible
    // through the dotted path on the next line.
    EXPECT_TRUE(config->Set("level", 8));
    EXPECT_EQ(env->Get<int>("Game.Config.level"), 8);
    std::map<std::string, std::string> seen;
    config->ForEach([&](const LuaValue& k, const LuaValue& v) {
        // level holds an integer, for which AsString is empty, so it goes through to_string.
        // Collecting into a std::map hides the traversal order, which Lua leaves open.
        seen[*k.AsString()] = v.AsString() ? *v.AsString() : std::to_string(*v.AsInteger());
    });
    EXPECT_EQ(seen, (std::map<std::string, std::string>{{"level", "8"}, {"name", "hero"}}));

    auto add = env->Get<std::function<int(int, int)>>("Game.Add");
    // Two separate checks: the optional must hold a value, and the std::function inside it must be
    // callable.
    ASSERT_TRUE(add && *add);
    EXPECT_EQ((*add)(2, 3), 5);
    std::optional<LuaFunction> addFn = env->Get<LuaFunction>("Game.Add");
    ASSERT_TRUE(addFn);
    EXPECT_EQ(addFn->Invoke<int64_t>(40, 2), 42);

    EXPECT_TRUE(env->Set("Game.Config.name", std::string("mage")));
    EXPECT_EQ(env->Get<std::string>("Game.Config.name"), "mage");
    // Set does not create missing parents: Nowhere is not a table, so the write is refused.
    EXPECT_FALSE(env->Set("Nowhere.x", 1));

    log.Expect("no lookups here");
    // The error raised inside __index does not reach the C++ caller. Get comes back empty and the
    // message is logged exactly once.
    EXPECT_FALSE(env->Get<int>("Faulty.x"));
    EXPECT_EQ(log.Count("no lookups here"), 1);
    EXPECT_EQ(lua_gettop(env->state()), 0) << "reads leave the stack as they found it";
}

TEST_F(LuaEnvTest, CallsTakeArgumentArraysAndReturnResultArrays) {
    ASSERT_EQ(Run(R"LUA(
        function Echo(...) return ... end
        function Kinds(i, f, s, b, t) return math.type(i), math.type(f), type(s), type(b), type(t) end
        Net = { Handler = { OnSocket = function(id, body, code) return id * 2, #body, code end } }
    )LUA"),
              "");
    // Lua keeps integers and floats apart, so int64_t(1) must arrive as an integer and 1.0 as a
    // float, although the two compare equal.
    LuaResult kinds = env->Call("Kinds", {int64_t(1), 1.0, "s", true, env->Global()});
    ASSERT_TRUE(kinds.ok) << kinds.ErrorText();
    std::vector<std::string> names;
    for (const LuaValue& v : kinds.values) names.push_back(*v.AsString());
    EXPECT_EQ(names, (std::vector<std::string>{"integer", "float", "string", "boolean", "table"}));

    const int64_t big = (int64_t(1) << 62) + 1;  // not representable as a double
    LuaResult echo = env->Call("Echo", {big, 2.5, nullptr, "text"});
    ASSERT_TRUE(echo.ok) << echo.ErrorText();
    ASSERT_EQ(echo.values.size(), 4u) << "a nil in the middle keeps its place";
    EXPECT_EQ(echo.values[0].kind(), LuaValue::Kind::Integer);
    // If integers travelled through a double, big would come back as 4611686018427387904, one too
    // small.
    EXPECT_EQ(echo.values[0].AsInteger(), big);
    EXPECT_EQ(echo.values[1].AsNumber(), 2.5);
    EXPECT_TRUE(echo.values[2].IsNil());
    EXPECT_EQ(*echo.values[3].AsString(), "text");

    // The explicit length keeps the zero byte and the c after it; built from the literal alone the
    // string would end at "ab" and the length returned would be 2, not 4.
    LuaResult nested = env->Call("Net.Handler.OnSocket", {21, std::string("ab\0c", 4), 0});
    ASSERT_TRUE(nested.ok) << nested.ErrorText();
    EXPECT_EQ(nested.values[0].AsInteger(), 42);
    EXPECT_EQ(nested.values[1].AsInteger(), 4);

    std::optional<LuaFunction> echoFn = env->Get<LuaFunction>("Echo");
    ASSERT_TRUE(echoFn);
    // The vector crosses as a Lua table, Echo hands that table back, and To rebuilds the vector
    // from it.
    LuaResult typed = echoFn->Call(7, std::string("x"), std::vector<int>{1, 2, 3});
    ASSERT_EQ(typed.values.size(), 3u);
    EXPECT_EQ(typed.values[2].To<std::vector<int>>(), (std::vector<int>{1, 2, 3}));

    LuaResult missing = env->Call("Net.Handler.OnClose", {});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.message, "no Lua function: Net.Handler.OnClose");
}

TEST_F(LuaEnvTest, ByteStringsRoundTripWithEmbeddedZeros) {
    std::vector<uint8_t> bytes = {0x00, 0x01, 0xFF, 0x00, 0x7F, 0x80};
    // No script creates Bytes, so registering under a dotted name has to supply the parent table
    // as well.
    env->Function("Bytes.Reverse", [](std::vector<uint8_t> b) {
        std::reverse(b.begin(), b.end());
        return b;
    });
    ASSERT_EQ(Run(R"LUA(
        function Check(s)
            eq(#s, 6, "length")
            eq(s:byte(1), 0, "first"); eq(s:byte(3), 255, "third"); eq(s:byte(6), 128, "last")
            return Bytes.Reverse(s)
        end
    )LUA"),
              "");
    LuaResult result = env->Call("Check", {bytes});
    ASSERT_TRUE(result.ok) << result.ErrorText();
    std::vector<uint8_t> reversed(bytes.rbegin(), bytes.rend());
    // Expected bytes are 80 7F 00 FF 01 00. The zeros in the middle and at the end would be lost
    // if a C string were used anywhere on the way.
    EXPECT_EQ(result.values[0].To<std::vector<uint8_t>>(), reversed);
    EXPECT_EQ(*result.values[0].AsString(), std::string(reversed.begin(), reversed.end()));
}

TEST_F(LuaEnvTest, ReferencesReleaseTheirRegistrySlots) {
    lua_State* L = env->state();
    ASSERT_EQ(Run("Data = { list = {1, 2, 3} } function F() return 1 end"), "");
    // Collecting first settles the registry, so the baseline can be compared with the counts taken
    // below.
    env->FullGc();
    const int before = LiveRegistryRefs(L);
    {
        std::vector<LuaTable> tables;
        for (int i = 0; i < 100; ++i) tables.push_back(*env->Get<LuaTable>("Data.list"));
        std::vector<LuaTable> copies = tables;          // copies take slots of their own
        LuaTable moved = std::move(copies.front());     // moves do not
        auto callback = env->Get<std::function<int()>>("F");
        LuaResult result = env->Call("F", {env->Global(), moved});
        EXPECT_TRUE(result.ok);
        // 100 tables and 100 copies make 200, even though they all refer to the same list, and the
        // callback adds 1. moved took over the slot of copies.front(), and the call returned an
        // integer, which needs no slot.
        EXPECT_EQ(LiveRegistryRefs(L), before + 200 + 1);
    }
    EXPECT_EQ(LiveRegistryRefs(L), before);

    // References and callbacks may outlive their environment.
    LuaTable table = *env->Get<LuaTable>("Data");
    auto callback = *env->Get<std::function<int()>>("F");
    // From here on L must not be used, since it was taken from the environment destroyed here. The
    // table then reports itself invalid and reads as empty, while the callback, which has no empty
    // result to give, throws.
    env.reset();
    EXPECT_FALSE(table.IsValid());
    EXPECT_FALSE(table.Get<int>("x"));
    EXPECT_THROW(callback(), engine::LuaException);
}

TEST_F(LuaEnvTest, TypedCallsThrowOnLuaErrorsAndBadResults) {
    ASSERT_EQ(Run("function Boom() error('boom') end function Word() return 'word' end"), "");
    auto boom = *env->Get<LuaFunction>("Boom");
    try {
        boom.Invoke();
        // Reached only if Invoke returns normally, so a swallowed Lua error fails the test.
        FAIL() << "no exception";
    } catch (const engine::LuaException& e) {
        EXPECT_STREQ(e.what(), R"([string "test"]:1: boom)");
        EXPECT_NE(e.traceback().find("in function 'Boom'"), std::string::npos) << e.traceback();
    }
    auto word = *env->Get<LuaFunction>("Word");
    // The Lua call itself succeeds; the throw comes from turning 'word' into an int. The next line
    // shows that the same function is still usable afterwards.
    EXPECT_THROW(word.Invoke<int>(), engine::LuaException);
    EXPECT_EQ(word.Invoke<std::string>(), "word");
    EXPECT_EQ(lua_gettop(env->state()), 0);
}

TEST_F(LuaEnvTest, CompiledChunksRunLater) {
    std::string error;
    LuaFunction chunk = env->LoadString("Counter = (Counter or 0) + 1 return Counter", "counter", &error);
    ASSERT_TRUE(chunk.IsValid()) << error;
    EXPECT_FALSE(env->HasKey("Counter")) << "compiling runs nothing";
    EXPECT_EQ(chunk.Invoke<int>(), 1);
    // Counter is a global, so it outlives the first run: (nil or 0) + 1 gives 1, then 1 + 1 gives
    // 2.
    EXPECT_EQ(chunk.Invoke<int>(), 2);
    EXPECT_FALSE(env->LoadString("return (", "broken", &error).IsValid());
    EXPECT_NE(error.find(R"([string "broken"]:1:)"), std::string::npos) << error;
    // Only source text: a precompiled chunk is refused.
    EXPECT_FALSE(env->LoadString("\x1bLua", "binary", &error).IsValid());
    EXPECT_NE(error.find("attempt to load a binary chunk"), std::string::npos) << error;
}

TEST_F(LuaEnvTest, CollectorControls) {
    env->SetGcPause(100);
    env->SetGcStepMul(400);
    EXPECT_EQ(env->GcPause(), 100);
    EXPECT_EQ(env->GcStepMul(), 400);
    // Other settings are put back before the measurements, so the steps below do not run with the
    // values tried above.
    env->SetGcPause(200);
    env->SetGcStepMul(100);

    env->FullGc();
    const size_t base = env->MemoryInUse();
    ASSERT_EQ(Run("Junk = {} for i = 1, 20000 do Junk[i] = { i, tostring(i) } end"), "");
    const size_t full = env->MemoryInUse();
    EXPECT_GT(full, base + 1000000);
    ASSERT_EQ(Run("Junk = nil"), "");
    // Guards the loop below: if the memory were already back, the loop would end at once and prove
    // nothing about Tick.
    ASSERT_GT(env->MemoryInUse(), base + 1000000) << "dropping the table frees nothing by itself";
    // Periodic steps alone reclaim the garbage.
    int steps = 0;
    // The step limit ends the loop if the collector makes no progress, and the check after it then
    // fails instead of the test hanging. The 200000 bytes of slack allow for memory that does not
    // return exactly to the baseline.
    while (env->MemoryInUse() > base + 200000 && steps < 100000) {
        env->Tick();
        ++steps;
    }
    EXPECT_LE(env->MemoryInUse(), base + 200000) << "after " << steps << " steps";
}

}  // namespace
}  // namespace kelvo::test
