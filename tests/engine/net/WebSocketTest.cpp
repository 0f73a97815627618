// The WebSocket transport: URL forms, and event delivery on the main thread in order against the
// Node `ws` peer.
#include <gtest/gtest.h>

#include <thread>

#include "engine/core/Player.h"
#include "engine/net/WebSocket.h"
#include "tests/peers/NodePeer.h"
#include "tests/support/TestPlayer.h"

namespace {

using engine::WebSocket;
using engine::WebSocketUrl;

TEST(WebSocketUrl, ParsesWsAndWssFormsAndRefusesTheRest) {
    struct Case {
        const char* url;
        bool ok;
        bool secure;
        const char* host;
        const char* port;
        const char* target;
    };
    const Case cases[] = {
        {"ws://127.0.0.1/websocket?port=9000", true, false, "127.0.0.1", "80", "/websocket?port=9000"},
        {"wss://game.example.org:8443/websocket?port=1&a=b", true, true, "game.example.org", "8443", "/websocket?port=1&a=b"},
        {"WSS://host", true, true, "host", "443", "/"},
        {"ws://[::1]:9000?x", true, false, "::1", "9000", "/?x"},
        {"ws://host:9/p#frag", true, false, "host", "9", "/p"},
        {"http://host/", false, false, "", "", ""},
        {"127.0.0.1/websocket", false, false, "", "", ""},
        {"ws:///path", false, false, "", "", ""},
        {"ws://host:0/", false, false, "", "", ""},
        {"ws://host:70000/", false, false, "", "", ""},
        {"ws://host:9x/", false, false, "", "", ""},
        {"ws://user@host/", false, false, "", "", ""},
        {"ws://[::1/", false, false, "", "", ""},
    };
    for (const Case& c : cases) {
        engine::Result<WebSocketUrl> parsed = WebSocketUrl::Parse(c.url);
        ASSERT_EQ(parsed.ok(), c.ok) << c.url << ": " << parsed.reason();
        if (!c.ok) {
            EXPECT_FALSE(parsed.reason().empty()) << c.url;
            continue;
        }
        const WebSocketUrl& url = *parsed;
        EXPECT_EQ(url.secure, c.secure) << c.url;
        EXPECT_EQ(url.host, c.host) << c.url;
        EXPECT_EQ(url.port, c.port) << c.url;
        EXPECT_EQ(url.target, c.target) << c.url;
    }
}

TEST(WebSocket, CloseCodesHaveNamesAndOthersTheirNumber) {
    EXPECT_EQ(engine::WebSocketCloseCodeName(1000), "NormalClosure");
    EXPECT_EQ(engine::WebSocketCloseCodeName(1006), "Abnormal");
    // A code without a name comes back as its decimal digits.
    EXPECT_EQ(engine::WebSocketCloseCodeName(4321), "4321");
}

// Only what needs no client frame proof: open, the peer refusing a frame that is too short, close.
TEST(WebSocket, EventsArriveOnTheMainThreadInOrderAndStopOnceHandlersAreCleared) {
    // Player, peer and the list of events are declared before the socket and so are destroyed
    // after it, which keeps the handlers' references valid.
    kelvo::test::TestPlayer player;
    kelvo::test::NodePeer peer;
    ASSERT_TRUE(peer.running()) << peer.error();
    const auto mainThread = std::this_thread::get_id();
    std::vector<std::string> seen;
    WebSocket socket(peer.BaseUrl() + "/websocket");
    socket.SetHandlers({
        [&] {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            seen.push_back("open");
            // A text frame is not a game frame: the peer closes with 1008.
            socket.Send(std::make_shared<const engine::WebSocketBytes>(engine::WebSocketBytes{1, 2, 3}));
        },
        [&](engine::WebSocketBytes) { seen.push_back("message"); },
        [&](const std::string& e) { seen.push_back("error " + e); },
        [&](int code, const std::string& reason) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            seen.push_back("close " + std::to_string(code) + " " + reason);
        },
    });
    // A socket reports Connecting from the start, even before Connect is called.
    EXPECT_EQ(socket.ReadyState(), engine::WebSocketState::Connecting);
    socket.Connect();
    // Waits for both events; ASSERT keeps seen[0] and seen[1] from being read when they are
    // missing. The three bytes sent on open are under the 24 the peer demands, hence the close
    // reason.
    ASSERT_TRUE(player.Until([&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen[0], "open");
    EXPECT_EQ(seen[1], "close 1008 bad frame: frame shorter than 24 bytes");
    EXPECT_EQ(socket.ReadyState(), engine::WebSocketState::Closed);
}

TEST(WebSocket, ClearedHandlersHearNothingAndDestroyingMidConnectIsSafe) {
    kelvo::test::TestPlayer player;
    kelvo::test::NodePeer peer;
    ASSERT_TRUE(peer.running()) << peer.error();
    int events = 0;
    {
        WebSocket socket(peer.BaseUrl());
        socket.SetHandlers({[&] { ++events; }, [&](engine::WebSocketBytes) { ++events; },
                            [&](const std::string&) { ++events; }, [&](int, const std::string&) { ++events; }});
        socket.Connect();
        // Cleared before a frame has run, so neither the open nor a later event may be counted in
        // the 20 frames that follow.
        socket.ClearHandlers();
        player.Frames(20);
    }
    // Destroys five sockets right after Connect, with a frame after each, so that work still
    // pending for a dead socket would show. The other three handlers are left null.
    for (int i = 0; i < 5; ++i) {
        auto socket = std::make_unique<WebSocket>(peer.BaseUrl());
        socket->SetHandlers({[&] { ++events; }, nullptr, nullptr, nullptr});
        socket->Connect();
        socket.reset();  // while still connecting
        player.Frame();
    }
    // Gives late events from the destroyed sockets time to arrive before the count is checked.
    player.Frames(30);
    EXPECT_EQ(events, 0);
}

// Closing handshakes that never end: a peer that sends its close frame but never ends the TCP
// connection, and a peer that never answers ours. The state is Closing at once (nothing more is
// sent), and the one close event comes once the closing time-out of the player's clock has passed,
// with the peer's code and reason when it sent any; no I/O thread is left behind.
TEST(WebSocket, AClosingHandshakeThatNeverEndsIsGivenUpAfterTheCloseTimeout) {
    kelvo::test::TestPlayer player;
    kelvo::test::NodePeer peer;
    ASSERT_TRUE(peer.running()) << peer.error();
    struct Case {
        const char* mode;
        bool weClose;
        const char* close;
    };
    for (const Case& c : {Case{"half-close", false, "close 4001 kicked"}, Case{"deaf", true, "close 1006 "}}) {
        SCOPED_TRACE(c.mode);
        const std::size_t before = WebSocket::LiveConnections();
        std::vector<std::string> seen;
        {
            engine::WebSocketOptions options;
            options.closeTimeout = 2.0;
            WebSocket socket(peer.BaseUrl() + "/websocket?mode=" + c.mode, options);
            socket.SetHandlers({[&] { seen.push_back("open"); }, [&](engine::WebSocketBytes) { seen.push_back("message"); },
                                [&](const std::string& e) { seen.push_back("error " + e); },
                                [&](int code, const std::string& reason) {
                                    seen.push_back("close " + std::to_string(code) + " " + reason);
                                }});
            socket.Connect();
            ASSERT_TRUE(player.Until([&] { return !seen.empty(); }));
            if (c.weClose) socket.Close();
            ASSERT_TRUE(player.Until([&] { return socket.ReadyState() == engine::WebSocketState::Closing; }));
            EXPECT_EQ(seen, std::vector<std::string>{"open"});
            player.Seconds(1.9);
            EXPECT_EQ(seen, std::vector<std::string>{"open"});
            EXPECT_EQ(socket.ReadyState(), engine::WebSocketState::Closing);
            player.Seconds(0.2);
            EXPECT_EQ(seen, (std::vector<std::string>{"open", c.close}));
            EXPECT_EQ(socket.ReadyState(), engine::WebSocketState::Closed);
            player.Frames(5);
            EXPECT_EQ(seen.size(), 2u);
        }
        EXPECT_TRUE(player.Until([&] { return WebSocket::LiveConnections() == before; }));
    }
}

// Owners that let go of a connection while its closing handshake hangs (the peer's close never
// ends, or the peer never answers ours) leave nothing running once the closing time-out is over;
// a time-out of 0 makes that at once, so no time needs to pass here.
TEST(WebSocket, ConnectionsLetGoWhileClosingEndByTheirOwnTimeOut) {
    kelvo::test::TestPlayer player;
    kelvo::test::NodePeer peer;
    ASSERT_TRUE(peer.running()) << peer.error();
    const std::size_t before = WebSocket::LiveConnections();
    engine::WebSocketOptions options;
    options.closeTimeout = 0;
    for (const char* mode : {"half-close", "deaf"}) {
        for (int i = 0; i < 3; ++i) {
            auto socket = std::make_unique<WebSocket>(peer.BaseUrl() + "/websocket?mode=" + mode, options);
            socket->SetHandlers({nullptr, nullptr, nullptr, nullptr});
            socket->Connect();
            ASSERT_TRUE(player.Until([&] { return socket->ReadyState() != engine::WebSocketState::Connecting; }));
            socket->Close();
            socket.reset();
        }
    }
    EXPECT_TRUE(player.Until([&] { return WebSocket::LiveConnections() == before; }))
        << WebSocket::LiveConnections() - before << " connections still running";
    // A peer that answers needs no time-out: with the default 30 s, its connections end at once.
    for (int i = 0; i < 3; ++i) {
        auto socket = std::make_unique<WebSocket>(peer.BaseUrl() + "/websocket");
        socket->SetHandlers({nullptr, nullptr, nullptr, nullptr});
        socket->Connect();
        ASSERT_TRUE(player.Until([&] { return socket->ReadyState() == engine::WebSocketState::Open; }));
        socket->Close();
        socket.reset();
    }
    EXPECT_TRUE(player.Until([&] { return WebSocket::LiveConnections() == before; }, 10.0))
        << WebSocket::LiveConnections() - before << " connections still running";
    // And each was a clean close for the peer.
    EXPECT_TRUE(peer.WaitForOutput("closed /websocket 1000", 3)) << peer.Output();
}

}  // namespace
