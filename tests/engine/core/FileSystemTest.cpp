/*
 * Reads the same small files as a plain path, a file URL and entries of a zip archive, then checks
 * the errors for missing ones. The archive is built with the system's zip command, which has to be
 * installed.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/core/FileSystem.h"
#include "tests/support/TempDir.h"

using engine::FileSystem;

namespace {

TEST(FileSystem, ReadsPlainFilesFileUrlsAndArchiveEntries) {
    kelvo::test::TempDir dir;
    dir.Write("pkg/version", "res=5\n");
    // The explicit length keeps the leading null byte; without it the string would end up empty.
    dir.Write("pkg/sub/data.bin", std::string("\0\1\2", 3));
    std::string zip = (dir / "app.zip").string();
    // Zipping from inside pkg gives entries names relative to it, such as sub/data.bin.
    std::string cmd = "cd '" + (dir / "pkg").string() + "' && zip -qr '" + zip + "' .";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    // A failed read turns into "?", which matches none of the expected contents.
    EXPECT_EQ(FileSystem::ReadAll((dir / "pkg/version").string()).value_or("?"), "res=5\n");
    EXPECT_EQ(FileSystem::ReadAll("file://" + (dir / "pkg/version").string()).value_or("?"), "res=5\n");
    EXPECT_EQ(FileSystem::ReadAll(zip + "!/version").value_or("?"), "res=5\n");
    EXPECT_EQ(FileSystem::ReadAll("jar:file://" + zip + "!/sub/data.bin").value_or("?"), std::string("\0\1\2", 3));
    EXPECT_EQ(FileSystem::Size(zip + "!/sub/data.bin").value_or(-1), 3);

    std::string error;
    EXPECT_FALSE(FileSystem::ReadAll(zip + "!/missing", &error));
    EXPECT_NE(error.find("no entry missing"), std::string::npos) << error;
    EXPECT_FALSE(FileSystem::ReadAll((dir / "nothing").string(), &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    EXPECT_FALSE(FileSystem::Exists(zip + "!/missing"));
    FileSystem::CloseArchives();
}

}  // namespace
