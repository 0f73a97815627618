// What the binding costs over hand-written Lua C API code, measured in one run:
//  - Lua calling a bound C++ method (obj:Add(1)) against a bare lua_CFunction doing the same work
//    on a userdata whose __index is a plain method table;
//  - C++ calling a cached Lua function through LuaFunction against lua_rawgeti + lua_pcall.
// Each Lua-side benchmark runs a Lua loop of kCalls calls per iteration; the verdicts at the end
// compare the time per call (medians of interleaved repetitions).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/support/RatioReporter.h"
#include "engine/lua/LuaEnv.h"

namespace {

constexpr int kCalls = 1000;

struct Counter {
    int64_t Add(int64_t n) { return value += n; }
    int64_t value = 0;
};

int BareAdd(lua_State* L) {
    auto* counter = *static_cast<Counter**>(lua_touserdata(L, 1));
    lua_Integer n = luaL_checkinteger(L, 2);
    lua_pushinteger(L, counter->Add(n));
    return 1;
}

const char* kLoop = R"LUA(
    local obj, n = ...
    for i = 1, n do obj:Add(1) end
)LUA";

struct Fixture {
    engine::LuaEnv env;
    std::shared_ptr<Counter> counter = std::make_shared<Counter>();
    engine::LuaFunction loop;

    Fixture() {
        env.Class<Counter>("Counter").Method("Add", &Counter::Add);
        loop = env.LoadString(kLoop, "loop");
        env.DoString("function Handler(id, code) last = id + code end function Next(x) return x + 1 end");
    }
};

void BM_BareCFunctionMethod(benchmark::State& state) {
    Fixture f;
    lua_State* L = f.env.state();
    // A userdata holding a Counter*, with __index = { Add = BareAdd }.
    *static_cast<Counter**>(lua_newuserdatauv(L, sizeof(Counter*), 0)) = f.counter.get();
    lua_createtable(L, 0, 1);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, &BareAdd);
    lua_setfield(L, -2, "Add");
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    engine::LuaRef object(L, -1);
    lua_pop(L, 1);
    for (auto _ : state) {
        engine::LuaResult r = f.loop.Call(object, kCalls);
        if (!r.ok) state.SkipWithError(r.message.c_str());
    }
    benchmark::DoNotOptimize(f.counter->value);
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_BareCFunctionMethod);

void BM_BoundMethod(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        engine::LuaResult r = f.loop.Call(f.counter, kCalls);
        if (!r.ok) state.SkipWithError(r.message.c_str());
    }
    benchmark::DoNotOptimize(f.counter->value);
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_BoundMethod);

void BM_RawPcall(benchmark::State& state) {
    Fixture f;
    lua_State* L = f.env.state();
    lua_getglobal(L, "Handler");
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    int64_t id = 0;
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushinteger(L, ++id);
        lua_pushinteger(L, 0);
        if (lua_pcall(L, 2, 0, 0) != LUA_OK) lua_pop(L, 1);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawPcall);

void BM_LuaFunctionCall(benchmark::State& state) {
    Fixture f;
    engine::LuaFunction handler = *f.env.Get<engine::LuaFunction>("Handler");
    int64_t id = 0;
    for (auto _ : state) {
        engine::LuaResult r = handler.Call(++id, 0);
        benchmark::DoNotOptimize(r.ok);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LuaFunctionCall);

void BM_RawPcallResult(benchmark::State& state) {
    Fixture f;
    lua_State* L = f.env.state();
    lua_getglobal(L, "Next");
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    int64_t x = 0;
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushinteger(L, x);
        if (lua_pcall(L, 1, 1, 0) == LUA_OK) x = lua_tointeger(L, -1);
        lua_pop(L, 1);
    }
    benchmark::DoNotOptimize(x);
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawPcallResult);

void BM_LuaFunctionInvoke(benchmark::State& state) {
    Fixture f;
    engine::LuaFunction next = *f.env.Get<engine::LuaFunction>("Next");
    int64_t x = 0;
    for (auto _ : state) x = next.Invoke<int64_t>(x);
    benchmark::DoNotOptimize(x);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LuaFunctionInvoke);

}  // namespace

// No issue names a figure for the binding itself; it is held to the bar the Lua host's call by name
// has (at most twice the hand-written C API), which it must stay under for that goal to be reachable.
int main(int argc, char** argv) {
    return kelvo::bench::Run(argc, argv, [](kelvo::bench::RatioReporter& r) {
        std::printf("per call, binding against the bare Lua C API:\n");
        r.AtMostTimes("Lua -> C++ bound method / bare lua_CFunction", "BM_BoundMethod", "BM_BareCFunctionMethod", 2.0);
        r.AtMostTimes("C++ -> Lua LuaFunction::Call / lua_pcall", "BM_LuaFunctionCall", "BM_RawPcall", 2.0);
        r.AtMostTimes("C++ -> Lua LuaFunction::Invoke<R> / lua_pcall", "BM_LuaFunctionInvoke", "BM_RawPcallResult", 2.0);
    });
}
