// CRC-32 of a 256 MiB buffer: the client's fast path against zlib's crc32, their repetitions
// interleaved; goal: at least twice as fast as zlib. The buffer is allocated and filled once,
// before either is timed.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "client/util/Crc32Fast.h"

using namespace kelvo;

namespace {

// Must stay a multiple of 8 for the fill loop, and below 4 GiB for zlib's 32-bit length;
// 268,435,456 meets both.
constexpr std::size_t kSize = std::size_t(256) << 20;

// Filled on the first call and shared by reference afterwards. main makes that call before the
// benchmarks run, which keeps the fill out of the timings.
const std::vector<std::uint8_t>& Buffer() {
    static const std::vector<std::uint8_t> buffer = [] {
        std::vector<std::uint8_t> b(kSize);
        // The fixed seed gives the same bytes in every run.
        std::mt19937_64 rng(42);
        for (std::size_t i = 0; i < b.size(); i += 8) {
            const std::uint64_t v = rng();
            // Spreads one draw over eight bytes, lowest first, so the content does not depend on
            // the machine's byte order.
            for (int k = 0; k < 8; ++k) b[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
        }
        return b;
    }();
    return buffer;
}

void Ours(benchmark::State& state) {
    const auto& b = Buffer();
    // Each round starts again from 0, as the zlib call does; DoNotOptimize keeps the unused result
    // from being dropped.
    for (auto _ : state) benchmark::DoNotOptimize(Crc32Fast::Update(0, b.data(), b.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
}

// Forces the table path whatever the processor offers; its time is printed but held to no goal.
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

// main looks the results up by these names, so a rename must be made there too.
BENCHMARK(Ours)->Name("crc32/ours")->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(OursTableOnly)->Name("crc32/ours_table_path")->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(Zlib)->Name("crc32/zlib")->Unit(benchmark::kMillisecond)->MinTime(0.5);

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
    // Speed means nothing if the results differ, so both paths must match zlib before anything is
    // timed; a mismatch exits with 1.
    const std::uint32_t ours = Crc32Fast::Update(0, b.data(), b.size());
    const std::uint32_t table = Crc32Fast::UpdateWith(Crc32Fast::Path::Table, 0, b.data(), b.size());
    const auto zlib = static_cast<std::uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size())));
    if (ours != zlib || table != zlib) {
        std::fprintf(stderr, "CRC mismatch: ours %08x, table %08x, zlib %08x\n", ours, table, zlib);
        return 1;
    }
    std::printf("CRC-32 of %zu MiB, path: %s\n", kSize >> 20, PathName(Crc32Fast::ActivePath()));
    return kelvo::bench::Run(argc, argv, [](kelvo::bench::RatioReporter& r) {
        for (const char* name : {"crc32/ours", "crc32/ours_table_path", "crc32/zlib"}) {
            double seconds = r.MedianSeconds(name);
            // The guard skips a benchmark without a time and avoids dividing by zero. GB is
            // decimal here: 268,435,456 bytes in 20 ms print as 13.42 GB/s.
            if (seconds > 0) std::printf("  %-24s %8.2f ms  %6.2f GB/s\n", name, seconds * 1e3, kSize / seconds / 1e9);
        }
        r.AtLeastTimesFaster("CRC-32 of 256 MiB, ours against zlib", "crc32/ours", "crc32/zlib", 2.0);
    });
}
