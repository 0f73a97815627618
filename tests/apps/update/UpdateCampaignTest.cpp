// The short campaigns of the suite: five kills, each fault once with short pauses, a full disk.
#include "tests/apps/update/UpdateCampaign.h"

#include "tests/support/NginxServer.h"

namespace kelvo::test {
namespace {

TEST_F(KillRestartCampaign, FiveKillsEachConvergeOnTheNewVersion) {
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    KillRestartFigures f = Run(5, 11);
    EXPECT_EQ(f.kills, 5);
}

class ShortFaults : public FaultCampaign, public ::testing::WithParamInterface<FaultScenario> {};

TEST_P(ShortFaults, TheUpdateCompletesOrStopsInTheBoxWithNothingCorruptAdopted) { Play(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Server, ShortFaults,
    ::testing::Values(FaultScenario{"resets", R"({"seed": 5, "reset": 0.3})"},
                      FaultScenario{"status500", R"({"seed": 6, "status500": 0.1})"},
                      FaultScenario{"wrongBytes", R"({"wrongBytes": ["Android/packs/p007.qpak"]})", true},
                      FaultScenario{"wrongBytesLeftInTheBox", R"({"wrongBytes": ["Android/packs/p007.qpak"]})", false, false, "stop", false},
                      FaultScenario{"ignoreRange", R"({"seed": 8, "ignoreRange": true, "reset": 0.2})"},
                      FaultScenario{"stall", R"({"stall": {"path": "Android/packs/p003.qpak", "seconds": 1}})"},
                      FaultScenario{"away", R"({"away": {"seconds": 1, "afterRequests": 30}})"},
                      FaultScenario{"awayWithTheNetwork", R"({"away": {"seconds": 1, "afterRequests": 30}})", false, true}),
    [](const ::testing::TestParamInfo<FaultScenario>& info) { return info.param.name; });

TEST_F(UpdateCampaign, AFullDiskShowsTheFailureBoxAndCompletesOnceSpaceIsFreed) {
    // Method: a file-size limit (RLIMIT_FSIZE) with SIGXFSZ ignored, lifted by the probe before it
    // answers the failure box with OK.
    Publish(100, 16 * 1024);
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    NginxServer nginx(serverRoot);
    ASSERT_TRUE(nginx.running()) << nginx.error();
    ProbeOptions options;
    options.server = nginx.BaseUrl() + "/";
    options.fileSizeLimit = 8 * 1024;
    ProbeRun run = RunProbe(dir / "data", options);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const auto freed = run.output.find("space freed");
    ASSERT_NE(freed, std::string::npos) << run.output;
    // The box came before the space was freed, and it was not the confirmation.
    const std::string beforeFreed = run.output.substr(0, freed);
    EXPECT_NE(beforeFreed.find("box: 903 | 916"), std::string::npos) << run.output;
    EXPECT_NE(beforeFreed.find("File too large"), std::string::npos) << run.output;
    ExpectConverged(dir / "data");
}

}  // namespace
}  // namespace kelvo::test

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

// nginx with ranges turned off ("/whole/"): a client killed among its transfers resumes its partial
// files with Range, gets 200 and the whole file, and must start those files over, not append.
TEST_F(UpdateCampaign, ResumingAgainstNginxThatIgnoresRangeStartsThePartialFilesOver) {
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    Publish(100, 32 * 1024);
    NginxServer nginx(serverRoot);
    ASSERT_TRUE(nginx.running()) << nginx.error();
    ProbeOptions options;
    options.server = nginx.Url("/whole/");
    const fs::path data = dir / "data";
    ProbeOptions kill = options;
    kill.killAfterMs = 20000;  // guard only: the kill comes once transfers are under way
    kill.killWhen = [&] {
        std::error_code ec;
        int partial = 0;
        for (fs::directory_iterator it(data / "packs", ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().find(".tmp") != std::string::npos && fs::file_size(it->path(), ec) > 0) ++partial;
        return partial >= 3;
    };
    ProbeRun killed = RunProbe(data, kill);
    ASSERT_TRUE(killed.killed) << killed.output;
    ExpectNothingCorruptAdopted(data);
    ProbeRun after = RunProbe(data, options);
    EXPECT_EQ(after.exitCode, 0) << after.output;
    ExpectConverged(data);
    EXPECT_NE(nginx.AccessLog().find("\" 200 "), std::string::npos);
    EXPECT_EQ(nginx.AccessLog().find("\" 206 "), std::string::npos) << "nginx answered a range on /whole/";
}

}  // namespace
}  // namespace kelvo::test
