// The demo game's goals, measured on kelvo-client as a player meets it, against a loopback center,
// content server and game server (kelvo-devserver) serving the demo package:
//  - a later start (the installed version, nothing to update): the spawn to the first render step
//    that holds the title screen, the line demo/scripts/title.txt writes when its wait ends; the
//    median of the starts (20 unless --benchmark_repetitions says otherwise) is held to 300 ms
//    headless (the null device) and with a window on offscreen GL;
//  - the hero list scrolled fast (demo/scripts/scroll.txt: flings down and up the 10,000 heroes,
//    then the jump to a chosen hero), the main thread's CPU time per frame as the client's
//    `timing` measures it: the mean of every timed frame (median of 5 runs) held to 2 ms on the null device; the
//    offscreen-GL figure is shown beside it (llvmpipe draws on the CPU, so it is information, not a
//    goal).
// Where no GL context can be made, the window side is skipped with the client's reason.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "bench/support/ClientProcess.h"
#include "bench/support/RatioReporter.h"
#include "tests/support/DevServerProcess.h"

namespace fs = std::filesystem;
using kelvo::bench::ProcessRun;

namespace {

struct World {
    std::unique_ptr<kelvo::bench::ScratchDir> dir;
    std::unique_ptr<kelvo::test::DevServerProcess> server;
    fs::path package, data, boot;
};
World* g_world = nullptr;

void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

ProcessRun Client(const std::string& script, bool headless) {
    std::vector<std::string> args{(kelvo::bench::ProgramDir() / "kelvo-client").string(), "--platform", "Android", "--package",
                                  g_world->package.string(), "--data", g_world->data.string(), "--boot", g_world->boot.string(),
                                  "--script", (kelvo::bench::SourceDir() / "demo/scripts" / script).string(), "--answer", "ok",
                                  "--quit-after-seconds", "120"};
    if (headless) {
        args.push_back("--headless");
    } else {
        args.insert(args.end(), {"--window", "1280x720"});
    }
    return kelvo::bench::RunProcess(args, {{"SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=offscreen"}, 180});
}

bool Usable(benchmark::State& state, const ProcessRun& run, bool headless, const char* what) {
    if (!headless && run.exitCode == 4) {
        std::fprintf(stderr, "bench_demo: no window on offscreen GL: %s\n", run.Output().c_str());
        state.SkipWithError("no GL context (see the client's reason above)");
        return false;
    }
    if (run.exitCode != 0 || run.LineTime("[Error]") >= 0 || run.LineTime("message box:") >= 0) {
        std::fprintf(stderr, "bench_demo: the %s run failed (exit %d):\n%s\n", what, run.exitCode, run.Output().c_str());
        state.SkipWithError("the run failed");
        return false;
    }
    return true;
}

void Start(benchmark::State& state, bool headless) {
    for (auto _ : state) {
        const ProcessRun run = Client("title.txt", headless);
        if (!Usable(state, run, headless, "start")) break;
        const double title = run.LineTime("GameCanvas/Screens/Title shown at frame");
        if (title < 0) {
            state.SkipWithError("the title screen was not shown");
            break;
        }
        state.SetIterationTime(title);
        state.counters["cpu_s"] = run.cpuSeconds;
    }
}

void Scroll(benchmark::State& state, bool headless) {
    const std::regex figures(R"(timing of (\d+) frames: main-thread CPU per frame mean ([0-9.]+) ms, median ([0-9.]+) ms, )"
                             R"(95th ([0-9.]+) ms, max ([0-9.]+) ms)");
    for (auto _ : state) {
        const ProcessRun run = Client("scroll.txt", headless);
        if (!Usable(state, run, headless, "scroll")) break;
        std::smatch m;
        const std::string line = run.Line("script: timing of ");
        if (!std::regex_search(line, m, figures)) {
            std::fprintf(stderr, "bench_demo: no timing in the scroll run:\n%s\n", run.Output().c_str());
            state.SkipWithError("no timing line");
            break;
        }
        state.SetIterationTime(std::stod(m[2]) / 1e3);
        state.counters["frames"] = std::stod(m[1]);
        state.counters["median_ms"] = std::stod(m[3]);
        state.counters["p95_ms"] = std::stod(m[4]);
        state.counters["max_ms"] = std::stod(m[5]);
    }
}

void Verdicts(kelvo::bench::RatioReporter& r) {
    r.TimeAtMost("later start to the title's first render, headless", "start/headless", 0.300);
    r.TimeAtMost("later start to the title's first render, window on GL", "start/window", 0.300);
    r.TimeAtMost("hero list scrolling, main-thread CPU per frame, null", "scroll/headless", 0.002);
    for (const char* side : {"scroll/headless", "scroll/window"}) {
        const auto median = r.CounterValues(side, "median_ms");
        const auto p95 = r.CounterValues(side, "p95_ms");
        const auto max = r.CounterValues(side, "max_ms");
        const auto frames = r.CounterValues(side, "frames");
        if (!median.empty())
            std::printf("%-52s per frame median %.3f ms, 95th %.3f ms, max %.3f ms over %.0f frames (medians of %zu runs)\n", side,
                        kelvo::bench::RatioReporter::Median(median), kelvo::bench::RatioReporter::Median(p95),
                        kelvo::bench::RatioReporter::Median(max), kelvo::bench::RatioReporter::Median(frames), median.size());
    }
    r.TimesOnly("hero list scrolling: offscreen GL beside the null device", "scroll/window", "scroll/headless");
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("KELVO_BIN_DIR", kelvo::bench::ProgramDir().c_str(), 1);
    World world;
    g_world = &world;
    world.dir = std::make_unique<kelvo::bench::ScratchDir>("kelvo-bench-demo");
    const fs::path& root = world.dir->path();
    world.package = kelvo::bench::ProgramDir() / "../demo/package";
    if (!fs::exists(world.package / "version")) {
        std::fprintf(stderr, "bench_demo: no demo package at %s (build the demo_package target)\n", world.package.c_str());
        return 1;
    }
    // The content server serves the package itself: the installed version is the newest.
    fs::create_directories(root / "serve");
    fs::create_directory_symlink(fs::canonical(world.package), root / "serve/Android");
    const fs::path answer = root / "center-answer.json", gamePort = root / "game-port";
    world.server = std::make_unique<kelvo::test::DevServerProcess>(
        root / "serve",
        std::vector<std::string>{"--center-answer", answer.string(), "--game-port", "0", "--game-port-file", gamePort.string()},
        root / "devserver");
    if (world.server->port() == 0) {
        std::fprintf(stderr, "bench_demo: kelvo-devserver did not start:\n%s\n", world.server->log().c_str());
        return 1;
    }
    std::string game;
    std::ifstream(gamePort) >> game;
    if (game.empty()) {
        std::fprintf(stderr, "bench_demo: the game server's port was not written:\n%s\n", world.server->log().c_str());
        return 1;
    }
    std::string cdn = world.server->Url("/");
    std::string escaped;
    for (char c : cdn) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    Write(answer, R"({"cdn_url":")" + escaped + R"(","upload_url":"","is_ts":0,"lack_builtin_type":0,"max_download_thread":4,)" +
                      R"("openBugly":0,"game_server":"ws:\/\/127.0.0.1:)" + game + R"(","game_port":)" + game + "}");
    world.boot = root / "boot.json";
    Write(world.boot, R"({"centerServerUrl": ")" + world.server->Url("") +
                          R"(", "centerServerType": 3, "resServerType": 3, "checkVersion": true, "initGameRes": false,)" +
                          R"( "version": "1.0.0", "channel": "nosdk", "package": 7})");
    // A first, unmeasured run installs the version; every measured start is a later one.
    world.data = root / "data";
    const ProcessRun first = Client("title.txt", true);
    if (first.exitCode != 0 || first.LineTime("GameCanvas/Screens/Title shown") < 0) {
        std::fprintf(stderr, "bench_demo: the first run did not reach the title (exit %d):\n%s\n", first.exitCode, first.Output().c_str());
        return 1;
    }
    if (std::getenv("KELVO_BENCH_VERBOSE")) {
        const ProcessRun shown = Client("title.txt", true);
        for (const auto& line : shown.lines) std::printf("%9.3f  %s\n", line.seconds, line.text.c_str());
    }
    // A scroll run times hundreds of frames in itself and lasts seconds: 5 runs a side.
    auto add = [](const char* name, void (*body)(benchmark::State&, bool), bool headless, int repetitions) {
        auto* b = benchmark::RegisterBenchmark(name, [body, headless](benchmark::State& s) { body(s, headless); });
        b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        if (repetitions > 0) b->Repetitions(repetitions);
    };
    add("start/headless", Start, true, 0);
    add("start/window", Start, false, 0);
    add("scroll/headless", Scroll, true, 5);
    add("scroll/window", Scroll, false, 5);
    return kelvo::bench::Run(argc, argv, Verdicts, {"--benchmark_repetitions=20"});
}
