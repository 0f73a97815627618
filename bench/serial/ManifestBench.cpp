// Manifest decode speed: a manifest of 20,000 assets and 3,000 bundles, written by our encoder, decoded
// by us and, when mono is on PATH, by the reference formatter from the same bytes, in one mono
// process kept running beside the benchmark so that each of its decodes is one repetition
// interleaved with ours. Goal: at least 10x faster than the reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "bench/support/RatioReporter.h"
#include "client/updatefiles/Manifest.h"
#include "engine/serial/NrbfReader.h"

using namespace kelvo;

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
BENCHMARK(BM_DecodeManifest)->Unit(benchmark::kMillisecond);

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

// The reference formatter in a mono process of its own, fed one decode request per line.
class MonoPeer {
public:
    // Compiles the peer and starts it on the manifest bytes; false (with the reason) when mono or
    // mcs is missing or the peer does not come up.
    bool Start(std::string& why) {
        if (std::system("command -v mono >/dev/null 2>&1 && command -v mcs >/dev/null 2>&1") != 0) {
            why = "mono/mcs not on PATH";
            return false;
        }
        m_dir = std::filesystem::temp_directory_path() / ("kelvo-bench-manifest-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
        std::string file = (m_dir / "manifest.bytes").string();
        std::ofstream(file, std::ios::binary) << Bytes();
        std::string exe = (m_dir / "Manifest.exe").string();
        std::string compile = "mcs -optimize+ -out:" + exe + " " KELVO_BENCH_SOURCE_DIR "/MonoDecode.cs >/dev/null 2>&1";
        if (std::system(compile.c_str()) != 0) {
            why = "mcs could not compile MonoDecode.cs";
            return false;
        }
        int toPeer[2], fromPeer[2];
        if (pipe(toPeer) != 0 || pipe(fromPeer) != 0) {
            why = "no pipe";
            return false;
        }
        m_pid = fork();
        if (m_pid == 0) {
            dup2(toPeer[0], 0);
            dup2(fromPeer[1], 1);
            close(toPeer[1]);
            close(fromPeer[0]);
            execlp("mono", "mono", "--optimize=all", exe.c_str(), file.c_str(), "serve", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(toPeer[0]);
        close(fromPeer[1]);
        m_in = fdopen(toPeer[1], "w");
        m_out = fdopen(fromPeer[0], "r");
        std::string ready = ReadLine();
        if (ready.rfind("ready", 0) != 0) {
            why = "the reference peer did not start";
            return false;
        }
        m_banner = ready;
        return true;
    }
    // Milliseconds of one decode by the reference; negative when the peer failed.
    double Decode() {
        if (!m_in || std::fputs("1\n", m_in) < 0 || std::fflush(m_in) != 0) return -1;
        std::string line = ReadLine();
        return line.empty() ? -1 : std::atof(line.c_str());
    }
    const std::string& banner() const { return m_banner; }
    ~MonoPeer() {
        if (m_in) std::fclose(m_in);  // the peer ends at the end of its input
        if (m_out) std::fclose(m_out);
        if (m_pid > 0) waitpid(m_pid, nullptr, 0);
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
    }

private:
    std::string ReadLine() {
        char buffer[256];
        if (!m_out || !std::fgets(buffer, sizeof buffer, m_out)) return {};
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        return line;
    }

    std::filesystem::path m_dir;
    pid_t m_pid = -1;
    FILE* m_in = nullptr;
    FILE* m_out = nullptr;
    std::string m_banner;
};

MonoPeer* g_peer = nullptr;
std::string g_peerMissing;

void BM_ReferenceDecode(benchmark::State& state) {
    if (!g_peer) {
        state.SkipWithError(g_peerMissing.c_str());
        return;
    }
    for (auto _ : state) {
        double ms = g_peer->Decode();
        if (ms < 0) {
            state.SkipWithError("the reference peer failed");
            break;
        }
        state.SetIterationTime(ms / 1e3);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Bytes().size()));
}
BENCHMARK(BM_ReferenceDecode)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    std::printf("manifest: %d assets, %d bundles, %zu bytes\n", kAssets, kBundles, Bytes().size());
    MonoPeer peer;
    if (peer.Start(g_peerMissing)) {
        g_peer = &peer;
        std::printf("reference formatter (mono): %s\n", peer.banner().c_str());
    } else {
        std::printf("no reference comparison: %s\n", g_peerMissing.c_str());
    }
    return kelvo::bench::Run(argc, argv, [](kelvo::bench::RatioReporter& r) {
        r.AtLeastTimesFaster("manifest decode, ours against the reference formatter", "BM_DecodeManifest", "BM_ReferenceDecode", 10.0);
    });
}
