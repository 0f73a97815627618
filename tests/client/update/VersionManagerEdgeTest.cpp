// The hot update's decisions and failures end to end: the package-change box, the script patch
// (downloaded, local, refused), every failure box with both answers, the network dropping during
// the download, a kill halfway through.
#include <fstream>

#include "client/util/Settings.h"
#include "engine/core/Time.h"
#include "engine/patch/PatchFile.h"
#include "tests/client/update/UpdateFlowSupport.h"

using namespace kelvo;
using namespace kelvo::test;
namespace patchfile = engine::patchfile;

namespace {

// The packs keep the fixture's default contents, so At(10) and At(11) differ in the res number
// alone until a test edits a pack. Tests rely on this to know which files a comparison will find
// changed.
Content At(int res) {
    Content c;
    c.Set("res", res);
    return c;
}

// Takes a full path, unlike dir.Write, whose paths are relative to the test directory. The parent
// directories are created first because ofstream does not create them, and binary mode keeps the
// patch bytes exactly as they were signed.
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A patch replacing a point nothing in these runs calls, so only its loading shows.
constexpr const char* kHarmlessPatch = "patch.replace('PatchFixture.Marker', function() return 1 end)";

// Gives each test its own key pair and makes the public half the current setting, so what Signed
// produces is accepted and a file from another pair is refused. The members are public because the
// case lambdas reach them through an UpdatePatch reference, which protected access would not allow
// from a derived test class.
class UpdatePatch : public UpdateFlow {
public:
    // The settings are swapped after the base set-up and before the test body launches anything,
    // so the test's key is in place when a patch is first checked. Apart from the key the new
    // Settings hold their defaults.
    void SetUp() override {
        UpdateFlow::SetUp();
        keys = patchfile::GenerateKeyPair();
        Settings settings;
        settings.patchPublicKey = patchfile::ToHex(keys.publicKey);
        previous = Settings::SetCurrent(settings);
    }
    // The base fixture shuts down first, while the test's settings are still current. Only then do
    // the earlier settings return, so the next test does not inherit this key.
    void TearDown() override {
        UpdateFlow::TearDown();
        if (previous) Settings::SetCurrent(*previous);
    }
    // Every patch of these tests is for patch version 5, the "dll" each of them announces or records.
    static constexpr std::uint32_t kPatchVersion = 5;
    // Packs one script under the name fix.lua and signs it with this test's pair. The script is
    // not checked here, so a source with a syntax error still gets a valid signature.
    std::vector<std::uint8_t> Signed(const std::string& source) { return patchfile::Write(kPatchVersion, {{"fix.lua", source}}, keys); }
    // Writes the state an earlier run would have left: WriteLocal(10, 5, 1) gives the lines
    // res=10, dll=5 and updateStep=1. It records only the number; the patch file itself has to be
    // written separately.
    void WriteLocal(int res, int dll, int updateStep) {
        dir.Write("writable/version", "res=" + std::to_string(res) + "\ndll=" + std::to_string(dll) +
                                          "\nupdateStep=" + std::to_string(updateStep) + "\n");
    }

    patchfile::KeyPair keys;
    // The shared pointer keeps the replaced settings alive until TearDown puts a copy of them
    // back.
    std::shared_ptr<const Settings> previous;
};

// Version 11 changes base.qpak and ui.qpak; the download is confirmed and runs until base.qpak and
// manifest.qpak are in, ui.qpak held by the server.
class HeldDownload : public UpdateFlow {
protected:
    // A failed ASSERT leaves only this helper, not the test that called it, so callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE. Without that they would go on with a download that never
    // reached the intended point.
    void DownloadUntilOnlyUiIsLeft() {
        BuildPackage(At(10));
        Content next = At(11);
        next.ui = "ui-2";
        next.base = "base-2";
        BuildServer(next);
        // Set before the launch, so that the very first request for ui.qpak is caught.
        server.SetFault(ServerPath("ui.qpak"), {.hold = true});
        ASSERT_NE(Launch(), nullptr);
        ASSERT_TRUE(Settle());
        ASSERT_TRUE(box->Answer(MessageBoxAnswer::Ok));
        Downloader* scheduler = manager->downloader();
        // Both conditions are needed. Two finished files mean base.qpak and manifest.qpak are
        // done, and one held request means ui.qpak has really reached the server and is in flight,
        // not merely waiting in the queue.
        ASSERT_TRUE(player->Until([&] { return scheduler->finishedCount() == 2 && server.Held(ServerPath("ui.qpak")) == 1; }));
    }
};

}  // namespace

// res is 10 on both sides, so the box comes from apk0 alone: the server's 3 against the package's
// 2.
TEST_F(UpdateFlow, NewerServerPackageAsksForAPackageChangeAndEitherAnswerQuits) {
    for (MessageBoxAnswer answer : {MessageBoxAnswer::Ok, MessageBoxAnswer::No}) {
        SCOPED_TRACE(static_cast<int>(answer));
        BuildPackage(At(10).Set("apk0", 2));
        BuildServer(At(10).Set("apk0", 3));
        ASSERT_NE(Launch(), nullptr);
        ASSERT_TRUE(Settle());
        ASSERT_EQ(box->shown.size(), 1u);
        EXPECT_EQ(box->shown[0].title, "903");
        EXPECT_EQ(box->shown[0].content, "请换包更新");
        EXPECT_EQ(box->shown[0].okText, "确定");
        EXPECT_EQ(box->shown[0].noText, "取消");
        EXPECT_EQ(manager->step(), VersionManager::Step::UpdateApk);
        // Checked before the answer, to show that the quit comes from the answer and not from
        // showing the box. On the second pass it also shows that the first pass's quit has not
        // carried over.
        EXPECT_FALSE(engine::Application::isQuitting());
        box->Answer(answer);
        EXPECT_TRUE(engine::Application::isQuitting());
        EXPECT_EQ(started, 0);
    }
}

TEST_F(UpdateFlow, FailureBoxesOfferRetryOrQuit) {
    // One failure: how to cause it, how to remove the cause, the box it must show, and whether OK
    // leads to a retry. The content in texts is only a prefix, since the list failure appends its
    // own detail to it.
    struct Case {
        const char* name;
        std::function<void(UpdateFlow&)> breakIt;
        std::function<void(UpdateFlow&)> mendIt;
        MessageBoxTexts texts;
        bool okRetries;
        const char* logged;
    };
    // The two server failures can be mended and retried. The missing package version has nothing
    // to mend, and both of its answers quit, which is why okRetries is false there.
    const std::vector<Case> cases = {
        {"server version",
         [](UpdateFlow& t) { t.server.SetFault(t.ServerPath("version"), {.status = 500}); },
         [](UpdateFlow& t) { t.server.ClearFaults(); },
         {"903", "908", "907", "905"}, true, "//version"},
        {"resource list",
         [](UpdateFlow& t) { t.server.SetFault(t.ServerPath("ver"), {.status = 500}); },
         [](UpdateFlow& t) { t.server.ClearFaults(); },
         {"903", "list failed: ", "907", "905"}, true, "//ver"},
        {"package version",
         [](UpdateFlow& t) { std::filesystem::remove(t.Package("version")); },
         [](UpdateFlow&) {},
         {"903", "911", "904", "905"}, false, "911"},
    };
    for (const Case& c : cases) {
        for (MessageBoxAnswer answer : {MessageBoxAnswer::Ok, MessageBoxAnswer::No}) {
            SCOPED_TRACE(std::string(c.name) + (answer == MessageBoxAnswer::Ok ? " / OK" : " / No"));
            log.Expect(c.logged);
            BuildPackage(At(10));
            Content next = At(11);
            // A changed pack gives the retry something to download, so a successful retry shows
            // itself by a second box, the download question.
            next.ui = "ui-2";
            BuildServer(next);
            c.breakIt(*this);
            ASSERT_NE(Launch(), nullptr);
            ASSERT_TRUE(Settle());
            ASSERT_EQ(box->shown.size(), 1u);
            const MessageBoxTexts& shown = box->shown[0];
            EXPECT_EQ(shown.title, c.texts.title);
            // rfind with position 0 matches only at the start, so this is a prefix test.
            EXPECT_EQ(shown.content.rfind(c.texts.content, 0), 0u) << shown.content;
            EXPECT_EQ(shown.okText, c.texts.okText);
            EXPECT_EQ(shown.noText, c.texts.noText);
            // The cause is removed before the answer, because OK starts the new check straight
            // away and would otherwise meet the same fault again.
            c.mendIt(*this);
            // Taken before the answer, so the retry is measured as exactly one more start whatever
            // the count was.
            const int checks = updater.starts;
            ASSERT_TRUE(AnswerAndSettle(answer));
            if (answer == MessageBoxAnswer::Ok && c.okRetries) {
                EXPECT_EQ(updater.starts, checks + 1) << "a fresh check from the server stage";
                EXPECT_FALSE(engine::Application::isQuitting());
                ASSERT_EQ(box->shown.back().content.rfind("download ", 0), 0u);
                ASSERT_TRUE(AnswerAndSettle(MessageBoxAnswer::Ok));
                EXPECT_EQ(started, 1);
                EXPECT_EQ(LocalVersion().Get("res"), 11);
            } else {
                EXPECT_TRUE(engine::Application::isQuitting());
                EXPECT_EQ(started, 0);
            }
            // The next case starts from fresh directories.
            player.reset();
            server.ClearFaults();
            // Removed only after the player is gone, so no running update still uses the
            // directory. A retry pass leaves res=11 and its downloads here, which would change
            // what the next pass finds to update.
            std::filesystem::remove_all(Writable());
        }
    }
}

TEST_F(UpdateFlow, CorruptServerListIsRefusedLikeAMissingOne) {
    log.Expect("resource list unreadable");
    BuildPackage(At(10));
    BuildServer(At(11));
    // The explicit length of 6 matters: the literal contains zero bytes, and without it the string
    // would stop after the first byte. The path is made relative because dir.Write works from the
    // test directory.
    dir.Write(std::filesystem::relative(ServerDir("ver"), dir.path()).string(), std::string("\x05\x00\x00\x00\xff\xff", 6));
    ASSERT_NE(Launch(), nullptr);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(box->shown.size(), 1u);
    EXPECT_EQ(box->shown[0].content.rfind("list failed: ", 0), 0u);
    EXPECT_EQ(started, 0);
    EXPECT_FALSE(std::filesystem::exists(Writable("ver.tmp")));
    EXPECT_EQ(TempDir::Read(Writable("ver")), TempDir::Read(Package("ver"))) << "the local list stays";
}

// A directory where the base list goes: the list reads as empty, which is logged, and the update
// fetches what the package would have provided instead of taking it for shipped.
TEST_F(UpdateFlow, ABaseListThatCannotBeReadIsLoggedAndCountsAsEmpty) {
    log.Expect("resource list unreadable");
    log.Expect("Directory not empty");  // the refresh of the base list cannot replace it either
    log.Expect("move ");
    BuildPackage(At(10));
    // base.qpak is the same in the package and on the server, so a request for it can only come
    // from the base list having read as empty.
    Content next = At(11);
    next.ui = "ui-2";
    BuildServer(next);
    // Writing a file below ver.base turns that name into a directory, and since it is not empty a
    // move cannot replace it either.
    dir.Write("writable/ver.base/blocker", "x");
    RunToGame();
    EXPECT_TRUE(log.Contains("resource list unreadable: " + Writable("ver.base") + " , not a file")) << log.Dump();
    EXPECT_EQ(Requests("ui.qpak"), 1);
    EXPECT_EQ(Requests("base.qpak"), 1) << "with no base list, the packaged base.qpak is not known to be shipped";
    EXPECT_EQ(LocalVersion().Get("res"), 11);
}

// The server's dll 5 is above the 3 of both the package and the local record, while res stays 10
// everywhere, so the patch is the only thing that is newer.
TEST_F(UpdatePatch, NewerServerPatchIsDownloadedRecordedAndLoadedBeforeTheDecision) {
    BuildPackage(At(10).Set("dll", 3));
    BuildServer(At(10).Set("dll", 5));
    WriteBytes(ServerDir(Versions::PatchFile), Signed(kHarmlessPatch));
    WriteLocal(10, 3, 1);
    RunToGame();
    EXPECT_EQ(Requests(Versions::PatchFile), 1);
    EXPECT_EQ(LocalVersion().Get("dll"), 5);
    EXPECT_TRUE(engine::HotPatch::Instance().IsLoaded());
    EXPECT_EQ(engine::HotPatch::Instance().ReplacedNames(), std::vector<std::string>{"PatchFixture.Marker"});
    EXPECT_EQ(TempDir::Read(Writable(Versions::PatchFile)), TempDir::Read(ServerDir(Versions::PatchFile)));
    EXPECT_FALSE(engine::SceneObject::Find("dllDownloader")) << "the patch scheduler is gone";
    // The decision (its first log line) follows the download.
    const auto lines = log.Lines();
    // lines.size() stands for "not found". The first download line is kept, and if there is none,
    // download stays at lines.size(), which is never below decision, so the comparison fails.
    size_t download = lines.size(), decision = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].text.find("下载dll") != std::string::npos && download == lines.size()) download = i;
        if (lines[i].text.find("本地资源版本号:") != std::string::npos) decision = i;
    }
    EXPECT_LT(download, decision);
}

// The local record says 5 against 3 in the package and on the server, so the file already in the
// writable directory is used and the server is not asked for one.
TEST_F(UpdatePatch, LocalPatchNewerThanPackageAndServerIsLoadedWithoutDownload) {
    BuildPackage(At(10).Set("dll", 3));
    BuildServer(At(10).Set("dll", 3));
    WriteBytes(Writable(Versions::PatchFile), Signed(kHarmlessPatch));
    WriteLocal(10, 5, 1);
    RunToGame();
    EXPECT_TRUE(log.Contains("读取更新目录dll"));
    EXPECT_TRUE(engine::HotPatch::Instance().IsLoaded());
    EXPECT_EQ(Requests(Versions::PatchFile), 0);
    EXPECT_EQ(LocalVersion().Get("dll"), 5);
}

// The package's 4 beats the recorded 2 and the server offers nothing higher. Only the number is
// raised to 4; no patch file exists in this run, so nothing is loaded.
TEST_F(UpdatePatch, PackageNewerThanLocalRecordsThePackageVersion) {
    BuildPackage(At(10).Set("dll", 4));
    BuildServer(At(10).Set("dll", 4));
    WriteLocal(10, 2, 1);
    RunToGame();
    EXPECT_TRUE(log.Contains("更新更新目录dll版本"));
    EXPECT_EQ(LocalVersion().Get("dll"), 4);
    EXPECT_FALSE(engine::HotPatch::Instance().IsLoaded());
}

TEST_F(UpdatePatch, RefusedPatchIsLoggedAndTheUpdateGoesOn) {
    // The bytes come from a function because they depend on the key pair of the running test.
    struct Case {
        const char* name;
        std::function<std::vector<std::uint8_t>(UpdatePatch&)> bytes;
    };
    // The Lua case carries a valid signature from the accepted key, so its refusal comes from the
    // script itself. The other two are refused although their script is the harmless one.
    const std::vector<Case> cases = {
        {"a tampered byte",
         [](UpdatePatch& t) {
             auto bytes = t.Signed(kHarmlessPatch);
             // Flips a single bit in the middle of the file and leaves its length unchanged.
             bytes[bytes.size() / 2] ^= 0x01;
             return bytes;
         }},
        {"a wrong key",
         [](UpdatePatch&) { return patchfile::Write(kPatchVersion, {{"fix.lua", kHarmlessPatch}}, patchfile::GenerateKeyPair()); }},
        {"a Lua syntax error", [](UpdatePatch& t) { return t.Signed("patch.replace('PatchFixture.Marker', function() end end"); }},
    };
    log.Expect("Patch file error!!! ");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Writable());
        BuildPackage(At(10).Set("dll", 3));
        BuildServer(At(10).Set("dll", 3));
        WriteBytes(Writable(Versions::PatchFile), c.bytes(*this));
        // Local 5 over package and server 3 makes the update pick the local file, which is what
        // brings each bad patch to the loader.
        WriteLocal(10, 5, 1);
        // The log keeps growing over the cases, so the count is compared with its value before
        // this run: exactly one refusal per case.
        const int refusals = log.Count("Patch file error!!! ");
        RunToGame();
        EXPECT_EQ(log.Count("Patch file error!!! "), refusals + 1);
        EXPECT_FALSE(engine::HotPatch::Instance().IsLoaded());
        EXPECT_EQ(started, 1) << "the update went on";
    }
}

TEST_F(UpdatePatch, ReplacementThatRaisesFallsBackToTheOriginalVerification) {
    // The loaded patch breaks the download verification; every file is still verified by the
    // framework's own body.
    log.Expect("patch replacement of Versions.CheckDownFileError failed");
    BuildPackage(At(10).Set("dll", 3));
    Content next = At(11).Set("dll", 3);
    // A changed ui.qpak makes the run download something; without a download the replaced
    // verification would not be exercised.
    next.ui = "ui-2";
    BuildServer(next);
    WriteBytes(Writable(Versions::PatchFile),
               Signed("patch.replace('Versions.CheckDownFileError', function() error('broken fix') end)"));
    WriteLocal(10, 5, 1);
    RunToGame();
    EXPECT_TRUE(log.Contains("broken fix"));
    EXPECT_EQ(TempDir::Read(Writable("ui.qpak")), TempDir::Read(ServerDir("ui.qpak")));
    EXPECT_EQ(LocalVersion().Get("res"), 11);
}

TEST_F(HeldDownload, NetworkDropDuringDownloadPausesAndOkRestartsKeepingFinishedFiles) {
    ASSERT_NO_FATAL_FAILURE(DownloadUntilOnlyUiIsLeft());
    Downloader* scheduler = manager->downloader();
    EXPECT_EQ(manager->step(), VersionManager::Step::Downloading);

    // The network goes in the frame the monitor samples, so the scheduler pauses before the
    // transfers in flight learn about it.
    auto* monitor = engine::SceneObject::Find("Downloader")->GetComponent<NetworkMonitor>();
    ASSERT_NE(monitor, nullptr);
    while (engine::Time::timeSinceLevelLoad() + player->frameSeconds() < monitor->nextSample()) player->Frame();
    // The loop above stopped one frame short of the monitor's next sample, so the following frame
    // is the one in which it sees the network gone.
    engine::Application::SetInternetReachability(engine::NetworkReachability::NotReachable);
    player->Frame();
    player->Frames(3);
    // The download question was already answered, so the one pending box is the network one.
    ASSERT_EQ(box->pending.size(), 1u);
    EXPECT_EQ(box->shown.back().content, "919");
    EXPECT_EQ(box->shown.back().okText, "920");
    EXPECT_EQ(box->shown.back().noText, "905");
    EXPECT_FALSE(scheduler->started()) << "paused";

    // The network returns before the answer, so that the restart triggered by OK finds it
    // reachable.
    engine::Application::SetInternetReachability(engine::NetworkReachability::ReachableViaLocalAreaNetwork);
    ASSERT_TRUE(box->Answer(MessageBoxAnswer::Ok));
    server.ReleaseAll();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(started, 1);
    EXPECT_EQ(Requests("base.qpak"), 1) << "finished files are kept";
    EXPECT_EQ(Requests("manifest.qpak"), 1);
    // One request was held when the network dropped and the restart sends another. The exact
    // number of attempts is not fixed, so only the minimum is checked.
    EXPECT_GE(Requests("ui.qpak"), 2);
    EXPECT_EQ(TempDir::Read(Writable("ui.qpak")), TempDir::Read(ServerDir("ui.qpak")));
    EXPECT_EQ(LocalVersion().Get("res"), 11);
}

TEST_F(HeldDownload, KillHalfwayThroughTheDownloadKeepsTheOldStateAndTheNextStartConverges) {
    ASSERT_NO_FATAL_FAILURE(DownloadUntilOnlyUiIsLeft());
    player.reset();  // the process dies here
    // The held request is let go and the hold itself removed, otherwise the next start would be
    // stuck on ui.qpak again.
    server.ReleaseAll();
    server.ClearFaults();

    // The writable directory still describes the previous state.
    EXPECT_EQ(TempDir::Read(Writable("ver")), TempDir::Read(Package("ver")));
    // Neither the package's 10 nor the server's 11 has been recorded: the version is written only
    // once the update is complete.
    EXPECT_EQ(LocalVersion().Get("res"), 0);
    EXPECT_FALSE(std::filesystem::exists(Writable("ui.qpak")));

    RunToGame();
    EXPECT_EQ(TempDir::Read(Writable("ui.qpak")), TempDir::Read(ServerDir("ui.qpak")));
    EXPECT_EQ(TempDir::Read(Writable("base.qpak")), TempDir::Read(ServerDir("base.qpak")));
    EXPECT_EQ(TempDir::Read(Writable("ver")), TempDir::Read(ServerDir("ver")));
    EXPECT_EQ(LocalVersion().Get("res"), 11);
    // A finished run must leave no temporary file behind. The scan covers the top level of the
    // writable directory, not its subdirectories.
    for (const auto& entry : std::filesystem::directory_iterator(Writable()))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(UpdateFlow, ListThatCannotBeReplacedIsNotRecordedAsUpdated) {
    log.Expect("move ");
    log.Expect("resource list not replaced");
    BuildPackage(At(10));
    Content v11 = At(11);
    v11.ui = "ui-2";
    BuildServer(v11);
    RunToGame();

    // Built on v11, so ui.qpak stays as already downloaded and base.qpak is the pack that changes.
    Content v12 = v11;
    v12.Set("res", 12);
    v12.base = "base-2";
    BuildServer(v12);
    // Something the update cannot write over stands where the list goes.
    std::filesystem::remove(Writable("ver"));
    // The list file had to be removed first, because a file named ver could not also be the
    // directory that holds blocker.
    dir.Write("writable/ver/blocker", "x");
    RunToGame();
    // Staying at 11 is what lets the next start see the server's 12 as new and try again;
    // recording 12 here would leave the old list in place for good.
    EXPECT_EQ(LocalVersion().Get("res"), 11) << "the version file does not claim the new list";
    EXPECT_EQ(TempDir::Read(Writable("base.qpak")), TempDir::Read(ServerDir("base.qpak")));

    // Once the obstacle is gone the next start completes the update without fetching base.qpak again.
    std::filesystem::remove_all(Writable("ver"));
    RunToGame();
    EXPECT_EQ(LocalVersion().Get("res"), 12);
    EXPECT_EQ(TempDir::Read(Writable("ver")), TempDir::Read(ServerDir("ver")));
    // The one request belongs to the run with the blocked list. The first run took base.qpak from
    // the package, and the last one reuses the file already downloaded.
    EXPECT_EQ(Requests("base.qpak"), 1);
}
