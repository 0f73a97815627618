// Cost of the player loop's fixed machinery, for later comparison:
//  - resuming one routine that waits a frame (per resume),
//  - one idle frame with 1,000 live components that do nothing in Update,
//  - the same frame with 1,000 components that opt out of per-frame calls.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"

namespace {

class Idle : public engine::Component {
    KELVO_COMPONENT(Idle)
public:
    void Update() override { benchmark::DoNotOptimize(this); }
};

class Quiet : public engine::Component {
    KELVO_COMPONENT(Quiet)
public:
    uint32_t WantedCallbacks() const override { return 0; }
};

engine::PlayerOptions ManualOptions() {
    engine::PlayerOptions options;
    options.clock = std::make_shared<engine::ManualClock>();
    options.asyncMode = engine::AsyncMode::Inline;
    return options;
}

engine::Routine Spin(std::shared_ptr<int64_t> counter) {
    for (;;) {
        ++*counter;
        co_await engine::NextFrame{};
    }
}

void BM_RoutineResume(benchmark::State& state) {
    engine::Player player(ManualOptions());
    const int routines = static_cast<int>(state.range(0));
    auto counter = std::make_shared<int64_t>(0);
    auto* host = engine::SceneObject::Create("host")->AddComponent<Idle>();
    for (int i = 0; i < routines; ++i) host->StartCoroutine(Spin(counter));
    for (auto _ : state) player.RunFrames(1, 1.0 / 60);
    state.SetItemsProcessed(state.iterations() * routines);
    state.counters["resume_ns"] =
        benchmark::Counter(static_cast<double>(state.iterations() * routines), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["resumes"] = static_cast<double>(*counter);
}
BENCHMARK(BM_RoutineResume)->Arg(1000);

template <class T>
void BM_IdleFrame(benchmark::State& state) {
    engine::Player player(ManualOptions());
    for (int i = 0; i < 1000; ++i) engine::SceneObject::Create("o")->AddComponent<T>();
    player.RunFrames(2, 1.0 / 60);  // past Start
    for (auto _ : state) player.RunFrames(1, 1.0 / 60);
    state.counters["components"] = 1000;
}
BENCHMARK(BM_IdleFrame<Idle>)->Name("BM_IdleFrame_1000_Updating");
BENCHMARK(BM_IdleFrame<Quiet>)->Name("BM_IdleFrame_1000_NoCallbacks");

}  // namespace

BENCHMARK_MAIN();
