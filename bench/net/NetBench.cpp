// Network benchmarks, each compared in the same run:
//  - framing (client frames: CRC over salt + frame, DES token), reassembly and decoding of server
//    frames, in MB/s on one core, against the goal of 1 GB/s for the three stages together;
//  - echo round trips per second of WebSocketClient (one message in flight, the frame loop spinning)
//    against the Node `ws` game peer, and of a Node `ws` client doing the same against the same peer
//    (goal: Kelvo at least as many).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/net/ByteArrayBuffer.h"
#include "client/net/FrameProof.h"
#include "client/net/NetManager.h"
#include "client/net/WebSocketClient.h"
#include "client/util/Settings.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "bench/support/RatioReporter.h"
#include "tests/peers/NodePeer.h"

using namespace kelvo;

namespace {

using Bytes = std::vector<uint8_t>;

void PutInt32(Bytes& out, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

// 16 MiB of server frames with `body` bytes each, cut into 16 KiB WebSocket payloads.
std::vector<Bytes> ServerStream(std::size_t body) {
    Bytes all;
    const std::size_t total = 16u << 20;
    while (all.size() < total) {
        PutInt32(all, static_cast<int32_t>(8 + body));
        PutInt32(all, 1001);
        PutInt32(all, 0);
        all.resize(all.size() + body, 0x5a);
    }
    std::vector<Bytes> payloads;
    for (std::size_t at = 0; at < all.size(); at += 16384)
        payloads.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                              all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), at + 16384)));
    return payloads;
}

void Receive(benchmark::State& state, std::size_t body) {
    const auto payloads = ServerStream(body);
    std::size_t bytes = 0;
    for (const Bytes& p : payloads) bytes += p.size();
    WebSocketClient client;
    for (auto _ : state) {
        ByteArrayBuffer buffer;
        std::size_t decoded = 0;
        for (const Bytes& p : payloads) {
            buffer.pushByteArray(p);
            for (const Bytes& f : buffer.split()) decoded += client.decodeSocketByteArray(&f)->getLength();
        }
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void Send(benchmark::State& state, std::size_t bodySize) {
    const Bytes body(bodySize, 0x33);
    WebSocketClient client;
    client.SetClock([] { return 1766620800.0; });
    const FrameProofValues proof = FrameProofValues::FromSettings(*Settings::Current());
    int32_t seq = 0;
    for (auto _ : state) {
        const Bytes token = client.eightDESEncry(++seq);
        benchmark::DoNotOptimize(frameproof::BuildClientFrame(proof.preCrcBytes,
                                                              std::span<const uint8_t, 8>(token.data(), 8), 1, body));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (body.size() + 24)));
}

BENCHMARK_CAPTURE(Receive, small, 1024)->Name("net/reassemble_decode/1024")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Receive, large, 16384)->Name("net/reassemble_decode/16384")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Send, small, 1024)->Name("net/frame/1024")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Send, large, 16384)->Name("net/frame/16384")->Unit(benchmark::kMicrosecond);

double KelvoRoundTripsPerSecond(const std::string& url, double seconds, std::size_t bodySize) {
    engine::PlayerOptions options;
    auto clock = std::make_shared<engine::ManualClock>();
    options.clock = clock;
    engine::Player player(options);
    NetManager::ClearEvents();
    WebSocketClient client;
    client.Connect(url, 1);
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!client.IsConnect() && std::chrono::steady_clock::now() < guard) player.RunFrames(1);
    if (!client.IsConnect()) return 0;
    const Bytes body(bodySize, 7);
    long trips = 0;
    // The first 0.3 s are not counted, as on the Node side.
    const auto opened = std::chrono::steady_clock::now();
    auto start = opened;
    bool counting = false;
    double elapsed = 0;
    client.SendMessage(1, body);
    while (elapsed < seconds && client.IsConnect()) {
        player.RunFrames(1);
        if (client.WaitingFrames() > 0) {
            client.Read();
            const auto now = std::chrono::steady_clock::now();
            if (!counting && now - opened >= std::chrono::milliseconds(300)) {
                counting = true;
                start = now;
            } else if (counting) {
                ++trips;
            }
            client.SendMessage(1, body);
            NetManager::ClearEvents();
        }
        if (counting) elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    client.Close();
    NetManager::ClearEvents();
    return trips / elapsed;
}

double NodeRoundTripsPerSecond(const std::string& url, double seconds, std::size_t bodySize) {
    const std::string script = kelvo::test::NodePeer::Folder() + "/../../bench/net/echo-client.js";
    const std::string command = "node '" + script + "' '" + url + "/websocket?port=1' " + std::to_string(seconds) +
                                " " + Settings::Current()->network.crcSalt + " " + std::to_string(bodySize);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return 0;
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    if (!got) return 0;
    long trips = 0;
    double took = 0;
    if (std::sscanf(line, "{\"roundTrips\":%ld,\"seconds\":%lf}", &trips, &took) != 2 || took <= 0) return 0;
    return trips / took;
}

// Bytes one iteration of each framing benchmark handles.
std::size_t StreamBytes(std::size_t body) {
    std::size_t bytes = 0;
    for (const Bytes& p : ServerStream(body)) bytes += p.size();
    return bytes;
}

void Verdicts(kelvo::bench::RatioReporter& r) {
    for (std::size_t body : {1024u, 16384u}) {
        const std::string size = std::to_string(body);
        const double frame = r.MedianSeconds("net/frame/" + size) / static_cast<double>(body + 24);
        const double receive = r.MedianSeconds("net/reassemble_decode/" + size) / static_cast<double>(StreamBytes(body));
        const std::string label = "framing + reassembly + decoding, " + size + "-byte bodies";
        if (frame <= 0 || receive <= 0) {
            r.NotMeasured(label.c_str());
            continue;
        }
        // One byte sent through framing plus one received through reassembly and decoding, on one
        // core; 1 ns per byte is 1 GB/s.
        std::printf("  %s-byte bodies: framing %.0f MB/s, reassembly + decoding %.0f MB/s, together %.0f MB/s\n",
                    size.c_str(), 1e-6 / frame, 1e-6 / receive, 1e-6 / (frame + receive));
        r.ValueAtMost(label.c_str(), (frame + receive) * 1e9, 1.0, "ns/B");
    }

    kelvo::test::NodePeer peer;
    if (!peer.running()) {
        std::printf("  echo comparison: %s\n", peer.error().c_str());
        r.NotMeasured("echo round trip, WebSocketClient against Node ws");
        return;
    }
    // Alternating one-second rounds, so both sides see the same load on a shared machine; the
    // median round of each is compared.
    constexpr int kRounds = 5;
    for (std::size_t body : {16u, 4096u}) {
        std::vector<double> kelvoRounds, nodeRounds;
        for (int round = 0; round < kRounds; ++round) {
            kelvoRounds.push_back(KelvoRoundTripsPerSecond(peer.BaseUrl(), 1.0, body));
            nodeRounds.push_back(NodeRoundTripsPerSecond(peer.BaseUrl(), 1.0, body));
        }
        const double kelvo = kelvo::bench::RatioReporter::Median(kelvoRounds);
        const double node = kelvo::bench::RatioReporter::Median(nodeRounds);
        const std::string label = "echo round trip, " + std::to_string(body) + "-byte bodies, time vs Node ws";
        if (kelvo <= 0 || node <= 0) {
            r.NotMeasured(label.c_str());
            continue;
        }
        std::printf("  echo, %zu-byte bodies (median of %d one-second rounds): WebSocketClient %.0f round trips/s, "
                    "Node ws client %.0f round trips/s\n",
                    body, kRounds, kelvo, node);
        // Time per round trip against Node's: at most 1 means at least as many round trips.
        r.ValueAtMost(label.c_str(), node / kelvo, 1.0, "x");
    }
}

}  // namespace

int main(int argc, char** argv) {
    engine::Log::SetStderrSink(false);
    return kelvo::bench::Run(argc, argv, Verdicts, {"--benchmark_repetitions=5"});
}
