// The long campaigns (ctest label `slow`): fifty kills, and the faults at full length (a 10 s stall,
// 5 s away).
#include "tests/apps/update/UpdateCampaign.h"

#include "tests/support/NginxServer.h"

namespace kelvo::test {
namespace {

TEST_F(KillRestartCampaign, FiftyKillsEachConvergeOnTheNewVersion) {
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    KillRestartFigures f = Run(50, 20261225);
    EXPECT_EQ(f.kills, 50);
}

class LongFaults : public FaultCampaign, public ::testing::WithParamInterface<FaultScenario> {};

TEST_P(LongFaults, TheUpdateCompletes) { Play(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Server, LongFaults,
    ::testing::Values(FaultScenario{"stall10s", R"({"stall": {"path": "Android/packs/p003.qpak", "seconds": 10}})"},
                      FaultScenario{"away5s", R"({"away": {"seconds": 5, "afterRequests": 40}})", false, true},
                      FaultScenario{"everything", R"({"seed": 9, "reset": 0.1, "status500": 0.1, "ignoreRange": true,
                                                     "stall": {"seconds": 10}, "away": {"seconds": 5, "afterRequests": 60}})"}),
    [](const ::testing::TestParamInfo<FaultScenario>& info) { return info.param.name; });

}  // namespace
}  // namespace kelvo::test
