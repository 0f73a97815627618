#include "tests/apps/update/UpdateCampaign.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <sstream>
#include <thread>

#include "client/update/Downloader.h"
#include "client/update/HashUtility.h"
#include "client/update/VFile.h"
#include "client/update/Versions.h"

namespace kelvo::test {

namespace fs = std::filesystem;

namespace {

std::string Bin(const std::string& name) {
    const char* dir = std::getenv("KELVO_BIN_DIR");
    return (fs::path(dir ? dir : "build/bin") / name).string();
}

std::string Crc(const std::string& bytes) { return HashUtility::GetCRC32Hash(std::string_view(bytes)); }

std::vector<VFile> ServerList(const fs::path& ver) { return ResourceList::Parse(TempDir::Read(ver)).records; }

}  // namespace

void UpdateCampaign::Publish(int packs, std::size_t packSize) {
    package = dir / "package";
    serverRoot = dir / "server";
    serverDir = serverRoot / "Android";
    std::mt19937_64 random(2026);
    for (int version = 1; version <= 2; ++version) {
        std::string layout = R"({"packs": [)";
        for (int i = 0; i < packs; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "p%03d", i);
            std::string bytes(packSize + static_cast<std::size_t>(i), '\0');
            for (char& c : bytes) c = static_cast<char>(random());
            dir.Write("v" + std::to_string(version) + "/Assets/" + name + "/data.bytes", bytes);
            layout += std::string(i ? "," : "") + R"({"name": "packs/)" + name + R"(.qpak", "sources": ["Assets/)" + name +
                      R"("], "updateType": 1})";
        }
        layout += R"(], "version": {"res": 1, "dll": 0, "apkFlag": 0, "apk0": 1}})";
        dir.Write("v" + std::to_string(version) + "/layout.json", layout);
        const fs::path out = version == 1 ? package : serverDir;
        const std::string command = Bin("kelvo-content") + " publish --source " + (dir / ("v" + std::to_string(version))).string() +
                                    " --out " + out.string() + " --res " + std::to_string(version) + " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    for (const VFile& f : ServerList(package / "ver")) v1Crc[f.name] = f.hash;
    updateBytes = 0;
    std::vector<VFile> list = ServerList(serverDir / "ver");
    for (std::size_t i = 1; i < list.size(); ++i)
        if (list[i].updateType <= 1 && v1Crc[list[i].name] != list[i].hash) {
            updateBytes += list[i].len;
            largestPack = std::max(largestPack, list[i].len);
        }
}

ProbeRun UpdateCampaign::RunProbe(const fs::path& data, const ProbeOptions& o) {
    const fs::path outFile = data.string() + ".probe.txt";
    const std::string binary = Bin("tests/update-probe");
    std::vector<std::string> args{binary, "--package", package.string(), "--data", data.string(), "--server", o.server,
                                  "--answer", o.answer, "--answer-failures", o.answerFailures, "--max-seconds", std::to_string(o.maxSeconds)};
    if (!o.reachabilityFile.empty()) {
        args.push_back("--reachability-file");
        args.push_back(o.reachabilityFile);
    }
    if (o.fileSizeLimit) {
        args.push_back("--file-size-limit");
        args.push_back(std::to_string(*o.fileSizeLimit));
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ProbeRun run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    // Guard deadline: the probe's own limit plus a margin.
    const auto guard = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(o.maxSeconds + 30));
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        const auto now = std::chrono::steady_clock::now();
        if ((o.killAfterMs && now - start >= std::chrono::milliseconds(*o.killAfterMs)) || (o.killWhen && o.killWhen()) ||
            now > guard) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            run.killed = true;
            break;
        }
        if (o.watch) o.watch(TempDir::Read(outFile));
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.exitCode = run.killed ? -1 : (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    run.output = TempDir::Read(outFile);
    return run;
}

void UpdateCampaign::ExpectConverged(const fs::path& data) {
    EXPECT_EQ(Versions::GetVersionInfo(data.string() + "/", false).Get("res"), 2);
    EXPECT_EQ(TempDir::Read(data / "ver"), TempDir::Read(serverDir / "ver"));
    std::map<std::string, std::string> downloaded;
    std::istringstream lines(TempDir::Read(data / "downloaded"));
    for (std::string line; std::getline(lines, line);) {
        const auto comma = line.find(',');
        if (comma != std::string::npos) downloaded[line.substr(0, comma)] = line.substr(comma + 1);
    }
    std::vector<VFile> list = ServerList(serverDir / "ver");
    int bad = 0;
    for (std::size_t i = 1; i < list.size(); ++i) {
        const VFile& f = list[i];
        // A built-in file that the package holds unchanged is read from the package, never fetched.
        if (f.updateType == UpdateType::builtIn && v1Crc[f.name] == f.hash) {
            EXPECT_FALSE(fs::exists(data / f.name)) << f.name << " was fetched although the package holds it";
            continue;
        }
        const std::string bytes = TempDir::Read(data / f.name);
        const bool ok = static_cast<int64_t>(bytes.size()) == f.len && Crc(bytes) == f.hash && downloaded[f.name] == f.hash;
        if (!ok && ++bad <= 5)
            ADD_FAILURE() << f.name << ": " << bytes.size() << " bytes, crc " << Crc(bytes) << ", downloaded as " << downloaded[f.name]
                          << "; the list says " << f.len << " bytes, crc " << f.hash;
    }
    EXPECT_EQ(bad, 0);
}

void UpdateCampaign::ExpectNothingCorruptAdopted(const fs::path& data) {
    std::map<std::string, std::string> downloaded;
    std::istringstream lines(TempDir::Read(data / "downloaded"));
    for (std::string line; std::getline(lines, line);) {
        const auto comma = line.find(',');
        if (comma != std::string::npos) downloaded[line.substr(0, comma)] = line.substr(comma + 1);
    }
    std::vector<VFile> list = ServerList(serverDir / "ver");
    for (std::size_t i = 1; i < list.size(); ++i) {
        const VFile& f = list[i];
        if (!fs::exists(data / f.name)) continue;
        const std::string crc = Crc(TempDir::Read(data / f.name));
        EXPECT_TRUE(crc == f.hash || crc == v1Crc[f.name]) << f.name << " holds bytes of neither version";
        if (downloaded.count(f.name)) {
            EXPECT_EQ(crc, downloaded[f.name]) << f.name << " recorded as downloaded with other bytes";
        }
    }
}

int64_t UpdateCampaign::PackBytesSent(const std::string& accessLog, std::size_t fromOffset) {
    int64_t total = 0;
    std::istringstream lines(accessLog.substr(std::min(fromOffset, accessLog.size())));
    for (std::string line; std::getline(lines, line);) {
        // ... "GET /Android//packs/p000.qpak HTTP/1.1" 206 1234 "-" "..."
        const auto request = line.find("\"GET ");
        if (request == std::string::npos || line.find("/packs/", request) == std::string::npos) continue;
        const auto close = line.find('"', request + 1);
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        int status = 0;
        int64_t bytes = 0;
        rest >> status >> bytes;
        total += bytes;
    }
    return total;
}

}  // namespace kelvo::test

#include "tests/support/DevServerProcess.h"
#include "tests/support/NginxServer.h"

namespace kelvo::test {

KillRestartFigures KillRestartCampaign::Run(int kills, uint32_t seed) {
    KillRestartFigures figures;
    Publish(100, 32 * 1024);
    if (HasFatalFailure()) return figures;
    NginxServer nginx(serverRoot);
    if (!nginx.running()) {
        ADD_FAILURE() << nginx.error();
        return figures;
    }
    ProbeOptions options;
    options.server = nginx.BaseUrl() + "/";
    // How long one whole update takes here: the kills are spread over that time.
    ProbeRun calibration = RunProbe(dir / "calibration", options);
    EXPECT_EQ(calibration.exitCode, 0) << calibration.output;
    if (calibration.exitCode != 0) return figures;
    ExpectConverged(dir / "calibration");
    figures.updateBytes = updateBytes;
    std::printf("kill-restart: one whole update of %lld bytes in 100 packs takes %.2f s\n",
                static_cast<long long>(updateBytes), calibration.seconds);

    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(0, std::max(1, static_cast<int>(calibration.seconds * 1000)));
    std::uniform_int_distribution<int> progress(0, 100);
    for (int k = 0, attempt = 0; k < kills && attempt < kills * 4; ++attempt) {
        const fs::path data = dir / ("client" + std::to_string(attempt));
        const std::size_t logStart = nginx.AccessLog().size();
        ProbeOptions kill = options;
        // Every other kill at a random time of the run (server stage, comparison, transfers,
        // completion); the others once a random number of packs has reached its place, so that
        // kills land among the transfers, the verifications and renames and the list appends.
        std::string when;
        if (attempt % 2 == 0) {
            kill.killAfterMs = moment(random);
            when = "at " + std::to_string(*kill.killAfterMs) + " ms";
        } else {
            const int packsInPlace = progress(random);
            when = "after " + std::to_string(packsInPlace) + " packs";
            kill.killAfterMs = static_cast<int>(calibration.seconds * 3000) + 1000;
            kill.killWhen = [data, packsInPlace] {
                std::error_code ec;
                int n = 0;
                for (fs::directory_iterator it(data / "packs", ec), end; !ec && it != end; it.increment(ec))
                    if (it->path().extension() == ".qpak") ++n;
                return n >= packsInPlace;
            };
        }
        ProbeRun killed = RunProbe(data, kill);
        if (!killed.killed) {
            std::printf("kill %s: the run ended first; another moment\n", when.c_str());
            continue;
        }
        ++k;
        ++figures.kills;
        // What the kill left: recorded downloads, verified but unrecorded packs, partial transfers.
        std::map<std::string, std::string> recorded;
        {
            std::istringstream lines(TempDir::Read(data / "downloaded"));
            for (std::string line; std::getline(lines, line);)
                if (auto comma = line.find(','); comma != std::string::npos) recorded[line.substr(0, comma)] = line.substr(comma + 1);
        }
        int64_t unrecordedBytes = 0;
        int unrecorded = 0, partial = 0;
        for (const VFile& f : ServerList(serverDir / "ver")) {
            if (f.name.rfind("packs/", 0) != 0) continue;
            if (!recorded.count(f.name) && fs::exists(data / f.name) && Crc(TempDir::Read(data / f.name)) == f.hash) {
                ++unrecorded;
                unrecordedBytes += f.len;
            }
        }
        if (fs::exists(data / "packs"))
            for (const auto& e : fs::directory_iterator(data / "packs"))
                if (e.path().filename().string().find(".tmp") != std::string::npos) ++partial;
        ExpectNothingCorruptAdopted(data);
        const int localRes = Versions::GetVersionInfo(data.string() + "/", false).Get("res");

        ProbeRun after = RunProbe(data, options);
        EXPECT_EQ(after.exitCode, 0) << "kill " << k << "\n" << after.output;
        EXPECT_NE(after.output.find("game entered res=2"), std::string::npos) << after.output;
        ExpectConverged(data);
        const int64_t sent = PackBytesSent(nginx.AccessLog(), logStart);
        const int64_t refetched = std::max<int64_t>(0, sent - updateBytes);
        figures.refetched += refetched;
        // Fetched again may be only what was not recorded yet: the verified but unlisted packs, and
        // what the transfers in flight had been sent but not written (at most one pack each; the
        // scheduler keeps up to Downloader::maxDownloads in flight).
        const int inFlight = std::max(partial, static_cast<int>(Downloader::maxDownloads));
        EXPECT_LE(refetched, unrecordedBytes + inFlight * largestPack) << "kill " << k;
        std::printf("kill %2d %-16s: %3zu recorded, %3d verified but unrecorded, %d partial, local res %d; re-fetched %lld bytes\n", k,
                    when.c_str(), recorded.size(), unrecorded, partial,
                    localRes, static_cast<long long>(refetched));
    }
    std::printf("kill-restart: %d kills, re-fetched %lld bytes in all against %lld bytes per update\n", figures.kills,
                static_cast<long long>(figures.refetched),
                static_cast<long long>(figures.updateBytes));
    return figures;
}

void FaultCampaign::Play(const FaultScenario& s) {
    SCOPED_TRACE(s.name);
    Publish(100, 16 * 1024);
    if (HasFatalFailure()) return;
    const fs::path faults = dir / "faults.json";
    dir.Write("faults.json", s.faults);
    DevServerProcess server(serverRoot, {"--faults", faults.string()}, dir / "devserver");
    ASSERT_NE(server.port(), 0) << server.log();
    ProbeOptions options;
    options.server = server.Url("/");
    options.answerFailures = s.answerFailures;
    bool mended = false;
    int networkChanges = 0;
    if (s.dropNetwork) options.reachabilityFile = (dir / "reachability").string();
    options.watch = [&](const std::string& output) {
        if (s.dropNetwork) {
            // Reachability lost when the server goes away, and back when it returns.
            const std::string log = server.log();
            const char* want = log.find("fault: back") != std::string::npos ? "ok" : log.find("fault: away") != std::string::npos ? "none" : "";
            if (*want && TempDir::Read(dir / "reachability") != want) {
                dir.Write("reachability.new", want);
                fs::rename(dir / "reachability.new", dir / "reachability");
                ++networkChanges;
            }
        }
        if (!s.clearAfterBox || mended) return;
        // A box that is not the download confirmation: the failure box.
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("box: ", 0) == 0 && line.find("download ") == std::string::npos) {
                dir.Write("faults.json.new", "{}");
                fs::rename(dir / "faults.json.new", faults);
                mended = true;
                return;
            }
    };
    ProbeRun run = RunProbe(dir / "data", options);
    if (std::getenv("KELVO_CAMPAIGN_VERBOSE")) std::printf("%s\n", run.output.c_str());
    const std::string serverLog = server.log();
    int faultLines = 0;
    for (std::size_t at = serverLog.find("fault: "); at != std::string::npos; at = serverLog.find("fault: ", at + 1)) ++faultLines;
    int boxes = 0;
    for (std::size_t at = run.output.find("box: "); at != std::string::npos; at = run.output.find("box: ", at + 1)) ++boxes;
    std::printf("%s: exit %d after %.2f s, %d faults played, %d boxes\n", s.name.c_str(), run.exitCode, run.seconds, faultLines, boxes);
    ExpectNothingCorruptAdopted(dir / "data");
    if (s.clearAfterBox) {
        EXPECT_TRUE(mended) << "no failure box appeared\n" << run.output;
    }
    if (s.dropNetwork) {
        EXPECT_EQ(networkChanges, 2) << "the network was not lost and back";
        EXPECT_NE(run.output.find("network lost"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("box: 903 | 919"), std::string::npos) << run.output;
    }
    if (s.expectComplete) {
        EXPECT_EQ(run.exitCode, 0) << run.output << "\n" << serverLog;
        ExpectConverged(dir / "data");
    } else {
        // The run ended in the failure box: nothing of version 2 was adopted as a whole.
        EXPECT_EQ(run.exitCode, 4) << run.output;
        EXPECT_NE(run.output.find("box: 903 | 916"), std::string::npos) << run.output;
        EXPECT_NE(Versions::GetVersionInfo((dir / "data").string() + "/", false).Get("res"), 2);
    }
}

}  // namespace kelvo::test
