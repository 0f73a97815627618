/*
 * Exercises the file helpers on real files, each test in its own temporary directory and most with
 * a log capture. Move, copy and delete return no value on success and the system's message on
 * failure, and the tests also look for that message with the paths in the log. The directory
 * helpers return nothing, so they are judged by the resulting tree and the log alone. Saving JSON
 * reports failure by throwing instead.
 */
#include "client/util/FileTools.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

using namespace kelvo;

namespace fs = std::filesystem;
using kelvo::test::LogCapture;
using kelvo::test::TempDir;

namespace {

// Taken from the error code rather than spelled out, so the expected text follows the platform's
// wording.
const std::string kMissingMessage = std::generic_category().message(ENOENT);

void MakeReadOnly(const fs::path& path) {
    // Only the write bits go; the read and execute bits stay as they were, so the content can
    // still be read.
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

}  // namespace

TEST(FileTools, MoveFileReplacesAnExistingDestinationAndCreatesItsDirectory) {
    LogCapture log;
    TempDir dir;
    const auto src = dir.Write("a.bin", "new");
    // The old content is longer than the new, so overwriting in place without truncating would
    // leave a visible tail.
    const auto dest = dir.Write("out/b.bin", "old and longer");
    EXPECT_EQ(FileTools::MoveFile(src, dest), std::nullopt);
    EXPECT_EQ(TempDir::Read(dest), "new");
    EXPECT_FALSE(fs::exists(src));

    const auto src2 = dir.Write("c.bin", "deep");
    // None of x, y and z exists yet, so the move has to create all three levels.
    const auto deep = (dir / "x/y/z/c.bin").string();
    EXPECT_EQ(FileTools::MoveFile(src2, deep), std::nullopt);
    EXPECT_EQ(TempDir::Read(deep), "deep");
    EXPECT_TRUE(log.Lines().empty()) << log.Dump();
}

TEST(FileTools, MoveFileOfMissingSourceReturnsTheSystemMessageAndLogsBothPaths) {
    LogCapture log;
    TempDir dir;
    const auto src = (dir / "missing.bin").string();
    const auto dest = dir.Write("dest.bin", "kept");
    log.Expect(kMissingMessage);
    EXPECT_EQ(FileTools::MoveFile(src, dest), kMissingMessage);
    // Pins the log format, message then ", source to destination", at error level and exactly
    // once.
    EXPECT_EQ(log.Count(kMissingMessage + ", " + src + " to " + dest, engine::LogType::Error), 1) << log.Dump();
    // The replacement is one rename: a failed move leaves the destination as it was.
    EXPECT_EQ(TempDir::Read(dest), "kept");
}

TEST(FileTools, CopyFileOverwritesAndReportsAMissingSource) {
    LogCapture log;
    TempDir dir;
    const auto src = dir.Write("a.txt", "copy me");
    const auto dest = dir.Write("b.txt", "previous content");
    // Without its write bits the destination cannot be opened for writing by an ordinary user, yet
    // the copy must still replace it.
    MakeReadOnly(dest);
    EXPECT_EQ(FileTools::CopyFile(src, dest), std::nullopt);
    EXPECT_EQ(TempDir::Read(dest), "copy me");
    EXPECT_EQ(TempDir::Read(src), "copy me");
    EXPECT_EQ(FileTools::CopyFile(src, (dir / "new/dir/c.txt").string()), std::nullopt);
    EXPECT_EQ(TempDir::Read(dir / "new/dir/c.txt"), "copy me");

    log.Expect(", " + src + " to " + src);
    // Copying a file onto itself must fail before the content is touched. The error's wording is
    // left open, so only the path part of the log line is expected.
    EXPECT_NE(FileTools::CopyFile(src, src), std::nullopt);
    EXPECT_EQ(TempDir::Read(src), "copy me");

    const auto missing = (dir / "nope.txt").string();
    log.Expect(kMissingMessage);
    EXPECT_EQ(FileTools::CopyFile(missing, dest), kMissingMessage);
    EXPECT_EQ(log.Count(kMissingMessage + ", " + missing + " to " + dest), 1) << log.Dump();
}

TEST(FileTools, FailedCopyFileLeavesTheDestinationAsItWas) {
    const std::string kIsDirectory = std::generic_category().message(EISDIR);
    struct Case {
        const char* name;
        const char* src;  // relative to the temporary directory
        std::string message;
    };
    const Case cases[] = {
        {"missing source", "nope.txt", kMissingMessage},
        {"source is a directory", "folder", kIsDirectory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh log and directory for each case keep the count of 1 and the directory listing
        // free of the previous case's traces.
        LogCapture log;
        TempDir dir;
        fs::create_directories(dir / "folder");
        const auto dest = dir.Write("out/dest.txt", "the only copy");
        const auto src = (dir / c.src).string();
        log.Expect(c.message);
        EXPECT_EQ(FileTools::CopyFile(src, dest), c.message);
        EXPECT_EQ(log.Count(c.message + ", " + src + " to " + dest, engine::LogType::Error), 1) << log.Dump();
        EXPECT_EQ(TempDir::Read(dest), "the only copy");
        // No temporary is left beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);
    }
    // A directory where the destination should be is refused and kept.
    LogCapture log;
    TempDir dir;
    const auto src = dir.Write("a.txt", "copy me");
    // The file inside shows that the directory was neither emptied nor replaced by the copy.
    const auto keep = dir.Write("dest/inside.txt", "kept");
    log.Expect(kIsDirectory);
    EXPECT_EQ(FileTools::CopyFile(src, (dir / "dest").string()), kIsDirectory);
    EXPECT_EQ(TempDir::Read(keep), "kept");
}

TEST(FileTools, DeleteFileOfMissingFileReturnsNoneAndLogsNothing) {
    LogCapture log;
    TempDir dir;
    // A file that is already absent counts as deleted, so callers need not check for it first.
    EXPECT_EQ(FileTools::DeleteFile((dir / "never.txt").string()), std::nullopt);
    const auto file = dir.Write("there.txt", "x");
    EXPECT_EQ(FileTools::DeleteFile(file), std::nullopt);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(log.Lines().empty()) << log.Dump();

    // A directory in the file's place is reported, not removed.
    fs::create_directory(dir / "adir");
    // Only the path is expected, because the test does not fix which error the system gives for a
    // directory.
    log.Expect(", " + (dir / "adir").string());
    EXPECT_NE(FileTools::DeleteFile((dir / "adir").string()), std::nullopt);
    EXPECT_TRUE(fs::is_directory(dir / "adir"));
}

TEST(FileTools, CopyDirectoryCopiesTheTreeAndOverwrites) {
    LogCapture log;
    TempDir dir;
    dir.Write("src/a.txt", "a");
    dir.Write("src/sub/b.txt", "b");
    dir.Write("src/sub/deeper/c.txt", "c");
    dir.Write("dest/a.txt", "old a");
    // The copy merges into the destination: a file with no counterpart in the source must survive,
    // while a.txt is replaced.
    dir.Write("dest/keep.txt", "mine");
    FileTools::CopyDirectory((dir / "src").string(), (dir / "dest").string());
    EXPECT_EQ(TempDir::Read(dir / "dest/a.txt"), "a");
    EXPECT_EQ(TempDir::Read(dir / "dest/sub/b.txt"), "b");
    EXPECT_EQ(TempDir::Read(dir / "dest/sub/deeper/c.txt"), "c");
    EXPECT_EQ(TempDir::Read(dir / "dest/keep.txt"), "mine");
    EXPECT_TRUE(log.Lines().empty()) << log.Dump();
}

TEST(FileTools, CopyDirectoryIntoMissingDestinationCopiesNothingAndLogs) {
    LogCapture log;
    TempDir dir;
    dir.Write("src/a.txt", "a");
    dir.Write("src/sub/b.txt", "b");
    const auto src = (dir / "src").string();
    const auto dest = (dir / "absent").string();
    log.Expect(kMissingMessage);
    FileTools::CopyDirectory(src, dest);
    EXPECT_FALSE(fs::exists(dest));
    // The destination root must exist beforehand, unlike for CopyFile. The source holds two files,
    // but the failure is logged once with the two root paths, not per file.
    EXPECT_EQ(log.Count(kMissingMessage + ", " + src + " to " + dest, engine::LogType::Error), 1) << log.Dump();
}

// Read-only files and directories go too. (Run as root, permissions never stop a delete, so this
// only bites for ordinary users; the link check holds everywhere.)
TEST(FileTools, DeleteDirRemovesReadOnlyEntriesAndNeverFollowsLinks) {
    LogCapture log;
    TempDir dir;
    dir.Write("tree/a.txt", "a");
    dir.Write("tree/sub/b.txt", "b");
    dir.Write("tree/sub/locked/c.txt", "c");
    MakeReadOnly(dir / "tree/a.txt");
    MakeReadOnly(dir / "tree/sub/b.txt");
    MakeReadOnly(dir / "tree/sub/locked/c.txt");
    // On POSIX, removing c.txt needs write permission on its directory, not on the file, so the
    // delete has to get past this missing bit as well.
    MakeReadOnly(dir / "tree/sub/locked");
    const auto outside = dir.Write("outside/precious.txt", "keep");
    // Both links lead out of the tree. The links themselves must go, while precious.txt, reachable
    // through either, must stay.
    fs::create_directory_symlink(dir / "outside", dir / "tree/sub/link");
    fs::create_symlink(outside, dir / "tree/file-link");

    FileTools::DeleteDir((dir / "tree").string());
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_EQ(TempDir::Read(outside), "keep");
    EXPECT_TRUE(log.Lines().empty()) << log.Dump();

    FileTools::DeleteDir((dir / "tree").string());  // gone already: nothing to do, nothing said
    EXPECT_TRUE(log.Lines().empty()) << log.Dump();
}

TEST(FileTools, DeleteFilesKeepsSubDirectories) {
    LogCapture log;
    TempDir dir;
    dir.Write("d/a.txt", "a");
    dir.Write("d/b.txt", "b");
    dir.Write("d/sub/c.txt", "c");
    FileTools::DeleteFiles((dir / "d").string());
    EXPECT_FALSE(fs::exists(dir / "d/a.txt"));
    EXPECT_FALSE(fs::exists(dir / "d/b.txt"));
    // Only files directly inside the directory are deleted; the subdirectory and its content
    // remain.
    EXPECT_EQ(TempDir::Read(dir / "d/sub/c.txt"), "c");
    EXPECT_TRUE(log.Lines().empty()) << log.Dump();
}

TEST(FileTools, CreateDirectoryMakesTheFilesDirectoryAndCreateDirTheDirectoryItself) {
    LogCapture log;
    TempDir dir;
    FileTools::CreateDirectory((dir / "p/q/file.txt").string());
    EXPECT_TRUE(fs::is_directory(dir / "p/q"));
    // The last path component is taken as a file name, so only its parents are created.
    EXPECT_FALSE(fs::exists(dir / "p/q/file.txt"));
    FileTools::CreateDir((dir / "r/s").string());
    EXPECT_TRUE(fs::is_directory(dir / "r/s"));
    FileTools::CreateDir((dir / "r/s").string());  // already there: fine
    EXPECT_TRUE(log.Lines().empty()) << log.Dump();
}

TEST(FileTools, SaveJsonDataWritesIndentedJsonAndThrowsOnFailure) {
    TempDir dir;
    rapidjson::Document doc;
    doc.Parse(R"({"name": "kelvo", "list": [1, 2, {"deep": true}], "text": "\u4e2d\u6587"})");
    ASSERT_FALSE(doc.HasParseError());
    const auto path = dir.Write("out.json", "previous content that is much longer than the new one, to be truncated ......");
    FileTools::SaveJsonData(&doc, path);
    const std::string text = TempDir::Read(path);
    // Fixes the layout at one member per line with a four-space indent.
    EXPECT_NE(text.find("\n    \"name\": \"kelvo\""), std::string::npos) << text;
    rapidjson::Document back;
    back.Parse(text.c_str());
    // Leftover bytes of the longer old content after the new root value would make this parse
    // fail.
    ASSERT_FALSE(back.HasParseError()) << text;
    // Comparing parsed documents accepts the Chinese text written either as escapes or as plain
    // UTF-8.
    EXPECT_TRUE(back == doc);

    // A null document is skipped quietly: no exception and no empty file.
    FileTools::SaveJsonData(nullptr, (dir / "none.json").string());
    EXPECT_FALSE(fs::exists(dir / "none.json"));

    // Missing parent directories are not created here, in contrast to MoveFile and CopyFile, so
    // the caller must make them first.
    EXPECT_THROW(FileTools::SaveJsonData(&doc, (dir / "no/such/dir/x.json").string()), std::system_error);
}
