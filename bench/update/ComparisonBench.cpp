// The resource comparison of the hot update at scale: a server list of 100,000 records against a
// downloaded list of 60,000 names and a base list of 100,000 records, run by VersionManager in the
// real player loop (the check reaches the comparison through its server stage and decision, all
// from local files). Measures the process's CPU time from the comparison's first frame to its end
// (the workers it runs between frames included) and the longest of its frames. In the same run, a
// bare loop does the least that gives the same answers: it reads the same two lists from their files
// with the same readers, then does the same two look-ups for every record of the server's list.
// Both are benchmarks of the common runner (repeated and interleaved; one run per repetition, its
// CPU time as the benchmark's time). Goals: comparison <= 50 ms, <= 3x the bare loop (median of the
// pairs), longest frame of any run <= 8 ms.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/RatioReporter.h"
#include "client/updatefiles/BaseList.h"
#include "client/updatefiles/DownloadedList.h"
#include "client/download/IUpdateMessageBox.h"
#include "client/updatefiles/VFile.h"
#include "client/updatefiles/UpdateFiles.h"
#include "client/update/VersionManager.h"
#include "client/updatefiles/Versions.h"
#include "client/util/EnvConfig.h"
#include "client/util/PlatformUtility.h"
#include "engine/core/Allocator.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"

using namespace kelvo;

namespace fs = std::filesystem;

namespace {

constexpr int kRecords = 100000;
constexpr int kDownloaded = 60000;

// The work directory of this run (made in main).
fs::path g_work;

// CPU time of the whole process: the comparison parses its lists on a worker, which counts too.
double ProcessCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

std::string Hash(int i, int salt) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(i * 2654435761u + static_cast<unsigned>(salt)));
    return text;
}

std::string Name(int i) { return "pack" + std::to_string(i % 100) + "/p" + std::to_string(i) + ".qpak"; }

void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Records 1..N: every fifth one is downloaded later on demand, the rest ship or update. The
// downloaded list holds 60,000 names, one in six with an older hash; the base list holds every
// record, one in seven with an older hash.
void MakeFiles(const fs::path& work) {
    kelvo::ResourceList server, base;
    kelvo::VFile head;
    head.name = "version";
    head.hash = "00000000";  // a list whose record holds no CRC text is refused
    server.records.push_back(head);
    base.records.push_back(head);
    std::string downloaded;
    for (int i = 1; i <= kRecords; ++i) {
        kelvo::VFile record;
        record.name = Name(i);
        record.hash = Hash(i, 1);
        record.len = 1000 + i;
        record.updateType = i % 5 == 0 ? kelvo::UpdateType::laterUpdate : (i % 2 ? kelvo::UpdateType::update : kelvo::UpdateType::builtIn);
        server.records.push_back(record);
        kelvo::VFile packaged = record;
        packaged.updateType = kelvo::UpdateType::builtIn;
        if (i % 7 == 0) packaged.hash = Hash(i, 2);
        base.records.push_back(packaged);
        if (i <= kDownloaded) downloaded += record.name + "," + (i % 6 == 0 ? Hash(i, 3) : record.hash) + "\n";
    }
    const std::string platform = *PlatformUtility::PlatformName();
    WriteFile(work / "server" / platform / "ver", server.Serialize());
    WriteFile(work / "server" / platform / "version", "res=11\ndll=0\napkFlag=0\napk0=1\n");
    WriteFile(work / "package" / "version", "res=10\ndll=0\napkFlag=0\napk0=1\n");
    WriteFile(work / "package" / "ver", base.Serialize());
    WriteFile(work / "writable" / "ver.base", base.Serialize());
    WriteFile(work / "writable" / "version.base", "res=10\n");
    WriteFile(work / "writable" / "version", "res=10\ndll=0\nupdateStep=1\n");
    WriteFile(work / "writable" / "downloaded", downloaded);
}

// Marks where the comparison begins ("901") and ends (progress 1 after it).
struct Marks : IUpdater {
    bool comparing = false;
    bool done = false;
    void OnStart() override {}
    void OnMessage(const std::string& msg) override {
        if (msg == "901") comparing = true;
    }
    void OnProgress(float progress) override {
        if (comparing && progress >= 1.0f) done = true;
    }
    void OnVersion(const std::string&) override {}
    void OnClear() override {}
};

struct Outcome {
    double cpuMs = 0;
    double longestFrameMs = 0;
    double longestOtherFrameMs = 0;  // the server stage, the decision and reading the list
    long pageFaults = 0;             // minor faults during the comparison: memory it touched first
    int frames = 0;
    size_t queued = 0;
    size_t deferred = 0;
    bool ok = false;
};

Outcome RunComparison(const fs::path& work) {
    MakeFiles(work);
    Outcome out;
    engine::Player player;
    kelvo::UpdateStore::Install(std::make_shared<kelvo::UpdateStore>());
    kelvo::Versions::laterUpdateFileList().Clear();
    auto config = std::make_shared<EnvConfig>();
    config->resServerUrl = "file://" + (work / "server").string() + "/";
    config->checkVersion = true;
    EnvConfig::SetInstance(config);
    kelvo::Versions::SetPaths((work / "package").string() + "/", (work / "writable").string() + "/");
    Marks marks;
    auto* host = engine::SceneObject::Create("GameManager");
    auto* manager = host->AddComponent<VersionManager>();
    manager->listener = &marks;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // Frames at 60 per second, as the player runs them: waiting for a worker costs idle frames,
    // not a busy loop.
    const auto frameLength = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / 60.0));
    auto next = std::chrono::steady_clock::now();
    double windowStart = -1;
    rusage usageAtStart{};
    while (!marks.done && std::chrono::steady_clock::now() < giveUp) {
        // Frames that begin once the list has been read: the comparison's own. Its CPU time is the
        // whole process's from the first of them to the end, workers between frames included.
        const bool measuring = marks.comparing;
        if (measuring && windowStart < 0) {
            windowStart = ProcessCpuMs();
            getrusage(RUSAGE_SELF, &usageAtStart);
        }
        const auto begin = std::chrono::steady_clock::now();
        player.RunFrame();
        const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        if (!measuring) out.longestOtherFrameMs = std::max(out.longestOtherFrameMs, wall);
        if (measuring) {
            out.longestFrameMs = std::max(out.longestFrameMs, wall);
            ++out.frames;
        }
        if (marks.done) {
            out.cpuMs = ProcessCpuMs() - windowStart;
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            out.pageFaults = usage.ru_minflt - usageAtStart.ru_minflt;
        }
        next += frameLength;
        if (next > std::chrono::steady_clock::now())
            std::this_thread::sleep_until(next);
        else
            next = std::chrono::steady_clock::now();
    }
    out.ok = marks.done;
    if (kelvo::Downloader* scheduler = manager->downloader()) out.queued = scheduler->downloads().size();
    out.deferred = kelvo::Versions::laterUpdateFileList().size();
    return out;
}

struct Bare {
    double totalMs = 0;    // reading both lists and the look-ups
    double lookupsMs = 0;  // the look-ups alone
};

// The same answers with nothing else: the downloaded list and the base list read from their files
// by the comparison's own readers, then the two look-ups per record of the server's list (which the
// comparison, too, has in memory when it begins).
Bare BareLoop(const fs::path& work) {
    MakeFiles(work);
    const std::string platform = *PlatformUtility::PlatformName();
    const std::vector<kelvo::VFile> list = kelvo::Versions::LoadVersions((work / "server" / platform / "ver").string());
    Bare out;
    const double begin = ProcessCpuMs();
    const kelvo::BaseList base =
        kelvo::BaseList::Parse(kelvo::updatefiles::ReadWhole((work / "writable" / "ver.base").string()).value_or(std::nullopt).value_or(""));
    const kelvo::DownloadedList downloaded =
        kelvo::DownloadedList::Parse(kelvo::updatefiles::ReadWhole((work / "writable" / "downloaded").string()).value_or(std::nullopt).value_or(""));
    const double read = ProcessCpuMs();
    size_t hits = 0;
    for (size_t i = 1; i < list.size(); ++i) {
        hits += downloaded.Has(list[i].name, list[i].hash);
        hits += base.Ships(list[i].name, list[i].hash);
    }
    const double end = ProcessCpuMs();
    if (hits == 0) std::printf("(no hits)\n");
    out.totalMs = end - begin;
    out.lookupsMs = end - read;
    return out;
}

void BM_Comparison(benchmark::State& state) {
    for (auto _ : state) {
        fs::remove_all(g_work / "writable");
        const Outcome run = RunComparison(g_work);
        if (!run.ok) {
            state.SkipWithError("the comparison did not finish");
            return;
        }
        state.SetIterationTime(run.cpuMs / 1e3);
        state.counters["longest_frame_ms"] = run.longestFrameMs;
        state.counters["frame_before_ms"] = run.longestOtherFrameMs;  // server stage, decision, list read
        state.counters["page_faults"] = static_cast<double>(run.pageFaults);
        state.counters["frames"] = run.frames;
        state.counters["queued"] = static_cast<double>(run.queued);
        state.counters["deferred"] = static_cast<double>(run.deferred);
    }
}
BENCHMARK(BM_Comparison)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BareLoop(benchmark::State& state) {
    for (auto _ : state) {
        fs::remove_all(g_work / "writable");
        const Bare bare = BareLoop(g_work);
        state.SetIterationTime(bare.totalMs / 1e3);
        state.counters["lookups_ms"] = bare.lookupsMs;
    }
}
BENCHMARK(BM_BareLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    engine::ConfigureAllocatorForClient();  // as kelvo-client runs
    engine::Log::SetStderrSink(false);
    char pattern[] = "/tmp/kelvo-bench-comparison-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    g_work = pattern;
    std::printf("resource comparison: %d server records, %d downloaded names, %d base records\n", kRecords, kDownloaded,
                kRecords);
    const int status = kelvo::bench::Run(argc, argv, [](kelvo::bench::RatioReporter& r) {
        r.TimeAtMost("comparison CPU time (workers included)", "BM_Comparison", 50e-3);
        r.AtMostTimes("comparison vs the bare loop (CPU time)", "BM_Comparison", "BM_BareLoop", 3.0);
        r.CounterHighestAtMost("longest comparison frame (of every run)", "BM_Comparison", "longest_frame_ms", 8, "ms");
        std::vector<double> lookups = r.CounterValues("BM_BareLoop", "lookups_ms");
        if (!lookups.empty())
            std::printf("%-52s %10.3f ms (median; for information)\n", "of the bare loop, the look-ups alone",
                        kelvo::bench::RatioReporter::Median(lookups));
    });
    fs::remove_all(g_work);
    return status;
}
