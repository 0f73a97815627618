// The real kelvo-client against a content server that is broken, misconfigured or hostile, and
// against a writable directory that is not what the update left: lists whose records would steer a
// path out of the data directory or lie about lengths (traced with strace: nothing is opened for
// writing, created, renamed or removed outside it), lists of records never fetched, a kill between
// a file's verification and its rename, extra packs that are error pages or leftovers of another
// version, a "downloaded" that cannot be written, and a downloaded pack that has gone.
#include <fstream>
#include <regex>
#include <sstream>

#include "client/updatefiles/ExtraList.h"
#include "client/updatefiles/HashUtility.h"
#include "client/updatefiles/VFile.h"
#include "client/updatefiles/Versions.h"
#include "tests/apps/update/UpdateCampaign.h"
#include "tests/support/Command.h"
#include "tests/support/NginxServer.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStrace = "/usr/bin/strace";

bool Has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

int LocalRes(const fs::path& data) { return Versions::GetVersionInfo(data.string() + "/", false).Get("res"); }

// Every call of the trace that opens for writing, creates, renames, truncates or removes a path
// outside `inside` (failed calls too: an attempt is already the fault). Paths relative to a
// directory descriptor are resolved through strace's -y rendering ("3</dir>"), others against
// `cwd`. The pipes and terminals the client's output goes to are not paths.
std::vector<std::string> WritesOutside(const fs::path& trace, const fs::path& inside, const fs::path& cwd) {
    static const std::regex call(R"(^\d+\s+(\w+)\((.*)$)");
    static const std::regex path(R"re((?:(\d+)<([^>]*)>|AT_FDCWD)?,?\s*"((?:[^"\\]|\\.)*)")re");
    const std::string root = inside.lexically_normal().string() + "/";
    std::vector<std::string> outside;
    std::istringstream lines(TempDir::Read(trace));
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, call)) continue;
        const std::string name = m[1], args = m[2];
        const bool opening = name == "open" || name == "openat" || name == "openat2";
        if (opening && !std::regex_search(args, std::regex("O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_APPEND"))) continue;
        for (auto it = std::sregex_iterator(args.begin(), args.end(), path); it != std::sregex_iterator(); ++it) {
            const std::string text = (*it)[3];
            fs::path p = text;
            if (p.is_relative()) p = ((*it)[2].matched ? fs::path((*it)[2].str()) : cwd) / p;
            const std::string resolved = p.lexically_normal().string();
            if ((resolved + "/").rfind(root, 0) != 0 && resolved.rfind("/dev/", 0) != 0) outside.push_back(line);
        }
    }
    return outside;
}

class HostileServer : public UpdateCampaign {
protected:
    // Publishes a small update (5 packs) and serves it from nginx; false (with the test skipped or
    // failed) when that cannot be done.
    bool Serve(int packs = 5) {
        if (!NginxServer::Available()) {
            ADD_FAILURE() << "nginx is not installed (./kelvo setup installs it)";
            return false;
        }
        Publish(packs, 4096);
        if (HasFatalFailure()) return false;
        nginx = std::make_unique<NginxServer>(serverRoot);
        if (!nginx->running()) {
            ADD_FAILURE() << nginx->error();
            return false;
        }
        StartCenter(nginx->BaseUrl() + "/");
        return !HasFatalFailure();
    }
    ResourceList ServerList() { return ResourceList::Parse(TempDir::Read(serverDir / "ver")); }
    void WriteServerList(const ResourceList& list) { dir.Write("server/Android/ver", list.Serialize()); }

    std::unique_ptr<NginxServer> nginx;
};

// A record whose hash climbs out of the data directory, or whose name does, or whose length is
// negative or absurd, makes the whole list corrupt: the list-failure box, nothing of version 2
// recorded, the files outside untouched, and not one call that writes outside the data directory.
TEST_F(HostileServer, AListWithOneUnsafeRecordIsRefusedWholeAndNothingOutsideTheDataDirectoryIsTouched) {
    if (!fs::exists(kStrace)) GTEST_SKIP() << "strace is not installed (./kelvo setup installs it)";
    if (!Serve()) return;
    const ResourceList honest = ServerList();
    struct Case {
        const char* label;
        std::function<void(ResourceList&)> spoil;
    };
    auto pack = [](ResourceList& list) -> VFile& {
        for (VFile& f : list.records)
            if (f.name == "packs/p000.qpak") return f;
        throw std::runtime_error("no packs/p000.qpak in the list");
    };
    const Case cases[] = {
        {"hash climbing out", [&](ResourceList& l) { pack(l).hash = "/../../../victim"; }},
        {"name climbing out", [](ResourceList& l) {
             VFile evil = l.records.back();
             evil.name = "../victim";
             l.records.push_back(evil);
         }},
        {"negative length", [&](ResourceList& l) { pack(l).len = -1000000000000; }},
        {"absurd length", [&](ResourceList& l) { pack(l).len = INT64_MAX; }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path data = dir / ("data" + std::to_string(index++));
        const std::string victim = "a file of someone else's";
        dir.Write("victim", victim);
        ResourceList list = honest;
        c.spoil(list);
        WriteServerList(list);
        const fs::path trace = dir / "trace.txt";
        ClientOptions options;
        options.wrapper = {kStrace, "-f", "-y", "-qq", "-o", trace.string(), "-e",
                           "trace=open,openat,openat2,creat,rename,renameat,renameat2,unlink,unlinkat,mkdir,mkdirat,rmdir,"
                           "truncate,ftruncate,link,linkat,symlink,symlinkat"};
        options.answerCount = 1;  // the first failure box is answered "retry", which fails the same way
        options.maxSeconds = 6;
        ClientRun run = RunClient(data, options);
        EXPECT_TRUE(Has(run.output, "message box: update | list failed: record ")) << run.output;
        EXPECT_FALSE(Has(run.output, "[campaign] game entered")) << run.output;
        EXPECT_NE(LocalRes(data), 2);
        EXPECT_EQ(TempDir::Read(dir / "victim"), victim);
        EXPECT_FALSE(fs::exists(data / "packs")) << "a file of the refused list was fetched";
        const std::vector<std::string> outside = WritesOutside(trace, data, fs::current_path());
        EXPECT_TRUE(outside.empty()) << outside.size() << " calls outside the data directory, the first: " << outside.front();
    }
    WriteServerList(honest);
}

// Records that are never fetched (update type 3, deep in directories of their own) leave no
// directory behind: one is made only when a file is written into it.
TEST_F(HostileServer, RecordsNeverFetchedMakeNoDirectory) {
    if (!Serve()) return;
    ResourceList list = ServerList();
    const VFile model = list.records.back();
    for (int i = 0; i < 50; ++i) {
        VFile never = model;
        never.name = "never/d" + std::to_string(i) + "/x.qpak";
        never.updateType = UpdateType::laterSelectUpdate;
        list.records.push_back(never);
    }
    WriteServerList(list);
    ClientRun run = RunClient(dir / "data", {});
    ExpectEnteredOnTheNewVersion(run);
    EXPECT_EQ(LocalRes(dir / "data"), 2);
    EXPECT_TRUE(fs::exists(dir / "data/packs/p000.qpak"));
    EXPECT_FALSE(fs::exists(dir / "data/never"));
}

// One changed file, killed once it is verified and before its rename: the next start finds its
// temporary file complete (0 bytes to fetch) and must still verify and rename it before it records
// the new version. The client is on version 2; version 3 changes only "notes.txt".
TEST_F(HostileServer, AKillBetweenTheOnlyFilesVerificationAndItsRenameConvergesAtTheNextStart) {
    changedPacks = 0;
    changedNote = true;
    if (!Serve()) return;
    const fs::path data = dir / "data";
    ExpectEnteredOnTheNewVersion(RunClient(data, {}));
    ASSERT_EQ(LocalRes(data), 2);
    const ResourceList v2 = ServerList();
    WriteSource(3, 5, 4096);
    const std::string command = BinDir() + "/kelvo-content publish --source " + (dir / "v3").string() + " --out " +
                                serverDir.string() + " --res 3 2>&1";
    CommandRun published = RunCommand(command);
    ASSERT_EQ(published.exitCode, 0) << published.output;
    const std::string notes = TempDir::Read(serverDir / "notes.txt");
    ASSERT_EQ(notes, "the notes of version 3\n");
    std::map<std::string, std::string> before;
    for (const VFile& f : v2.records) before[f.name] = f.hash;
    const ResourceList v3 = ServerList();
    int changed = 0;
    for (std::size_t i = 1; i < v3.records.size(); ++i) changed += before[v3.records[i].name] != v3.records[i].hash;
    ASSERT_EQ(changed, 1) << "version 3 must change exactly one file of the client's";

    ClientOptions kill;
    kill.killAt = "download.verified:1";
    ClientRun killed = RunClient(data, kill);
    ASSERT_TRUE(killed.killed) << killed.output;
    EXPECT_EQ(killed.killPoint, kill.killAt);
    EXPECT_EQ(TempDir::Read(data / "notes.txt"), "the notes of version 2\n");

    ClientRun after = RunClient(data, {});
    EXPECT_TRUE(Has(after.output, "[campaign] game entered res=3")) << after.output;
    EXPECT_EQ(LocalRes(data), 3);
    EXPECT_EQ(TempDir::Read(data / "notes.txt"), notes);
    EXPECT_TRUE(Has(TempDir::Read(data / "downloaded"), "notes.txt," + HashUtility::GetCRC32Hash(std::string_view(notes))));
    for (const auto& entry : fs::directory_iterator(data))
        EXPECT_EQ(entry.path().filename().string().find("notes.txt.tmp"), std::string::npos) << entry.path();
}

// "downloaded" is a directory: the list of what is in place cannot be written, so the version is not
// recorded (the game runs, and the next start completes the update again); once it can be written,
// the update completes.
TEST_F(HostileServer, AnUnwritableDownloadedListIsNeverRecordedAsUpdated) {
    if (!Serve()) return;
    fs::create_directories(dir / "data/downloaded");
    ClientRun blocked = RunClient(dir / "data", {});
    EXPECT_TRUE(Has(blocked.output, "downloaded list not saved")) << blocked.output;
    EXPECT_NE(LocalRes(dir / "data"), 2) << blocked.output;
    fs::remove_all(dir / "data/downloaded");
    ClientRun mended = RunClient(dir / "data", {});
    ExpectEnteredOnTheNewVersion(mended);
    ExpectConverged(dir / "data");
}

// A downloaded pack removed after the update: the asset manager forgets it when the game opens it,
// fetches it before the open, and the next start compares again.
TEST_F(HostileServer, ADownloadedPackThatHasGoneIsFetchedAgainWhenTheGameOpensIt) {
    if (!Serve()) return;
    ClientRun first = RunClient(dir / "data", {});
    ExpectEnteredOnTheNewVersion(first);
    fs::remove(dir / "data/packs/p001.qpak");
    dir.Write("data/campaign-open", "packs/p001.qpak\n");
    ClientRun opened = RunClient(dir / "data", {});
    EXPECT_TRUE(Has(opened.output, "downloaded file missing, fetched again: packs/p001.qpak")) << opened.output;
    EXPECT_TRUE(Has(opened.output, "[campaign] opened packs/p001.qpak: yes")) << opened.output;
    EXPECT_EQ(TempDir::Read(dir / "data/packs/p001.qpak"), TempDir::Read(serverDir / "packs/p001.qpak"));
    fs::remove(dir / "data/campaign-open");
    ClientRun after = RunClient(dir / "data", {});
    ExpectEnteredOnTheNewVersion(after);
    ExpectConverged(dir / "data");
}

// Extra packs carry no CRC: a leftover temporary file of another version is never taken for the
// new pack, and an error page served in the pack's place is never adopted.
TEST_F(HostileServer, ExtraPacksAreAdoptedOnlyAsTheListedPack) {
    newExtraPack = true;
    if (!Serve()) return;
    const ExtraList extra = ExtraList::Load((serverDir / ExtraList::ListFileName(7)).string());
    ASSERT_EQ(extra.version, 2);
    const std::string news = ExtraList::PackFileName(7, "news");
    const std::string served = TempDir::Read(serverDir / news);

    // Leftovers under the old temporary name and under another version's size.
    dir.Write("honest/" + news + ".tmp123dc", std::string(served.size() + 100, 'j'));
    dir.Write("honest/" + news + ".tmp" + std::to_string(served.size() + 7), std::string(served.size() + 7, 'k'));
    ClientRun honest = RunClient(dir / "honest", {});
    ExpectEnteredOnTheNewVersion(honest);
    ExpectConverged(dir / "honest");
    EXPECT_EQ(TempDir::Read(dir / "honest" / news), served);

    // The server answers the pack with an error page: five attempts, then the failure box, where
    // the player gives up; nothing of version 2 is recorded.
    dir.Write("server/Android/" + news, "<html><head><title>502 Bad Gateway</title></head><body>502</body></html>\n" +
                                            std::string(served.size(), ' '));
    ClientOptions giveUp;
    giveUp.answerCount = 1;
    giveUp.killWhen = [](const std::string& output) { return Has(output, "message box: update | download failed |"); };
    ClientRun broken = RunClient(dir / "broken", giveUp);
    EXPECT_TRUE(broken.killed) << broken.output;
    EXPECT_FALSE(fs::exists(dir / "broken" / news));
    EXPECT_NE(ExtraList::ReadVersion((dir / "broken" / ExtraList::ListFileName(7)).string()), 2);
    EXPECT_NE(LocalRes(dir / "broken"), 2);
}

}  // namespace
}  // namespace kelvo::test
