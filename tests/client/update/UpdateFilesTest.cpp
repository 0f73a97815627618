// Whole-file replacement of the update's files: a crash before the rename leaves the old file,
// the staging name never collides with the update's own ".tmp" files.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/update/UpdateFiles.h"
#include "engine/core/AtomicFile.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

using kelvo::test::TempDir;
namespace files = kelvo::updatefiles;

TEST(UpdateFiles, ReplaceAndCopyLeaveTheOldFileWhenTheProcessDiesBeforeTheRename) {
    kelvo::test::LogCapture log;
    log.Expect("simulated crash before rename");
    TempDir dir;
    const std::string ver = dir.Write("ver", "old list");
    const std::string verTmp = dir.Write("ver.tmp", "server list");
    const std::string source = dir.Write("source", "new list");

    // The switch is static, so it reaches both calls below without being passed in and stays on
    // until it is cleared. Their results are not checked here; what counts is the state of the
    // disk afterwards.
    engine::AtomicFile::SetCrashBeforeRenameForTests(true);
    files::Replace(ver, "new list");
    files::CopyOver(source, ver);
    engine::AtomicFile::SetCrashBeforeRenameForTests(false);
    EXPECT_EQ(TempDir::Read(ver), "old list");
    EXPECT_EQ(TempDir::Read(verTmp), "server list") << "staging never touches the update's own ver.tmp";

    // With the switch off the same copy goes through, and std::nullopt means there was no error.
    // CopyOver leaves its source in place, while MoveOver further down consumes ver.tmp.
    EXPECT_EQ(files::CopyOver(source, ver), std::nullopt);
    EXPECT_EQ(TempDir::Read(ver), "new list");
    EXPECT_EQ(TempDir::Read(source), "new list");
    EXPECT_EQ(files::MoveOver(verTmp, ver), std::nullopt);
    EXPECT_EQ(TempDir::Read(ver), "server list");
    EXPECT_FALSE(std::filesystem::exists(verTmp));
}

TEST(UpdateFiles, FailuresAreReturnedAndLeaveTheDestination) {
    kelvo::test::LogCapture log;
    log.Expect("failed");
    TempDir dir;
    const std::string ver = dir.Write("ver", "old list");
    // A missing source has to be reported without emptying or removing ver, which the last line of
    // the test confirms.
    EXPECT_NE(files::CopyOver((dir / "missing").string(), ver), std::nullopt);
    EXPECT_NE(files::MoveOver((dir / "missing").string(), ver), std::nullopt);
    // A file cannot take the place of a directory, so Replace gets as far as an error, and its
    // staging file "blocked.new" must not remain.
    std::filesystem::create_directories(dir / "blocked");
    EXPECT_NE(files::Replace((dir / "blocked").string(), "x"), std::nullopt) << "a directory stands in the way";
    EXPECT_TRUE(log.Contains("Is a directory"));
    EXPECT_FALSE(std::filesystem::exists(dir / "blocked.new"));
    EXPECT_EQ(TempDir::Read(ver), "old list");
}
