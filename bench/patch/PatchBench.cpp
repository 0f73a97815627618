// What asking a patch point costs a method when no patch is loaded: the same small method built with
// and without the check, called in the same run.
#include <benchmark/benchmark.h>

#include "bench/support/RatioReporter.h"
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

BENCHMARK(BM_MethodWithoutCheck)->Repetitions(5);
BENCHMARK(BM_MethodWithPatchCheck)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    kelvo::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The check is one load and a branch: it should cost well under a nanosecond on top of the call.
    reporter.PrintRatio("patchable method vs the same without the check", "BM_MethodWithPatchCheck",
                        "BM_MethodWithoutCheck", 1.5);
    benchmark::Shutdown();
    return 0;
}
