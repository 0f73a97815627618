// The resource comparison: which records of the server's list are queued, deferred or left alone,
// for the four update types with and without isLackBuiltInToLaterUpdate, against the downloaded
// list and the package's base list; the extra packs; the deferred list rebuilt at entry.
#include <regex>
#include <set>

#include "tests/client/update/UpdateFlowSupport.h"

using namespace kelvo;
using namespace kelvo::test;

namespace {

Content At(int res) {
    Content c;
    c.Set("res", res);
    return c;
}

std::set<std::string> Queued(VersionManager& manager) {
    std::set<std::string> names;
    for (const auto& task : manager.downloader()->downloads()) names.insert(task->name);
    return names;
}

std::set<std::string> Deferred() {
    std::set<std::string> names;
    Versions::laterUpdateFileList().ForEach([&](const std::string& name, const VFile&) { names.insert(name); });
    return names;
}

std::string HashIn(const std::string& listPath, const std::string& name) {
    for (const VFile& record : ResourceList::Parse(TempDir::Read(listPath)).records)
        if (record.name == name) return record.hash;
    return "";
}

}  // namespace

TEST_F(UpdateFlow, UpdateTypesDecideBetweenQueueDeferAndNothing) {
    struct Case {
        bool lackToLater;
        std::set<std::string> queued;
        std::set<std::string> deferred;
    };
    // Every pack and the manifest changed against the package; nothing downloaded yet.
    const std::vector<Case> cases = {
        {false, {"base.qpak", "ui.qpak", "manifest.qpak"}, {"later.qpak"}},
        {true, {"ui.qpak"}, {"base.qpak", "later.qpak", "manifest.qpak"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lackToLater ? "lack built-in to later" : "plain");
        std::filesystem::remove_all(Writable());
        BuildPackage(At(10));
        Content next = At(11);
        next.base = "base-2", next.ui = "ui-2", next.later = "later-2", next.select = "select-2";
        BuildServer(next);
        ASSERT_NE(Launch(), nullptr);
        Versions::SetLackBuiltInToLaterUpdate(c.lackToLater);
        ASSERT_TRUE(Settle());
        ASSERT_EQ(box->pending.size(), 1u);
        EXPECT_EQ(Queued(*manager), c.queued);
        EXPECT_EQ(Deferred(), c.deferred) << "select.qpak (type 3) is never scheduled";
        player.reset();
    }
}

TEST_F(UpdateFlow, DownloadedRecordsAreComparedByHash) {
    BuildPackage(At(10));
    Content next = At(11);
    next.ui = "ui-2", next.later = "later-2";
    BuildServer(next);
    // ui.qpak downloaded as listed; later.qpak and select.qpak downloaded in an older version;
    // base.qpak downloaded once although the package holds the listed version.
    dir.Write("writable/downloaded", "ui.qpak," + HashIn(ServerDir("ver"), "ui.qpak") +
                                         "\nlater.qpak,00000001\nselect.qpak,00000002\nbase.qpak,00000003\n");
    ASSERT_NE(Launch(), nullptr);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(box->pending.size(), 1u);
    EXPECT_EQ(Queued(*manager), (std::set<std::string>{"manifest.qpak"}));
    EXPECT_EQ(Deferred(), (std::set<std::string>{"later.qpak"}));
    // The rewritten downloaded list keeps only what still matches.
    EXPECT_EQ(DownloadedOnDisk(), (std::map<std::string, std::string>{{"ui.qpak", HashIn(ServerDir("ver"), "ui.qpak")}}));
}

TEST_F(UpdateFlow, ExtraPacksWhoseListedSizeIsUnchangedAreNotFetchedAgain) {
    BuildPackage(At(10));  // extra list version 1: bg, 12 bytes
    Content next = At(11);
    next.extraVersion = 2;
    next.extra = {{"bg", "background-2"}, {"more", "more extra bytes"}};  // bg keeps its size
    BuildServer(next);
    RunToGame();
    EXPECT_EQ(Requests("extra/0/bg.qpak"), 0);
    EXPECT_EQ(Requests("extra/0/more.qpak"), 1);
    EXPECT_EQ(TempDir::Read(Writable("extra/0/more.qpak")), TempDir::Read(ServerDir("extra/0/more.qpak")));
    EXPECT_EQ(TempDir::Read(Writable("extra/0/extra_version")), TempDir::Read(ServerDir("extra/0/extra_version")));
    EXPECT_FALSE(std::filesystem::exists(Writable("extra/0/extra_version.tmp")));

    // A later run with the same extra list fetches nothing more.
    next.Set("res", 12);
    BuildServer(next);
    RunToGame();
    EXPECT_EQ(Requests("extra/0/more.qpak"), 1);
}

TEST_F(UpdateFlow, DeferredListIsRebuiltFromTheLocalListWhenNoComparisonRan) {
    BuildPackage(At(10));
    Content next = At(11);
    next.later = "later-2", next.base = "base-2";
    BuildServer(next);
    RunToGame();
    Versions::SetLackBuiltInToLaterUpdate(true);

    // Nothing new on the server: the entering routine reads "ver" for the deferred packs.
    ASSERT_NE(Launch(), nullptr);
    Versions::SetLackBuiltInToLaterUpdate(true);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(started, 1);
    EXPECT_EQ(Requests("ver"), 1);
    // later.qpak differs from the package; base.qpak was downloaded; the rest the package holds.
    EXPECT_EQ(Deferred(), (std::set<std::string>{"later.qpak"}));
}

TEST_F(UpdateFlow, ProgressOfTheDownloadReachesTheWindow) {
    BuildPackage(At(10));
    Content next = At(11);
    next.ui = std::string(300000, 'u');
    BuildServer(next);
    // Drip-fed, so the transfer spans several of the scheduler's samples.
    server.SetFault(ServerPath("ui.qpak"), {.dripChunk = 16384, .dripPause = std::chrono::milliseconds(3)});
    RunToGame();
    // "921": done of total at speed, from the scheduler's samples.
    const std::regex line(R"(^[0-9]+\.[0-9]{2}(B|KB|MB) of [0-9]+\.[0-9]{2}(B|KB|MB) at [0-9]+\.[0-9]{2}(B|KB|MB)/s$)");
    bool sawProgressLine = false;
    for (const std::string& message : updater.messages) sawProgressLine |= std::regex_match(message, line);
    EXPECT_TRUE(sawProgressLine);
    EXPECT_EQ(updater.messages.back(), "917");
    EXPECT_FLOAT_EQ(updater.progress.back(), 1.0f);
    EXPECT_EQ(updater.versions.back(), "11");
}

TEST_F(UpdateFlow, DeferredPacksGoToTheDeferredDownloaderAndItsCompletionNotifiesTheGame) {
    BuildPackage(At(10));
    Content next = At(11);
    next.later = "later-2";
    BuildServer(next);
    ASSERT_NE(Launch(), nullptr);
    std::function<void()> finished;
    size_t handedOver = 0;
    VersionManager::hooks.startLaterUpdate = [&](std::function<void()> done) {
        handedOver = Versions::laterUpdateFileList().size();
        finished = std::move(done);
    };
    ASSERT_TRUE(Settle());
    while (started == 0 && box->Answer(MessageBoxAnswer::Ok)) ASSERT_TRUE(Settle());
    player->Frames(2);
    ASSERT_TRUE(finished);
    EXPECT_EQ(handedOver, 1u);
    EXPECT_TRUE(notified.empty());
    finished();
    EXPECT_TRUE(Versions::laterUpdateFileList().empty());
    EXPECT_EQ(notified, std::vector<std::string>{"GAME_LaterUpdate_Complete"});
    EXPECT_EQ(LocalVersion().Get("updateStep"), 3);
    EXPECT_FALSE(log.Contains("background download is not available"));
}
