// CRC-32 of a 256 MiB buffer: the client's fast path against zlib's crc32 in the same run, then
// the ratio of their times. The buffer is allocated and filled once, before either is timed.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "client/util/Crc32Fast.h"

namespace {

constexpr std::size_t kSize = std::size_t(256) << 20;

const std::vector<std::uint8_t>& Buffer() {
    static const std::vector<std::uint8_t> buffer = [] {
        std::vector<std::uint8_t> b(kSize);
        std::mt19937_64 rng(42);
        for (std::size_t i = 0; i < b.size(); i += 8) {
            const std::uint64_t v = rng();
            for (int k = 0; k < 8; ++k) b[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
        }
        return b;
    }();
    return buffer;
}

void Ours(benchmark::State& state) {
    const auto& b = Buffer();
    for (auto _ : state) benchmark::DoNotOptimize(Crc32Fast::Update(0, b.data(), b.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
}

void OursTableOnly(benchmark::State& state) {
    const auto& b = Buffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc32Fast::UpdateWith(Crc32Fast::Path::Table, 0, b.data(), b.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
}

void Zlib(benchmark::State& state) {
    const auto& b = Buffer();
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0, b.data(), static_cast<uInt>(b.size())));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
}

BENCHMARK(Ours)->Name("crc32/ours")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(OursTableOnly)->Name("crc32/ours_table_path")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Zlib)->Name("crc32/zlib")->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Prints as usual and keeps each benchmark's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                seconds[run.run_name.function_name] = run.GetAdjustedRealTime() / 1e3;  // reported in ms
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

const char* PathName(Crc32Fast::Path path) {
    switch (path) {
        case Crc32Fast::Path::WideCarryLessMultiply: return "256-bit carry-less multiply";
        case Crc32Fast::Path::CarryLessMultiply: return "128-bit carry-less multiply";
        default: return "table (slicing by 16)";
    }
}

}  // namespace

int main(int argc, char** argv) {
    const auto& b = Buffer();
    const std::uint32_t ours = Crc32Fast::Update(0, b.data(), b.size());
    const std::uint32_t table = Crc32Fast::UpdateWith(Crc32Fast::Path::Table, 0, b.data(), b.size());
    const auto zlib = static_cast<std::uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size())));
    if (ours != zlib || table != zlib) {
        std::fprintf(stderr, "CRC mismatch: ours %08x, table %08x, zlib %08x\n", ours, table, zlib);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto& s = reporter.seconds;
    if (s.count("crc32/ours") && s.count("crc32/zlib")) {
        const double mib = double(kSize) / (1 << 20);
        std::printf("\nCRC-32 of %.0f MiB, path: %s\n", mib, PathName(Crc32Fast::ActivePath()));
        std::printf("  ours  %8.2f ms  %6.2f GB/s\n", s.at("crc32/ours") * 1e3, kSize / s.at("crc32/ours") / 1e9);
        if (s.count("crc32/ours_table_path"))
            std::printf("  table %8.2f ms  %6.2f GB/s\n", s.at("crc32/ours_table_path") * 1e3,
                        kSize / s.at("crc32/ours_table_path") / 1e9);
        std::printf("  zlib  %8.2f ms  %6.2f GB/s\n", s.at("crc32/zlib") * 1e3, kSize / s.at("crc32/zlib") / 1e9);
        std::printf("  ratio zlib time / our time: %.2fx (target: at least 2x)\n", s.at("crc32/zlib") / s.at("crc32/ours"));
    }
    return 0;
}
