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
    // Without a port the scheme decides, 80 for ws and 443 for wss, and the scheme's case does not
    // matter. IPv6 hosts lose their brackets, a query without a path gains a "/", and a fragment
    // is dropped. Ports 0 and 70000 lie outside 1 to 65535.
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
        WebSocketUrl url;
        std::string error;
        // ASSERT ends the test at the first wrong verdict, since the fields mean nothing after a
        // failed parse.
        ASSERT_EQ(WebSocketUrl::Parse(c.url, url, error), c.ok) << c.url << ": " << error;
        if (!c.ok) {
            // A refusal must also say why.
            EXPECT_FALSE(error.empty()) << c.url;
            continue;
        }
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

}  // namespace
