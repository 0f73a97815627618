// Whole-file replacement of the update's files: a crash before the rename leaves the old file,
// the staging name never collides with the update's own ".tmp" files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "client/updatefiles/UpdateFiles.h"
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

    engine::AtomicFile::SetCrashBeforeRenameForTests(true);
    files::Replace(ver, "new list");
    files::CopyOver(source, ver);
    engine::AtomicFile::SetCrashBeforeRenameForTests(false);
    EXPECT_EQ(TempDir::Read(ver), "old list");
    EXPECT_EQ(TempDir::Read(verTmp), "server list") << "staging never touches the update's own ver.tmp";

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
    EXPECT_NE(files::CopyOver((dir / "missing").string(), ver), std::nullopt);
    EXPECT_NE(files::MoveOver((dir / "missing").string(), ver), std::nullopt);
    std::filesystem::create_directories(dir / "blocked");
    EXPECT_NE(files::Replace((dir / "blocked").string(), "x"), std::nullopt) << "a directory stands in the way";
    EXPECT_TRUE(log.Contains("Is a directory"));
    EXPECT_FALSE(std::filesystem::exists(dir / "blocked.new"));
    EXPECT_EQ(TempDir::Read(ver), "old list");
}

// A whole file is read into one buffer of its size: a list of hundreds of megabytes must not be held
// twice while it is read (growing the buffer after the last byte would copy it).
TEST(UpdateFiles, ReadWholeHoldsTheFileOnce) {
    auto peakKiB = [] {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
        return 0L;
    };
    TempDir dir;
    const std::string path = (dir / "ver").string();
    {
        std::ofstream out(path, std::ios::binary);
        const std::string chunk(1 << 20, 'v');
        for (int i = 0; i < 64; ++i) out << chunk;
    }
    // Resets the peak to what is resident now (Linux), so the figure below is this read's alone.
    if (!(std::ofstream("/proc/self/clear_refs") << "5")) GTEST_SKIP() << "the peak resident size cannot be reset here";
    const long before = peakKiB();
    std::optional<std::string> bytes = files::ReadWhole(path);
    const long grew = peakKiB() - before;
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 64u << 20);
    EXPECT_LT(grew, 96 * 1024) << "a 64 MiB file raised the peak by " << grew / 1024 << " MiB";
}
