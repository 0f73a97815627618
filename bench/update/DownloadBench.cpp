// The hot update as a player meets it: the real kelvo-client (--headless --answer ok, a checked
// update) on a package of version 1 updates to version 2, 200 packs of 1 MiB published with
// kelvo-content, from a local nginx, once with every connection held to 1 MiB/s (limit_rate 1m,
// a phone-like link) and once unthrottled. Side by side with aria2c -j20 and curl --parallel
// --parallel-max 20 fetching the same files (the ones the client's downloaded list names) from
// the same server in the same run.
//
// Every side is a whole process timed from its spawn; repetitions of all the sides are interleaved
// by the common runner, and the ratios are medians of paired repetitions. The client's run, the
// one the goals judge, ends with the game's first Lua line, when the player has what the update
// was for; the peers' runs end when they exit. The client's run is cut where it logs, and each
// part is reported beside the verdicts: "launch" (spawn to the first log line: the loader and the
// options), "boot" (to the update window: configuration, center, manifests, the facade), "check"
// (to the confirmation box: version files, the resource lists, the comparison), "box" (to the
// press of --answer ok), "download" (to the update's completion: the part the peers do) and "enter"
// (to the first Lua line); the run to the client's exit is shown for information. Its longest
// main-thread frame while the download runs (the goal) and over the whole run (for information)
// come from its exit line, its peak RSS from wait4. KELVO_BENCH_VERBOSE=1 prints the first,
// unmeasured client run's output with the time each line arrived.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bench/support/ClientProcess.h"
#include "bench/support/ContentFixture.h"
#include "bench/support/RatioReporter.h"
#include "tests/support/NginxServer.h"

namespace fs = std::filesystem;
using kelvo::bench::ProcessRun;

namespace {

constexpr int kPacks = 200;
constexpr size_t kPackBytes = 1 << 20;
constexpr const char* kAria = "/usr/bin/aria2c";
constexpr const char* kCurl = "/usr/bin/curl";

struct World {
    std::unique_ptr<kelvo::bench::ScratchDir> dir;
    std::unique_ptr<kelvo::bench::ContentFixture> content;
    std::unique_ptr<kelvo::test::NginxServer> nginx;
    std::vector<std::string> files;  // what the client fetches, relative to the platform folder
    int64_t fileBytes = 0;
};
World* g_world = nullptr;

std::string ContentUrl(bool throttled) { return g_world->nginx->BaseUrl() + (throttled ? "/slow/" : "/fast/"); }
// As the client addresses a file: the content server's URL, the platform, "/" and the name.
std::string FileUrl(bool throttled, const std::string& name) { return ContentUrl(throttled) + "Android/" + name; }

// Every listed file is in `dir` at its size on the server.
bool AllInPlace(const fs::path& dir) {
    std::error_code ec;
    for (const std::string& name : g_world->files) {
        const auto size = fs::file_size(dir / name, ec);
        if (ec || size != fs::file_size(g_world->content->serverRoot() / "Android" / name, ec)) return false;
    }
    return true;
}

fs::path FreshDir(const std::string& name) {
    const fs::path dir = g_world->dir->path() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// From the client's exit line "kelvo-client: frames N, longest X ms (frame F); while downloading
// M, longest Y ms": X (`whileDownloading` false) or Y.
double LongestFrameMs(const ProcessRun& run, bool whileDownloading) {
    const std::string line = run.Line("ms (frame ");
    auto at = line.find("longest ");
    if (whileDownloading && at != std::string::npos) at = line.find("longest ", at + 1);
    return at == std::string::npos ? -1 : std::atof(line.c_str() + at + 8);
}

// The moments the client's run is cut at, in order, and the name of the part each one ends.
struct Cut {
    const char* part;
    const char* line;
};
constexpr Cut kCuts[] = {
    {"launch_s", "kelvo-client: platform "},
    {"boot_s", "update window: shown under "},
    {"check_s", "message box: "},  // the confirmation box, logged in the frame that drew it
    {"box_s", "message box: pressed OK"},  // the transfers start in that frame
    {"download_s", "update window: status \"update complete\""},
    {"enter_s", "[bench] first Lua line"},
};

ProcessRun RunClient(const fs::path& data) {
    return kelvo::bench::RunProcess(g_world->content->ClientArgs(data, true), {{"SDL_AUDIODRIVER=dummy"}, 180});
}

void Client(benchmark::State& state, bool throttled) {
    g_world->content->SetContentServer(ContentUrl(throttled));
    for (auto _ : state) {
        const fs::path data = FreshDir("client");
        const ProcessRun run = RunClient(data);
        double at[std::size(kCuts)];
        bool cut = true;
        for (size_t i = 0; i < std::size(kCuts); ++i) {
            at[i] = run.LineTime(kCuts[i].line);
            cut = cut && at[i] >= 0 && (i == 0 || at[i] >= at[i - 1]);
        }
        const double frame = LongestFrameMs(run, true);
        if (run.exitCode != 0 || run.LineTime("[bench] game entered res=2") < 0 || !cut || frame < 0 || !AllInPlace(data)) {
            std::fprintf(stderr, "kelvo-client did not update (exit %d):\n%s\n", run.exitCode, run.Output().c_str());
            state.SkipWithError("kelvo-client did not update");
            break;
        }
        const double whole = at[std::size(kCuts) - 1];
        state.SetIterationTime(whole);
        for (size_t i = 0; i < std::size(kCuts); ++i) state.counters[kCuts[i].part] = at[i] - (i ? at[i - 1] : 0);
        state.counters["exit_s"] = run.wallSeconds;
        state.counters["cpu_s"] = run.cpuSeconds;
        state.counters["rss_MiB"] = run.peakRssMiB;
        state.counters["frame_ms"] = frame;
        state.counters["any_frame_ms"] = LongestFrameMs(run, false);
        fs::remove_all(data);
    }
}

ProcessRun RunAria(bool throttled, const fs::path& out) {
    const fs::path list = g_world->dir->path() / "aria-urls.txt";
    {
        std::ofstream urls(list);
        for (const std::string& name : g_world->files)
            urls << FileUrl(throttled, name) << "\n  out=" << name << "\n";
    }
    return kelvo::bench::RunProcess({kAria, "-j20", "-x1", "-s1", "--file-allocation=none", "--allow-overwrite=true",
                                     "--auto-file-renaming=false", "--console-log-level=error", "--summary-interval=0",
                                     "--download-result=hide", "--quiet=true", "-d", out.string(), "-i", list.string()});
}

ProcessRun RunCurl(bool throttled, const fs::path& out) {
    const fs::path config = g_world->dir->path() / "curl-urls.txt";
    {
        std::ofstream lines(config);
        for (const std::string& name : g_world->files)
            lines << "url = \"" << FileUrl(throttled, name) << "\"\noutput = \"" << (out / name).string() << "\"\n";
    }
    return kelvo::bench::RunProcess({kCurl, "--parallel", "--parallel-max", "20", "--create-dirs", "--fail", "--silent",
                                     "--show-error", "-K", config.string()});
}

void Peer(benchmark::State& state, bool throttled, bool aria) {
    for (auto _ : state) {
        const fs::path out = FreshDir(aria ? "aria2c" : "curl");
        const ProcessRun run = aria ? RunAria(throttled, out) : RunCurl(throttled, out);
        if (run.exitCode != 0 || !AllInPlace(out)) {
            std::fprintf(stderr, "%s failed (exit %d):\n%s\n", aria ? kAria : kCurl, run.exitCode, run.Output().c_str());
            state.SkipWithError("the peer did not fetch every file");
            break;
        }
        state.SetIterationTime(run.wallSeconds);
        state.counters["cpu_s"] = run.cpuSeconds;
        state.counters["rss_MiB"] = run.peakRssMiB;
        fs::remove_all(out);
    }
}

void Register() {
    auto add = [](const char* name, auto fn) {
        benchmark::RegisterBenchmark(name, fn)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    add("throttled/kelvo-client", [](benchmark::State& s) { Client(s, true); });
    add("throttled/aria2c", [](benchmark::State& s) { Peer(s, true, true); });
    add("unthrottled/kelvo-client", [](benchmark::State& s) { Client(s, false); });
    add("unthrottled/curl", [](benchmark::State& s) { Peer(s, false, false); });
    add("unthrottled/aria2c", [](benchmark::State& s) { Peer(s, false, true); });
}

void Verdicts(kelvo::bench::RatioReporter& r) {
    using kelvo::bench::RatioReporter;
    r.AtMostTimes("throttled whole run, client / aria2c -j20", "throttled/kelvo-client", "throttled/aria2c", 1.05);
    r.AtMostTimes("unthrottled whole run, client / curl --parallel", "unthrottled/kelvo-client", "unthrottled/curl", 1.25);
    r.TimesOnly("unthrottled whole run, client / aria2c -j20", "unthrottled/kelvo-client", "unthrottled/aria2c");
    // The download alone against the same peers' whole runs, for information.
    for (const auto& [label, client, peer] :
         {std::tuple{"throttled download, client / aria2c -j20", "throttled/kelvo-client", "throttled/aria2c"},
          std::tuple{"unthrottled download, client / curl --parallel", "unthrottled/kelvo-client", "unthrottled/curl"}}) {
        const auto download = r.CounterValues(client, "download_s");
        const double peerSeconds = r.MedianSeconds(peer);
        if (!download.empty() && peerSeconds > 0)
            std::printf("%-52s time %.3f s vs %.3f s  ratio %.2f (medians, for information)\n", label, RatioReporter::Median(download),
                        peerSeconds, RatioReporter::Median(download) / peerSeconds);
    }
    for (const char* side : {"throttled", "unthrottled"}) {
        const std::string client = std::string(side) + "/kelvo-client";
        const std::string label = std::string(side) + ": ";
        r.CounterAtMost((label + "longest main-thread frame while downloading").c_str(), client, "frame_ms", 8, "ms");
        if (const auto any = r.CounterValues(client, "any_frame_ms"); !any.empty())
            std::printf("%-52s %10.3f ms (median of %zu; every frame of the run, for information)\n", (label + "longest frame of the run").c_str(),
                        RatioReporter::Median(any), any.size());
        r.CounterAtMost((label + "client peak RSS").c_str(), client, "rss_MiB", 64, "MiB");
        // The parts of the whole run (each a median, so they need not add up exactly) and the run
        // to the client's exit.
        std::string parts;
        for (const Cut& cut : kCuts)
            if (const auto values = r.CounterValues(client, cut.part); !values.empty()) {
                char text[48];
                std::snprintf(text, sizeof text, "%s%s %.3f", parts.empty() ? "" : ", ", std::string(cut.part, std::strlen(cut.part) - 2).c_str(),
                              RatioReporter::Median(values));
                parts += text;
            }
        if (!parts.empty()) std::printf("%-52s %s s (medians)\n", (label + "client run by part").c_str(), parts.c_str());
        if (const auto exit = r.CounterValues(client, "exit_s"); !exit.empty())
            std::printf("%-52s %10.3f s (median; the whole run ends at the first Lua line)\n", (label + "client spawn to exit").c_str(),
                        RatioReporter::Median(exit));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!kelvo::test::NginxServer::Available() || ::access(kAria, X_OK) != 0 || ::access(kCurl, X_OK) != 0) {
        std::fprintf(stderr, "bench_download: needs %s, %s and %s (./kelvo bench installs them)\n",
                     kelvo::test::NginxServer::kBinary, kAria, kCurl);
        return 1;
    }
    // kelvo-devserver and kelvo-client of this build, not of the dev build.
    ::setenv("KELVO_BIN_DIR", kelvo::bench::ProgramDir().c_str(), 1);
    World world;
    g_world = &world;
    world.dir = std::make_unique<kelvo::bench::ScratchDir>("kelvo-bench-download");
    world.content = std::make_unique<kelvo::bench::ContentFixture>(world.dir->path());
    std::printf("hot update of %d packs x 1 MiB from a local nginx, 20 transfers at a time\n", kPacks);
    for (int res = 1; res <= 2; ++res)
        if (std::string error = world.content->Publish(res, kPacks, kPackBytes, res == 1); !error.empty()) {
            std::fprintf(stderr, "bench_download: %s\n", error.c_str());
            return 1;
        }
    kelvo::test::NginxServer::Options options;
    options.workers = 2;
    options.accessLog = false;
    options.http = "  sendfile on;\n  keepalive_requests 100000;\n";
    // nginx grants a request its first second of allowance at once, which would deliver a 1 MiB
    // pack in one burst; capping each send paces the connection at the rate from the first byte.
    const std::string root = world.content->serverRoot().string();
    options.server = "    location /slow/ { alias " + root + "/; limit_rate 1m; sendfile_max_chunk 64k; }\n" +
                     "    location /fast/ { alias " + root + "/; }\n";
    world.nginx = std::make_unique<kelvo::test::NginxServer>(world.content->serverRoot(), options);
    if (!world.nginx->running()) {
        std::fprintf(stderr, "bench_download: nginx did not start: %s\n", world.nginx->error().c_str());
        return 1;
    }
    if (std::string error = world.content->StartCenter(ContentUrl(false)); !error.empty()) {
        std::fprintf(stderr, "bench_download: %s\n", error.c_str());
        return 1;
    }
    // One unmeasured update names the files the peers fetch: exactly what the client fetched.
    const fs::path data = FreshDir("client");
    const ProcessRun first = RunClient(data);
    world.files = kelvo::bench::ContentFixture::Downloaded(data);
    for (const std::string& name : world.files) {
        std::error_code ec;
        world.fileBytes += static_cast<int64_t>(fs::file_size(data / name, ec));
    }
    if (first.exitCode != 0 || world.files.size() < static_cast<size_t>(kPacks)) {
        std::fprintf(stderr, "bench_download: the first update failed (exit %d, %zu files):\n%s\n", first.exitCode,
                     world.files.size(), first.Output().c_str());
        return 1;
    }
    if (std::getenv("KELVO_BENCH_VERBOSE"))
        for (const auto& line : first.lines) std::printf("%9.3f  %s\n", line.seconds, line.text.c_str());
    fs::remove_all(data);
    std::printf("%zu files, %.1f MiB, per side and repetition\n", world.files.size(), static_cast<double>(world.fileBytes) / (1 << 20));
    Register();
    return kelvo::bench::Run(argc, argv, Verdicts, {"--benchmark_repetitions=5"});
}
