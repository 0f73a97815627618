// The Kelvo client against the development game server's endpoint, run in-process on a free port.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "apps/devserver/GameServer.h"
#include "client/net/FrameProof.h"
#include "client/net/NetManager.h"
#include "client/net/WebSocketClient.h"
#include "client/util/Settings.h"
#include "engine/net/WebSocket.h"
#include "tests/client/net/NetTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

using namespace kelvo;

namespace {

using namespace kelvo::test::net;

// Runs real WebSocket clients and hand-built peers against a GameServer in the same process and
// checks what each side reports. The fixture starts a server per test with the proof values of
// default Settings, so a default client passes its checks. Client results arrive as events in
// NetManager's static queue, which is cleared before and after each test, while server results are
// read from the collected log lines or the close code. Waiting goes through player.Until, which
// polls a condition, and the helpers drain the queue so that the next check sees only newer
// events.
class GameEndpoint : public ::testing::Test {
protected:
    GameEndpoint() {
        NetManager::ClearEvents();
        devserver::GameServer::Options options;
        options.proof = FrameProofValues::FromSettings(Settings());
        // The callback shares serverLog with the test body, so both it and ServerLog take the
        // mutex, and ServerLog hands out a copy rather than a reference.
        options.log = [this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            serverLog += line + "\n";
        };
        server = std::make_unique<devserver::GameServer>(std::move(options));
    }
    ~GameEndpoint() override {
        // Stop comes before the members go: serverLog and m_mutex are declared after server, so
        // they are destroyed first, and the log callback uses both.
        server->Stop();
        NetManager::ClearEvents();
    }
    // Starting here rather than in the constructor lets ASSERT_TRUE end the test, since gtest's
    // fatal assertions cannot be used in a constructor.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server->Start(error)) << error;
    }
    std::string Url() const { return "ws://127.0.0.1:" + std::to_string(server->port()); }
    // True only if the link opened and its sole event was OnConnect. Taking the events here means
    // a later TakeEvents is not mixed up with the connect.
    bool Connect(WebSocketClient& c) {
        c.Connect(Url(), 7001);
        const bool open = player.Until([&] { return c.IsConnect() && NetManager::PendingEvents() >= 1; });
        auto events = TakeEvents();
        return open && events.size() == 1 && events[0]->eventType == NetEventType::OnConnect;
    }
    // The result of Until is ignored: if too few frames arrive, the caller's size check fails
    // instead. Every pending event is returned, so a disconnect that came in the meantime is in
    // the list too.
    std::vector<std::shared_ptr<MessageVo>> Receive(WebSocketClient& c, std::size_t frames) {
        player.Until([&] { return c.WaitingFrames() >= frames; });
        while (c.WaitingFrames() > 0) c.Read();
        return TakeEvents();
    }
    std::string ServerLog() {
        std::lock_guard lock(m_mutex);
        return serverLog;
    }

    kelvo::test::LogCapture log;
    kelvo::test::TestPlayer player;
    std::unique_ptr<devserver::GameServer> server;
    std::mutex m_mutex;
    std::string serverLog;
};

TEST_F(GameEndpoint, EchoesAndPushesToAProvenClientAndClosesWhenAsked) {
    log.Expect("bye");
    WebSocketClient client;
    ASSERT_TRUE(Connect(client));
    // The zero in the middle would cut the body short if either side handled it as a C string.
    client.SendMessage(kEcho, Bytes{'p', 0, 'q'});
    auto echo = Receive(client, 1);
    ASSERT_EQ(echo.size(), 1u);
    EXPECT_EQ(echo[0]->msgID, kEcho);
    EXPECT_EQ(*echo[0]->data, (Bytes{'p', 0, 'q'}));

    client.SendMessage(kPush, Int32Body(45));
    ASSERT_TRUE(player.Until([&] { return client.WaitingFrames() == 45; }));
    client.Read();
    // One Read turns at most 30 of the 45 waiting frames into events, so the other 15 need the
    // second Read.
    EXPECT_EQ(NetManager::PendingEvents(), 30u);
    client.Read();
    auto pushed = TakeEvents();
    ASSERT_EQ(pushed.size(), 45u);
    // Pushed frames carry their index, counted from 0, as the error code, so the last of 45 has
    // 44.
    EXPECT_EQ(pushed[44]->errorCode, 44);

    client.SendMessage(kClose, CloseBody(4000, "bye"));
    ASSERT_TRUE(player.Until([] { return NetManager::PendingEvents() >= 1; }));
    // A few more frames give a surplus event time to show up, so the size check below proves that
    // the close is reported just once.
    player.Frames(5);
    auto closed = TakeEvents();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0]->eventType, NetEventType::OnDisconnect);
    EXPECT_EQ(closed[0]->errorCode, 0);
    EXPECT_EQ(log.Count("Closed: StatusCode: 4000, Reason: bye"), 1) << log.Dump();
    // The second argument of Connect, 7001, travels as the port query of the request path, not as
    // the TCP port.
    EXPECT_NE(ServerLog().find("game: connection on /websocket?port=7001"), std::string::npos) << ServerLog();
}

TEST_F(GameEndpoint, ReconnectingRestartsTheSequenceTheServerChecks) {
    WebSocketClient client;
    ASSERT_TRUE(Connect(client));
    // These use up sequences 1 to 3 on the first connection. A client that went on with 4 after
    // reconnecting would be refused, because the server counts each connection from 1.
    for (int i = 0; i < 3; ++i) client.SendMessage(kEcho, Bytes{static_cast<uint8_t>(i)});
    EXPECT_EQ(Receive(client, 3).size(), 3u);
    // Connect while open: the old transport goes without an event, the new one starts at 1 (the
    // server would close on anything else).
    ASSERT_TRUE(Connect(client));
    client.SendMessage(kEcho, Bytes{'n'});
    auto again = Receive(client, 1);
    ASSERT_EQ(again.size(), 1u);
    // A refused frame could also leave a single event, an OnDisconnect, so the count alone would
    // not prove the echo.
    EXPECT_EQ(again[0]->eventType, NetEventType::OnSocket);
    EXPECT_TRUE(client.IsConnect());
}

TEST_F(GameEndpoint, ClosesOnFramesItCannotProveWithAClearReason) {
    log.Expect("bad frame");
    struct Case {
        const char* name;
        std::function<void(Settings&)> settings;
        double clockOffset;
        const char* reason;
    };
    // The wrong key pins only the common prefix of the reason, leaving open which check catches
    // the wrongly encrypted token. The other two cases pin the particular check.
    const Case cases[] = {
        {"wrong salt", [](Settings& s) { s.network.crcSalt = "wrong!!"; }, 0, "bad frame: CRC mismatch"},
        {"wrong key", [](Settings& s) { s.network.desKey = "wrongKey"; }, 0, "bad frame: "},
        {"clock two minutes ahead", [](Settings&) {}, 120, "bad frame: token time 120 s off the server clock"},
    };
    for (const Case& c : cases) {
        Settings settings;
        c.settings(settings);
        WebSocketClient client(settings);
        const double offset = c.clockOffset;
        // The shifted clock feeds the token time, in seconds since the epoch, while the server
        // keeps the real time and so sees a token 120 s ahead.
        client.SetClock([offset] {
            return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() + offset;
        });
        // Connecting succeeds even with wrong settings, because the proof is carried by the frames
        // and not by the handshake. The first message is what gets the connection closed.
        ASSERT_TRUE(Connect(client)) << c.name;
        client.SendMessage(kEcho, Bytes{'x'});
        ASSERT_TRUE(player.Until([] { return NetManager::PendingEvents() >= 1; })) << c.name;
        auto events = TakeEvents();
        ASSERT_EQ(events.size(), 1u) << c.name;
        EXPECT_EQ(events[0]->eventType, NetEventType::OnDisconnect) << c.name;
        EXPECT_EQ(events[0]->errorCode, 0) << c.name;
        EXPECT_TRUE(log.Contains(std::string("Closed: StatusCode: PolicyViolation, Reason: ") + c.reason))
            << c.name << "\n" << log.Dump();
        EXPECT_NE(ServerLog().find(std::string("game: closing: ") + c.reason), std::string::npos) << ServerLog();
        // Without this, a reason logged for an earlier case could satisfy the check of a later
        // one.
        log.Clear();
    }
}

TEST_F(GameEndpoint, OtherPathsAreRefused) {
    engine::WebSocket socket(Url() + "/other");
    std::string error;
    // The upgrade is refused before the socket opens, so the outcome is awaited through the error
    // handler and not the close handler.
    socket.SetHandlers({nullptr, nullptr, [&](const std::string& e) { error = e; }, nullptr});
    socket.Connect();
    ASSERT_TRUE(player.Until([&] { return !error.empty(); }));
    EXPECT_NE(error.find("handshake"), std::string::npos) << error;
    EXPECT_NE(ServerLog().find("game: refused /other"), std::string::npos) << ServerLog();
}

// A raw WebSocket that sends what it is given and records how the server ends the connection.
struct RawPeer {
    // The handlers are in place before Connect, so no outcome can be missed. They capture this, so
    // a peer has to stay where it was built.
    explicit RawPeer(const std::string& url) : socket(url + "/websocket?port=7002") {
        socket.SetHandlers({[this] { open = true; }, nullptr, [this](const std::string& e) { error = e; },
                            [this](int c, const std::string& r) {
                                closed = true;
                                code = c;
                                reason = r;
                            }});
        socket.Connect();
    }
    engine::WebSocket socket;
    bool open = false, closed = false;
    int code = 0;
    std::string reason, error;
};

// Builds a valid frame without a client, which lets a test choose the sequence number itself, for
// instance to send 1 twice. The token holds the current time in whole seconds and the sequence,
// and the first eight bytes of its encrypted form go into the frame.
Bytes ProvenFrame(int32_t seq, int32_t msgID, const Bytes& body) {
    const FrameProofValues proof = FrameProofValues::FromSettings(Settings());
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const auto plain = frameproof::TokenPlaintext(static_cast<int32_t>(std::llround(now)), seq);
    const Bytes des = frameproof::DesCbcEncrypt(plain, proof.desKey, proof.desIv);
    return frameproof::BuildClientFrame(proof.preCrcBytes, std::span<const uint8_t, 8>(des.data(), 8), msgID, body);
}

TEST_F(GameEndpoint, MalformedFramesCloseTheirOwnConnectionWithAReasonWhileOthersGoOn) {
    log.Expect("bad frame");
    WebSocketClient steady;
    ASSERT_TRUE(Connect(steady));
    Bytes wrongCrc = ProvenFrame(1, kEcho, Bytes{'x'});
    // Byte 4 is the first one after the four-byte length field, so the length check still passes
    // and the CRC check is what fails.
    wrongCrc[4] ^= 0xff;
    struct Case {
        const char* name;
        std::vector<Bytes> messages;
        int code;
        const char* reason;
    };
    // In the replay case the first frame is accepted and the second, with the same number, is
    // refused. The last message is 16 MiB plus 64 bytes and ends with 1009, the WebSocket code for
    // a message too big, and an empty reason instead of a "bad frame" text.
    const Case cases[] = {
        {"short", {Bytes{1, 2, 3}}, 1008, "bad frame: frame of 3 bytes is shorter than the 24-byte header"},
        {"empty", {Bytes{}}, 1008, "bad frame: frame of 0 bytes is shorter than the 24-byte header"},
        {"wrong CRC", {wrongCrc}, 1008, "bad frame: CRC mismatch"},
        {"replayed sequence", {ProvenFrame(1, kEcho, Bytes{'a'}), ProvenFrame(1, kEcho, Bytes{'a'})}, 1008,
         "bad frame: sequence 1, expected 2"},
        {"above the frame limit", {Bytes((16u << 20) + 64, 0)}, 1009, ""},
    };
    for (const Case& c : cases) {
        // A new peer per case starts again at sequence 1, so the cases do not depend on each
        // other.
        RawPeer peer(Url());
        ASSERT_TRUE(player.Until([&] { return peer.open; })) << c.name << " " << peer.error;
        for (const Bytes& m : c.messages) peer.socket.Send(std::make_shared<const Bytes>(m));
        ASSERT_TRUE(player.Until([&] { return peer.closed; })) << c.name;
        EXPECT_EQ(peer.code, c.code) << c.name;
        EXPECT_EQ(peer.reason, c.reason) << c.name;
        // The proven client's connection is untouched.
        steady.SendMessage(kEcho, Bytes{'k'});
        // The steady client keeps one connection through all five cases, so its own sequence runs
        // on from 1 to 5.
        auto echo = Receive(steady, 1);
        ASSERT_EQ(echo.size(), 1u) << c.name;
        EXPECT_EQ(echo[0]->msgID, kEcho) << c.name;
    }
    EXPECT_NE(ServerLog().find("game: closing: bad frame: sequence 1, expected 2"), std::string::npos) << ServerLog();
}

TEST_F(GameEndpoint, ATextMessageIsRefusedWithItsReasonInTheCloseAndTheServerLog) {
    namespace beast = boost::beast;
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::socket tcp(ioc);
    tcp.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(server->port())});
    beast::websocket::stream<boost::asio::ip::tcp::socket> ws(std::move(tcp));
    // These Beast calls block the test thread and nothing pumps frames meanwhile, so the server
    // has to answer from a thread of its own.
    ws.handshake("127.0.0.1", "/websocket?port=7003");
    ws.text(true);
    ws.write(boost::asio::buffer(std::string("hello")));
    beast::flat_buffer buffer;
    beast::error_code ec;
    ws.read(buffer, ec);
    // No message comes back: the read ends with the closed error once the server's close frame is
    // in, and only then does reason() hold its code. 1003 is the WebSocket code for unsupported
    // data.
    EXPECT_EQ(ec, beast::websocket::error::closed) << ec.message();
    EXPECT_EQ(ws.reason().code, 1003);
    EXPECT_EQ(std::string(ws.reason().reason.c_str()), "bad frame: text message");
    EXPECT_NE(ServerLog().find("game: closing: bad frame: text message"), std::string::npos) << ServerLog();
}

}  // namespace
