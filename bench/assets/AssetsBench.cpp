// The asset manager's load machinery under load, each against its goal:
//  - 10,000 asynchronous loads of distinct assets of one pack that is already open, through the
//    asset queue's 16 executors: frames used against the queue's own floor. An executor loads a
//    request in one frame, steps it from the next, and takes the next request the frame after the
//    last step; a pack asset needs one step to start the engine's load and one to take its result,
//    so three frames per request per executor is the least the queues allow: 1,875 frames;
//  - one idle frame with the machinery in place (three queues of 16 executors, the watchdog, the
//    dispatcher, the frame-rate meter) against the same frame without it: what it adds must stay
//    under 1% of a 60 fps frame;
//  - the longest completion-dispatch step when listeners that each cost ~20 us are added to 10,000
//    finished requests at once, against the dispatch budget of min(frame time x 0.2, 15 ms): the
//    budget is checked after each listener, so the step may run one listener past it, and the
//    bracket around the manager's step holds the rest of that step too: budget + two listeners.
// Frames are paced at 1/60 s of simulated time; inside a frame the clock follows the wall clock, so
// the dispatcher's deadline is a real deadline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "bench/support/RatioReporter.h"
#include "client/assets/Assets.h"
#include "client/assets/BundleRequest.h"
#include "client/assets/LoadAsyncCall.h"
#include "client/updatefiles/Manifest.h"
#include "client/updatefiles/Versions.h"
#include "engine/core/Application.h"
#include "engine/core/Input.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/PackWriter.h"

using namespace kelvo;

namespace {

using Wall = std::chrono::steady_clock;
constexpr int kLoads = 10000;
constexpr double kExecutors = 16;                          // of the asset queue
constexpr double kFloorFrames = 3 * kLoads / kExecutors;  // 1,875
constexpr double kFrame = 1.0 / 60.0;
constexpr std::chrono::microseconds kListenerCost{20};

// Simulated frame starts, wall-clock time within a frame.
class PacedClock final : public engine::IClock {
public:
    PacedClock() : m_wallStart(Wall::now()) {}
    double Now() const override { return m_base + std::chrono::duration<double>(Wall::now() - m_wallStart).count(); }
    void NextFrame() {
        m_base += kFrame;
        m_wallStart = Wall::now();
    }

private:
    double m_base = 0;
    Wall::time_point m_wallStart;
};

// Brackets the asset manager's per-frame step: components update in the order they went live, so
// one made just before the manager and one just after see only the manager's step between them.
class Stopwatch : public engine::Component {
    KELVO_COMPONENT(Stopwatch)
public:
    Wall::time_point* mark = nullptr;
    void Update() override { *mark = Wall::now(); }
    uint32_t WantedCallbacks() const override { return kUpdate; }
};

struct Fixture {
    std::filesystem::path dir;
    std::shared_ptr<PacedClock> clock = std::make_shared<PacedClock>();
    std::unique_ptr<engine::Player> player;
    kelvo::Assets* assets = nullptr;
    std::shared_ptr<kelvo::BundleRequest> pack;
    Wall::time_point opened, closed;  // around the asset manager's per-frame step

    explicit Fixture(bool withAssets) {
        std::random_device random;
        dir = std::filesystem::temp_directory_path() / ("kelvo-bench-assets-" + std::to_string(random()));
        std::filesystem::create_directories(dir);
        engine::Application::Reset();
        engine::Input::Reset();
        engine::PlayerOptions options;
        options.clock = clock;
        options.asyncMode = engine::AsyncMode::Inline;
        player = std::make_unique<engine::Player>(options);
        kelvo::Assets::ResetForTests();
        kelvo::UpdateStore::Install(std::make_shared<kelvo::UpdateStore>());
        if (!withAssets) return;
        kelvo::Assets::basePath = dir.string() + "/";
        engine::PackWriter writer;
        kelvo::Manifest manifest;
        manifest.dirs->push_back(std::string("Assets/Bench"));
        kelvo::BundleRef bundle;
        bundle.name = std::string("bench.qpak");
        manifest.bundles->push_back(bundle);
        for (int i = 0; i < kLoads; ++i) {
            std::string file = "item" + std::to_string(i) + ".txt";
            writer.Add("Assets/Bench/" + file, engine::AssetType::TextAsset, "payload " + std::to_string(i));
            kelvo::AssetRef asset;
            asset.name = file;
            manifest.assets->push_back(asset);
        }
        writer.WriteFile((dir / "bench.qpak").string());
        kelvo::Assets::OnLoadManifest(manifest);
        engine::SceneObject::Create("opening")->AddComponent<Stopwatch>()->mark = &opened;
        assets = kelvo::Assets::Instance();
        engine::SceneObject::Create("closing")->AddComponent<Stopwatch>()->mark = &closed;
        Frame();
        pack = kelvo::Assets::LoadBundle("bench.qpak", false);  // the cached pack
        // Create the three queues a pack-asset load uses, so that the idle frame carries them.
        auto warm = kelvo::Assets::LoadAsset("Assets/Bench/item0.txt", engine::AssetType::TextAsset, true);
        auto dep = kelvo::Assets::LoadBundleQueue("bench.qpak", true, 1, kelvo::Assets::QUEUE_DEP);
        while (!warm->isDone()) Frame();
        kelvo::Assets::UnloadAssetNow(warm);
        dep->Release();
        Frames(4);
    }
    ~Fixture() {
        pack.reset();
        kelvo::Assets::ResetForTests();
        player.reset();
        std::filesystem::remove_all(dir);
    }
    void Frame() {
        clock->NextFrame();
        player->RunFrame();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
};

void BM_TenThousandAsyncLoads(benchmark::State& state) {
    double frames = 0, seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Fixture fixture(true);
        std::vector<std::shared_ptr<kelvo::AssetRequest>> requests;
        requests.reserve(kLoads);
        state.ResumeTiming();
        auto start = Wall::now();
        for (int i = 0; i < kLoads; ++i)
            requests.push_back(kelvo::Assets::LoadAsset("Assets/Bench/item" + std::to_string(i) + ".txt", engine::AssetType::TextAsset, true));
        int used = 0;
        while (!requests.back()->isDone() || std::any_of(requests.begin(), requests.end(), [](auto& r) { return !r->isDone(); })) {
            fixture.Frame();
            ++used;
        }
        seconds = std::chrono::duration<double>(Wall::now() - start).count();
        frames = used;
        int failed = 0;
        for (auto& r : requests) failed += !r->error().empty() || !r->asset;
        if (failed) state.SkipWithError("some loads failed");
        state.PauseTiming();
        requests.clear();
        state.ResumeTiming();
    }
    state.counters["frames"] = frames;
    state.counters["per_request_frames"] = frames * kExecutors / kLoads;
    state.counters["wall_s"] = seconds;
}
BENCHMARK(BM_TenThousandAsyncLoads)->Iterations(1)->Unit(benchmark::kMillisecond);

void IdleFrame(benchmark::State& state, bool withAssets) {
    Fixture fixture(withAssets);
    if (!withAssets) fixture.Frames(4);
    for (auto _ : state) fixture.Frame();
    state.counters["frame_ns"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_IdleFrame_Bare(benchmark::State& state) { IdleFrame(state, false); }
void BM_IdleFrame_WithAssetMachinery(benchmark::State& state) { IdleFrame(state, true); }
BENCHMARK(BM_IdleFrame_Bare);
BENCHMARK(BM_IdleFrame_WithAssetMachinery);

void BM_DispatchStep(benchmark::State& state) {
    double longest = 0, budget = 0;
    int steps = 0;
    for (auto _ : state) {
        Fixture fixture(true);
        std::vector<std::shared_ptr<kelvo::AssetRequest>> requests;
        for (int i = 0; i < kLoads; ++i)
            requests.push_back(kelvo::Assets::LoadAsset("Assets/Bench/item" + std::to_string(i) + ".txt", engine::AssetType::TextAsset, true));
        while (std::any_of(requests.begin(), requests.end(), [](auto& r) { return !r->isDone(); })) fixture.Frame();
        // A burst: every finished request gets a listener at once, so all 10,000 wait for dispatch.
        int called = 0;
        for (auto& request : requests)
            request->AddListener([&called](kelvo::AssetRequest&) {
                auto until = Wall::now() + kListenerCost;
                while (Wall::now() < until) {
                }
                ++called;
            });
        longest = 0;
        steps = 0;
        while (called < kLoads) {
            int calledBefore = called;
            fixture.Frame();
            if (called == calledBefore) continue;
            longest = std::max(longest, std::chrono::duration<double>(fixture.closed - fixture.opened).count());
            ++steps;
        }
        budget = std::min(kFrame * kelvo::LoadAsyncCall::Instance().callTimeRota,
                          static_cast<double>(kelvo::LoadAsyncCall::Instance().callMaxTime));
    }
    state.counters["longest_step_ms"] = longest * 1e3;
    state.counters["budget_ms"] = budget * 1e3;
    state.counters["dispatch_frames"] = steps;
}
BENCHMARK(BM_DispatchStep)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    engine::Log::SetStderrSink(false);
    return kelvo::bench::Run(argc, argv, [](kelvo::bench::RatioReporter& r) {
        r.CounterAtMost("10,000 async loads: frames (3 per request per executor)", "BM_TenThousandAsyncLoads", "frames",
                        kFloorFrames, "frames");
        r.ExtraAtMost("idle frame: what the asset machinery adds", "BM_IdleFrame_WithAssetMachinery", "BM_IdleFrame_Bare",
                      0.01 * kFrame);
        std::vector<double> budgets = r.CounterValues("BM_DispatchStep", "budget_ms");
        double budget = budgets.empty() ? 0 : budgets.front();
        r.CounterAtMost("longest dispatch step (budget + two 20 us listeners)", "BM_DispatchStep", "longest_step_ms",
                        budget + 2 * std::chrono::duration<double, std::milli>(kListenerCost).count(), "ms");
    });
}
