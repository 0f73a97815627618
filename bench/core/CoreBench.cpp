// Cost of the player loop's fixed machinery, each as a multiple of the bare work it schedules,
// measured in the same run (so the figure does not depend on the machine's speed):
//  - a frame that resumes 1,000 routines waiting a frame, minus an empty frame, against resuming
//    1,000 bare C++ coroutines from a plain list;
//  - an idle frame with 1,000 live components that do nothing in Update, minus an empty frame,
//    against the same 1,000 virtual Update calls from a plain list;
//  - an idle frame with 1,000 components that opt out of per-frame calls, minus an empty frame,
//    against asking each of them once which calls it wants.
// These guard against regressions: the multiples recorded when the references were added (9.4,
// 5.3 and 3.2 on a 15-core x86-64 machine) may grow by half, as the loop's first figures could.
#include <benchmark/benchmark.h>

#include <coroutine>
#include <memory>
#include <vector>

#include "bench/support/RatioReporter.h"

#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"

namespace {

constexpr int kCount = 1000;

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

// The least a coroutine can be: one that counts and suspends, forever.
struct Bare {
    struct promise_type {
        Bare get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() {}
    };
    std::coroutine_handle<promise_type> handle;
};

Bare BareSpin(int64_t* counter) {
    for (;;) {
        ++*counter;
        co_await std::suspend_always{};
    }
}

void BM_EmptyFrame(benchmark::State& state) {
    engine::Player player(ManualOptions());
    player.RunFrames(2, 1.0 / 60);
    for (auto _ : state) player.RunFrames(1, 1.0 / 60);
}
BENCHMARK(BM_EmptyFrame);

void BM_RoutineResume(benchmark::State& state) {
    engine::Player player(ManualOptions());
    auto counter = std::make_shared<int64_t>(0);
    auto* host = engine::SceneObject::Create("host")->AddComponent<Idle>();
    for (int i = 0; i < kCount; ++i) host->StartCoroutine(Spin(counter));
    for (auto _ : state) player.RunFrames(1, 1.0 / 60);
    state.counters["resumes"] = static_cast<double>(*counter);
}
BENCHMARK(BM_RoutineResume);

void BM_BareCoroutineResume(benchmark::State& state) {
    int64_t counter = 0;
    std::vector<Bare> coroutines;
    for (int i = 0; i < kCount; ++i) coroutines.push_back(BareSpin(&counter));
    for (auto _ : state)
        for (Bare& c : coroutines) c.handle.resume();
    benchmark::DoNotOptimize(counter);
    for (Bare& c : coroutines) c.handle.destroy();
}
BENCHMARK(BM_BareCoroutineResume);

template <class T>
void BM_IdleFrame(benchmark::State& state) {
    engine::Player player(ManualOptions());
    for (int i = 0; i < kCount; ++i) engine::SceneObject::Create("o")->AddComponent<T>();
    player.RunFrames(2, 1.0 / 60);  // past Start
    for (auto _ : state) player.RunFrames(1, 1.0 / 60);
    state.counters["components"] = kCount;
}
BENCHMARK(BM_IdleFrame<Idle>)->Name("BM_IdleFrame_1000_Updating");
BENCHMARK(BM_IdleFrame<Quiet>)->Name("BM_IdleFrame_1000_NoCallbacks");

// The Update calls of the updating frame and nothing else: the same components, from a plain list.
void BM_BareUpdateCalls(benchmark::State& state) {
    engine::Player player(ManualOptions());
    std::vector<engine::Component*> components;
    for (int i = 0; i < kCount; ++i) components.push_back(engine::SceneObject::Create("o")->AddComponent<Idle>());
    player.RunFrames(2, 1.0 / 60);
    for (auto _ : state)
        for (engine::Component* c : components) c->Update();
}
BENCHMARK(BM_BareUpdateCalls);

// Visiting each quiet component once: asking which per-frame calls it wants.
void BM_BareCallbackQueries(benchmark::State& state) {
    engine::Player player(ManualOptions());
    std::vector<engine::Component*> components;
    for (int i = 0; i < kCount; ++i) components.push_back(engine::SceneObject::Create("o")->AddComponent<Quiet>());
    player.RunFrames(2, 1.0 / 60);
    for (auto _ : state) {
        uint32_t wanted = 0;
        for (engine::Component* c : components) wanted |= c->WantedCallbacks();
        benchmark::DoNotOptimize(wanted);
    }
}
BENCHMARK(BM_BareCallbackQueries);

// The multiples recorded when the references were added, and the growth the goals allow.
constexpr double kResumeMultiple = 9.4;
constexpr double kUpdateMultiple = 5.3;
constexpr double kQuietMultiple = 3.2;
constexpr double kMargin = 1.5;

}  // namespace

int main(int argc, char** argv) {
    engine::Log::SetStderrSink(false);
    return kelvo::bench::Run(argc, argv, [](kelvo::bench::RatioReporter& r) {
        // Ratios of (measured - empty frame) to the bare work, per repetition.
        r.ExtraRatioAtMost("1,000 routine resumes vs bare coroutine resumes", "BM_RoutineResume", "BM_EmptyFrame",
                           "BM_BareCoroutineResume", kMargin * kResumeMultiple);
        r.ExtraRatioAtMost("1,000 updating components vs bare Update calls", "BM_IdleFrame_1000_Updating", "BM_EmptyFrame",
                           "BM_BareUpdateCalls", kMargin * kUpdateMultiple);
        r.ExtraRatioAtMost("1,000 components without calls vs one query each", "BM_IdleFrame_1000_NoCallbacks", "BM_EmptyFrame",
                           "BM_BareCallbackQueries", kMargin * kQuietMultiple);
    });
}
