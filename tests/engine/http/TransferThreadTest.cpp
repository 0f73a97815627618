// Network bodies received on the transfer thread: where the handler's calls run, what Dispose
// promises while bytes are arriving, and the loop's wait that ends transfers between frames.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "engine/core/Player.h"
#include "engine/core/Time.h"
#include "engine/http/DownloadHandlerBuffer.h"
#include "engine/http/DownloadHandlerReceiver.h"
#include "engine/http/WebRequest.h"
#include "tests/engine/http/HttpTestUtil.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TestPlayer.h"

using namespace engine;
using kelvo::test::PatternBytes;
using kelvo::test::RecordingReceiver;

namespace {

// Notes the threads its chunks and its completion ran on.
struct ThreadNotingReceiver : RecordingReceiver {
    std::mutex mutex;
    std::set<std::thread::id> chunkThreads;
    std::thread::id completionThread;
    bool OnData(std::string_view chunk) override {
        {
            std::lock_guard lock(mutex);
            chunkThreads.insert(std::this_thread::get_id());
        }
        return RecordingReceiver::OnData(chunk);
    }
    void OnComplete() override {
        completionThread = std::this_thread::get_id();
        RecordingReceiver::OnComplete();
    }
};

// A receiver that asks for it gets its bytes on the transfer thread in a threaded player and on
// the main thread in an inline one; one that does not always on the main thread. Either way the
// body is whole and the completion runs on the main thread.
TEST(TransferThread, ChunksRunWhereTheReceiverAndThePlayerAskAndCompletionOnTheMainThread) {
    kelvo::test::HttpTestServer server;
    const std::string content = PatternBytes(40000);
    server.Put("/drip.bin", content);
    server.SetFault("/drip.bin", {.dripChunk = 4000, .dripPause = std::chrono::microseconds(500)});
    struct Case {
        AsyncMode mode;
        bool offThread;
        bool expectOffMain;
    };
    for (const Case& c : {Case{AsyncMode::Threaded, true, true}, Case{AsyncMode::Threaded, false, false},
                          Case{AsyncMode::Inline, true, false}}) {
        SCOPED_TRACE(std::string(c.mode == AsyncMode::Threaded ? "threaded" : "inline") + (c.offThread ? ", off thread" : ""));
        kelvo::test::TestPlayer player(c.mode, 1.0 / 60, true);
        auto receiver = std::make_shared<ThreadNotingReceiver>();
        receiver->offThread = c.offThread;
        auto request = WebRequest::Get(server.Url("/drip.bin"));
        request->SetDownloadHandler(std::make_shared<DownloadHandlerReceiver>(receiver));
        request->SendWebRequest();
        ASSERT_TRUE(player.Until([&] { return request->isDone(); }));
        EXPECT_EQ(request->result(), WebRequestResult::Success) << request->error();
        EXPECT_TRUE(receiver->data == content);
        EXPECT_EQ(receiver->contentLength, 40000);
        EXPECT_EQ(receiver->completions, 1);
        EXPECT_EQ(receiver->completionThread, std::this_thread::get_id());
        ASSERT_FALSE(receiver->chunkThreads.empty());
        EXPECT_EQ(receiver->chunkThreads.count(std::this_thread::get_id()) == 0, c.expectOffMain);
    }
}

// Dispose from the main thread while the transfer thread is delivering: once it returns no chunk
// is running or to come, and the receiver never hears of a completion.
TEST(TransferThread, NothingReachesTheReceiverOnceDisposeReturns) {
    kelvo::test::HttpTestServer server;
    server.Put("/drip.bin", PatternBytes(400000));
    server.SetFault("/drip.bin", {.dripChunk = 1000, .dripPause = std::chrono::microseconds(200)});
    kelvo::test::TestPlayer player(AsyncMode::Threaded, 1.0 / 60, true);
    struct Counting : RecordingReceiver {
        std::atomic<int> inside{0};
        std::atomic<int> calls{0};
        bool OnData(std::string_view chunk) override {
            ++inside;
            ++calls;
            const bool more = RecordingReceiver::OnData(chunk);
            --inside;
            return more;
        }
    };
    auto receiver = std::make_shared<Counting>();
    receiver->offThread = true;
    auto request = WebRequest::Get(server.Url("/drip.bin"));
    request->SetDownloadHandler(std::make_shared<DownloadHandlerReceiver>(receiver));
    request->SendWebRequest();
    ASSERT_TRUE(player.Until([&] { return receiver->calls.load() >= 3; }));
    request->Dispose();
    EXPECT_EQ(receiver->inside.load(), 0) << "a chunk was still being handed over";
    const int calls = receiver->calls.load();
    EXPECT_TRUE(request->isDone());
    EXPECT_EQ(request->result(), WebRequestResult::Aborted);
    player.Frames(30);
    EXPECT_EQ(receiver->calls.load(), calls) << "a chunk arrived after Dispose";
    EXPECT_EQ(receiver->completions, 0);
    EXPECT_LT(receiver->data.size(), 400000u);
}

// The loop's wait between frames ends a transfer as it ends and stops early once asked: the
// request is done and its body in place with no frame run in between.
TEST(TransferThread, TheWaitBetweenFramesEndsATransferWithoutAFrame) {
    kelvo::test::HttpTestServer server;
    server.Put("/version", "res=2\n");
    kelvo::test::TestPlayer player(AsyncMode::Threaded, 1.0 / 60, true);
    auto request = WebRequest::Get(server.Url("/version"));
    request->SendWebRequest();
    const int64_t frame = Time::frameCount();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    WebRequest::WaitUntil(deadline, [&] { return request->isDone(); });
    EXPECT_LT(std::chrono::steady_clock::now(), deadline) << "the wait did not stop once the transfer ended";
    ASSERT_TRUE(request->isDone());
    EXPECT_EQ(request->result(), WebRequestResult::Success) << request->error();
    EXPECT_EQ(request->text(), "res=2\n");
    EXPECT_EQ(WebRequest::NetworkTransfersInFlight(), 0u);
    EXPECT_EQ(Time::frameCount(), frame);
}

}  // namespace
