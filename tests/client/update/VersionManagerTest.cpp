// The typical runs of the hot update, end to end through frames: package and server built by
// kelvo-content, the server's files fetched over loopback in the two-slash URL form.
#include "tests/client/update/UpdateFlowSupport.h"
#include "client/util/Utility.h"

using namespace kelvo;
using namespace kelvo::test;

namespace {

Content Server(int res) {
    Content c;
    c.Set("res", res);
    return c;
}

}  // namespace

TEST_F(UpdateFlow, FirstRunWithPackageEqualToServerAdoptsThePackageListAndEntersWithoutDownload) {
    BuildPackage(Server(10));
    BuildServer(Server(10));
    RunToGame();

    EXPECT_TRUE(box->shown.empty());
    const VersionInfo local = LocalVersion();
    // Adopting the package's list wrote 0; the hand-over to the deferred downloader then 2 and 3.
    EXPECT_EQ(log.Count("version key updateStep=0"), 1);
    EXPECT_EQ(log.Count("version key updateStep=3"), 1);
    EXPECT_EQ(local.Get("updateStep", -1), 3);
    EXPECT_EQ(local.Get("res"), 0) << "nothing was downloaded, so the next run adopts the package's list again";
    EXPECT_EQ(TempDir::Read(Writable("ver")), TempDir::Read(Package("ver")));
    EXPECT_EQ(TempDir::Read(Writable("ver.base")), TempDir::Read(Package("ver")));
    EXPECT_EQ(Versions::GetVersionInfo(Writable("version.base"), true).Get("res"), 10);
    EXPECT_EQ(Requests("ver"), 0) << "the server's list is not needed";
    EXPECT_EQ(Requests("version"), 1);
    EXPECT_FALSE(std::filesystem::exists(Writable("version.tmp")));
    EXPECT_FALSE(std::filesystem::exists(Writable("ver.tmp")));
    EXPECT_EQ(updater.versions.front(), "10");
    EXPECT_EQ(manager->step(), VersionManager::Step::Coping);
}

TEST_F(UpdateFlow, FirstRunWithOlderPackageFetchesOnlyChangedFilesAfterConfirmation) {
    BuildPackage(Server(10));
    Content next = Server(11);
    next.ui = "ui-2";        // type 1: downloaded
    next.later = "later-2";  // type 2: left for the deferred downloader
    BuildServer(next);
    ASSERT_NE(Launch(), nullptr);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(box->shown.size(), 1u);
    EXPECT_EQ(box->shown[0].title, "903");
    EXPECT_EQ(box->shown[0].content, "download " + Utility::GetDisplaySize(manager->downloader()->size) + "?");
    EXPECT_GT(manager->downloader()->size, 0);
    EXPECT_EQ(box->shown[0].okText, "904");
    EXPECT_EQ(box->shown[0].noText, "905");
    EXPECT_EQ(manager->step(), VersionManager::Step::Prepared);
    std::vector<std::string> queued;
    for (const auto& task : manager->downloader()->downloads()) queued.push_back(task->name);
    // The changed pack and the manifest that lists it; the package holds the unchanged type-0 packs.
    EXPECT_EQ(queued, (std::vector<std::string>{"ui.qpak", "manifest.qpak"}));
    EXPECT_TRUE(Versions::laterUpdateFileList().Contains("later.qpak"));

    ASSERT_TRUE(AnswerAndSettle(MessageBoxAnswer::Ok));
    ASSERT_EQ(started, 1);
    EXPECT_EQ(TempDir::Read(Writable("ui.qpak")), TempDir::Read(ServerDir("ui.qpak")));
    EXPECT_FALSE(std::filesystem::exists(Writable("base.qpak")));
    EXPECT_EQ(DownloadedOnDisk()["ui.qpak"], FileCrc(ServerDir("ui.qpak")));
    EXPECT_EQ(TempDir::Read(Writable("ver")), TempDir::Read(ServerDir("ver")));
    const VersionInfo local = LocalVersion();
    EXPECT_EQ(local.Get("res"), 11);
    // 1 after the completed resource update, then the hand-over records 2 or 3.
    EXPECT_EQ(local.Get("updateStep"), 3);
    EXPECT_TRUE(log.Contains("background download is not available")) << "later.qpak waits";
    EXPECT_FALSE(std::filesystem::exists(Writable("ver.tmp")));
    EXPECT_FALSE(std::filesystem::exists(Writable("version.tmp")));
}

TEST_F(UpdateFlow, LaterRunWithNothingNewGoesStraightToTheGameAndRebuildsTheDeferredList) {
    BuildPackage(Server(10));
    Content next = Server(11);
    next.ui = "ui-2";
    next.later = "later-2";
    BuildServer(next);
    RunToGame();
    const int listFetches = Requests("ver");

    RunToGame();
    EXPECT_TRUE(box->shown.empty());
    EXPECT_EQ(Requests("ver"), listFetches) << "nothing new: no comparison";
    EXPECT_EQ(Requests("ui.qpak"), 1);
    // The comparison did not run in this process, so the deferred list came from the local "ver".
    EXPECT_TRUE(Versions::laterUpdateFileList().Contains("later.qpak"));
    EXPECT_FALSE(Versions::laterUpdateFileList().Contains("select.qpak"));
    EXPECT_EQ(LocalVersion().Get("res"), 11);
}

TEST_F(UpdateFlow, LaterRunWithNewResourcesFetchesOnlyWhatChangedSinceTheDownloadedAndPackagedCopies) {
    BuildPackage(Server(10));
    Content v11 = Server(11);
    v11.ui = "ui-2";
    BuildServer(v11);
    RunToGame();

    Content v12 = v11;
    v12.Set("res", 12);
    v12.base = "base-2";  // type 0, changed against the package: downloaded now
    BuildServer(v12);
    RunToGame();
    EXPECT_EQ(box->shown.size(), 1u);
    EXPECT_EQ(Requests("ui.qpak"), 1) << "downloaded with the same hash: not fetched again";
    EXPECT_EQ(Requests("base.qpak"), 1);
    EXPECT_EQ(TempDir::Read(Writable("base.qpak")), TempDir::Read(ServerDir("base.qpak")));
    EXPECT_EQ(LocalVersion().Get("res"), 12);
    auto downloaded = DownloadedOnDisk();
    EXPECT_EQ(downloaded["base.qpak"], FileCrc(ServerDir("base.qpak")));
    EXPECT_EQ(downloaded["ui.qpak"], FileCrc(ServerDir("ui.qpak")));
}

TEST_F(UpdateFlow, NewerPackageOverOldDownloadsAdoptsItsListAndDropsSupersededDownloads) {
    BuildPackage(Server(10));
    Content v11 = Server(11);
    v11.base = "base-2";
    BuildServer(v11);
    RunToGame();
    ASSERT_EQ(DownloadedOnDisk().count("base.qpak"), 1u);

    // A package of res 12 carries base-3 itself; the server is at 12 with the same content.
    Content v12 = Server(12);
    v12.base = "base-3";
    BuildPackage(v12);
    BuildServer(v12);
    RunToGame();
    EXPECT_TRUE(box->shown.empty()) << "the package holds everything the server lists";
    EXPECT_EQ(Requests("base.qpak"), 1);
    EXPECT_EQ(Versions::GetVersionInfo(Writable("version.base"), true).Get("res"), 12) << "base list refreshed";
    EXPECT_EQ(TempDir::Read(Writable("ver.base")), TempDir::Read(Package("ver")));
    // The old download no longer shadows the package's newer copy.
    EXPECT_EQ(DownloadedOnDisk().count("base.qpak"), 0u);
    EXPECT_FALSE(std::filesystem::exists(Writable("base.qpak")));
    EXPECT_EQ(DownloadedOnDisk().count("manifest.qpak"), 0u);
    // The server is not ahead of the package, so no resource update completes and "res" stays.
    EXPECT_EQ(LocalVersion().Get("res"), 11);
}

TEST_F(UpdateFlow, ServerListWithOnlyItsFirstRecordCompletesWithoutDownloadOrConfirmation) {
    BuildPackage(Server(10));
    BuildServer(Server(11));
    ResourceList full = ResourceList::Parse(TempDir::Read(ServerDir("ver")));
    ResourceList first;
    first.lead = full.lead;
    first.records.push_back(full.records.front());
    dir.Write(std::filesystem::relative(ServerDir("ver"), dir.path()).string(), first.Serialize());
    RunToGame();
    EXPECT_TRUE(box->shown.empty());
    EXPECT_EQ(LocalVersion().Get("res"), 11);
    EXPECT_EQ(TempDir::Read(Writable("ver")), first.Serialize());
}

TEST_F(UpdateFlow, NginxAsTheResourceServerServesTheTwoSlashFormAndAnUpdateCompletes) {
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    NginxServer nginx(dir.path() / "server");
    ASSERT_TRUE(nginx.running()) << nginx.error();
    resourceBase = nginx.BaseUrl();
    BuildPackage(Server(10));
    Content next = Server(11);
    next.ui = "ui-2";
    next.extraVersion = 2;
    next.extra = {{"bg", "background-1"}, {"more", "more bytes"}};
    BuildServer(next);
    RunToGame();
    EXPECT_EQ(TempDir::Read(Writable("ui.qpak")), TempDir::Read(ServerDir("ui.qpak")));
    EXPECT_EQ(TempDir::Read(Writable("extra/0/more.qpak")), TempDir::Read(ServerDir("extra/0/more.qpak")));
    EXPECT_EQ(TempDir::Read(Writable("ver")), TempDir::Read(ServerDir("ver")));
    EXPECT_EQ(LocalVersion().Get("res"), 11);
    EXPECT_EQ(DownloadedOnDisk()["ui.qpak"], FileCrc(ServerDir("ui.qpak")));
}
