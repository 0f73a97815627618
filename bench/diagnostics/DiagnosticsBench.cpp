// The diagnostics' costs where a game feels them:
//  - BM_ErrorWindowFrame / BM_MessageWindowFrame: one GUI step with the log window open and full
//    (201 errors with a 50-line stack trace each; 100 Lua messages): ImGui's frame, OutLog's and
//    HUDFPS's GUI pass, the draw data built and submitted to GL (offscreen EGL without a display),
//    no present. Counter: the main thread's CPU per frame without the software rasteriser's share
//    (see WindowFrame), and with it for information. Goal: at most 0.2 ms.
//  - BM_AppendFromFourWorkers: four threads logging errors at once (no stack trace) while the log
//    window captures them; counter: the mean time of one engine::Log::Error call. Goal: 300 ns.
//  - BM_StopwatchPair: DebugUtil::Start + Stop of one key with the debug switch on, on the player's
//    system clock. Goal: 100 ns.
//  - BM_BurstThenFrames: 1,000,000 errors and 1,000,000 Lua messages in one frame, then 30 frames
//    with the window open; counters: the longest of those frames' main-thread CPU (goal 50 ms), the
//    entries and messages held afterwards (at most 201 and 100) and the resident memory gained
//    across the burst (for information).
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "client/diagnostics/DebugUtil.h"
#include "client/diagnostics/DiagnosticsSwitch.h"
#include "client/diagnostics/HUDFPS.h"
#include "client/diagnostics/ImGuiStep.h"
#include "client/diagnostics/LogManager.h"
#include "client/diagnostics/OutLog.h"
#include "client/util/EnvConfig.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/RenderWindow.h"
#include "engine/ui/Screen.h"

#include <epoxy/gl.h>

using namespace kelvo;

namespace {

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double ResidentMiB() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::string Trace50() {
    std::string trace = "stack traceback:";
    for (int i = 0; i < 49; ++i) trace += "\n  Game/Battle/Skill" + std::to_string(i) + ".lua:" + std::to_string(100 + i) + ": in function 'Skill.Cast'";
    return trace;
}

// A window, the renderer and the ImGui step, with the log window open on its boot object.
struct GuiRig {
    std::unique_ptr<engine::Player> player;
    std::unique_ptr<engine::RenderWindow> window;
    std::unique_ptr<engine::RenderSystem> render;
    std::unique_ptr<kelvo::ImGuiStep> step;
    kelvo::OutLog* outLog = nullptr;
    std::string error;

    GuiRig() {
        engine::PlayerOptions options;
        options.asyncMode = engine::AsyncMode::Inline;
        player = std::make_unique<engine::Player>(options);
        engine::WindowOptions w;
        w.width = 1280;
        w.height = 720;
        w.hidden = true;
        window = engine::RenderWindow::Open(w, &error);
        if (!window) return;
        engine::Screen::SetSize(1280, 720);
        render = std::make_unique<engine::RenderSystem>(window->CreateDevice());
        step = kelvo::ImGuiStep::Start(*player, *window, kelvo::DebugFonts::FromSystem(), &error);
        if (!step) return;
        kelvo::DiagnosticsSwitch::SetShown(true);
        auto* boot = engine::SceneObject::Create("GameInit");
        outLog = boot->AddComponent<kelvo::OutLog>();
        boot->AddComponent<kelvo::HUDFPS>();
        player->RunFrames(2);
        outLog->WindowSwitch = true;
    }
    bool ok() const { return step && outLog; }
    // One GUI step of the frame: what the loop runs between the render and the present.
    void GuiStep() {
        step->BeginFrame();
        outLog->OnGUI();
        for (auto* hud : engine::SceneObject::Find("GameInit")->GetComponents<kelvo::HUDFPS>()) hud->OnGUI();
        step->EndFrame();
    }
    ~GuiRig() {
        step.reset();
        render.reset();
        player.reset();
        // The window and its context stay until the process ends, as the player's do.
        (void)window.release();
    }
};

GuiRig& Rig() {
    static GuiRig* rig = new GuiRig();
    return *rig;
}

void Fill(bool errors) {
    kelvo::OutLog::mLines.Clear();
    kelvo::LogManager::getInstance().list.Clear();
    if (errors) {
        const std::string trace = Trace50();
        for (int i = 0; i < 201; ++i) engine::Log::Exception("Game/Battle/Skill.lua:88: attempt to index a nil value #" + std::to_string(i), trace);
    } else {
        for (int i = 0; i < 100; ++i) kelvo::LogManager::getInstance().showLog("battle round " + std::to_string(i) + " started");
    }
}

void WindowFrame(benchmark::State& state, bool errors) {
    GuiRig& rig = Rig();
    if (!rig.ok()) {
        state.SkipWithError(("no GL window or ImGui step: " + rig.error).c_str());
        return;
    }
    Fill(errors);
    rig.outLog->state = errors;
    for (int i = 0; i < 5; ++i) rig.GuiStep();  // the lists refresh once, ImGui settles its windows
    // Mesa's software rasteriser sets up and bins every triangle on the calling thread inside the
    // draw calls; with GL_RASTERIZER_DISCARD it stops before that, so the counted frames hold
    // ImGui's work and the submission (buffer uploads, state, vertex processing) without it. Every
    // other frame is drawn in full and counted apart, for information.
    double cpu = 0, full = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const bool counted = (frames++ & 1) == 0;
        if (counted) glEnable(GL_RASTERIZER_DISCARD);
        const double t0 = ThreadCpuSeconds();
        rig.GuiStep();
        (counted ? cpu : full) += ThreadCpuSeconds() - t0;
        if (counted) glDisable(GL_RASTERIZER_DISCARD);
        // The frame's present: the rasteriser finishes the frame, outside the count.
        glFinish();
    }
    const double half = static_cast<double>(std::max<int64_t>(frames / 2, 1));
    state.counters["cpu_ms"] = cpu * 1e3 / half;
    state.counters["cpu_ms_rasterised"] = full * 1e3 / half;
    state.counters["vertices"] = rig.step->lastFrame().vertices;
    state.counters["lines"] = static_cast<double>(errors ? rig.outLog->errorLines().lineCount() : rig.outLog->messageLines().lineCount());
}
void BM_ErrorWindowFrame(benchmark::State& state) { WindowFrame(state, true); }
void BM_MessageWindowFrame(benchmark::State& state) { WindowFrame(state, false); }
BENCHMARK(BM_ErrorWindowFrame)->Unit(benchmark::kMicrosecond)->MinTime(0.2);
BENCHMARK(BM_MessageWindowFrame)->Unit(benchmark::kMicrosecond)->MinTime(0.2);

void BM_AppendFromFourWorkers(benchmark::State& state) {
    constexpr int kThreads = 4, kEach = 200000;
    GuiRig& rig = Rig();  // the log window subscribed, as in a running game
    (void)rig;
    double perCall = 0;
    for (auto _ : state) {
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<double> seconds(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                std::vector<std::string> texts;
                for (int i = 0; i < 64; ++i) texts.push_back("worker " + std::to_string(t) + ": decode failed for pack " + std::to_string(i));
                ++ready;
                while (!go.load()) std::this_thread::yield();
                const auto start = std::chrono::steady_clock::now();
                for (int i = 0; i < kEach; ++i) engine::Log::Error(texts[static_cast<size_t>(i) & 63]);
                seconds[static_cast<size_t>(t)] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            });
        while (ready.load() < kThreads) std::this_thread::yield();
        go = true;
        for (auto& th : threads) th.join();
        double sum = 0;
        for (double s : seconds) sum += s;
        perCall += sum / kThreads / kEach;
    }
    state.counters["ns_per_append"] = perCall * 1e9 / static_cast<double>(state.iterations());
    state.counters["entries"] = static_cast<double>(kelvo::OutLog::mLines.size());
}
BENCHMARK(BM_AppendFromFourWorkers)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StopwatchPair(benchmark::State& state) {
    // The player's own clock is the system's, as in the client.
    engine::Player* player = engine::Player::TryCurrent();
    std::unique_ptr<engine::Player> own;
    if (!player) own = std::make_unique<engine::Player>();
    for (auto _ : state) {
        kelvo::DebugUtil::Start("NetStream.OnRead");
        benchmark::DoNotOptimize(kelvo::DebugUtil::Stop("NetStream.OnRead", 0, {}));
    }
}
BENCHMARK(BM_StopwatchPair);

void BM_BurstThenFrames(benchmark::State& state) {
    GuiRig& rig = Rig();
    if (!rig.ok()) {
        state.SkipWithError(("no GL window or ImGui step: " + rig.error).c_str());
        return;
    }
    double longest = 0, grown = 0;
    for (auto _ : state) {
        Fill(true);
        rig.outLog->state = true;
        for (int i = 0; i < 3; ++i) rig.GuiStep();
        const double before = ResidentMiB();
        for (int i = 0; i < 1000000; ++i) {
            engine::Log::Error("burst entry " + std::to_string(i));
            kelvo::LogManager::getInstance().showLog("burst message");
        }
        for (int frame = 0; frame < 30; ++frame) {
            if (frame == 15) rig.outLog->state = false;  // the message list too
            const double t0 = ThreadCpuSeconds();
            rig.GuiStep();
            longest = std::max(longest, ThreadCpuSeconds() - t0);
        }
        grown = std::max(grown, ResidentMiB() - before);
    }
    state.counters["longest_frame_ms"] = longest * 1e3;
    state.counters["entries"] = static_cast<double>(kelvo::OutLog::mLines.size());
    state.counters["messages"] = static_cast<double>(kelvo::LogManager::getInstance().list.size());
    state.counters["rss_grown_MiB"] = grown;
}
BENCHMARK(BM_BurstThenFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    engine::Log::SetStderrSink(false);
    auto config = std::make_shared<EnvConfig>();
    config->isDebug = true;
    EnvConfig::SetInstance(config);
    return kelvo::bench::Run(argc, argv, [](kelvo::bench::RatioReporter& r) {
        r.CounterAtMost("error window full, main-thread CPU per frame", "BM_ErrorWindowFrame", "cpu_ms", 0.2, "ms");
        r.CounterAtMost("Lua message list full, main-thread CPU per frame", "BM_MessageWindowFrame", "cpu_ms", 0.2, "ms");
        r.CounterAtMost("append from 4 workers at once, per entry", "BM_AppendFromFourWorkers", "ns_per_append", 300, "ns");
        r.TimeAtMost("stopwatch start/stop pair, debug switch on", "BM_StopwatchPair", 100e-9);
        r.CounterAtMost("1,000,000-entry burst: longest frame after it", "BM_BurstThenFrames", "longest_frame_ms", 50, "ms");
        r.CounterAtMost("1,000,000-entry burst: entries held", "BM_BurstThenFrames", "entries", 201, "entries");
        r.CounterAtMost("1,000,000-message burst: messages held", "BM_BurstThenFrames", "messages", 100, "messages");
    });
}
