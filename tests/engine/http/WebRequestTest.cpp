// Network requests against the in-process loopback server: answers, broken transfers, aborts,
// disposal, POST, timeouts, reachability and routines.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <memory>

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/http/DownloadHandlerBuffer.h"
#include "engine/http/DownloadHandlerFile.h"
#include "engine/http/DownloadHandlerReceiver.h"
#include "engine/http/WebRequest.h"
#include "tests/engine/http/HttpTestUtil.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPlayer.h"

using namespace engine;
using kelvo::test::HttpFault;
using kelvo::test::PatternBytes;
using kelvo::test::RecordingReceiver;
using kelvo::test::TempDir;

namespace {

// Gives every test its own loopback server, scratch directory and player. Nothing moves by itself
// on the main thread: a request advances while the test runs frames, so the helpers below all send
// first and then step the player until a condition holds.
class WebRequests : public ::testing::Test {
protected:
    void Finish(const std::shared_ptr<WebRequest>& request) {
        // A failed ASSERT returns from this helper only, not from the calling test. After a wait
        // that ran out, the caller's own expectations still run, against an unfinished request.
        ASSERT_TRUE(player.Until([&] { return request->isDone(); })) << "request never finished";
    }
    // Sets no download handler, so the body is read back through text(). Faults must be set on the
    // server before the call, since the request is already over when it returns.
    std::shared_ptr<WebRequest> Fetch(const std::string& path) {
        auto request = WebRequest::Get(server.Url(path));
        request->SendWebRequest();
        Finish(request);
        return request;
    }
    // Sends and runs frames until the server holds the request.
    void SendHeld(const std::shared_ptr<WebRequest>& request, const std::string& path) {
        request->SendWebRequest();
        // The path needs a hold fault beforehand, or the count never becomes 1. It is compared for
        // equality, so this suits one held request per path.
        ASSERT_TRUE(player.Until([&] { return server.Held(path) == 1; }));
    }
    // The same with frames of no length, so the clock still reads the moment it was sent.
    void SendHeldInstantly(const std::shared_ptr<WebRequest>& request, const std::string& path) {
        request->SendWebRequest();
        // The guard reads real time because the player's clock stands still during zero-length
        // frames. A limit taken from that clock would never be reached, and a lost request would
        // hang the test.
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (server.Held(path) != 1 && std::chrono::steady_clock::now() < guard) {
            player.player().RunFrames(1, 0.0);
            std::this_thread::yield();
        }
        ASSERT_EQ(server.Held(path), 1);
        player.player().RunFrames(1, 0.0);  // the frame step sees the connection
    }

    // Members are destroyed in reverse order, so the player goes first and disposes of transfers
    // still running while the directory and the server still exist. Keep the player last.
    kelvo::test::HttpTestServer server;
    TempDir dir;
    kelvo::test::TestPlayer player;
};

TEST_F(WebRequests, GetIntoMemoryReportsBodyStatusAndHeaders) {
    server.Put("/hello.txt", "hello, kelvo");
    auto request = WebRequest::Get(server.Url("/hello.txt"));
    // A request reads as InProgress even before it is sent, so this result alone does not tell
    // whether SendWebRequest was called.
    EXPECT_EQ(request->result(), WebRequestResult::InProgress);
    request->SendWebRequest();
    EXPECT_FALSE(request->isDone()) << "a network answer cannot arrive inside SendWebRequest";
    Finish(request);
    EXPECT_EQ(request->result(), WebRequestResult::Success);
    EXPECT_EQ(request->error(), "");
    EXPECT_EQ(request->responseCode(), 200);
    EXPECT_EQ(request->text(), "hello, kelvo");
    // The body is 5 letters, a comma, a space and 5 letters, 12 bytes in all, which must agree
    // with the Content-Length header checked below.
    EXPECT_EQ(request->downloadedBytes(), 12);
    EXPECT_FLOAT_EQ(request->downloadProgress(), 1.0f);
    EXPECT_FLOAT_EQ(request->uploadProgress(), 1.0f);
    EXPECT_EQ(request->GetResponseHeader("Content-Length"), "12");

    // The server's wrong-bytes fault, which checksum tests rely on: same length, no byte right.
    server.SetFault("/hello.txt", {.wrongBytes = true});
    auto wrong = Fetch("/hello.txt");
    EXPECT_EQ(wrong->result(), WebRequestResult::Success);
    ASSERT_EQ(wrong->text().size(), 12u);
    for (size_t i = 0; i < 12; ++i) EXPECT_NE(wrong->text()[i], "hello, kelvo"[i]);
}

TEST_F(WebRequests, StatusesOutside2xxAreProtocolErrorsWithTheServersBodyInMemoryOnly) {
    server.Put("/data.bin", PatternBytes(500));
    struct Case {
        int status;
        const char* error;
    };
    for (const Case& c : {Case{404, "HTTP/1.1 404 Not Found"}, Case{403, "HTTP/1.1 403 Forbidden"},
                          Case{500, "HTTP/1.1 500 Internal Server Error"}, Case{503, "HTTP/1.1 503 Service Unavailable"}}) {
        SCOPED_TRACE(c.status);
        server.SetFault("/data.bin", {.status = c.status, .statusBody = "error page"});
        auto memory = Fetch("/data.bin");
        EXPECT_EQ(memory->responseCode(), c.status);
        EXPECT_EQ(memory->text(), "error page");

        // Rewritten for each status, so the later read shows whether this round touched it. The
        // file handler is created without its append flag, and still the old content must survive,
        // because an error page must not replace a good file.
        std::string file = dir.Write("data.bin", "old bytes");
        // Handed over by reference, so it is declared outside the inner loop and outlives the
        // request that uses it.
        RecordingReceiver receiver;
        for (auto handler : {std::shared_ptr<DownloadHandler>(std::make_shared<DownloadHandlerFile>(file)),
                             std::shared_ptr<DownloadHandler>(std::make_shared<DownloadHandlerReceiver>(receiver))}) {
            auto request = WebRequest::Get(server.Url("/data.bin"));
            request->SetDownloadHandler(handler);
            request->SendWebRequest();
            Finish(request);
            EXPECT_EQ(request->result(), WebRequestResult::ProtocolError);
            EXPECT_EQ(request->error(), c.error);
        }
        EXPECT_EQ(memory->result(), WebRequestResult::ProtocolError);
        EXPECT_EQ(memory->error(), c.error);
        EXPECT_EQ(TempDir::Read(file), "old bytes");
        EXPECT_EQ(receiver.chunks, 0);
        // -1 is the receiver's starting value. Seeing it here means the length of the error page
        // was not announced to the receiver either, not just that its bytes were held back.
        EXPECT_EQ(receiver.contentLength, -1);
    }
}

TEST_F(WebRequests, ABodyCutShortIsAnErrorAndLeavesAResumablePrefix) {
    const std::string content = PatternBytes(1000);
    server.Put("/pack.bin", content);
    struct Case {
        const char* name;
        HttpFault fault;
        size_t kept;  // bytes of the ranged answer that reach the file
    };
    // The range starts at 400 of 1000 bytes, so a full answer has 600. A reset after 300 leaves a
    // file of 400 + 300 = 700 bytes. In the second case all 600 arrive and the file is complete,
    // but 700 were announced, so the request must still fail. The third stops after five pieces of
    // 50 and leaves 650 bytes.
    for (const Case& c : {Case{"reset after 300 bytes", {.resetAfter = 300}, 300},
                          Case{"length announced 100 bytes too long", {.truncateBy = 100}, 600},
                          Case{"reset while drip-fed", {.resetAfter = 250, .dripChunk = 50}, 250}}) {
        SCOPED_TRACE(c.name);
        server.SetFault("/pack.bin", c.fault);
        // The request appends to this file, so it is cut back to the first 400 bytes for each
        // case. Otherwise the next case would start from the longer file and the prefix check
        // would fail.
        std::string file = dir.Write("pack.bin.tmp", content.substr(0, 400));
        auto request = WebRequest::Get(server.Url("/pack.bin"));
        request->SetRequestHeader("Range", "bytes=400-");
        // The second argument makes the handler continue the existing file. It has to go with the
        // Range header: the header asks for bytes from 400 on, and the file already ends at 400.
        request->SetDownloadHandler(std::make_shared<DownloadHandlerFile>(file, true));
        request->SendWebRequest();
        Finish(request);
        EXPECT_EQ(request->result(), WebRequestResult::ConnectionError);
        EXPECT_EQ(request->error(), WebRequestErrors::kShortBody);
        EXPECT_EQ(request->downloadedBytes(), static_cast<int64_t>(c.kept));
        EXPECT_LT(request->downloadProgress(), 1.0f);
        EXPECT_TRUE(TempDir::Read(file) == content.substr(0, 400 + c.kept)) << "the file is not a prefix of the resource";

        // The same fault without a Range header or a file: a short body must also fail when it is
        // collected in memory.
        auto memory = Fetch("/pack.bin");
        EXPECT_EQ(memory->result(), WebRequestResult::ConnectionError);
    }
}

TEST_F(WebRequests, A206ThatDoesNotContinueTheFileIsNeverAppended) {
    const std::string content = PatternBytes(1000);
    server.Put("/pack.bin", content);
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    // The file needs byte 400 next. The first answer says it holds bytes 100 to 102, which are the
    // three of "xyz", and the second does not say where its bytes belong. Appending either one
    // would leave a file of 403 bytes with a wrong tail, so both must be refused with the file
    // still at 400.
    for (const Case& c : {Case{"another offset", {{"Content-Range", "bytes 100-102/1000"}}},
                          Case{"no Content-Range", {}}}) {
        SCOPED_TRACE(c.name);
        server.SetFault("/pack.bin", {.status = 206, .statusBody = "xyz", .headers = c.headers});
        std::string file = dir.Write("pack.bin.tmp", content.substr(0, 400));
        auto request = WebRequest::Get(server.Url("/pack.bin"));
        request->SetRequestHeader("Range", "bytes=400-");
        request->SetDownloadHandler(std::make_shared<DownloadHandlerFile>(file, true));
        request->SendWebRequest();
        Finish(request);
        EXPECT_EQ(request->result(), WebRequestResult::DataProcessingError);
        EXPECT_EQ(request->error(), WebRequestErrors::kRangeMismatch);
        EXPECT_TRUE(TempDir::Read(file) == content.substr(0, 400));
    }
}

TEST_F(WebRequests, AbortEndsAHeldRequestAtOnceAndNothingIsWritten) {
    server.SetFault("/slow.bin", {.hold = true});
    server.Put("/slow.bin", "late");
    std::string file = (dir / "slow.bin").string();
    auto request = WebRequest::Get(server.Url("/slow.bin"));
    request->SetDownloadHandler(std::make_shared<DownloadHandlerFile>(file));
    SendHeld(request, "/slow.bin");
    request->Abort();
    // Checked with no frame in between: Abort itself has to finish the request, not leave that to
    // the next frame step.
    EXPECT_TRUE(request->isDone());
    EXPECT_EQ(request->result(), WebRequestResult::Aborted);
    EXPECT_EQ(request->error(), WebRequestErrors::kAborted);
    // Lets the server send its late answer, and the frames after it give that answer the chance to
    // arrive. The result must stay Aborted and no file may appear, not even an empty one.
    server.Release("/slow.bin");
    player.Frames(5);
    EXPECT_EQ(request->result(), WebRequestResult::Aborted);
    EXPECT_FALSE(std::filesystem::exists(file));
    request->Abort();  // no effect once done
    EXPECT_EQ(request->result(), WebRequestResult::Aborted);
}

TEST_F(WebRequests, DisposeMidBodyStopsDeliveryFromOutsideOrInsideTheReceiver) {
    server.Put("/drip.bin", PatternBytes(20000));
    // 20000 bytes in pieces of 100 make 200 pieces, 2 ms apart, so the body takes about 0.4
    // seconds. That leaves ample time to dispose after the first chunk with most of the body still
    // to come.
    server.SetFault("/drip.bin", {.dripChunk = 100, .dripPause = std::chrono::microseconds(2000)});
    for (bool fromCallback : {false, true}) {
        SCOPED_TRACE(fromCallback ? "from OnData" : "between frames");
        auto receiver = std::make_shared<RecordingReceiver>();
        auto request = WebRequest::Get(server.Url("/drip.bin"));
        request->SetDownloadHandler(std::make_shared<DownloadHandlerReceiver>(receiver));
        // The hook gets a plain pointer because a shared one would close a ring: the request holds
        // the handler, the handler the receiver, and the receiver its hook. The pointer stays
        // valid since the test holds the request for the whole round.
        WebRequest* raw = request.get();
        if (fromCallback) receiver->onChunk = [raw] { raw->Dispose(); };
        request->SendWebRequest();
        ASSERT_TRUE(player.Until([&] { return receiver->chunks > 0; }));
        if (!fromCallback) request->Dispose();
        // Taken right after Dispose, before another frame can run, so any growth during the 30
        // frames below is late delivery. The data can still be read because the test shares
        // ownership of the receiver, while the request has let go of its handler.
        size_t received = receiver->data.size();
        EXPECT_TRUE(request->isDone());
        EXPECT_EQ(request->result(), WebRequestResult::Aborted);
        EXPECT_EQ(request->downloadHandler(), nullptr);
        player.Frames(30);
        EXPECT_EQ(receiver->data.size(), received) << "data arrived after Dispose";
        EXPECT_EQ(receiver->completions, 0);
        EXPECT_LT(received, 20000u);
        request->Dispose();  // twice is fine
    }
}

TEST_F(WebRequests, DisposingFromOnCompleteKeepsTheSuccess) {
    // A receiver that owns its request typically releases it as soon as the body is complete.
    server.Put("/small.bin", "complete body");
    auto receiver = std::make_shared<RecordingReceiver>();
    auto request = WebRequest::Get(server.Url("/small.bin"));
    // A weak pointer avoids the ownership ring that a shared one in the receiver's own hook would
    // form. Locking it also keeps the request alive while Dispose runs.
    std::weak_ptr<WebRequest> weak = request;
    receiver->onComplete = [weak] {
        if (auto r = weak.lock()) r->Dispose();
    };
    request->SetDownloadHandler(std::make_shared<DownloadHandlerReceiver>(receiver));
    request->SendWebRequest();
    Finish(request);
    EXPECT_EQ(receiver->completions, 1);
    EXPECT_EQ(receiver->data, "complete body");
    // The outcome must be settled before OnComplete is called. If it were set afterwards, the
    // Dispose inside the hook would turn a complete body into Aborted, as it does in the middle of
    // a body.
    EXPECT_EQ(request->result(), WebRequestResult::Success);
    EXPECT_EQ(request->error(), "");
}

TEST_F(WebRequests, AReceiverThatStopsEarlyEndsTheRequestWithoutCompletion) {
    const std::string content = PatternBytes(200000);
    server.Put("/big.bin", content);
    RecordingReceiver receiver;
    // OnData returns whether the data is still shorter than this limit. With a limit of 1 the
    // first chunk that holds a byte returns false, which is the signal to stop.
    receiver.stopAfter = 1;  // stop at the first chunk
    auto request = WebRequest::Get(server.Url("/big.bin"));
    request->SetDownloadHandler(std::make_shared<DownloadHandlerReceiver>(receiver));
    request->SendWebRequest();
    Finish(request);
    EXPECT_EQ(request->result(), WebRequestResult::DataProcessingError);
    EXPECT_EQ(request->error(), WebRequestErrors::kReceiverStopped);
    EXPECT_EQ(receiver.chunks, 1);
    EXPECT_EQ(receiver.contentLength, 200000);
    EXPECT_EQ(receiver.completions, 0);
    // The body has to be large enough not to fit in one chunk. With a small one the receiver could
    // hold everything by the time it stops, and this check would fail.
    EXPECT_LT(receiver.data.size(), content.size());
    EXPECT_TRUE(receiver.data == content.substr(0, receiver.data.size()));
}

TEST_F(WebRequests, AStreamingReceiverGetsLengthChunksAndCompletionInOrder) {
    const std::string content = PatternBytes(3000);
    server.Put("/drip.bin", content);
    // The body is sent as ten pieces of 300 bytes, 1 ms apart, so that progress can be seen part
    // way, for example 300 of 3000 as 0.1. Pieces may be joined on the way, which is why the test
    // asks for more than one chunk and not for ten.
    server.SetFault("/drip.bin", {.dripChunk = 300, .dripPause = std::chrono::microseconds(1000)});
    RecordingReceiver receiver;
    std::shared_ptr<WebRequest> request = WebRequest::Get(server.Url("/drip.bin"));
    bool sawPartialProgress = false;
    // The hook captures locals by reference, request among them, so these must be declared before
    // it and stay alive until Finish returns.
    receiver.onChunk = [&] {
        EXPECT_EQ(receiver.contentLength, 3000) << "length must come before the first chunk";
        EXPECT_EQ(receiver.completions, 0);
        float p = request->downloadProgress();
        sawPartialProgress = sawPartialProgress || (p > 0.0f && p < 1.0f);
    };
    request->SetDownloadHandler(std::make_shared<DownloadHandlerReceiver>(receiver));
    request->SendWebRequest();
    Finish(request);
    EXPECT_EQ(request->result(), WebRequestResult::Success) << request->error();
    EXPECT_EQ(receiver.completions, 1);
    EXPECT_GT(receiver.chunks, 1);
    EXPECT_TRUE(sawPartialProgress);
    EXPECT_TRUE(receiver.data == content);
}

TEST_F(WebRequests, PostSendsTheFormUrlEncodedInOrder) {
    // The reply echoes the Content-Type the server saw, so the body check below proves which
    // header was sent. Status 201 shows that success is not limited to 200.
    server.OnPost("/login", [](const kelvo::test::RecordedRequest& r) { return std::make_pair(201, "welcome " + r.Header("Content-Type")); });
    auto request = WebRequest::Post(server.Url("/login"), {{"user", "a b"}, {"pass", "x&y=z%"}, {"name", "\xE4\xBD\xA0"}, {"empty", ""}});
    request->SendWebRequest();
    Finish(request);
    EXPECT_EQ(request->result(), WebRequestResult::Success) << request->error();
    EXPECT_EQ(request->responseCode(), 201);
    EXPECT_EQ(request->text(), "welcome application/x-www-form-urlencoded");
    auto seen = server.RequestsTo("/login");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    // A space becomes a plus sign, while & = and % inside a value are escaped so that they cannot
    // split or end a field. The name is three UTF-8 bytes, escaped one by one in upper-case hex.
    // An empty value keeps its key and equals sign.
    EXPECT_EQ(seen[0].body, "user=a+b&pass=x%26y%3Dz%25&name=%E4%BD%A0&empty=");
}

TEST_F(WebRequests, TimeoutIsMeasuredOnThePlayersClock) {
    server.SetFault("/slow.bin", {.hold = true});
    server.Put("/slow.bin", "late");
    auto request = WebRequest::Get(server.Url("/slow.bin"));
    request->SetTimeout(2);
    double sentAt = player.clock().Now();
    request->SendWebRequest();  // held by the server whenever it arrives, so only the timeout can end it
    player.Seconds(1.9);
    EXPECT_FALSE(request->isDone());
    // Counted from the moment of sending and not as a fixed step, because the first wait ends on a
    // frame and may run slightly over. If the clock stands at 1.9 after sending, this adds 0.15
    // and lands at 2.05, just past the limit of 2.
    player.Seconds(sentAt + 2.05 - player.clock().Now());
    EXPECT_TRUE(request->isDone());
    EXPECT_EQ(request->result(), WebRequestResult::ConnectionError);
    EXPECT_EQ(request->error(), WebRequestErrors::kTimeout);
}

TEST_F(WebRequests, ConnectTimeOutEndsAHandshakeThatNeverCompletesButNotAConnectedSilentServer) {
    // A socket that listens and never accepts: TCP connects, the TLS greeting is never answered.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Listening is enough for the system to complete the TCP connection by itself, without an
    // accept. The client then sends its TLS greeting and waits for a reply, so the connect
    // time-out must cover the handshake too.
    ASSERT_EQ(::listen(fd, 4), 0);
    // The port was left at 0 in bind, so the system picked a free one, and this reads back which.
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    auto handshake = WebRequest::Get("https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x");
    handshake->SetConnectTimeout(1.0);
    const double sentAt = player.clock().Now();
    handshake->SendWebRequest();
    player.Seconds(0.9);
    EXPECT_FALSE(handshake->isDone()) << handshake->error();
    player.Seconds(sentAt + 1.05 - player.clock().Now());
    EXPECT_TRUE(handshake->isDone());
    EXPECT_EQ(handshake->error(), WebRequestErrors::kTimeout);
    ::close(fd);

    // Connected and held: the connect time-out is over, and without a low-speed limit it waits.
    server.SetFault("/held.bin", {.hold = true});
    server.Put("/held.bin", "late");
    auto held = WebRequest::Get(server.Url("/held.bin"));
    held->SetConnectTimeout(1.0);
    SendHeld(held, "/held.bin");
    // Three times the connect time-out. If that limit still counted after the connection was made,
    // the request would have ended here.
    player.Seconds(3.0);
    EXPECT_FALSE(held->isDone()) << held->error();
    server.ReleaseAll();
    Finish(held);
    EXPECT_EQ(held->result(), WebRequestResult::Success) << held->error();
    EXPECT_EQ(held->text(), "late");
}

TEST_F(WebRequests, LowSpeedTimeOutEndsASilentTransferButNotOneThatAnswersWithinTheStretch) {
    server.SetFault("/silent.bin", {.hold = true});
    server.Put("/silent.bin", "never");
    auto silent = WebRequest::Get(server.Url("/silent.bin"));
    silent->SetLowSpeedTimeout(1, 2.0);
    // Read before sending, yet still the time of connection, because SendHeldInstantly runs only
    // frames of length zero. Ordinary frames would move the clock while connecting and blur the
    // margins of 1.9 and 2.05 seconds around the limit of 2.
    const double connectedAt = player.clock().Now();
    SendHeldInstantly(silent, "/silent.bin");
    player.Seconds(1.9);
    EXPECT_FALSE(silent->isDone());
    player.Seconds(connectedAt + 2.05 - player.clock().Now());
    EXPECT_TRUE(silent->isDone());
    EXPECT_EQ(silent->result(), WebRequestResult::ConnectionError);
    EXPECT_EQ(silent->error(), WebRequestErrors::kTimeout);

    // Silent for most of the stretch, then the whole body: well above the limit, so it succeeds.
    server.ReleaseAll();
    server.ClearFaults();
    server.SetFault("/late.bin", {.hold = true});
    server.Put("/late.bin", std::string(4096, 'z'));
    auto late = WebRequest::Get(server.Url("/late.bin"));
    late->SetLowSpeedTimeout(1, 2.0);
    SendHeldInstantly(late, "/late.bin");
    // Stays half a second under the 2 second stretch, so the released body arrives before the
    // silence counts as a time-out.
    player.Seconds(1.5);
    server.ReleaseAll();
    Finish(late);
    EXPECT_EQ(late->result(), WebRequestResult::Success) << late->error();
    EXPECT_EQ(late->downloadedBytes(), 4096);
}

TEST_F(WebRequests, WithoutInternetNetworkRequestsFailAtOnceAndRunningOnesStop) {
    server.Put("/a.txt", "a");
    server.SetFault("/held.txt", {.hold = true});
    server.Put("/held.txt", "b");
    auto running = WebRequest::Get(server.Url("/held.txt"));
    SendHeld(running, "/held.txt");

    Application::SetInternetReachability(NetworkReachability::NotReachable);
    auto request = WebRequest::Get(server.Url("/a.txt"));
    request->SendWebRequest();
    // No frame has run since sending: without a network the request must fail inside
    // SendWebRequest, and the server must never see it.
    EXPECT_TRUE(request->isDone());
    EXPECT_EQ(request->result(), WebRequestResult::ConnectionError);
    EXPECT_EQ(request->error(), WebRequestErrors::kNotReachable);
    // A transfer already under way is ended by the next frame step, not by the reachability change
    // itself, so one frame is needed here.
    player.Frame();
    EXPECT_TRUE(running->isDone());
    EXPECT_EQ(running->error(), WebRequestErrors::kNotReachable);
    EXPECT_TRUE(server.RequestsTo("/a.txt").empty());

    // A file URL needs no network, so it must still succeed while the network is reported as
    // unreachable.
    auto local = WebRequest::Get("file://" + dir.Write("local.txt", "still here"));
    local->SendWebRequest();
    Finish(local);
    EXPECT_EQ(local->result(), WebRequestResult::Success);
    EXPECT_EQ(local->text(), "still here");
}

TEST_F(WebRequests, UnreachablePeersAreConnectionErrors) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    // Must be read before the socket is closed, since the port number comes from the bound socket.
    std::string closedPort = std::to_string(ntohs(addr.sin_port));
    ::close(fd);  // bound, never listening, now closed: connections are refused
    struct Case {
        std::string url;
        const char* error;
    };
    // The first address fails because nothing listens on the port. The second fails for its
    // scheme, which has its own error text. Neither gets an HTTP answer, so the response code
    // stays 0.
    for (const Case& c : {Case{"http://127.0.0.1:" + closedPort + "/x", WebRequestErrors::kCannotConnect},
                          Case{"ftp://127.0.0.1:" + closedPort + "/x", WebRequestErrors::kUnsupportedProtocol}}) {
        SCOPED_TRACE(c.url);
        auto request = WebRequest::Get(c.url);
        request->SendWebRequest();
        Finish(request);
        EXPECT_EQ(request->result(), WebRequestResult::ConnectionError);
        EXPECT_EQ(request->error(), c.error);
        EXPECT_EQ(request->responseCode(), 0);
    }
}

TEST_F(WebRequests, RedirectsAreFollowedAndOnlyTheFinalBodyReachesTheHandler) {
    const std::string content = PatternBytes(700);
    server.Put("/new.bin", content);
    // The redirect carries a body of its own. If it reached the handler, the file would start with
    // that text and not match the 700 bytes of the final resource.
    server.SetFault("/old.bin", {.status = 302, .statusBody = "moved elsewhere", .headers = {{"Location", "/new.bin"}}});
    std::string file = dir.Write("new.bin", "");
    auto request = WebRequest::Get(server.Url("/old.bin"));
    request->SetDownloadHandler(std::make_shared<DownloadHandlerFile>(file));
    request->SendWebRequest();
    Finish(request);
    EXPECT_EQ(request->result(), WebRequestResult::Success) << request->error();
    EXPECT_EQ(request->responseCode(), 200);
    EXPECT_EQ(request->GetResponseHeader("Location"), "") << "headers must be the final answer's";
    EXPECT_TRUE(TempDir::Read(file) == content);
}

TEST(WebRequestTls, AnUntrustedCertificateIsRefused) {
    TempDir keys;
    const std::string cert = (keys / "cert.pem").string(), key = (keys / "key.pem").string();
    const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1"
                             " -addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << "openssl could not make a test certificate";
    kelvo::test::HttpTestServer server(kelvo::test::TlsFiles{cert, key});
    server.Put("/secret.txt", "secret");
    kelvo::test::TestPlayer player;
    auto request = WebRequest::Get(server.Url("/secret.txt"));
    request->SendWebRequest();
    ASSERT_TRUE(player.Until([&] { return request->isDone(); }));
    EXPECT_EQ(request->result(), WebRequestResult::ConnectionError);
    EXPECT_EQ(request->error(), WebRequestErrors::kSslCertificate);
    EXPECT_EQ(request->text(), "");
    EXPECT_TRUE(server.RequestsTo("/secret.txt").empty()) << "the request went out over an unverified connection";
}

// An empty component, needed only because a routine is started on one.
class Host : public Component {
    KELVO_COMPONENT(Host)
};

// Both parameters are taken by value so that the routine keeps its own share of them while it is
// suspended. References could outlive what they point to.
Routine AwaitText(std::shared_ptr<WebRequest> request, std::shared_ptr<std::string> out) {
    co_await request->SendWebRequest();
    *out = request->isDone() ? std::string(request->text()) : "resumed before done";
}

TEST_F(WebRequests, ARoutineResumesOnceItsRequestIsDone) {
    server.SetFault("/hello.txt", {.hold = true});
    server.Put("/hello.txt", "hello from a routine");
    auto* host = SceneObject::Create("host")->AddComponent<Host>();
    auto request = WebRequest::Get(server.Url("/hello.txt"));
    auto out = std::make_shared<std::string>();
    host->StartCoroutine(AwaitText(request, out));
    ASSERT_TRUE(player.Until([&] { return server.Held("/hello.txt") == 1; }));
    // With the answer still held, these frames give a routine that resumes too early the chance to
    // write its marker text, which the next check would catch.
    player.Frames(3);
    EXPECT_EQ(*out, "");
    server.Release("/hello.txt");
    // Waits for the routine's output and not for isDone, so the test does not depend on the
    // routine resuming in the same frame in which the request ends.
    ASSERT_TRUE(player.Until([&] { return !out->empty(); }));
    EXPECT_EQ(*out, "hello from a routine");
}

TEST(WebRequestLifetime, EndingThePlayerDisposesItsRunningTransfers) {
    kelvo::test::HttpTestServer server;
    server.SetFault("/held.txt", {.hold = true});
    // Declared outside the block so that the request outlives the player and its result can be
    // read afterwards.
    std::shared_ptr<WebRequest> request;
    {
        kelvo::test::TestPlayer player;
        request = WebRequest::Get(server.Url("/held.txt"));
        request->SendWebRequest();
        ASSERT_TRUE(player.Until([&] { return server.Held("/held.txt") == 1; }));
    }
    // The answer is still held, so only the end of the player can have finished this request.
    EXPECT_TRUE(request->isDone());
    EXPECT_EQ(request->result(), WebRequestResult::Aborted);
    // A new player starts from a clean slate and its requests run.
    kelvo::test::TestPlayer player;
    server.Put("/next.txt", "next");
    auto next = WebRequest::Get(server.Url("/next.txt"));
    next->SendWebRequest();
    ASSERT_TRUE(player.Until([&] { return next->isDone(); }));
    EXPECT_EQ(next->text(), "next");
}

}  // namespace
