#pragma once
// The hot update's campaigns: the real kelvo-client, booted through GameInit with checkVersion on,
// updates a package of version 1 to version 2 (100 packs, every one changed) published with the real
// kelvo-content; the center endpoint is a kelvo-devserver with --center-answer, the content server
// nginx or a kelvo-devserver with scripted faults. Client processes are killed with SIGKILL (at kill
// points, engine/core/KillPoint.h, or at random times), met with faults, a full disk or a lost
// network; afterwards the writable directory must hold exactly the new version and the game must
// run on it. Shared by the short campaigns of the suite and the long (`slow`) ones.
//
// The campaign content: tests/apps/update/content (the game, which logs "[campaign] game entered
// res=N" and quits with 0, its text table and sdkConfig.txt), the update window's templates and the
// shader of demo/content, a system font, and the generated packs.
// KELVO_CAMPAIGN_VERBOSE=1 prints each client run's output.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/DevServerProcess.h"
#include "tests/support/TempDir.h"

namespace kelvo::test {

struct ClientRun {
    int exitCode = -1;       // -1 when it did not exit normally
    bool killed = false;     // ended by SIGKILL: the harness's or a kill point's
    std::string killPoint;   // "NAME:N" when a kill point ended it
    double seconds = 0;      // wall time of the run
    std::string output;      // stdout and stderr, interleaved
};

struct ClientOptions {
    std::string killAt;                  // KELVO_KILL_AT for this run ("" : none)
    std::optional<int> killAfterMs;      // SIGKILL after this long unless the run ended first
    std::function<bool(const std::string& output)> killWhen;  // SIGKILL as soon as this holds
    std::string answer = "ok";           // --answer
    std::optional<int> answerCount;      // --answer-count
    std::optional<double> answerDelay;   // --answer-delay
    // RLIMIT_FSIZE of the client, set between fork and exec with SIGXFSZ ignored (ignored signals
    // stay ignored across exec), so a write past it fails with EFBIG as on a full disk.
    std::optional<long long> fileSizeLimit;
    std::string reachabilityFile;        // --reachability-file
    std::string settingsFile;            // --settings
    double maxSeconds = 60;              // --quit-after-seconds; the harness's guard is a little longer
    // Runs the client under this command (its arguments first, then the client's own), e.g. strace.
    std::vector<std::string> wrapper;
    // Called every millisecond or so while the client runs, with its output so far and its pid.
    std::function<void(const std::string& output, pid_t pid)> watch;
};

class UpdateCampaign : public ::testing::Test {
protected:
    // The scheduler's bound the center answer gives the client.
    static constexpr int kMaxDownloads = 20;

    // Publishes version 1 (res 1) into the package and version 2 (res 2: every pack changed) into
    // <root>/Android, `packs` packs of `packSize` bytes (plus their index) each, all of update type 1.
    void Publish(int packs, std::size_t packSize);
    // What version 2 changes, for Publish: the first `changedPacks` packs (all when negative); with
    // `newExtraPack` a second extra pack "news" (extra list version 2).
    int changedPacks = -1;
    bool newExtraPack = false;
    // A loose file "notes.txt" (update type 1) that differs between the versions and, unlike a
    // pack, leaves the manifest as it is: with changedPacks 0, an update from version 2 to a
    // version 3 is that one file.
    bool changedNote = false;
    // Starts the center endpoint answering with `cdnUrl` as the content server.
    void StartCenter(const std::string& cdnUrl);
    ClientRun RunClient(const std::filesystem::path& data, const ClientOptions& options);

    // The writable directory holds version 2 exactly: "version" res 2, "ver" equal to the server's,
    // every file of the list by length and CRC-32, the downloaded list naming each with its hash.
    void ExpectConverged(const std::filesystem::path& data);
    // The run entered the game on version 2 and exited with 0.
    void ExpectEnteredOnTheNewVersion(const ClientRun& run);
    // Nothing corrupt was adopted: every file the downloaded list names matches the server's list,
    // and no file of the list sits at its place with bytes of neither version.
    void ExpectNothingCorruptAdopted(const std::filesystem::path& data);
    // Lines of the output with "[Error]", except those containing one of `expected`.
    static std::vector<std::string> UnexpectedErrors(const std::string& output, const std::vector<std::string>& expected);

    // Body bytes nginx sent for the files of the update, from its access log (lines after `fromOffset`).
    int64_t UpdateBytesSent(const std::string& accessLog, std::size_t fromOffset) const;

    TempDir dir;
    std::filesystem::path package, serverRoot, serverDir;
    int64_t updateBytes = 0;       // the size of the update: every file of version 2 the client lacks
    int64_t largestFile = 0;       // the largest of those
    int64_t smallestPack = 0;
    std::set<std::string> updated;  // their names
    std::map<std::string, std::string> v1Crc;  // file → CRC-32 of version 1
    std::unique_ptr<DevServerProcess> center;

    // Writes version `version`'s source tree and layout into <root>/v<version>.
    void WriteSource(int version, int packs, std::size_t packSize);
};

}  // namespace kelvo::test

namespace kelvo::test {

// The campaigns themselves, sized by the caller.

// A kill: at a kill point (its Nth hit), or at a time after the start.
struct KillPlan {
    std::string point;       // kill point name; empty for a timed kill
    int hit = 1;
    int afterMs = 0;         // the timed kill's moment
    std::string Label() const;
};
inline void PrintTo(const KillPlan& p, std::ostream* os) { *os << p.Label(); }

struct KillRestartFigures {
    int kills = 0;
    int64_t refetched = 0;
    int64_t updateBytes = 0;
    std::map<std::string, int> pointsHit;  // kill point name → kills there
};

class KillRestartCampaign : public UpdateCampaign {
protected:
    // Publishes, starts nginx and the center.
    bool Prepare();
    // One cycle: a fresh client of version 1 is killed as planned, then started again and let run to
    // the end; it must converge, and the bytes fetched again must be those of files in flight or not
    // yet recorded. False when the run ended before the kill came (nothing is counted then).
    bool Cycle(const KillPlan& plan, int number, KillRestartFigures& figures);
    // How long one whole update takes here (a calibration run that must itself converge).
    double Calibrate();

    std::unique_ptr<class NginxServer> nginx;
};

struct FaultScenario {
    std::string name;
    std::string faults;            // the faults file
    bool clearAfterBox = false;    // the server is mended once a failure box has appeared
    bool dropNetwork = false;      // while the server is away, the client's network is lost too
    bool stopAtFailureBox = false; // the player confirms the download, then gives up at the failure box
    // A content path (as the server logs it) that must have been asked for again: a stalled transfer
    // that the scheduler's stall restart sends anew instead of waiting for it.
    std::string askedAgain = "";
};

// Scenario names in test listings instead of their bytes.
inline void PrintTo(const FaultScenario& s, std::ostream* os) { *os << s.name; }

class FaultCampaign : public UpdateCampaign {
protected:
    void Play(const FaultScenario& scenario);
};

}  // namespace kelvo::test
