// Cost of the player loop's fixed machinery, against the figures recorded when the loop was built
// on this kind of machine (21.7 ns per routine resume; 9.1 us for an idle frame of 1,000 updating
// components, 5.2 us when they take no per-frame calls). The goals allow 1.5x those figures, so
// that the noise of a shared machine does not read as a regression:
//  - resuming one routine that waits a frame (per resume),
//  - one idle frame with 1,000 live components that do nothing in Update,
//  - the same frame with 1,000 components that opt out of per-frame calls.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/support/RatioReporter.h"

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

constexpr double kMargin = 1.5;

}  // namespace

int main(int argc, char** argv) {
    return kelvo::bench::Run(argc, argv, [](kelvo::bench::RatioReporter& r) {
        r.TimeAtMost("routine resume (1.5x the first 21.7 ns)", "BM_RoutineResume", kMargin * 21.7e-9, 1000);
        r.TimeAtMost("idle frame, 1,000 updating components (1.5x 9.1 us)", "BM_IdleFrame_1000_Updating", kMargin * 9.1e-6);
        r.TimeAtMost("idle frame, 1,000 without per-frame calls (1.5x 5.2 us)", "BM_IdleFrame_1000_NoCallbacks", kMargin * 5.2e-6);
    });
}
