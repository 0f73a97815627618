// What asking a patch point costs a method when no patch is loaded: the same small method built with
// and without the check, called in the same run; and the same for a method bound to Lua, whose
// binding asks the point "Class.Method" before the C++ body (one bound function with the check
// against the same bound function with it taken out).
#include <benchmark/benchmark.h>

#include "bench/patch/PatchBenchClass.h"
#include "bench/support/RatioReporter.h"
#include "engine/lua/LuaEnv.h"
#include "engine/patch/PatchCall.h"

namespace {

engine::PatchPoint kScale{"PatchBench.Scale"};

[[gnu::noinline]] int ScalePlain(int value, int factor) { return value * factor + 1; }

[[gnu::noinline]] int ScalePatchable(int value, int factor) {
    if (auto* r = kScale.replacement()) [[unlikely]]
        if (auto v = engine::RunPatched<int>(*r, value, factor)) return *v;
    return value * factor + 1;
}

void BM_MethodWithoutCheck(benchmark::State& state) {
    int v = 1;
    for (auto _ : state) {
        v = ScalePlain(v, 3) & 0xffff;
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_MethodWithPatchCheck(benchmark::State& state) {
    int v = 1;
    for (auto _ : state) {
        v = ScalePatchable(v, 3) & 0xffff;
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}

// Lua calling PatchBench.<name>(i) `kCallsPerRun` times per iteration.
constexpr int kCallsPerRun = 1000;

struct LuaSide {
    engine::LuaEnv env;
    engine::LuaFunction checked, unchecked;
    LuaSide() {
        env.Class<PatchBenchClass>("PatchBench").Static("Checked", [](int value) { return value * 3 + 1; });
        // The same call from a translation unit built without the check.
        RegisterUncheckedScale(env);
        env.DoString(R"(
            function loop(f) return function(n) local s = 0 for i = 1, n do s = s + f(i) end return s end end
            checkedLoop = loop(PatchBench.Checked)
            uncheckedLoop = loop(PatchBench.Unchecked)
        )", "bench");
        checked = *env.Get<engine::LuaFunction>("checkedLoop");
        unchecked = *env.Get<engine::LuaFunction>("uncheckedLoop");
    }
};

LuaSide& Lua() {
    static LuaSide side;
    return side;
}

void RunLoop(benchmark::State& state, const engine::LuaFunction& loop) {
    for (auto _ : state) {
        engine::LuaResult result = loop.Call(kCallsPerRun);
        benchmark::DoNotOptimize(result.ok);
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}

void BM_BoundCallWithoutCheck(benchmark::State& state) { RunLoop(state, Lua().unchecked); }
void BM_BoundCallWithPatchCheck(benchmark::State& state) { RunLoop(state, Lua().checked); }

BENCHMARK(BM_MethodWithoutCheck);
BENCHMARK(BM_MethodWithPatchCheck);
BENCHMARK(BM_BoundCallWithoutCheck);
BENCHMARK(BM_BoundCallWithPatchCheck);

}  // namespace

int main(int argc, char** argv) {
    return kelvo::bench::Run(argc, argv, [](kelvo::bench::RatioReporter& r) {
        // The check is one load and a branch: it should cost well under a nanosecond on top of the call.
        r.AtMostTimes("patchable method vs the same without the check", "BM_MethodWithPatchCheck", "BM_MethodWithoutCheck", 1.5);
        // A bound call converts arguments and results; the check must vanish in that.
        r.AtMostTimes("bound call from Lua vs the same without the check", "BM_BoundCallWithPatchCheck",
                      "BM_BoundCallWithoutCheck", 1.10);
    });
}
