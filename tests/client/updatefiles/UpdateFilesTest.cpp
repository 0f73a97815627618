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

using namespace kelvo;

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
    EXPECT_FALSE(files::Replace(ver, "new list").ok());
    EXPECT_FALSE(files::CopyOver(source, ver).ok());
    engine::AtomicFile::SetCrashBeforeRenameForTests(false);
    EXPECT_EQ(TempDir::Read(ver), "old list");
    EXPECT_EQ(TempDir::Read(verTmp), "server list") << "staging never touches the update's own ver.tmp";

    EXPECT_TRUE(files::CopyOver(source, ver).ok());
    EXPECT_EQ(TempDir::Read(ver), "new list");
    EXPECT_EQ(TempDir::Read(source), "new list");
    EXPECT_TRUE(files::MoveOver(verTmp, ver).ok());
    EXPECT_EQ(TempDir::Read(ver), "server list");
    EXPECT_FALSE(std::filesystem::exists(verTmp));
}

TEST(UpdateFiles, FailuresAreReturnedAndLeaveTheDestination) {
    kelvo::test::LogCapture log;
    log.Expect("failed");
    TempDir dir;
    const std::string ver = dir.Write("ver", "old list");
    EXPECT_EQ(files::CopyOver((dir / "missing").string(), ver).reason(), "No such file or directory");
    EXPECT_EQ(files::MoveOver((dir / "missing").string(), ver).reason(), "No such file or directory");
    std::filesystem::create_directories(dir / "blocked");
    const engine::Result<> blocked = files::Replace((dir / "blocked").string(), "x");
    EXPECT_FALSE(blocked.ok()) << "a directory stands in the way";
    EXPECT_NE(blocked.reason().find("Is a directory"), std::string::npos) << blocked.reason();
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
    engine::Result<std::optional<std::string>> bytes = files::ReadWhole(path);
    const long grew = peakKiB() - before;
    ASSERT_TRUE(bytes && *bytes);
    EXPECT_EQ((*bytes)->size(), 64u << 20);
    EXPECT_LT(grew, 96 * 1024) << "a 64 MiB file raised the peak by " << grew / 1024 << " MiB";
}

// Three outcomes a caller must tell apart: the bytes, a file that is not there (no failure: the
// update creates or fetches it), and one that cannot be read (a failure with the reason).
TEST(UpdateFiles, ReadWholeTellsAMissingFileFromAnUnreadableOne) {
    TempDir dir;
    dir.Write("ver", "list");
    std::filesystem::create_directories(dir / "version");
    const engine::Result<std::optional<std::string>> read = files::ReadWhole((dir / "ver").string());
    ASSERT_TRUE(read.ok()) << read.reason();
    EXPECT_EQ(read->value_or(""), "list");
    const engine::Result<std::optional<std::string>> missing = files::ReadWhole((dir / "missing").string());
    ASSERT_TRUE(missing.ok()) << missing.reason();
    EXPECT_FALSE(missing->has_value());
    const engine::Result<std::optional<std::string>> directory = files::ReadWhole((dir / "version").string());
    EXPECT_FALSE(directory.ok());
    EXPECT_EQ(directory.reason(), "not a file");
}
