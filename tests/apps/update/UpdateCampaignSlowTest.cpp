// The long campaigns (ctest label `slow`): fifty kills of kelvo-client, and the faults at full length
// (a 10 s stall, 5 s away).
#include "tests/apps/update/UpdateCampaign.h"

#include <random>

#include "tests/support/NginxServer.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

// Every other kill at a kill point, cycling through them with hit numbers drawn over the run's
// hits (the server stage once; 106 compared records; a few hundred chunks; 101 verified files; four
// list appends; the completion once); the others at a random time of a whole run.
TEST_F(KillRestartCampaign, FiftyKillsEachConvergeOnTheNewVersion) {
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    if (!Prepare()) return;
    const double seconds = Calibrate();
    if (HasFailure()) return;
    const struct {
        const char* point;
        int hits;
    } points[] = {{"update.server", 1},     {"update.compare", 106},   {"download.data", 300},
                  {"download.verified", 101}, {"downloaded.append", 4}, {"update.complete", 1}};
    std::mt19937 random(20261225);
    std::uniform_int_distribution<int> moment(0, std::max(1, static_cast<int>(seconds * 1000)));
    KillRestartFigures figures;
    figures.updateBytes = updateBytes;
    int named = 0;
    for (int attempt = 0; figures.kills < 50 && attempt < 200; ++attempt) {
        KillPlan plan;
        if (attempt % 2 == 0) {
            const auto& p = points[named++ % std::size(points)];
            plan.point = p.point;
            plan.hit = std::uniform_int_distribution<int>(1, p.hits)(random);
        } else {
            plan.afterMs = moment(random);
        }
        Cycle(plan, attempt, figures);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(figures.kills, 50);
    std::printf("kill-restart: %d kills, re-fetched %lld bytes in all against %lld bytes per update\n", figures.kills,
                static_cast<long long>(figures.refetched), static_cast<long long>(figures.updateBytes));
    for (const auto& [point, kills] : figures.pointsHit) std::printf("  %-18s %d kills\n", point.c_str(), kills);
    for (const auto& p : points) EXPECT_GT(figures.pointsHit[p.point], 0) << "no kill at " << p.point;
}

class LongFaults : public FaultCampaign, public ::testing::WithParamInterface<FaultScenario> {};

TEST_P(LongFaults, TheUpdateCompletes) { Play(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    FaultCampaign, LongFaults,
    // The 10 s stall outlasts the scheduler's stall restart (250 frames of kelvo-client's 60 per second).
    ::testing::Values(FaultScenario{"stall10s", R"({"stall": {"path": "Android/packs/p003.qpak", "seconds": 10}})", false, false, false,
                                    "/Android//packs/p003.qpak"},
                      FaultScenario{"away5s", R"({"away": {"seconds": 5, "afterRequests": 40}})", false, true},
                      FaultScenario{"everything", R"({"seed": 9, "reset": 0.1, "status500": 0.1, "ignoreRange": true,
                                                     "stall": {"seconds": 10}, "away": {"seconds": 5, "afterRequests": 60}})"}),
    [](const ::testing::TestParamInfo<FaultScenario>& info) { return info.param.name; });

// nginx with ranges turned off ("/whole/"): a client killed among its transfers resumes its partial
// files with Range, gets 200 and the whole file, and must start those files over, not append.
TEST_F(UpdateCampaign, ResumingAgainstNginxThatIgnoresRangeStartsThePartialFilesOver) {
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    Publish(100, 32 * 1024);
    NginxServer nginx(serverRoot);
    ASSERT_TRUE(nginx.running()) << nginx.error();
    StartCenter(nginx.Url("/whole/"));
    const fs::path data = dir / "data";
    ClientOptions kill;
    kill.killAfterMs = 30000;  // guard only: the kill comes once transfers are under way
    kill.killWhen = [&](const std::string&) {
        std::error_code ec;
        int partial = 0;
        for (fs::directory_iterator it(data / "packs", ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().find(".tmp") != std::string::npos && fs::file_size(it->path(), ec) > 0) ++partial;
        return partial >= 3;
    };
    ClientRun killed = RunClient(data, kill);
    ASSERT_TRUE(killed.killed) << killed.output;
    ExpectNothingCorruptAdopted(data);
    ClientRun after = RunClient(data, {});
    ExpectEnteredOnTheNewVersion(after);
    ExpectConverged(data);
    EXPECT_NE(nginx.AccessLog().find("\" 200 "), std::string::npos);
    EXPECT_EQ(nginx.AccessLog().find("\" 206 "), std::string::npos) << "nginx answered a range on /whole/";
}

}  // namespace
}  // namespace kelvo::test
