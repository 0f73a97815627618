// The short campaigns of the suite: five kills at different moments of the update, each fault once
// with short pauses, a full disk. Every run is the real kelvo-client.
#include "tests/apps/update/UpdateCampaign.h"

#include <sys/resource.h>

#include "tests/support/NginxServer.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

class FiveKills : public KillRestartCampaign, public ::testing::WithParamInterface<KillPlan> {};

// The moments a timer cannot hit: among the comparison's records, in a transfer, between a file's
// verification and its rename, in the downloaded-list append, in the completion.
TEST_P(FiveKills, TheRestartedClientConvergesOnTheNewVersion) {
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    if (!Prepare()) return;
    KillRestartFigures f;
    EXPECT_TRUE(Cycle(GetParam(), 0, f)) << "the kill point was not reached";
    EXPECT_EQ(f.pointsHit[GetParam().point], 1);
}

INSTANTIATE_TEST_SUITE_P(KillRestartCampaign, FiveKills,
                         ::testing::Values(KillPlan{"update.compare", 60}, KillPlan{"download.data", 80},
                                           KillPlan{"download.verified", 40}, KillPlan{"downloaded.append", 2},
                                           KillPlan{"update.complete", 1}),
                         [](const ::testing::TestParamInfo<KillPlan>& info) {
                             std::string name = info.param.point + "_" + std::to_string(info.param.hit);
                             for (char& c : name)
                                 if (c == '.') c = '_';
                             return name;
                         });

class ShortFaults : public FaultCampaign, public ::testing::WithParamInterface<FaultScenario> {};

TEST_P(ShortFaults, TheUpdateCompletesOrStopsInTheBoxWithNothingCorruptAdopted) { Play(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    FaultCampaign, ShortFaults,
    ::testing::Values(FaultScenario{"resets", R"({"seed": 5, "reset": 0.3})"},
                      FaultScenario{"status500", R"({"seed": 6, "status500": 0.1})"},
                      FaultScenario{"wrongBytes", R"({"wrongBytes": ["Android/packs/p007.qpak"]})", true},
                      FaultScenario{"wrongBytesLeftInTheBox", R"({"wrongBytes": ["Android/packs/p007.qpak"]})", false, false, true},
                      FaultScenario{"ignoreRange", R"({"seed": 8, "ignoreRange": true, "reset": 0.2})"},
                      FaultScenario{"stall", R"({"stall": {"path": "Android/packs/p003.qpak", "seconds": 1}})"},
                      FaultScenario{"away", R"({"away": {"seconds": 1, "afterRequests": 30}})"},
                      FaultScenario{"awayWithTheNetwork", R"({"away": {"seconds": 1, "afterRequests": 30}})", false, true}),
    [](const ::testing::TestParamInfo<FaultScenario>& info) { return info.param.name; });

TEST_F(UpdateCampaign, AFullDiskShowsTheFailureBoxAndCompletesOnceSpaceIsFreed) {
    // Method: the harness starts kelvo-client with a file-size limit (RLIMIT_FSIZE, SIGXFSZ ignored)
    // below every pack and above every other file the client writes, and lifts it with prlimit once
    // the failure box shows; the client answers the box a second later (--answer-delay 1).
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    Publish(100, 16 * 1024);
    NginxServer nginx(serverRoot);
    ASSERT_TRUE(nginx.running()) << nginx.error();
    StartCenter(nginx.BaseUrl() + "/");
    const long long limit = smallestPack - 1024;
    for (const char* file : {"ver", "manifest.qpak"})
        ASSERT_LT(static_cast<long long>(fs::file_size(serverDir / file)), limit) << file << " would not fit under the limit either";
    ClientOptions options;
    options.fileSizeLimit = limit;
    options.answerDelay = 1.0;
    std::size_t freedAt = std::string::npos;
    options.watch = [&](const std::string& output, pid_t pid) {
        if (freedAt != std::string::npos || output.find("message box: update | download failed |") == std::string::npos) return;
        rlimit unlimited{};
        getrlimit(RLIMIT_FSIZE, &unlimited);
        ASSERT_EQ(prlimit(pid, RLIMIT_FSIZE, &unlimited, nullptr), 0);
        freedAt = output.size();
    };
    ClientRun run = RunClient(dir / "data", options);
    ExpectEnteredOnTheNewVersion(run);
    ASSERT_NE(freedAt, std::string::npos) << "no failure box\n" << run.output;
    // The failure came from the disk, and the box was not answered before the space was freed.
    const std::string beforeFreed = run.output.substr(0, freedAt);
    EXPECT_NE(beforeFreed.find("File too large"), std::string::npos) << run.output;
    int pressedBefore = 0;
    for (auto at = beforeFreed.find("message box: pressed"); at != std::string::npos; at = beforeFreed.find("message box: pressed", at + 1))
        ++pressedBefore;
    EXPECT_EQ(pressedBefore, 1) << "only the confirmation may be answered before the space is freed\n" << run.output;
    EXPECT_NE(run.output.find("message box: pressed OK (\"go on\")", freedAt), std::string::npos) << run.output;
    ExpectConverged(dir / "data");
}

}  // namespace
}  // namespace kelvo::test
