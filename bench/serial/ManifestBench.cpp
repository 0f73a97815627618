// Manifest decode speed: a manifest of 20,000 assets and 3,000 bundles, written by our encoder, decoded
// by us (Google Benchmark) and, when mono is on PATH, by the reference formatter from the same bytes in
// the same run. Prints the ratio of the two medians; the goal is at least 10x.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "client/update/Manifest.h"
#include "engine/serial/NrbfReader.h"

namespace {

constexpr int kAssets = 20000;
constexpr int kBundles = 3000;

// Same shape as the reference side's own large manifest: 200 dirs, asset paths, 0-4 deps per bundle.
kelvo::Manifest BigManifest() {
    std::mt19937 rng(42);
    kelvo::Manifest m;
    m.activeVariants = std::vector<kelvo::NullableString>{"hd", "en"};
    m.dirs.emplace();
    for (int i = 0; i < 200; ++i) m.dirs->push_back("dir/sub" + std::to_string(i));
    m.assets.emplace();
    for (int i = 0; i < kAssets; ++i)
        m.assets->push_back(kelvo::AssetRef{"assets/path/to/asset_" + std::to_string(i) + ".png", static_cast<int32_t>(rng() % kBundles),
                                            static_cast<int32_t>(rng() % 200)});
    m.bundles.emplace();
    for (int i = 0; i < kBundles; ++i) {
        std::vector<int32_t> deps(rng() % 5);
        for (auto& d : deps) d = static_cast<int32_t>(rng() % kBundles);
        char hash[9];
        std::snprintf(hash, sizeof hash, "%08x", i);
        m.bundles->push_back(kelvo::BundleRef{"bundle_" + std::to_string(i) + ".ab", i, deps, static_cast<int64_t>(rng()) * 16,
                                              std::string(hash) + "0123456789abcdef0123456789ab"});
    }
    return m;
}

const std::string& Bytes() {
    static const std::string bytes = kelvo::EncodeManifest(BigManifest());
    return bytes;
}

void BM_DecodeManifest(benchmark::State& state) {
    const std::string& bytes = Bytes();
    for (auto _ : state) {
        auto r = kelvo::DecodeManifest(bytes);
        if (!r || r.value->assets->size() != kAssets) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeManifest)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ReadGraphOnly(benchmark::State& state) {
    const std::string& bytes = Bytes();
    for (auto _ : state) {
        auto r = engine::NrbfReader::Read(bytes);
        if (!r) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ReadGraphOnly)->Unit(benchmark::kMillisecond);

void BM_EncodeManifest(benchmark::State& state) {
    kelvo::Manifest m = BigManifest();
    for (auto _ : state) benchmark::DoNotOptimize(kelvo::EncodeManifest(m));
}
BENCHMARK(BM_EncodeManifest)->Unit(benchmark::kMillisecond);

// Keeps the console output and remembers the median of our decode.
class Recorder : public benchmark::ConsoleReporter {
public:
    double decodeMedianMs = 0;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_name.function_name == "BM_DecodeManifest" && run.aggregate_name == "median")
                decodeMedianMs = run.GetAdjustedRealTime();  // already in the benchmark's unit (ms)
        ConsoleReporter::ReportRuns(runs);
    }
};

std::string Run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        if (pclose(p) != 0) out.clear();
    }
    return out;
}

double Field(const std::string& text, const std::string& key) {
    size_t at = text.find(key + "=");
    return at == std::string::npos ? 0 : std::atof(text.c_str() + at + key.size() + 1);
}

void CompareWithReference(double oursMs) {
    std::printf("\nmanifest: %d assets, %d bundles, %zu bytes\n", kAssets, kBundles, Bytes().size());
    if (oursMs <= 0) {
        std::printf("our decode was not measured (filtered out?): no comparison\n");
        return;
    }
    if (std::system("command -v mono >/dev/null 2>&1 && command -v mcs >/dev/null 2>&1") != 0) {
        std::printf("mono/mcs not on PATH: no reference comparison (ours: %.3f ms)\n", oursMs);
        return;
    }
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kelvo-bench-manifest-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string file = (dir / "manifest.bytes").string();
    std::ofstream(file, std::ios::binary) << Bytes();
    std::string exe = (dir / "Manifest.exe").string();
    std::string compile = "mcs -optimize+ -out:" + exe + " " KELVO_BENCH_SOURCE_DIR "/MonoDecode.cs >/dev/null 2>&1 && echo ok";
    std::string out = Run(compile).empty() ? std::string() : Run("mono --optimize=all " + exe + " " + file + " 20");
    std::filesystem::remove_all(dir);
    double monoMs = Field(out, "median_ms");
    if (monoMs <= 0) {
        std::printf("reference decode failed to run: no comparison\n");
        return;
    }
    std::printf("reference formatter (mono): median %.3f ms, min %.3f ms  [%s]\n", monoMs, Field(out, "min_ms"),
                out.substr(0, out.find('\n')).c_str());
    std::printf("ours: median %.3f ms\n", oursMs);
    std::printf("ratio: %.1fx faster (goal: at least 10x) -> %s\n", monoMs / oursMs, monoMs / oursMs >= 10 ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    CompareWithReference(recorder.decodeMedianMs);
    return 0;
}
