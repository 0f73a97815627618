// Version info, the downloaded list and download verification.
#include "client/updatefiles/Versions.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/AtomicFile.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/client/updatefiles/FreshUpdateStore.h"

using namespace kelvo;

using kelvo::Versions;
using kelvo::VersionInfo;
using kelvo::test::LogCapture;
using kelvo::test::TempDir;

namespace {

// Each test gets a temporary directory of its own, with the store's second path set to that
// directory itself. Names such as "version" and "downloaded", written through dir or read through
// Read, are therefore the very files the calls under test use.
class VersionsFiles : public ::testing::Test {
protected:
    kelvo::test::FreshUpdateStore updateStore;
    void SetUp() override {
        Versions::SetPaths(dir.str() + "base/", dir.str());
    }
    // The switch is static and outlives the fixture. A test that stops at an ASSERT while it is on
    // would otherwise make the atomic writes of the next tests fail.
    void TearDown() override {
        engine::AtomicFile::SetCrashBeforeRenameForTests(false);
    }
    std::string Read(const std::string& rel) const { return TempDir::Read(dir / rel); }

    TempDir dir;
    LogCapture log;
};

}  // namespace

// Passing false makes GetVersionInfo look for "version" inside the given directory. Parsing goes
// line by line, and a bad line costs only itself and what follows: entries already read are
// returned in both the silent and the logged ending.
TEST_F(VersionsFiles, VersionInfoReadingRules) {
    struct Case {
        const char* text;
        // A vector, not a map, so the order of the entries is compared as well as their values.
        std::vector<std::pair<std::string, int>> expected;
        bool parseFailure;
    };
    // Traced edges: the byte order mark and "\r" are dropped, so the first key is "res" and apk0
    // reads as -2. A repeated key keeps one entry with the last value. "a=1=9" takes 1 and ignores
    // the rest. 2147483648 is one more than a signed 32-bit integer holds, so nothing is kept. A
    // newline at the end is fine, but an empty line between entries counts as a line without "=".
    const Case cases[] = {
        {"res=12\ndll=3\nupdateStep=1", {{"res", 12}, {"dll", 3}, {"updateStep", 1}}, false},
        // An empty value ends the reading without complaint.
        {"res=12\ndll=\nupdateStep=1\n", {{"res", 12}}, false},
        {"\xEF\xBB\xBFres=5\r\napk0=-2\r\n", {{"res", 5}, {"apk0", -2}}, false},
        {"res=1\nres=2\n", {{"res", 2}}, false},
        {"a=1=9\n", {{"a", 1}}, false},
        // A line without "=" or a value that is no 32-bit decimal stops with the entries read so far.
        {"res=12\nbroken\ndll=3", {{"res", 12}}, true},
        {"res=12\ndll=x3", {{"res", 12}}, true},
        {"res=2147483648", {}, true},
        {"res=1\n\ndll=2", {{"res", 1}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // All cases write the same path, so the message of an earlier case would be counted again
        // without this.
        log.Clear();
        log.Expect("版本数据解析失败:");
        const std::string path = dir.Write("v/version", c.text);
        VersionInfo info = Versions::GetVersionInfo(dir.str() + "v", false);
        EXPECT_EQ(info.Entries(), (std::vector<VersionInfo::Entry>(c.expected.begin(), c.expected.end())));
        EXPECT_EQ(log.Count("版本数据解析失败:" + path), c.parseFailure ? 1 : 0) << log.Dump();
    }
    // isName reads the path itself; a key that is absent, or a file that is missing, reads as 0.
    dir.Write("other.txt", "res=7");
    EXPECT_EQ(Versions::GetVersionInfo(dir.str() + "other.txt", true).Get("res"), 7);
    EXPECT_EQ(Versions::GetVersionInfo(dir.str() + "other.txt", true).Get("dll"), 0);
    EXPECT_TRUE(Versions::GetVersionInfo(dir.str() + "nowhere", false).empty());
    // A directory where the file should be is a read failure, never an empty version file.
    std::filesystem::create_directories(dir / "d/version");
    // The count below must cover only the directory case.
    log.Clear();
    EXPECT_TRUE(Versions::GetVersionInfo(dir.str() + "d", false).empty());
    EXPECT_EQ(log.Count("版本数据解析失败:" + dir.str() + "d/version"), 1) << log.Dump();
}

TEST_F(VersionsFiles, UpdateVersionInfoKeepsFirstReadOrderAndLeavesVersionTmpAlone) {
    // res stands second here and must still stand second once changed to 13, while updateStep, a
    // key the file lacks, goes to the end.
    dir.Write("version", "dll=3\nres=12\nfoo=7\n");
    dir.Write("version.tmp", "res=99\n");  // the version being compared must survive a local write
    VersionInfo info = Versions::GetVersionInfo(dir.str(), false);
    info.Set("res", 13);
    info.Set("updateStep", 1);
    ASSERT_TRUE(Versions::UpdateVersionInfo(info, dir.str()));
    EXPECT_EQ(Read("version"), "dll=3\nres=13\nfoo=7\nupdateStep=1\n");
    EXPECT_EQ(Read("version.tmp"), "res=99\n");
    EXPECT_EQ(Versions::GetVersionInfo(dir.str(), false).Entries(), info.Entries());
}

// Both writers must report the failure by returning false and leave the old file whole. The failed
// save must not lose the list in memory either, since the retry has to write both names.
TEST_F(VersionsFiles, CrashBeforeRenameLeavesOldVersionAndDownloadedFiles) {
    dir.Write("version", "res=1\n");
    dir.Write("downloaded", "a.qpak,11111111\n");
    Versions::GetDownloadedList();
    // This adds parsed lines to the list in memory only. b.qpak is not in the file until
    // SaveDownloadedList succeeds at the end.
    Versions::ReadDownloadedList("b.qpak,22222222\n");

    engine::AtomicFile::SetCrashBeforeRenameForTests(true);
    log.Expect("UpdateVersionInfo failed");
    log.Expect("Write downloaded error!");
    VersionInfo info;
    info.Set("res", 2);
    EXPECT_FALSE(Versions::UpdateVersionInfo(info, dir.str()));
    EXPECT_FALSE(Versions::SaveDownloadedList());
    EXPECT_EQ(Read("version"), "res=1\n");
    EXPECT_EQ(Read("downloaded"), "a.qpak,11111111\n");

    engine::AtomicFile::SetCrashBeforeRenameForTests(false);
    EXPECT_TRUE(Versions::UpdateVersionInfo(info, dir.str()));
    EXPECT_TRUE(Versions::SaveDownloadedList());
    EXPECT_EQ(Read("version"), "res=2\n");
    EXPECT_EQ(Read("downloaded"), "a.qpak,11111111\nb.qpak,22222222\n");
}

TEST_F(VersionsFiles, DownloadedListIsReadOnceWithLaterLinesWinning) {
    // The literal is split after \xBF because "a" is a hexadecimal digit and would be taken into
    // the escape. Of the four lines, the one without a comma is skipped, the text after the second
    // comma is ignored, and the second a.qpak replaces 11111111 with 33333333, which leaves two
    // entries.
    dir.Write("downloaded", "\xEF\xBB\xBF" "a.qpak,11111111\r\nnoComma\nb/c.qpak,22222222,extra\na.qpak,33333333\n");
    Versions::GetDownloadedList();
    EXPECT_TRUE(Versions::isDownloadedInit());
    EXPECT_EQ(Versions::downloadedList(),
              (kelvo::DownloadedList{{"a.qpak", "33333333"}, {"b/c.qpak", "22222222"}}));
    EXPECT_EQ(Versions::GetDownloadedHash("b/c.qpak"), "22222222");
    EXPECT_EQ(Versions::GetDownloadedHash("noComma"), std::nullopt);
    EXPECT_TRUE(Versions::IsDownloadedAndHash("a.qpak", "33333333"));
    // The hash is compared as exact text, so even one trailing space makes it differ.
    EXPECT_FALSE(Versions::IsDownloadedAndHash("a.qpak", "33333333 "));
    EXPECT_FALSE(Versions::IsDownloadedAndHash("a.qpak", "11111111"));

    // Loaded once per process: a changed file is not read again.
    dir.Write("downloaded", "z.qpak,00000000\n");
    Versions::GetDownloadedList();
    EXPECT_FALSE(Versions::IsDownloaded("z.qpak"));
}

TEST_F(VersionsFiles, MissingDownloadedListIsCreatedEmpty) {
    Versions::GetDownloadedList();
    EXPECT_TRUE(Versions::isDownloadedInit());
    EXPECT_TRUE(std::filesystem::exists(dir / "downloaded"));
    EXPECT_EQ(Read("downloaded"), "");
}

// AddDownloadedList queues a line and adds the file's length to a running total. Reaching either
// threshold appends the whole queue in the order of adding and sets both counters back to zero.
TEST_F(VersionsFiles, AppendsInBatchesOfThirtyFilesOrFiveMebibytes) {
    Versions::GetDownloadedList();
    for (int i = 1; i <= 29; ++i) Versions::AddDownloadedList("p" + std::to_string(i) + ".qpak", 100, "0000000a");
    EXPECT_EQ(Read("downloaded"), "");
    EXPECT_EQ(Versions::store().downloaded().pendingLines().size(), 29u);
    // 29 files of 100 bytes each.
    EXPECT_EQ(Versions::store().downloaded().pendingBytes(), 2900);
    Versions::AddDownloadedList("p30.qpak", 100, "0000000a");
    std::string expected;
    for (int i = 1; i <= 30; ++i) expected += "p" + std::to_string(i) + ".qpak,0000000a\n";
    EXPECT_EQ(Read("downloaded"), expected);
    EXPECT_TRUE(Versions::store().downloaded().pendingLines().empty());
    EXPECT_EQ(Versions::store().downloaded().pendingBytes(), 0);

    // Bytes: one byte short of 5 MiB waits, reaching it appends both lines.
    Versions::AddDownloadedList("big1.qpak", 5242879, "0000000b");
    // Only 5242879 bytes are pending, because the batch before reset the total. The next single
    // byte makes 5242880, which is 5 * 1024 * 1024, and so reaches the limit with just two lines
    // queued.
    EXPECT_EQ(Read("downloaded"), expected);
    Versions::AddDownloadedList("big2.qpak", 1, "0000000c");
    expected += "big1.qpak,0000000b\nbig2.qpak,0000000c\n";
    EXPECT_EQ(Read("downloaded"), expected);

    // Forced appends ignore the thresholds; with nothing queued they do nothing.
    Versions::AddDownloadedList("small.qpak", 1, "0000000d");
    Versions::CheckAddDownloadedList(true);
    expected += "small.qpak,0000000d\n";
    EXPECT_EQ(Read("downloaded"), expected);
    Versions::CheckAddDownloadedList(true);
    EXPECT_EQ(Read("downloaded"), expected);

    // The thresholds are settings.
    Versions::store().downloaded().saveDownloadNum = 2;
    // With the limit at 2, the first line waits and the second sends both.
    Versions::AddDownloadedList("n1.qpak", 1, "1");
    EXPECT_EQ(Read("downloaded"), expected);
    Versions::AddDownloadedList("n2.qpak", 1, "2");
    EXPECT_EQ(Read("downloaded"), expected + "n1.qpak,1\nn2.qpak,2\n");
}

// Appended straight after "b.qp", the new line would read "b.qpc.qpak,33333333" and record a name
// that was never downloaded. Started on a fresh line, the torn piece stays a line without a comma,
// which the reader skips, so only a.qpak and c.qpak come back.
TEST_F(VersionsFiles, AppendAfterATornLastLineStartsAFreshLine) {
    dir.Write("downloaded", "a.qpak,11111111\nb.qp");  // an append cut short
    Versions::GetDownloadedList();
    Versions::AddDownloadedList("c.qpak", 1, "33333333");
    Versions::CheckAddDownloadedList(true);
    updateStore.Restart();  // the next start reads the file again
    Versions::SetPaths(dir.str() + "base/", dir.str());
    Versions::GetDownloadedList();
    EXPECT_EQ(Versions::downloadedList(),
              (kelvo::DownloadedList{{"a.qpak", "11111111"}, {"c.qpak", "33333333"}}));
}

// Deferred files are keyed by name, and a name counts as needing download while it is in that
// list. Recording the download takes it out of there and puts it in the downloaded list in the
// same call.
TEST_F(VersionsFiles, VerifiedDownloadLeavesTheDeferredListAndSaveDropsRemovedNames) {
    kelvo::VFile later;
    later.name = "later.qpak";
    later.hash = "0000abcd";
    later.len = 5;
    Versions::laterUpdateFileList().Set(later.name, later);
    ASSERT_TRUE(Versions::IsNeedDownload("later.qpak"));
    ASSERT_NE(Versions::GetLaterUpdateVFile("later.qpak"), nullptr);
    EXPECT_EQ(Versions::GetLaterUpdateVFile("later.qpak")->hash, "0000abcd");
    EXPECT_EQ(Versions::GetLaterUpdateVFile("other.qpak"), nullptr);

    dir.Write("downloaded", "old.qpak,1\nkeep.qpak,2\n");
    Versions::GetDownloadedList();
    // One file of 5 bytes is under both thresholds, so this line is still queued when the save
    // below runs.
    Versions::AddDownloadedList("later.qpak", 5, "0000abcd");
    EXPECT_FALSE(Versions::IsNeedDownload("later.qpak"));
    EXPECT_TRUE(Versions::IsDownloaded("later.qpak"));

    // Appending can only add lines. A name leaves the file through the full rewrite that
    // SaveDownloadedList makes from the list in memory.
    Versions::RemoveDownloadedList("old.qpak");
    ASSERT_TRUE(Versions::SaveDownloadedList());
    EXPECT_EQ(Read("downloaded"), "keep.qpak,2\nlater.qpak,0000abcd\n");
    // The rewrite carried the queued line; a later forced append must not bring anything back.
    Versions::CheckAddDownloadedList(true);
    // Had the save left its queue filled, later.qpak would stand here twice.
    EXPECT_EQ(Read("downloaded"), "keep.qpak,2\nlater.qpak,0000abcd\n");
}

// Success is an ok result with an empty reason; a failure carries the text shown to the caller.
// The length text names the size found on disk (3), while the hash text names the hash that was
// asked for (00000000), not the one computed.
TEST_F(VersionsFiles, CheckDownFileErrorTexts) {
    const std::string file = dir.Write("a.qpak.tmp352441c2", "abc");  // CRC-32 352441c2
    struct Case {
        const char* name;
        std::string path;
        const char* hash;
        int64_t len;
        bool isApk, isDll;
        kelvo::VerifyBy verify;
        std::optional<std::string> expected;
    };
    // The first case passes the hash in upper case, so letter case must not matter. The apk and
    // patch flags and VerifyBy::Size each let a wrong hash through, but under Size a wrong length
    // is still refused.
    const Case cases[] = {
        {"ok", file, "352441C2", 3, false, false, kelvo::VerifyBy::Hash, std::nullopt},
        {"missing", file + "x", "352441c2", 3, false, false, kelvo::VerifyBy::Hash, "下载的a.qpak文件不存在:"},
        {"length", file, "352441c2", 4, false, false, kelvo::VerifyBy::Hash, "下载的a.qpak文件长度异常:3"},
        {"hash", file, "00000000", 3, false, false, kelvo::VerifyBy::Hash, "下载的a.qpak文件哈希异常:00000000"},
        {"apk skips hash", file, "00000000", 3, true, false, kelvo::VerifyBy::Hash, std::nullopt},
        {"patch skips hash", file, "123dc", 3, false, true, kelvo::VerifyBy::Hash, std::nullopt},
        {"size only", file, "00000000", 3, false, false, kelvo::VerifyBy::Size, std::nullopt},
        {"size only, wrong size", file, "00000000", 2, false, false, kelvo::VerifyBy::Size, "下载的a.qpak文件长度异常:3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mode is static state, so each case sets it anew instead of inheriting the one
        // before.
        Versions::SetVerifyBy(c.verify);
        const engine::Result<> verdict = Versions::CheckDownFileError(c.path, "a.qpak", c.hash, c.len, c.isApk, c.isDll);
        EXPECT_EQ(verdict.ok(), !c.expected);
        EXPECT_EQ(verdict.reason(), c.expected.value_or(""));
    }
}

// A failure of the file system must come back as an ordinary failed result, not as an exception
// that reaches the caller. The reason stays general, and the log line holds the path.
TEST_F(VersionsFiles, CheckDownFileErrorReportsUnexpectedFailures) {
    // A directory where the file should be: its size cannot be taken.
    std::filesystem::create_directories(dir / "d.tmp");
    log.Expect("CheckDownFileError:");
    EXPECT_EQ(Versions::CheckDownFileError(dir.str() + "d.tmp", "d.qpak", "0", 0, false, false).reason(),
              "下载的d.qpak文件 Unknown exception");
    // The expected text stops after the last separator, so whatever detail follows it is left
    // open.
    EXPECT_EQ(log.Count("CheckDownFileError:d.qpak , " + dir.str() + "d.tmp , "), 1) << log.Dump();
}
