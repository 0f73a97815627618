// How long a player waits for the game: kelvo-client started again and again on a writable
// directory that is up to date, against a loopback center (kelvo-devserver) and content server
// (nginx, as a content network would serve it) whose version has nothing new, so each start runs
// the boot, the center exchange, the update's version check and the hand-over to Lua. The figure is the time from the spawn to the
// game's first Lua line arriving on the client's output (the game logs it as its first statement,
// then quits); the median over the starts (20 unless --benchmark_repetitions says otherwise) is
// held against 100 ms headless and 150 ms with a window on offscreen GL (SDL_VIDEODRIVER=offscreen;
// where no GL context can be made, that side is skipped with the client's reason).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/support/ClientProcess.h"
#include "bench/support/ContentFixture.h"
#include "bench/support/RatioReporter.h"
#include "tests/support/NginxServer.h"

namespace fs = std::filesystem;
using kelvo::bench::ProcessRun;

namespace {

struct World {
    std::unique_ptr<kelvo::bench::ScratchDir> dir;
    std::unique_ptr<kelvo::bench::ContentFixture> content;
    std::unique_ptr<kelvo::test::NginxServer> nginx;
    fs::path data;
};
World* g_world = nullptr;

ProcessRun Start(bool headless) {
    return kelvo::bench::RunProcess(g_world->content->ClientArgs(g_world->data, headless),
                                    {{"SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=offscreen"}, 60});
}

void Startup(benchmark::State& state, bool headless) {
    for (auto _ : state) {
        const ProcessRun run = Start(headless);
        const double first = run.LineTime("[bench] first Lua line");
        if (!headless && run.exitCode == 4) {
            // No window or GL context here: the client said why.
            std::fprintf(stderr, "bench_startup: no window on offscreen GL: %s\n", run.Output().c_str());
            state.SkipWithError("no GL context (see the client's reason above)");
            break;
        }
        if (run.exitCode != 0 || first < 0 || run.LineTime("[bench] game entered res=2") < 0 || run.LineTime("message box:") >= 0) {
            std::fprintf(stderr, "bench_startup: the start did not reach the game on version 2 (exit %d):\n%s\n", run.exitCode,
                         run.Output().c_str());
            state.SkipWithError("the start did not reach the game");
            break;
        }
        state.SetIterationTime(first);
        state.counters["wall_s"] = run.wallSeconds;
        state.counters["cpu_s"] = run.cpuSeconds;
    }
}

void Verdicts(kelvo::bench::RatioReporter& r) {
    r.TimeAtMost("first Lua line, headless", "startup/headless", 0.100);
    r.TimeAtMost("first Lua line, window on offscreen GL", "startup/window", 0.150);
    for (const char* side : {"startup/headless", "startup/window"}) {
        const auto cpu = r.CounterValues(side, "cpu_s");
        const auto wall = r.CounterValues(side, "wall_s");
        if (!cpu.empty())
            std::printf("%-52s %10.3f s CPU, %.3f s to exit (medians of %zu)\n", side, kelvo::bench::RatioReporter::Median(cpu),
                        kelvo::bench::RatioReporter::Median(wall), cpu.size());
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("KELVO_BIN_DIR", kelvo::bench::ProgramDir().c_str(), 1);
    World world;
    g_world = &world;
    world.dir = std::make_unique<kelvo::bench::ScratchDir>("kelvo-bench-startup");
    world.content = std::make_unique<kelvo::bench::ContentFixture>(world.dir->path());
    world.data = world.dir->path() / "data";
    // Version 1 in the package, version 2 on the server: one unmeasured update brings the
    // writable directory to version 2, after which every start finds nothing new.
    for (int res = 1; res <= 2; ++res)
        if (std::string error = world.content->Publish(res, 20, 64 << 10, res == 1); !error.empty()) {
            std::fprintf(stderr, "bench_startup: %s\n", error.c_str());
            return 1;
        }
    world.nginx = std::make_unique<kelvo::test::NginxServer>(world.content->serverRoot());
    if (!world.nginx->running()) {
        std::fprintf(stderr, "bench_startup: nginx did not start: %s\n", world.nginx->error().c_str());
        return 1;
    }
    if (std::string error = world.content->StartCenter(world.nginx->BaseUrl() + "/"); !error.empty()) {
        std::fprintf(stderr, "bench_startup: %s\n", error.c_str());
        return 1;
    }
    fs::create_directories(world.data);
    const ProcessRun update = Start(true);
    if (update.exitCode != 0 || update.LineTime("[bench] game entered res=2") < 0) {
        std::fprintf(stderr, "bench_startup: the preparing update failed (exit %d):\n%s\n", update.exitCode, update.Output().c_str());
        return 1;
    }
    if (std::getenv("KELVO_BENCH_VERBOSE")) {
        const ProcessRun shown = Start(true);
        for (const auto& line : shown.lines) std::printf("%9.3f  %s\n", line.seconds, line.text.c_str());
    }
    auto add = [](const char* name, bool headless) {
        benchmark::RegisterBenchmark(name, [headless](benchmark::State& s) { Startup(s, headless); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    };
    add("startup/headless", true);
    add("startup/window", false);
    return kelvo::bench::Run(argc, argv, Verdicts, {"--benchmark_repetitions=20"});
}
