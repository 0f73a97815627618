// Utility's download helpers as the client wires them: GetDownloadInfo shows the running update's
// downloader with the text "921", and nothing outside an update; SetSaveDownloadParam sets the
// update's thresholds for appending to the downloaded list.
#include <algorithm>
#include <regex>
#include <set>

#include "client/boot/ClientWiring.h"
#include "client/util/Utility.h"
#include "tests/client/update/UpdateFlowSupport.h"

using namespace kelvo;
using namespace kelvo::test;

TEST_F(UpdateFlow, UtilityDownloadInfoShowsTheRunningDownloadAndNothingOutsideIt) {
    ClientWiring::InstallUtilityHooks();
    EXPECT_EQ(Utility::GetDownloadInfo(), "") << "no update";

    Content base;
    base.Set("res", 10);
    BuildPackage(base);
    Content next = base;
    next.Set("res", 11);
    next.ui = std::string(300000, 'u');
    BuildServer(next);
    server.SetFault(ServerPath("ui.qpak"), {.dripChunk = 16384, .dripPause = std::chrono::milliseconds(3)});
    ASSERT_NE(Launch(), nullptr);
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(box->Answer(MessageBoxAnswer::Ok)) << "the download is confirmed";

    // Sampled every frame while the packs arrive, as a Lua update screen would.
    std::set<std::string> shown;
    ASSERT_TRUE(player->Until([&] {
        shown.insert(Utility::GetDownloadInfo());
        return started > 0 || !box->pending.empty();
    }));
    ASSERT_EQ(started, 1);
    const std::regex line(R"(^[0-9]+\.[0-9]{2}(B|KB|MB) of [0-9]+\.[0-9]{2}(B|KB|MB) at [0-9]+\.[0-9]{2}(B|KB|MB)/s$)");
    int progressTexts = 0, matchingTheWindow = 0;
    for (const std::string& info : shown) {
        if (!std::regex_match(info, line)) continue;
        ++progressTexts;
        if (std::find(updater.messages.begin(), updater.messages.end(), info) != updater.messages.end()) ++matchingTheWindow;
    }
    EXPECT_GT(progressTexts, 0) << "the downloader's figures in the text table's form";
    EXPECT_GT(matchingTheWindow, 0) << "the same text the update showed at a sample";

    engine::Object::DestroyImmediate(engine::SceneObject::Find("Downloader"));
    engine::Object::DestroyImmediate(engine::SceneObject::Find("GameManager"));
    EXPECT_EQ(Utility::GetDownloadInfo(), "") << "the update is gone";
}

TEST_F(UpdateFlow, UtilitySetSaveDownloadParamSetsTheDownloadedListThresholds) {
    ClientWiring::InstallUtilityHooks();
    Utility::SetSaveDownloadParam(1024, 3);
    EXPECT_EQ(Versions::saveDownloadLen, 1024);
    EXPECT_EQ(Versions::saveDownloadNum, 3);
}
