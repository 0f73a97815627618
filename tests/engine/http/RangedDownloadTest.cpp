// Resuming into a partial file against the loopback server and a real nginx.
#include <gtest/gtest.h>

#include <memory>

#include "engine/http/DownloadHandlerFile.h"
#include "engine/http/DownloadHandlerReceiver.h"
#include "engine/http/WebRequest.h"
#include "tests/engine/http/HttpTestUtil.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPlayer.h"

using namespace engine;
using kelvo::test::PatternBytes;
using kelvo::test::RecordingReceiver;
using kelvo::test::TempDir;

namespace {

enum class Peer { Loopback, Nginx };

// Runs each test against both servers, so the expectations hold for a real server and not just for
// the project's own one. After SetUp one of the two server pointers is set, and the helpers choose
// by testing which.
class RangedDownload : public ::testing::TestWithParam<Peer> {
protected:
    void SetUp() override {
        content = PatternBytes(1000);
        www.Write("pack.bin", content);
        if (GetParam() == Peer::Nginx) {
            // Skipping in SetUp also skips the test body, so the URL helpers are not called with
            // both pointers null.
            if (!kelvo::test::NginxServer::Available()) GTEST_SKIP() << "nginx is not installed (./kelvo setup installs it)";
            nginx = std::make_unique<kelvo::test::NginxServer>(www.path());
            ASSERT_TRUE(nginx->running()) << nginx->error();
        } else {
            loopback = std::make_unique<kelvo::test::HttpTestServer>();
            loopback->ServeDirectory(www.path());
        }
    }

    std::string Url() const { return nginx ? nginx->Url("/pack.bin") : loopback->Url("/pack.bin"); }
    // The same file from a server that answers every Range with 200 and the whole file.
    std::string UrlIgnoringRange() const {
        // nginx offers this behaviour under a path of its own. The loopback server is switched to
        // it by a fault on the normal path, which therefore affects plain Url() requests as well.
        if (nginx) return nginx->Url("/whole/pack.bin");
        loopback->SetFault("/pack.bin", {.ignoreRange = true});
        return loopback->Url("/pack.bin");
    }

    // Asks for everything from the given offset and appends it to the file. The offset is passed
    // separately and is not read from the file, so the caller must keep the two in step.
    std::shared_ptr<WebRequest> ResumeInto(const std::string& url, const std::string& file, int64_t from) {
        auto request = WebRequest::Get(url);
        request->SetRequestHeader("Range", "bytes=" + std::to_string(from) + "-");
        request->SetDownloadHandler(std::make_shared<DownloadHandlerFile>(file, true));
        request->SendWebRequest();
        // A fatal ASSERT needs a function returning void, so this reports the failure and still
        // returns the request.
        EXPECT_TRUE(player.Until([&] { return request->isDone(); }));
        return request;
    }

    std::string content;
    TempDir www, out;
    std::unique_ptr<kelvo::test::HttpTestServer> loopback;
    std::unique_ptr<kelvo::test::NginxServer> nginx;
    kelvo::test::TestPlayer player;  // last: gone before the servers
};

TEST_P(RangedDownload, ResumesFromThePartialFileAndAppendsTheRest) {
    std::string file = out.Write("pack.bin.tmp", content.substr(0, 400));
    auto request = ResumeInto(Url(), file, 400);
    EXPECT_EQ(request->result(), WebRequestResult::Success) << request->error();
    EXPECT_EQ(request->responseCode(), 206);
    // Counts the bytes of this answer and leaves out the 400 that were already there. Progress is
    // measured the same way, so 600 of 600 gives 1.0.
    EXPECT_EQ(request->downloadedBytes(), 600);
    EXPECT_FLOAT_EQ(request->downloadProgress(), 1.0f);
    EXPECT_TRUE(TempDir::Read(file) == content) << "the resumed file differs from the served one";
    // The request log exists on the loopback server alone. It shows that a single request was made
    // and that the header went out unchanged.
    if (loopback) {
        auto seen = loopback->RequestsTo("/pack.bin");
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].Header("Range"), "bytes=400-");
    }
}

TEST_P(RangedDownload, AWholeFileAnswerRestartsThePartialFileInsteadOfAppending) {
    // The partial bytes are not the file's, so appending would show.
    std::string file = out.Write("pack.bin.tmp", std::string(400, 'x'));
    // Appending would leave 400 + 1000 = 1400 bytes beginning with x. The handler has to drop the
    // partial content once the status turns out to be 200 and not 206.
    auto request = ResumeInto(UrlIgnoringRange(), file, 400);
    EXPECT_EQ(request->result(), WebRequestResult::Success) << request->error();
    EXPECT_EQ(request->responseCode(), 200);
    EXPECT_EQ(request->downloadedBytes(), 1000);
    EXPECT_TRUE(TempDir::Read(file) == content);
}

TEST_P(RangedDownload, AnUnsatisfiableRangeLeavesThePartialFileUntouchedAndReports) {
    std::string partial = content.substr(0, 1000);
    partial[999] = '!';  // so a rewrite of the whole file would be noticed too
    std::string file = out.Write("pack.bin.tmp", partial);
    // The file already has all 1000 bytes, so the range starts just past the end. The altered last
    // byte must still be there afterwards.
    auto request = ResumeInto(Url(), file, 1000);
    EXPECT_EQ(request->result(), WebRequestResult::ProtocolError);
    EXPECT_EQ(request->responseCode(), 416);
    EXPECT_EQ(request->error(), "HTTP/1.1 416 Range Not Satisfiable");
    EXPECT_TRUE(TempDir::Read(file) == partial);
}

TEST_P(RangedDownload, AReceiverLearnsOfARestartAndMayRefuseIt) {
    struct Case {
        bool accept;
        WebRequestResult result;
        const char* error;
        size_t delivered;
    };
    // The same answer is tried with both replies from the receiver. Accepting leads to the full
    // 1000 bytes, and refusing ends the request with an error before a single chunk is delivered.
    for (const Case& c : {Case{true, WebRequestResult::Success, "", 1000}, Case{false, WebRequestResult::DataProcessingError, WebRequestErrors::kRangeIgnored, 0}}) {
        SCOPED_TRACE(c.accept ? "accepting" : "refusing");
        RecordingReceiver receiver;
        receiver.acceptRestart = c.accept;
        // These are 13 characters, matching the offset in the Range header below, as if an earlier
        // transfer had delivered them.
        receiver.data = "earlier bytes";
        auto request = WebRequest::Get(UrlIgnoringRange());
        request->SetRequestHeader("Range", "bytes=13-");
        request->SetDownloadHandler(std::make_shared<DownloadHandlerReceiver>(receiver));
        request->SendWebRequest();
        ASSERT_TRUE(player.Until([&] { return request->isDone(); }));
        EXPECT_EQ(request->result(), c.result);
        EXPECT_EQ(request->error(), c.error);
        // The receiver is asked once whichever way it answers. When it accepts, it clears its
        // data, so what it holds at the end is the served content with nothing in front.
        EXPECT_EQ(receiver.restarts, 1);
        EXPECT_EQ(receiver.completions, c.accept ? 1 : 0);
        EXPECT_EQ(receiver.chunks > 0, c.delivered > 0);
        if (c.accept) {
            EXPECT_EQ(receiver.contentLength, 1000);
            EXPECT_TRUE(receiver.data == content);
        } else {
            EXPECT_EQ(receiver.data, "earlier bytes");
        }
    }
}

// Test names end in the server's name, which makes a skipped nginx run easy to tell from a
// loopback run.
INSTANTIATE_TEST_SUITE_P(Peers, RangedDownload, ::testing::Values(Peer::Loopback, Peer::Nginx),
                         [](const ::testing::TestParamInfo<Peer>& info) { return info.param == Peer::Nginx ? "Nginx" : "Loopback"; });

}  // namespace
