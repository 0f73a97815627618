// The download task against the loopback server: the fault matrix (every answer a server or a
// disk can give ends verified or in the failure box after exactly five attempts, and nothing
// corrupt is adopted or recorded), resume, the late length of the script patch, the box's
// answers, and verification off the main thread.
#include <arpa/inet.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "client/updatefiles/CRC32.h"
#include "client/util/Crc32Fast.h"
#include "engine/core/Player.h"
#include "engine/packs/PackWriter.h"
#include "tests/client/download/DownloadTestSupport.h"

using namespace kelvo;
using namespace kelvo::test;

namespace {

// A loopback port nobody listens on: connecting is refused.
int ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which makes bind pick a free one; getsockname then reads back which it
    // was, and closing the socket leaves the port without a listener.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Takes the file-permission override away from the calling thread, so a read-only directory is
// read-only for this test even when it runs as root.
class NoPermissionOverride {
public:
    // Reads the thread's capability sets into m_saved, then installs a copy with three bits
    // cleared. If either call fails m_ok is false, and the destructor then has nothing to restore.
    NoPermissionOverride() {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        // Pid 0 means the calling thread. Capabilities belong to a thread, so the object must be
        // destroyed on the thread that made it.
        m_header.pid = 0;
        m_ok = ::syscall(SYS_capget, &m_header, m_saved) == 0;
        if (!m_ok) return;
        // Version 3 of the interface passes 64 capability bits as two 32-bit structs; the three
        // cleared here all lie in the first.
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        // Only the effective set shrinks. The permitted set keeps the bits, and that is what lets
        // the destructor raise them again.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        m_ok = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~NoPermissionOverride() {
        if (m_ok) ::syscall(SYS_capset, &m_header, m_saved);
    }

private:
    __user_cap_header_struct m_header{};
    // The sets as they were before the constructor changed them, written back whole by the
    // destructor.
    __user_cap_data_struct m_saved[2]{};
    bool m_ok = false;
};

// CPU time used by the calling thread, in milliseconds: 2 s and 500000 ns give 2000.5. Time spent
// waiting, and work done on other threads, does not count, so a busy machine hardly disturbs a
// limit set on it.
double ThreadCpuMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Adds to the shared fixture the checks common to tasks that used up their attempts.
class DownloadTask : public DownloadFixture {
protected:
    // What must hold once a task has failed for good: the failure box is up with its four
    // texts, the old file at savePath is untouched, no temporary file is left, nothing recorded.
    void ExpectFailedForGood(const std::string& name, const std::string& oldContent) {
        // Guards the shown[0] reads below. A failed ASSERT leaves just this helper, and the
        // calling test goes on.
        ASSERT_EQ(box->shown.size(), 1u);
        EXPECT_EQ(box->shown[0].title, "903");
        EXPECT_EQ(box->shown[0].content, "916");
        EXPECT_EQ(box->shown[0].okText, "920");
        EXPECT_EQ(box->shown[0].noText, "905");
        EXPECT_EQ(TempDir::Read(Save(name)), oldContent);
        EXPECT_FALSE(Versions::IsDownloaded(name));
        EXPECT_EQ(finishedCalls, 0);
        // The iterator does not descend into subdirectories, so this covers names placed directly
        // in update, such as pack0.qpak.
        for (const auto& entry : std::filesystem::directory_iterator(dir / "update"))
            EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
};

TEST_F(DownloadTask, FaultMatrixEndsVerifiedOrInTheFailureBoxAfterFiveAttempts) {
    const std::string content = Pattern(1000, 7);
    struct Case {
        const char* label;
        HttpFault fault;
        std::string prefix;      // temporary file left by an earlier run
        bool verified;
        // Requests the server must have seen. Five are the first try and four retries, retryTime 0
        // to 4; a fault limited to two times gives 2 + 1 = 3.
        int attempts;
        std::string error;       // in the final "download retryTime 4 , error: ..." log
        // The URL points at a closed port, so the server sees no request and the attempts show
        // only in the log's retryTime 4.
        bool refused = false;
        std::string served{};    // what the server holds, when not the listed file
    };
    const Case cases[] = {
        {"reset mid-body", {.resetAfter = 300}, "", false, 5, ""},
        {"500", {.status = 500, .statusBody = "oops"}, "", false, 5, "HTTP/1.1 500 Internal Server Error"},
        {"404", {.status = 404, .statusBody = "gone"}, "", false, 5, "HTTP/1.1 404 Not Found"},
        {"truncated body", {.truncateBy = 100}, "", false, 5, ""},
        {"wrong bytes of the right length", {.wrongBytes = true}, "", false, 5, "文件哈希异常:"},
        {"416 for a resumed file", {.status = 416}, content.substr(0, 400), false, 5, "HTTP/1.1 416"},
        {"refused connection", {}, "", false, 5, "Cannot connect to destination host", true},
        {"a shorter file than listed", {}, "", false, 5, "文件长度异常:900", false, content.substr(0, 900)},
        // A garbage prefix proves the whole answer replaced it rather than being appended to it.
        {"Range ignored (200)", {.ignoreRange = true}, std::string(400, 'x'), true, 1, ""},
        {"reset twice, then whole", {.resetAfter = 300, .times = 2}, "", true, 3, ""},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string name = "pack" + std::to_string(index++) + ".qpak";
        const std::string old = "the version already in place";
        // One fixture serves all the cases, so tasks, box, counter and log are reset first;
        // otherwise box->shown.size() and finishedCalls would still hold the previous case's
        // results.
        downloader->Clear();
        box->shown.clear();
        box->pending.clear();
        finishedCalls = 0;
        log.Clear();
        log.Expect("download retryTime");
        log.Expect(", size:");
        // An older file is already in place: a failure must leave it as it is, a success must
        // replace it.
        dir.Write("update/" + name, old);
        // The temporary name is the save path, .tmp and the expected CRC, so a leftover is taken
        // up only for the same listed content. It has to be on disk before AddDownload, which
        // already works out what is left to fetch.
        if (!c.prefix.empty()) dir.Write("update/" + name + ".tmp" + Crc(content), c.prefix);
        server.Put("/" + name, c.served.empty() ? content : c.served);
        server.SetFault("/" + name, c.fault);
        const std::string url = c.refused ? "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/" + name
                                          : server.Url("/" + name);
        // Hash and length are those of the full content whatever the server holds, so a served
        // body of 900 bytes is caught against the listed 1000.
        downloader->AddDownload(url, name, Save(name), Crc(content), 1000);
        downloader->StartDownload();
        ASSERT_TRUE(RunUntil([&] { return Settled(); }));

        if (!c.refused) {
            EXPECT_EQ(static_cast<int>(server.RequestsTo("/" + name).size()), c.attempts);
        }
        if (c.verified) {
            EXPECT_EQ(TempDir::Read(Save(name)), content);
            EXPECT_EQ(Versions::GetDownloadedHash(name), Crc(content));
            EXPECT_EQ(finishedCalls, 1);
            EXPECT_TRUE(box->shown.empty());
            EXPECT_FALSE(Exists(downloader->downloads()[0]->tempPath()));
            // A failed attempt deletes its file, so the next one asks from byte 0.
            for (const auto& request : server.RequestsTo("/" + name)) EXPECT_EQ(request.Header("Range").substr(0, 6), "bytes=");
        } else {
            ExpectFailedForGood(name, old);
            EXPECT_EQ(log.Count("download retryTime 4 , error: "), 1) << log.Dump();
            // Exactly two also means that the first four failures do not log this text; otherwise
            // there would be more matches.
            EXPECT_EQ(log.Count(c.error), 2) << "the retry log and the box log: " << log.Dump();
        }
        server.ClearFaults();
    }
}

TEST_F(DownloadTask, FailedAttemptsStartOverFromByteZero) {
    const std::string content = Pattern(1000, 3);
    // The leftover makes the first request a resume. The reset then comes 100 bytes into the
    // answer, when up to 500 bytes could be on disk.
    dir.Write("update/a.qpak.tmp" + Crc(content), content.substr(0, 400));
    Add("a.qpak", content);
    server.SetFault("/a.qpak", {.resetAfter = 100, .times = 1});
    downloader->StartDownload();
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));
    auto requests = server.RequestsTo("/a.qpak");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("Range"), "bytes=400-");
    // Neither the 400 old bytes nor those just received are kept after a failure, so damage in a
    // leftover cannot carry over into the next attempt.
    EXPECT_EQ(requests[1].Header("Range"), "bytes=0-");
    EXPECT_EQ(TempDir::Read(Save("a.qpak")), content);
}

TEST_F(DownloadTask, ResumesATemporaryFileWithAnOpenEndedRangeAndAppends) {
    const std::string content = Pattern(1000, 4);
    dir.Write("update/dir/b.qpak.tmp" + Crc(content), content.substr(0, 400));
    Add("dir/b.qpak", content);
    // The scheduler's size counts what remains to be transferred: 1000 listed - 400 on disk = 600.
    // It is known as soon as the task is added.
    EXPECT_EQ(downloader->size, 600) << "resumed bytes are not counted again";
    downloader->StartDownload();
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));
    auto requests = server.RequestsTo("/dir/b.qpak");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("Range"), "bytes=400-");
    EXPECT_EQ(TempDir::Read(Save("dir/b.qpak")), content);
    // Progress uses the same measure as size, so it ends at 600 and not at the file's 1000.
    EXPECT_EQ(downloader->GetDownloadSize(), 600);
    EXPECT_EQ(finishedCalls, 1);
}

// Both temporary files already have the listed 1000 bytes, so only the CRC tells them apart: the
// good one is renamed into place without a request, the bad one is dropped and fetched whole.
TEST_F(DownloadTask, CompleteTemporaryFileIsVerifiedOffTheMainThreadWithoutARequest) {
    const std::string good = Pattern(1000, 5);
    const std::string bad = Pattern(1000, 6);  // right length, wrong bytes: downloaded again
    dir.Write("update/good.qpak.tmp" + Crc(good), good);
    // The name carries the hash of the good content, so the task takes these wrong bytes for its
    // own finished download.
    dir.Write("update/bad.qpak.tmp" + Crc(good), bad);
    Add("good.qpak", good);
    downloader->AddDownload(Serve("bad.qpak", good), "bad.qpak", Save("bad.qpak"), Crc(good), 1000);
    // Nothing seems left to fetch for either task, so both add 0, although bad.qpak will need a
    // transfer after its check fails.
    EXPECT_EQ(downloader->size, 0);
    // The inode is noted before the start, because a rename within one file system keeps it while
    // a copy would get a new one.
    struct stat before {};
    ASSERT_EQ(::stat(downloader->downloads()[0]->tempPath().c_str(), &before), 0);
    downloader->StartDownload();
    // A single frame is enough to hand the check to a worker, but the result is picked up by a
    // later frame.
    player.Frame();
    // The CRC verdict arrives at a later frame; until then nothing is in place.
    EXPECT_TRUE(downloader->downloads()[0]->verifying());
    EXPECT_FALSE(Exists(Save("good.qpak")));
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));
    EXPECT_TRUE(server.RequestsTo("/good.qpak").empty());
    ASSERT_EQ(server.RequestsTo("/bad.qpak").size(), 1u);
    // A resume would have asked from byte 1000; the zero shows that the rejected file was not
    // built upon.
    EXPECT_EQ(server.RequestsTo("/bad.qpak")[0].Header("Range"), "bytes=0-");
    EXPECT_EQ(TempDir::Read(Save("good.qpak")), good);
    EXPECT_EQ(TempDir::Read(Save("bad.qpak")), good);
    struct stat after {};
    ASSERT_EQ(::stat(Save("good.qpak").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "adopted by a rename, not a copy";
    EXPECT_EQ(finishedCalls, 1);
}

// The file is complete before the task is added and the server was given nothing under its URL, so
// the task can finish only through the CRC check and the rename.
TEST_F(DownloadTask, VerifyingAHundredMegabytePackKeepsEveryFrameShort) {
    const std::string chunk = Pattern(1 << 20, 9);
    uint32_t crc = 0;
    // Feeding the same 1 MiB chunk 100 times gives the CRC of the whole file without holding 100
    // MiB in memory.
    for (int i = 0; i < 100; ++i) crc = Crc32Fast::Update(crc, chunk.data(), chunk.size());
    const std::string hashText = HashUtility::ToHash(CRC32::UInt32ToBigEndianBytes(crc));
    {
        // The inner block closes the stream, and so flushes it, before AddDownload looks at the
        // file's length.
        std::ofstream out(dir / ("update/big.qpak.tmp" + hashText), std::ios::binary);
        for (int i = 0; i < 100; ++i) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    downloader->AddDownload(server.Url("/big.qpak"), "big.qpak", Save("big.qpak"), hashText, 100ll << 20);
    downloader->StartDownload();
    double longest = 0;
    // The frame runs inside the condition so that its own CPU time can be measured; longest keeps
    // the worst one.
    const bool done = RunUntil([&] {
        const double before = ThreadCpuMs();
        player.Frame();
        longest = std::max(longest, ThreadCpuMs() - before);
        return Settled();
    });
    ASSERT_TRUE(done);
    EXPECT_EQ(finishedCalls, 1);
    EXPECT_EQ(std::filesystem::file_size(Save("big.qpak")), 100ull << 20);
    // Hashing 100 MiB on the main thread would land in a single frame's figure here, while the
    // worker's CPU time is not part of it.
    EXPECT_LT(longest, 8.0) << "main-thread CPU of the longest frame, ms";
}

// An extra pack has no CRC in any list: it is adopted only at its exact listed size and only when
// it opens as a pack; a temporary file of another version (another size) is never resumed.
TEST_F(DownloadTask, ExtraPackIsAdoptedOnlyAtItsListedSizeAndWhenItOpens) {
    engine::PackWriter writer;
    ASSERT_TRUE(writer.Add("Extra/fr.txt", engine::AssetType::TextAsset, "bonjour"));
    const std::string pack = writer.Build();
    const auto size = static_cast<int64_t>(pack.size());
    // The page text is put in front of pack.size() spaces, so the body is longer than listed by
    // exactly the length of that text.
    const std::string errorPage = "<html><body>502 Bad Gateway</body></html>" + std::string(pack.size(), ' ');
    // It has the listed length, so it passes the size check and can be refused only when it is
    // opened.
    std::string notAPack(pack.size(), 'x');
    struct Case {
        const char* label;
        std::string served;
        std::string leftover;  // a temporary file of another version, under that version's size
        bool adopted;
        std::string error;
    };
    const Case cases[] = {
        {"the listed pack", pack, std::string(), true, ""},
        {"beside a leftover of another version", pack, std::string(size + 10, 'o'), true, ""},
        {"an error page, longer than listed", errorPage, std::string(), false, "文件长度异常:"},
        {"the listed size, but not a pack", notAPack, std::string(), false, "does not open as a pack"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string name = "extra/1/fr" + std::to_string(index++) + ".qpak";
        downloader->Clear();
        box->shown.clear();
        box->pending.clear();
        finishedCalls = 0;
        log.Clear();
        // With no CRC to go by, the temporary name ends in the listed size. The leftover is size +
        // 10 bytes long and lies under that number, so the task looks for a different file.
        if (!c.leftover.empty())
            dir.Write("update/" + name + ".tmp" + std::to_string(c.leftover.size()), c.leftover);
        if (!c.adopted) {
            log.Expect("download retryTime");
            log.Expect(", size:");
        }
        auto task = downloader->AddExtraDownload(Serve(name, c.served), name, Save(name), size);
        EXPECT_EQ(task->tempPath(), Save(name) + ".tmp" + std::to_string(size));
        EXPECT_EQ(downloader->size, size) << "a leftover of another size is not counted as resumed";
        downloader->StartDownload();
        ASSERT_TRUE(RunUntil([&] { return Settled(); }));
        if (c.adopted) {
            EXPECT_EQ(TempDir::Read(Save(name)), pack);
            EXPECT_EQ(finishedCalls, 1);
            EXPECT_TRUE(box->shown.empty());
            ASSERT_EQ(server.RequestsTo("/" + name).size(), 1u);
            // Starting at 0 shows that the leftover of the other version was not resumed.
            EXPECT_EQ(server.RequestsTo("/" + name)[0].Header("Range"), "bytes=0-");
        } else {
            // Unlike in the fault matrix no older file was put in place, so after a refusal there
            // must be none at all.
            EXPECT_FALSE(Exists(Save(name)));
            EXPECT_FALSE(Versions::IsDownloaded(name));
            EXPECT_EQ(server.RequestsTo("/" + name).size(), 5u);
            ASSERT_EQ(box->shown.size(), 1u);
            EXPECT_EQ(log.Count(c.error), 2) << log.Dump();
        }
    }
}

// The patch is added with a placeholder hash and length, and its real length is learned from the
// answer. Holding the answer back opens a stretch in which that length is still unknown.
TEST_F(DownloadTask, ScriptPatchLengthComesFromTheContentLengthAndProgressWaitsForIt) {
    auto* patches = engine::SceneObject::Create("dllDownloader")->AddComponent<Downloader>();
    patches->checkTime = 1 << 30;
    int reports = 0, finished = 0;
    // Each report must already carry the real total, so a single one made with the placeholder
    // would fail here.
    patches->onUpdate = [&](int64_t position, int64_t size, float) {
        ++reports;
        EXPECT_LE(position, size);
        EXPECT_EQ(size, 2345);
    };
    patches->onFinished = [&] { ++finished; };
    const std::string patch = Pattern(2345, 10);
    server.Put("/" + std::string(Versions::PatchFile), patch);
    // The server keeps the request waiting until Release, which is what makes the wait below
    // certain to fall before the length arrives.
    server.SetFault("/" + std::string(Versions::PatchFile), {.hold = true});
    patches->AddApkDownload(server.Url("/" + std::string(Versions::PatchFile)), Versions::PatchFile,
                            Save(Versions::PatchFile), Download::PlaceholderHash, Download::PlaceholderLength);
    // The placeholder is not added to the total; size stays 0 until the answer gives 2345.
    EXPECT_EQ(patches->size, 0);
    patches->StartDownload();
    ASSERT_TRUE(RunUntil([&] { return server.Held("/" + std::string(Versions::PatchFile)) == 1; }));
    // Let a second of frames pass, so that a report made too early has the chance to show up.
    player.Seconds(1.0);
    EXPECT_EQ(reports, 0) << "no progress before the patch's length is known";
    server.Release("/" + std::string(Versions::PatchFile));
    ASSERT_TRUE(RunUntil([&] { return finished > 0; }));
    // Running on after the finish would expose a second onFinished, which the last check counts.
    player.Seconds(0.5);
    EXPECT_EQ(patches->downloads()[0]->len, 2345);
    EXPECT_EQ(patches->size, 2345);
    EXPECT_TRUE(patches->apkHasSetLen);
    EXPECT_EQ(downloader->size, 0) << "the patch's bytes belong to its own scheduler";
    // The length is taken over once, not again with each chunk of the body.
    EXPECT_EQ(log.Count("接收的文件长度2345"), 1);
    EXPECT_EQ(TempDir::Read(Save(Versions::PatchFile)), patch);
    EXPECT_EQ(finished, 1);
}

// This scheduler treats OK differently from the main one: without the patch the program cannot go
// on, so OK quits and does not retry.
TEST_F(DownloadTask, ScriptPatchFailingForGoodStopsTheUpdateAndOkQuits) {
    auto* patches = engine::SceneObject::Create("dllDownloader")->AddComponent<Downloader>();
    patches->checkTime = 1 << 30;
    log.Expect("download retryTime");
    log.Expect(", size:");
    server.SetFault("/patch", {.status = 404});
    patches->AddApkDownload(server.Url("/patch"), Versions::PatchFile, Save(Versions::PatchFile),
                            Download::PlaceholderHash, Download::PlaceholderLength);
    patches->StartDownload();
    ASSERT_TRUE(RunUntil([&] { return !box->pending.empty(); }));
    EXPECT_EQ(stopProcesses, 1);
    EXPECT_EQ(server.RequestsTo("/patch").size(), 5u);
    // No successful answer came, so the log still shows the placeholders, size 1000 and hash
    // 123dc.
    EXPECT_EQ(log.Count("HTTP/1.1 404 Not Found: " + server.Url("/patch") + ", size:1000, hash:123dc"), 1) << log.Dump();
    // Checked before the answer too, so that the quit is tied to pressing OK and not to the
    // failure itself.
    EXPECT_FALSE(player.player().quitRequested());
    box->Answer(MessageBoxAnswer::Ok);
    EXPECT_TRUE(player.player().quitRequested());
    EXPECT_FALSE(Exists(Save(Versions::PatchFile)));
}

TEST_F(DownloadTask, FailureBoxAnswers) {
    log.Expect("download retryTime");
    log.Expect(", size:");
    const std::string content = Pattern(800, 11);
    Add("a.qpak", content);
    // Both files have the same content and hash, so the names alone keep their temporary files and
    // records apart.
    Add("b.qpak", content);
    server.SetFault("/b.qpak", {.status = 500});
    downloader->StartDownload();
    // The two tasks run side by side: b's five quick failures may open the box before a's
    // verification (on a worker) has come back, so wait for both.
    ASSERT_TRUE(RunUntil([&] { return !box->pending.empty() && Versions::IsDownloaded("a.qpak"); }));
    EXPECT_EQ(finishedCalls, 0) << "a task that failed for good holds the completion back";

    // OK: the boxes close and the main scheduler takes the failed task again.
    server.ClearFaults();
    box->Answer(MessageBoxAnswer::Ok);
    EXPECT_EQ(box->closeAllCount, 1);
    ASSERT_TRUE(RunUntil([&] { return finishedCalls > 0; }));
    // A few more frames would reveal completion being announced twice.
    player.Frames(5);
    EXPECT_EQ(finishedCalls, 1);
    EXPECT_EQ(TempDir::Read(Save("b.qpak")), content);
    EXPECT_EQ(server.RequestsTo("/a.qpak").size(), 1u) << "a verified task is not fetched again";

    // No: the boxes close, the main scheduler is emptied and the whole check starts again.
    Add("c.qpak", content);
    server.SetFault("/c.qpak", {.status = 404});
    downloader->StartDownload();
    ASSERT_TRUE(RunUntil([&] { return !box->pending.empty(); }));
    box->Answer(MessageBoxAnswer::No);
    // The count runs on through the test: one closing for OK, one for No.
    EXPECT_EQ(box->closeAllCount, 2);
    EXPECT_TRUE(downloader->downloads().empty());
    EXPECT_EQ(downloader->size, 0);
    // No leaves nothing in the scheduler to retry, so the restart of the whole check is what
    // brings the tasks back.
    EXPECT_EQ(startUpdates, 1);
}

TEST_F(DownloadTask, TemporaryFileRemovedDuringTheTransferFailsTheAttempt) {
    log.Expect("download retryTime 4 , error: 文件不存在");
    log.Expect("文件不存在: ");
    const std::string content = Pattern(1000, 13);
    auto task = downloader->AddDownload(Serve("gone.qpak", content), "gone.qpak", Save("gone.qpak"), Crc(content), 1000);
    // Starting at the last attempt sends the first failure straight to the box, with no retries
    // that would create the file anew.
    task->retryTime = Download::MaxRetries;
    server.SetFault("/gone.qpak", {.hold = true});
    downloader->StartDownload();
    ASSERT_TRUE(RunUntil([&] { return server.Held("/gone.qpak") == 1; }));
    // On Linux removing a name does not disturb a file that is already open, so writes to it can
    // still succeed. The loss has to be noticed when the finished file is looked up by name.
    std::filesystem::remove(task->tempPath());
    server.Release("/gone.qpak");
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));
    ASSERT_EQ(box->shown.size(), 1u);
    EXPECT_FALSE(Exists(Save("gone.qpak")));
    EXPECT_FALSE(Versions::IsDownloaded("gone.qpak"));
}

TEST_F(DownloadTask, DiskFailuresFailTheAttemptWithTheSystemsText) {
    const std::string content = Pattern(700, 12);
    struct Case {
        const char* label;
        // Sets up the obstacle. It gets both paths because some cases block the final file and
        // others the temporary one.
        std::function<void(const std::string& save, const std::string& temp)> prepare;
        std::string error;
    };
    // In the two directory cases the inner directory matters: it keeps the obstacle from being
    // empty, so a plain remove cannot clear it away. A directory at the save path lets the
    // download pass and stops the rename; one at the temporary path stops the file from being
    // opened.
    const Case cases[] = {
        {"disk full",
         [](const std::string&, const std::string& temp) {
             std::filesystem::create_directories(std::filesystem::path(temp).parent_path());
             // The temporary path leads to a device that opens normally and refuses each write, so
             // the failure comes with the body's first bytes.
             std::filesystem::create_symlink("/dev/full", temp);
         },
         "No space left on device"},
        {"read-only directory",
         [](const std::string& save, const std::string&) {
             // The directory must exist before its permissions are cut. With read and execute
             // left, it can be entered and listed, but no file can be created in it.
             std::filesystem::create_directories(std::filesystem::path(save).parent_path());
             std::filesystem::permissions(std::filesystem::path(save).parent_path(), std::filesystem::perms::owner_read |
                                                                                         std::filesystem::perms::owner_exec);
         },
         "Permission denied"},
        {"a directory where the file should be",
         [](const std::string& save, const std::string&) { std::filesystem::create_directories(save + "/inside"); },
         "Is a directory"},
        {"a directory where the temporary file should be",
         [](const std::string&, const std::string& temp) { std::filesystem::create_directories(temp + "/inside"); },
         "Is a directory"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Made anew in each pass and undone at its end. Without it root would write into the
        // read-only directory and that case would succeed.
        NoPermissionOverride noOverride;
        const std::string name = "disk" + std::to_string(index++) + "/p.qpak";
        downloader->Clear();
        box->shown.clear();
        box->pending.clear();
        log.Clear();
        log.Expect("download retryTime");
        log.Expect(", size:");
        log.Expect(c.error);
        // The task is added before the obstacle is set up, since tempPath() comes from the task.
        Add(name, content);
        auto task = downloader->downloads()[0];
        c.prepare(Save(name), task->tempPath());
        // The last attempt: its failure goes straight to the box, so the box shows its text.
        task->retryTime = Download::MaxRetries;
        downloader->StartDownload();
        ASSERT_TRUE(RunUntil([&] { return Settled(); }));
        ASSERT_EQ(box->shown.size(), 1u);
        EXPECT_EQ(log.Count("download retryTime 4 , error: " + c.error), 1) << log.Dump();
        // Asks for a regular file and not for mere existence, because in one case a directory
        // stands at this path on purpose.
        EXPECT_FALSE(std::filesystem::is_regular_file(Save(name)));
        EXPECT_FALSE(Versions::IsDownloaded(name));
        // Gives the owner write access back, without which the files in the read-only directory
        // could not be deleted afterwards.
        std::filesystem::permissions(std::filesystem::path(Save(name)).parent_path(), std::filesystem::perms::owner_all);
    }
}

}  // namespace
