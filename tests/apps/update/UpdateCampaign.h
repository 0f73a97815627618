#pragma once
// The hot update's campaigns: an update of many packs published with the real kelvo-content, served
// by nginx or by kelvo-devserver with scripted faults, run by update-probe processes that are killed
// with SIGKILL at random moments or met with faults; afterwards the writable directory must hold
// exactly the new version. Shared by the short campaigns of the suite and the long (`slow`) ones.
// KELVO_CAMPAIGN_VERBOSE=1 prints each fault run's probe output.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace kelvo::test {

struct ProbeRun {
    int exitCode = -1;     // -1 when killed
    bool killed = false;
    double seconds = 0;    // wall time of the run
    std::string output;
};

struct ProbeOptions {
    std::string server;                    // the resource server's base URL (the platform folder follows)
    std::optional<int> killAfterMs;        // SIGKILL after this long unless the run ended first
    std::function<bool()> killWhen;        // SIGKILL as soon as this holds (polled every half millisecond)
    std::string answer = "ok";           // to the download confirmation
    std::string answerFailures = "ok";   // to every other box: ok, no, or stop (end the run at the box)
    std::optional<long long> fileSizeLimit;
    std::string reachabilityFile;        // the probe's network follows this file ("none": lost)
    double maxSeconds = 60;
    // Called every few milliseconds while the probe runs, with its output so far.
    std::function<void(const std::string& output)> watch;
};

class UpdateCampaign : public ::testing::Test {
protected:
    // Publishes version 1 (res 1) into the package and version 2 (res 2: every pack changed) into
    // <root>/Android, `packs` packs of `packSize` bytes each, all of update type 1.
    void Publish(int packs, std::size_t packSize);
    ProbeRun RunProbe(const std::filesystem::path& data, const ProbeOptions& options);

    // The writable directory holds version 2 exactly: "version" res 2, "ver" equal to the server's,
    // every pack of the list by length and CRC-32, the downloaded list naming each with its hash.
    void ExpectConverged(const std::filesystem::path& data);
    // Nothing corrupt was adopted: every pack the downloaded list names matches the server's list,
    // and no pack of the list sits at its place with bytes of neither version.
    void ExpectNothingCorruptAdopted(const std::filesystem::path& data);

    // Body bytes nginx sent for pack requests, from its access log (lines after `fromOffset`).
    static int64_t PackBytesSent(const std::string& accessLog, std::size_t fromOffset);

    TempDir dir;
    std::filesystem::path package, serverRoot, serverDir;
    int64_t updateBytes = 0;       // the size of the update: every pack of version 2
    int64_t largestPack = 0;
    std::map<std::string, std::string> v1Crc;  // pack → CRC-32 of version 1
};

}  // namespace kelvo::test

namespace kelvo::test {

// The campaigns themselves, sized by the caller.
struct KillRestartFigures {
    int kills = 0;
    int64_t refetched = 0;
    int64_t updateBytes = 0;
};

class KillRestartCampaign : public UpdateCampaign {
protected:
    // Each cycle: a fresh client of version 1 is killed at a random moment of its update, then
    // started again and let run to the end; it must converge, and the bytes fetched again must be
    // those of files in flight or not yet recorded.
    KillRestartFigures Run(int kills, uint32_t seed);
};

struct FaultScenario {
    std::string name;
    std::string faults;        // the faults file
    bool clearAfterBox = false;  // the server is mended once a failure box has appeared
    bool dropNetwork = false;    // while the server is away, the client's network is lost too
    std::string answerFailures = "ok";
    bool expectComplete = true;
};

// Scenario names in test listings instead of their bytes.
inline void PrintTo(const FaultScenario& s, std::ostream* os) { *os << s.name; }

class FaultCampaign : public UpdateCampaign {
protected:
    void Play(const FaultScenario& scenario);
};

}  // namespace kelvo::test
