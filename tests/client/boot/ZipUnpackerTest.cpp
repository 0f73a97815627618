/*
 * Writes small zip archives with libzip, unpacks them into a temporary directory and compares the
 * files found there with what went in. The archive tests share one helper and create the output
 * directory before they unpack. Entries that cannot be written are expected to leave a log message
 * and not stop the others, so those tests announce the message to the log capture first and then
 * count it. The copy loop is also driven alone, through a hand-made reader.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <zip.h>

#include "client/boot/ZipUnpacker.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

using namespace kelvo;

namespace {

void MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, content] : entries) {
        // A trailing slash marks a directory entry, which has no content. Names must not be empty,
        // since back() is undefined on an empty string.
        if (name.back() == '/') {
            ASSERT_GE(zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8), 0);
            continue;
        }
        // libzip reads the data only in zip_close and, with the last argument of 1, frees it with
        // free(). So it needs a malloc copy that nobody else releases. The extra byte avoids a
        // zero-size allocation for empty content.
        char* copy = static_cast<char*>(malloc(content.size() + 1));
        memcpy(copy, content.data(), content.size());
        zip_source_t* source = zip_source_buffer(archive, copy, content.size(), 1);
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

TEST(ZipUnpacker, DirectoryEntryFirstThenItsLongFile) {
    kelvo::test::TempDir dir;
    std::string big(5000, '\0');
    // The bytes run through all 256 values, zeros and line ends included, so text handling or a
    // stop at a zero byte would show.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    MakeZip((dir / "v.zip").string(), {{"conf/", ""}, {"conf/big.bin", big}, {"sdkConfig.txt", "channel=x\n"}});
    std::string out = dir.str() + "out/";
    std::filesystem::create_directories(out);
    ZipUnpacker::UnZipFile((dir / "v.zip").string(), out);
    EXPECT_EQ(kelvo::test::TempDir::Read(out + "conf/big.bin"), big);
    EXPECT_EQ(kelvo::test::TempDir::Read(out + "sdkConfig.txt"), "channel=x\n");
}

TEST(ZipUnpacker, EntriesClimbingOutOfTheDirectoryAreSkipped) {
    kelvo::test::TempDir dir;
    // The third name goes into a and then up twice, which ends beside the output directory. With
    // the parent path and the absolute path that makes the three skipped entries.
    MakeZip((dir / "evil.zip").string(), {{"../escaped.txt", "x"}, {"/abs.txt", "x"}, {"a/../../up.txt", "x"}, {"ok.txt", "fine"}});
    std::string out = dir.str() + "out/";
    std::filesystem::create_directories(out);
    kelvo::test::LogCapture log;
    log.Expect("UnZipFile: skipped entry outside the output directory");
    ZipUnpacker::UnZipFile((dir / "evil.zip").string(), out);
    EXPECT_EQ(log.Count("skipped entry outside the output directory"), 3);
    EXPECT_FALSE(std::filesystem::exists(dir / "escaped.txt"));
    EXPECT_FALSE(std::filesystem::exists("/abs.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "up.txt"));
    EXPECT_EQ(kelvo::test::TempDir::Read(out + "ok.txt"), "fine");
}

TEST(ZipUnpacker, CopyToTakesPiecesShorterThanItsChunk) {
    kelvo::test::TempDir dir;
    std::string data(3000, 'k');
    size_t offset = 0;
    int calls = 0;
    // The reader gives at most 300 bytes at a time, so 3000 bytes take ten calls. The eleventh
    // returns 0, which ends the copy; a short piece alone must not.
    ASSERT_TRUE(ZipUnpacker::CopyTo(
        [&](char* buffer, size_t size) -> long long {
            ++calls;
            size_t n = std::min<size_t>({size, 300, data.size() - offset});
            memcpy(buffer, data.data() + offset, n);
            offset += n;
            return static_cast<long long>(n);
        },
        (dir / "copy.bin").string()));
    EXPECT_EQ(kelvo::test::TempDir::Read(dir / "copy.bin"), data);
    EXPECT_EQ(calls, 11);
}

TEST(ZipUnpacker, FileWhoseDirectoryIsMissingIsLoggedAndTheRestGoesOn) {
    kelvo::test::TempDir dir;
    // The archive has no entry for the directory itself, and unpacking does not create it, so the
    // first file cannot be opened for writing.
    MakeZip((dir / "v.zip").string(), {{"missing/file.txt", "x"}, {"top.txt", "y"}});
    std::string out = dir.str() + "out/";
    std::filesystem::create_directories(out);
    kelvo::test::LogCapture log;
    log.Expect("CopyTo: cannot create");
    ZipUnpacker::UnZipFile((dir / "v.zip").string(), out);
    EXPECT_EQ(log.Count("CopyTo: cannot create"), 1);
    EXPECT_EQ(kelvo::test::TempDir::Read(out + "top.txt"), "y");
}

}  // namespace
