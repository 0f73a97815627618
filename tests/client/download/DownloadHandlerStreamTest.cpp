// The streaming file receiver: its resume rules, resuming and restarting against the loopback
// server, and a failed write ending the request with the system's text.
#include "client/download/DownloadHandlerStream.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/http/WebRequest.h"
#include "tests/client/download/DownloadTestSupport.h"

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Members are built top to bottom and destroyed in reverse, so the player and the server go away
// before the directory holding the received files.
class StreamHandler : public ::testing::Test {
protected:
    // The Range header comes from the handler's downSize(), so the handler must already have
    // looked at the file on disk: 400 kept bytes ask for bytes=400-. A request that does not
    // finish in time is reported with EXPECT and still returned.
    std::shared_ptr<engine::WebRequest> Fetch(const std::string& path, std::shared_ptr<DownloadHandlerStream> handler) {
        auto request = engine::WebRequest::Get(server.Url(path));
        request->SetRequestHeader("Range", "bytes=" + std::to_string(handler->downSize()) + "-");
        request->SetDownloadHandler(handler);
        request->SendWebRequest();
        EXPECT_TRUE(player.Until([&] { return request->isDone(); }));
        return request;
    }

    TempDir dir;
    LogCapture log;
    HttpTestServer server;
    TestPlayer player;
};

TEST_F(StreamHandler, ResumeRules) {
    struct Case {
        const char* label;
        bool isFtp;
        int64_t fileSize;
        int existing;  // bytes on disk before, -1 for no file
        int64_t downSize;
    };
    const Case cases[] = {
        {"shorter than the size: resumed", true, 1000, 400, 400},
        {"size unknown: resumed", true, 0, 400, 400},
        {"already complete: started over", true, 400, 400, 0},
        {"too long: started over", true, 300, 400, 0},
        {"no resume asked: started over", false, 1000, 400, 0},
        {"no file yet, directory missing", true, 1000, -1, 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets its own directory. In the -1 case nothing creates it beforehand, so the
        // constructor has to.
        const std::string path = dir.str() + "sub" + std::to_string(index++) + "/f.qpak";
        if (c.existing >= 0) dir.Write(path.substr(dir.str().size()), std::string(static_cast<size_t>(c.existing), 'a'));
        DownloadHandlerStream handler(path, c.fileSize, c.isFtp);
        EXPECT_EQ(handler.downSize(), c.downSize);
        // This overload of file_size throws for a missing file, so the -1 case also proves that an
        // empty file was made. A restart shows here as a file already cut to 0, before any
        // request.
        EXPECT_EQ(std::filesystem::file_size(path), static_cast<uintmax_t>(c.downSize));
        EXPECT_TRUE(handler.openError().empty());
    }
}

TEST_F(StreamHandler, ResumesWithTheRangeAndStartsOverWhenTheServerIgnoresIt) {
    const std::string content = Pattern(1000, 21);
    server.Put("/f", content);
    for (bool ignoreRange : {false, true}) {
        SCOPED_TRACE(ignoreRange ? "Range ignored" : "Range honoured");
        server.SetFault("/f", {.ignoreRange = ignoreRange});
        // When the Range is ignored the old bytes are x's, so keeping any of them would break the
        // comparison with content.
        const std::string path = dir.Write("f.qpak", ignoreRange ? std::string(400, 'x') : content.substr(0, 400));
        auto handler = std::make_shared<DownloadHandlerStream>(path, 1000, true);
        int64_t chunkTotal = 0, lastDown = 0, lastSize = 0;
        handler->onReceiveCall = [&](int32_t chunk, int64_t downSize, int64_t fileSize) {
            chunkTotal += chunk;
            lastDown = downSize;
            lastSize = fileSize;
        };
        auto request = Fetch("/f", handler);
        EXPECT_EQ(request->error(), "");
        EXPECT_EQ(TempDir::Read(path), content);
        EXPECT_EQ(handler->downSize(), 1000);
        // Chunks count what came over the wire: 1000 - 400 = 600 after a resume, the full 1000
        // after a restart. downSize() ends at 1000 both ways.
        EXPECT_EQ(chunkTotal, ignoreRange ? 1000 : 600);
        EXPECT_EQ(lastDown, 1000);
        EXPECT_EQ(lastSize, 1000);
    }
}

TEST_F(StreamHandler, FailedWriteEndsTheRequestWithTheSystemsText) {
    server.Put("/f", Pattern(5000, 22));
    const std::string path = dir.str() + "full";
    // Opening /dev/full succeeds but writing to it fails with ENOSPC, so the error arises while
    // receiving and not in the constructor.
    std::filesystem::create_symlink("/dev/full", path);
    auto handler = std::make_shared<DownloadHandlerStream>(path, 0, false);
    auto request = Fetch("/f", handler);
    EXPECT_EQ(request->result(), engine::WebRequestResult::DataProcessingError);
    EXPECT_EQ(request->error(), "No space left on device");
}

}  // namespace
