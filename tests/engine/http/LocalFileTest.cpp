// file:// URLs, plain paths and entries of the zip application package, read on a worker or
// inline, answering like a server (200 / 206 / 416).
#include <gtest/gtest.h>

#include <zip.h>

#include <memory>

#include "engine/core/FileSystem.h"
#include "engine/http/DownloadHandlerFile.h"
#include "engine/http/WebRequest.h"
#include "tests/engine/http/HttpTestUtil.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPlayer.h"

using namespace engine;
using kelvo::test::PatternBytes;
using kelvo::test::TempDir;

namespace {

// Runs each test twice, once per AsyncMode, against the same 1000 bytes stored both as a plain
// file and as an entry of a zip archive.
class LocalFiles : public ::testing::TestWithParam<AsyncMode> {
protected:
    void SetUp() override {
        content = PatternBytes(1000, 7);
        file = dir.Write("pack.bin", content);
        archive = (dir / "package.zip").string();
        int error = 0;
        zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(zip, nullptr);
        // The last argument 0 tells libzip not to take ownership of the buffer. It reads the bytes
        // when the archive is closed, so content must stay alive and unchanged until zip_close
        // returns.
        zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
        ASSERT_GE(zip_file_add(zip, "assets/pack.bin", source, ZIP_FL_OVERWRITE), 0);
        ASSERT_EQ(zip_close(zip), 0);
    }
    // TearDown runs before the fixture's members are destroyed, so the archives are closed while
    // the temporary directory object still exists.
    void TearDown() override { FileSystem::CloseArchives(); }

    // Sends a request and runs frames until it is done. An empty range sends no Range header,
    // which is how the whole-file cases are made.
    std::shared_ptr<WebRequest> Fetch(const std::string& url, const std::string& range = {}) {
        auto request = WebRequest::Get(url);
        if (!range.empty()) request->SetRequestHeader("Range", range);
        request->SendWebRequest();
        // This holds for the inline mode too: reading without a worker still does not finish the
        // request within the call.
        EXPECT_FALSE(request->isDone()) << "local reads complete at a later frame, never inside SendWebRequest";
        EXPECT_TRUE(player.Until([&] { return request->isDone(); }));
        return request;
    }

    TempDir dir;
    std::string content, file, archive;
    // Declared last and so destroyed first, while the directory and the strings are still there.
    kelvo::test::TestPlayer player{GetParam()};
};

TEST_P(LocalFiles, ServeWholeFilesAndRangesFromPathsUrlsAndArchiveEntries) {
    struct Case {
        std::string url;
        std::string range;
        long status;
        size_t first, count;
    };
    // The part before "!/" names the archive and the part after it the entry inside.
    const std::string jar = "jar:file://" + archive + "!/assets/pack.bin";
    // Range ends are inclusive, so 100-199 is 100 bytes. An open range from 400 leaves 1000 - 400
    // = 600, and the suffix form -50 means the last 50 bytes, starting at 950.
    const std::vector<Case> cases = {
        {"file://" + file, "", 200, 0, 1000},
        {file, "", 200, 0, 1000},
        {"file://" + file, "bytes=400-", 206, 400, 600},
        {"file://" + file, "bytes=100-199", 206, 100, 100},
        {"file://" + file, "bytes=-50", 206, 950, 50},
        {jar, "", 200, 0, 1000},
        {archive + "!/assets/pack.bin", "", 200, 0, 1000},
        {jar, "bytes=400-", 206, 400, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " " + c.range);
        auto request = Fetch(c.url, c.range);
        EXPECT_EQ(request->result(), WebRequestResult::Success) << request->error();
        EXPECT_EQ(request->responseCode(), c.status);
        EXPECT_EQ(request->downloadedBytes(), static_cast<int64_t>(c.count));
        // Comparing inside EXPECT_TRUE keeps the binary content out of the failure output.
        EXPECT_TRUE(request->text() == std::string_view(content).substr(c.first, c.count));
    }
}

TEST_P(LocalFiles, ResumeAppendsAndAnUnsatisfiableRangeLeavesThePartialFile) {
    for (const std::string& url : {"file://" + file, "jar:file://" + archive + "!/assets/pack.bin"}) {
        SCOPED_TRACE(url);
        // Rewritten for each URL, so the second pass starts again from 400 bytes and not from the
        // file the first pass completed.
        std::string partial = dir.Write("out/pack.bin.tmp", content.substr(0, 400));
        auto request = WebRequest::Get(url);
        request->SetRequestHeader("Range", "bytes=400-");
        // With true the handler keeps the bytes already in the file and appends the answer: 400 +
        // 600 = 1000.
        request->SetDownloadHandler(std::make_shared<DownloadHandlerFile>(partial, true));
        request->SendWebRequest();
        ASSERT_TRUE(player.Until([&] { return request->isDone(); }));
        EXPECT_EQ(request->result(), WebRequestResult::Success) << request->error();
        EXPECT_TRUE(TempDir::Read(partial) == content);

        auto past = WebRequest::Get(url);
        // The last valid offset is 999, so a range starting at 1000 holds no byte. This is what a
        // client asks for when its partial file is already complete, and that file must survive
        // the error.
        past->SetRequestHeader("Range", "bytes=1000-");
        past->SetDownloadHandler(std::make_shared<DownloadHandlerFile>(partial, true));
        past->SendWebRequest();
        ASSERT_TRUE(player.Until([&] { return past->isDone(); }));
        EXPECT_EQ(past->result(), WebRequestResult::ProtocolError);
        EXPECT_EQ(past->responseCode(), 416);
        EXPECT_EQ(past->error(), "HTTP/1.1 416 Range Not Satisfiable");
        EXPECT_TRUE(TempDir::Read(partial) == content);
    }
}

TEST_P(LocalFiles, MissingFilesAndEntriesAreConnectionErrors) {
    // In order: a missing file, a missing entry in a real archive, a missing archive, and a
    // directory where a file is expected. All four give the same error and an empty body.
    for (const std::string& url : {"file://" + dir.str() + "missing.bin", "jar:file://" + archive + "!/assets/missing.bin",
                                   "file://" + dir.str() + "nowhere.zip!/a", "file://" + dir.str()}) {
        SCOPED_TRACE(url);
        auto request = Fetch(url);
        EXPECT_EQ(request->result(), WebRequestResult::ConnectionError);
        EXPECT_EQ(request->error(), WebRequestErrors::kCannotReadFile);
        EXPECT_EQ(request->text(), "");
    }
}

TEST_P(LocalFiles, AbortBeforeTheReadCompletesWins) {
    auto request = WebRequest::Get("file://" + file);
    request->SendWebRequest();
    // No frame has run since the send, so the result cannot have been delivered yet. The frames
    // that follow give a finished read the chance to overwrite the aborted state, which it must
    // not do.
    request->Abort();
    player.Frames(3);
    EXPECT_EQ(request->result(), WebRequestResult::Aborted);
    EXPECT_EQ(request->text(), "");
}

// The generator gives each mode a readable suffix in the test name in place of an index.
INSTANTIATE_TEST_SUITE_P(Modes, LocalFiles, ::testing::Values(AsyncMode::Threaded, AsyncMode::Inline),
                         [](const ::testing::TestParamInfo<AsyncMode>& info) { return info.param == AsyncMode::Inline ? "Inline" : "Threaded"; });

}  // namespace
