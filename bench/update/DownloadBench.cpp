// A hot update of 200 packs of 1 MiB from a local nginx, once with every connection held to
// 1 MiB/s (a phone-like link) and once unthrottled: the download scheduler in the real player loop
// at 60 frames per second against aria2c -j20 on the same URL list, in the same run.
//
// Each side runs in its own child process so its CPU time and peak RSS are its own (wait4).
// Prints the wall-time ratio (goal <= 1.05), the CPU-time ratio (goal <= 1.2), the client's peak
// RSS (goal <= 64 MiB) and its longest main-thread frame (goal <= 8 ms).
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client/update/CRC32.h"
#include "client/update/Downloader.h"
#include "client/update/HashUtility.h"
#include "client/update/IUpdateMessageBox.h"
#include "client/update/Versions.h"
#include "client/util/Crc32Fast.h"
#include "engine/core/Allocator.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "tests/support/NginxServer.h"

// Builds a set of packs on disk, serves them through nginx and times two downloaders on them, one
// after the other so that they do not compete for the machine. The client side is a fork of this
// process that inherits the pack list, runs the scheduler and sends three doubles back through a
// pipe; the aria2c side is a spawned program fed a URL list. Both are timed from just before the
// process starts until wait4 returns, and both end as an Outcome for Print to compare. The packs
// are made once and shared by all four transfers.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPacks = 200;
constexpr size_t kPackBytes = 1 << 20;
constexpr const char* kAria = "/usr/bin/aria2c";

struct Pack {
    std::string name;
    std::string hash;
};

// ok starts false, so a side that could not be started counts as failed.
struct Outcome {
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double peakRssMiB = 0;
    double longestFrameMs = 0;  // client only
    long frames = 0;            // client only
    bool ok = false;
};

// Returns -1 when the program cannot be started. The first argument must be a full path, because
// posix_spawn does not search PATH. The argv pointers borrow the strings in args, which live
// through the call, and the list needs its closing null.
pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// 3 s and 250000 microseconds give 3.25.
double Seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; }

// Waits for the child and fills in what the kernel measured of it.
int Reap(pid_t pid, Clock::time_point started, Outcome& out) {
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    // Read as soon as wait4 returns, so the wall time covers process start, transfers and exit.
    out.wallSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    out.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    // Linux reports ru_maxrss in KiB: 51200 becomes 50 MiB.
    out.peakRssMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    // Returned undecoded: callers test WIFEXITED before the exit code, so a child killed by a
    // signal does not pass for a success.
    return status;
}

// Writes the packs (streamed from one 1 MiB buffer) and returns their names and CRCs.
std::vector<Pack> MakePacks(const fs::path& root) {
    std::vector<Pack> packs;
    std::string buffer(kPackBytes, '\0');
    fs::create_directories(root);
    for (int i = 0; i < kPacks; ++i) {
        // The seed depends only on i, so each run writes the same bytes while the packs differ
        // from one another.
        uint32_t x = 2654435761u * static_cast<uint32_t>(i + 1);
        for (auto& c : buffer) {
            // Unsigned arithmetic wraps modulo 2^32. The top byte is used because the low bits of
            // such a generator repeat after short cycles.
            x = x * 1664525u + 1013904223u;
            c = static_cast<char>(x >> 24);
        }
        Pack pack;
        pack.name = std::to_string(i);
        // For i = 7 the name grows from 7 to p7 and then to p7.qpak.
        pack.name.insert(0, 1, 'p');
        pack.name += ".qpak";
        std::ofstream(root / pack.name, std::ios::binary).write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const uint32_t crc = Crc32Fast::Update(0, buffer.data(), buffer.size());
        pack.hash = kelvo::HashUtility::ToHash(kelvo::CRC32::UInt32ToBigEndianBytes(crc));
        packs.push_back(pack);
    }
    return packs;
}

// Compares sizes only, not contents. A missing file sets ec and yields the largest uintmax_t as
// its size, so it fails the check as well.
bool AllInPlace(const fs::path& dir, const std::vector<Pack>& packs) {
    std::error_code ec;
    for (const auto& pack : packs)
        if (fs::file_size(dir / pack.name, ec) != kPackBytes || ec) return false;
    return true;
}

// The client side, in the child: the scheduler on "Downloader" driven by the player loop at
// 60 frames per second until every pack is verified. Writes the frame figures to `reportFd`.
int RunClient(const std::string& base, const fs::path& out, const std::vector<Pack>& packs, int reportFd) {
    engine::Log::SetStderrSink(false);
    engine::Player player;
    kelvo::Versions::SetPaths("", out.string() + "/");
    auto* downloader = engine::SceneObject::Create("Downloader")->AddComponent<kelvo::Downloader>();
    bool finished = false;
    downloader->onFinished = [&] { finished = true; };
    for (const auto& pack : packs)
        downloader->AddDownload(base + pack.name, pack.name, (out / pack.name).string(), pack.hash,
                                static_cast<int64_t>(kPackBytes));
    downloader->StartDownload();

    const auto frame = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60.0));
    // Bounds a stalled run: leaving the loop this way keeps finished false, and the report then
    // says failure.
    const auto giveUp = Clock::now() + std::chrono::minutes(5);
    auto next = Clock::now();
    double longest = 0;
    long frames = 0;
    bool boxShown = false;
    while (!finished && Clock::now() < giveUp) {
        // Only RunFrame is timed; the box check and the sleep stay outside the measured span.
        const auto begin = Clock::now();
        player.RunFrame();
        const auto end = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(end - begin).count());
        ++frames;
        // The cast gives null when another kind of box is current, and the check is then skipped.
        // An open box ends the run as a failure, since nothing in this loop answers it.
        if (auto* box = dynamic_cast<kelvo::LoggingUpdateMessageBox*>(&kelvo::IUpdateMessageBox::Current()))
            if (box->open() > 0) {
                boxShown = true;
                break;
            }
        // Advancing by a fixed period keeps small sleep errors from adding up. A frame that
        // overruns moves next to its own end: after a 40 ms frame the loop goes on at once, but
        // does not rush through the periods it missed.
        next += frame;
        if (next > end)
            std::this_thread::sleep_until(next);
        else
            next = end;
    }
    kelvo::Versions::CheckAddDownloadedList(true);
    // Everything travels as doubles so that one small write carries the whole report; 1.0 in the
    // last slot means success.
    double report[3] = {longest, static_cast<double>(frames), finished && !boxShown && AllInPlace(out, packs) ? 1.0 : 0.0};
    if (::write(reportFd, report, sizeof report) != static_cast<ssize_t>(sizeof report)) return 2;
    return 0;
}

Outcome Client(const std::string& base, const fs::path& out, const std::vector<Pack>& packs) {
    // The throttled and unthrottled runs share this directory, so the packs of the first must not
    // be there when the second starts.
    fs::remove_all(out);
    fs::create_directories(out);
    int fds[2];
    if (::pipe(fds) != 0) return {};
    // The child must not inherit (and print again) what the parent has buffered.
    std::fflush(nullptr);
    const auto started = Clock::now();
    // The child reads the packs from its copy of the parent's memory and leaves by _exit, which
    // skips the exit handlers it inherited.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        engine::ConfigureAllocatorForClient();  // as kelvo-client runs
        ::_exit(RunClient(base, out, packs, fds[1]));
    }
    ::close(fds[1]);
    Outcome result;
    double report[3] = {0, 0, 0};
    // The parent has closed its own write end by now, which leaves the child as the only writer.
    // If the child dies without reporting, read therefore returns 0 instead of blocking for ever.
    const bool reported = ::read(fds[0], report, sizeof report) == static_cast<ssize_t>(sizeof report);
    ::close(fds[0]);
    const int status = Reap(pid, started, result);
    result.longestFrameMs = report[0];
    result.frames = static_cast<long>(report[1]);
    result.ok = reported && report[2] == 1.0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

Outcome Aria(const std::string& base, const fs::path& out, const fs::path& work, const std::vector<Pack>& packs) {
    fs::remove_all(out);
    fs::create_directories(out);
    const fs::path list = work / "urls.txt";
    {
        std::ofstream urls(list);
        // aria2c names each file after the last part of its URL, which is the name AllInPlace
        // looks for.
        for (const auto& pack : packs) urls << base << pack.name << "\n";
    }
    const auto started = Clock::now();
    // Twenty files run at once, and -x1 with -s1 keeps each on a single connection, so the
    // per-connection rate limit is also a per-file limit.
    pid_t pid = Spawn({kAria, "-j20", "-x1", "-s1", "--file-allocation=none", "--allow-overwrite=true",
                       "--auto-file-renaming=false", "--console-log-level=error", "--summary-interval=0",
                       "--download-result=hide", "--quiet=true", "-d", out.string(), "-i", list.string()});
    Outcome result;
    if (pid <= 0) return result;
    const int status = Reap(pid, started, result);
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && AllInPlace(out, packs);
    return result;
}

const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

void Print(const char* label, const Outcome& ours, const Outcome& peer, bool goals) {
    // Ratios are client over aria2c: 10.4 s against 10.0 s gives 1.04, inside the 1.05 goal.
    const double wall = ours.wallSeconds / peer.wallSeconds, cpu = ours.cpuSeconds / peer.cpuSeconds;
    std::printf("%s\n", label);
    std::printf("  client: wall %.2f s, cpu %.2f s, peak RSS %.1f MiB, longest frame %.2f ms over %ld frames%s\n",
                ours.wallSeconds, ours.cpuSeconds, ours.peakRssMiB, ours.longestFrameMs, ours.frames,
                ours.ok ? "" : "  (FAILED: not every pack verified)");
    std::printf("  aria2c: wall %.2f s, cpu %.2f s, peak RSS %.1f MiB%s\n", peer.wallSeconds, peer.cpuSeconds,
                peer.peakRssMiB, peer.ok ? "" : "  (FAILED)");
    // A pack is 1 MiB, so the pack count doubles as MiB, and 20 is the number of parallel
    // transfers: 200 packs in 10 s are 20 MiB/s, or 1 MiB/s per connection.
    std::printf("  per connection: %.2f MiB/s (client), %.2f MiB/s (aria2c)\n",
                kPacks / ours.wallSeconds / 20.0, kPacks / peer.wallSeconds / 20.0);
    if (goals) {
        std::printf("  wall-time ratio %.3f (goal <= 1.05, %s)\n", wall, Verdict(wall <= 1.05));
        std::printf("  cpu-time ratio  %.3f (goal <= 1.2, %s)\n", cpu, Verdict(cpu <= 1.2));
        std::printf("  peak RSS        %.1f MiB (goal <= 64 MiB, %s)\n", ours.peakRssMiB, Verdict(ours.peakRssMiB <= 64));
        std::printf("  longest frame   %.2f ms (goal <= 8 ms, %s)\n", ours.longestFrameMs, Verdict(ours.longestFrameMs <= 8));
    } else {
        std::printf("  wall-time ratio %.3f, cpu-time ratio %.3f\n", wall, cpu);
    }
}

}  // namespace

int main() {
    if (!kelvo::test::NginxServer::Available() || ::access(kAria, X_OK) != 0) {
        std::fprintf(stderr, "bench_download: needs %s and %s (./kelvo bench installs nginx and aria2)\n",
                     kelvo::test::NginxServer::kBinary, kAria);
        return 1;
    }
    // mkdtemp replaces the X characters in place, hence a writable array.
    char pattern[] = "/tmp/kelvo-bench-download-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path work = pattern;
    std::printf("hot update of %d packs x 1 MiB from a local nginx, 20 transfers at a time\n", kPacks);
    const auto packs = MakePacks(work / "root");
    int code = 0;
    {
        // The enclosing block ends the server object's lifetime before the tree it serves is
        // removed.
        kelvo::test::NginxServer::Options options;
        options.workers = 2;
        options.accessLog = false;
        options.http = "  sendfile on;\n  keepalive_requests 100000;\n";
        // nginx grants a request its first second of allowance at once, which would deliver a 1 MiB
        // pack in one burst; capping each send paces the connection at the rate from the first byte.
        const std::string root = fs::absolute(work / "root").string();
        options.server = "    location /slow/ { alias " + root + "/; limit_rate 1m; sendfile_max_chunk 64k; }\n" +
                         "    location /fast/ { alias " + root + "/; }\n";
        kelvo::test::NginxServer nginx(work / "root", options);
        if (!nginx.running()) {
            std::fprintf(stderr, "bench_download: nginx did not start: %s\n", nginx.error().c_str());
            code = 1;
        } else {
            const std::string host = nginx.BaseUrl();
            const Outcome slowOurs = Client(host + "/slow/", work / "client", packs);
            const Outcome slowPeer = Aria(host + "/slow/", work / "aria", work, packs);
            Print("limit_rate 1 MiB/s per connection:", slowOurs, slowPeer, true);
            const Outcome fastOurs = Client(host + "/fast/", work / "client", packs);
            const Outcome fastPeer = Aria(host + "/fast/", work / "aria", work, packs);
            Print("unthrottled:", fastOurs, fastPeer, false);
            // Missed goals show only in the printed text; the exit code reports failed transfers.
            if (!slowOurs.ok || !slowPeer.ok || !fastOurs.ok || !fastPeer.ok) code = 1;
        }
    }
    fs::remove_all(work);
    return code;
}
