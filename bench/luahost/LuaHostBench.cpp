// What calling the Lua game by dotted name costs over a hand-written call of the same function:
// XLuaManager::CallFunction("A.b", args) (global look-up of A, field b, protected call with the
// host's traceback handler) against lua_pcall of A.b kept in the registry, with the same two
// integer arguments. The target is at most twice the bare call; the ratio is printed at the end.
// A hand-written C API look-up of A.b (with the metatable checks that keep metamethods inside the
// protected call) is measured too: it shows what resolving the name at every call costs by itself.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "client/luahost/XLuaManager.h"

using namespace kelvo;

namespace {

const char* kGame = "A = { b = function(id, code) last = id + code end }";

struct Host {
    Host() {
        XLuaManager::ResetForTests();
        XLuaManager::luaEnv = std::make_shared<engine::LuaEnv>();
        XLuaManager::luaEnv->DoString(kGame);
    }
    ~Host() { XLuaManager::ResetForTests(); }
};

void BM_RawPcallCached(benchmark::State& state) {
    Host host;
    lua_State* L = XLuaManager::luaEnv->state();
    lua_getglobal(L, "A");
    lua_getfield(L, -1, "b");
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushinteger(L, 7);
        lua_pushinteger(L, 1);
        if (lua_pcall(L, 2, 0, 0) != LUA_OK) {
            state.SkipWithError(lua_tostring(L, -1));
            lua_pop(L, 1);
            break;
        }
    }
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawPcallCached);

// The same look-up written out with the Lua C API: global A, field b, with the metatable checks
// that keep metamethods from running outside a protected call, and a traceback handler.
void BM_RawLookupAndPcall(benchmark::State& state) {
    Host host;
    lua_State* L = XLuaManager::luaEnv->state();
    for (auto _ : state) {
        lua_pushcfunction(L, &engine::detail::TracebackHandler);
        lua_pushglobaltable(L);
        if (lua_getmetatable(L, -1)) break;
        lua_getfield(L, -1, "A");
        if (lua_getmetatable(L, -1)) break;
        lua_getfield(L, -1, "b");
        lua_pushinteger(L, 7);
        lua_pushinteger(L, 1);
        if (lua_pcall(L, 2, 0, 1) != LUA_OK) break;
        lua_settop(L, 0);
    }
    lua_settop(L, 0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawLookupAndPcall);

// The floor of a look-up by name through the C API: the names' strings already interned (registry
// references), raw reads of A and b, the traceback handler, one protected call. This is the work
// CallFunction does for a plain table, without its name cache and bookkeeping.
void BM_RawReadsOfInternedNamesAndPcall(benchmark::State& state) {
    Host host;
    lua_State* L = XLuaManager::luaEnv->state();
    lua_pushliteral(L, "A");
    int table = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushliteral(L, "b");
    int key = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_pushcfunction(L, &engine::detail::TracebackHandler);
        lua_pushglobaltable(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, table);
        if (lua_rawget(L, -2) != LUA_TTABLE) break;
        lua_rawgeti(L, LUA_REGISTRYINDEX, key);
        if (lua_rawget(L, -2) == LUA_TNIL) break;
        lua_pushinteger(L, 7);
        lua_pushinteger(L, 1);
        if (lua_pcall(L, 2, 0, -6) != LUA_OK) break;
        lua_settop(L, -4);
    }
    lua_settop(L, 0);
    luaL_unref(L, LUA_REGISTRYINDEX, table);
    luaL_unref(L, LUA_REGISTRYINDEX, key);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawReadsOfInternedNamesAndPcall);

void BM_CallFunctionArray(benchmark::State& state) {
    Host host;
    const std::vector<engine::LuaValue> args{7, 1};
    for (auto _ : state) XLuaManager::CallFunction("A.b", args);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallFunctionArray);

void BM_CallFunctionValues(benchmark::State& state) {
    Host host;
    for (auto _ : state) XLuaManager::CallFunction("A.b", 7, 1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallFunctionValues);

void BM_CallFunctionKeptName(benchmark::State& state) {
    Host host;
    const std::string name = "A.b";
    for (auto _ : state) XLuaManager::CallFunction(name, 7, 1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallFunctionKeptName);

}  // namespace

int main(int argc, char** argv) {
    return kelvo::bench::Run(argc, argv, [](kelvo::bench::RatioReporter& r) {
        std::printf("per call, XLuaManager::CallFunction(\"A.b\", ...) against lua_pcall of the cached A.b:\n");
        r.AtMostTimes("CallFunction with an argument array", "BM_CallFunctionArray", "BM_RawPcallCached", 2.0);
        r.AtMostTimes("CallFunction with the values themselves", "BM_CallFunctionValues", "BM_RawPcallCached", 2.0);
        r.AtMostTimes("CallFunction, values, name kept in a string", "BM_CallFunctionKeptName", "BM_RawPcallCached", 2.0);
        std::printf("what resolving the name costs when written by hand (for comparison, no goal):\n");
        r.TimesOnly("hand-written look-up by name + lua_pcall", "BM_RawLookupAndPcall", "BM_RawPcallCached");
        r.TimesOnly("raw reads of interned names + lua_pcall", "BM_RawReadsOfInternedNamesAndPcall", "BM_RawPcallCached");
    });
}
