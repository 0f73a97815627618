// The Lua game against game servers that misbehave: the Node `ws` peer kicks, floods, never
// finishes its close, or refuses the connection; what reaches the "Network" table, in what order,
// and what the log says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "client/net/NetManager.h"
#include "client/util/Settings.h"
#include "tests/client/net/LuaNetFixture.h"
#include "tests/peers/NodePeer.h"
#include "tests/support/TempDir.h"

using namespace kelvo;

namespace {

using namespace kelvo::test::net;

class MisbehavingServer : public LuaNetFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.running()) << peer.error();
        player.Frame();
    }
    // Sends one message from Lua; its result as Lua sees it ("true", "false" or "nil").
    std::string Send(int32_t id, const std::string& luaBody) {
        return *Lua("return tostring((table.pack(NetManager.Instance:SendMessage(" + std::to_string(id) + ", " +
                    luaBody + ")))[1])")
                    .AsString();
    }
    std::string Body(const Bytes& bytes) {
        std::string escaped;
        for (uint8_t b : bytes) escaped += "\\" + std::to_string(b);
        return "'" + escaped + "'";
    }
    bool IsConnect() { return Lua("return NetManager.Instance.IsConnect").AsBool().value_or(true); }

    kelvo::test::NodePeer peer;
};

TEST_F(MisbehavingServer, FramesSentJustBeforeAKickReachLuaInOrderBeforeOnDisconnect) {
    Connect(peer.BaseUrl());
    Bytes kick = Int32Body(100);
    PutInt32(kick, 1000);
    const std::string reason = "bye";
    kick.insert(kick.end(), reason.begin(), reason.end());
    Send(kKick, Body(kick));
    // The whole exchange is over before the next frame: the frames and the close come in one pump.
    ASSERT_TRUE(peer.WaitForOutput("closed /websocket?port=9000 1000")) << peer.Output();
    ASSERT_TRUE(UntilCalls(101)) << CallsFrom(1);
    player.Frames(10);
    ASSERT_EQ(Calls(), 101);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(Call(i + 1), "OnSocket 8 i" + std::to_string(i) + " " + std::to_string(i));
    EXPECT_EQ(Call(101), "OnDisconnect 0 nil 0");
    // A close the server meant is no error: nothing at error level (the capture would fail).
    EXPECT_EQ(log.Count("Closed: StatusCode: NormalClosure, Reason: bye"), 1) << log.Dump();
}

TEST_F(MisbehavingServer, FramesBeforeABadDeclaredLengthReachLuaBeforeTheReceiveFailure) {
    log.Expect("declares a length of -5 bytes");
    Connect(peer.BaseUrl());
    Bytes raw;
    for (int i = 0; i < 3; ++i) {
        const Bytes frame = ServerFrame(40 + i, 0, "good");
        raw.insert(raw.end(), frame.begin(), frame.end());
    }
    PutInt32(raw, -5);
    raw.resize(raw.size() + 32, 0xee);
    Send(kRaw, Body(raw));
    ASSERT_TRUE(UntilCalls(4)) << CallsFrom(1);
    player.Frames(10);
    EXPECT_EQ(CallsFrom(1), "OnSocket 40 good 0\nOnSocket 41 good 0\nOnSocket 42 good 0\nOnDisconnect 0 nil 2\n");
}

TEST_F(MisbehavingServer, NothingOfAConnectionReachesLuaOnceTheGameClosedIt) {
    // Disconnect from inside a handler: the rest of the frame's messages are the old connection's.
    Connect(peer.BaseUrl());
    Lua(R"(
        local record = Network.OnSocket
        Network.OnSocket = function(id, data, code)
            record(id, data, code)
            if #calls == 3 then NetManager.Instance:Disconnect() end
        end
    )");
    Send(kPush, Body(Int32Body(10)));
    ASSERT_TRUE(UntilCalls(3));
    player.Frames(20);
    EXPECT_EQ(Calls(), 3) << CallsFrom(1);

    // Reconnect from inside a handler: 100 frames are waiting, none of them may reach the new one.
    Lua("NetManager.Instance:Reconnect()");
    ASSERT_TRUE(UntilCalls(4));
    Lua(R"(
        calls = {}
        local record = Network.OnSocket
        Network.OnSocket = function(id, data, code)
            record(id, data, code)
            if #calls == 1 then NetManager.Instance:Reconnect() end
        end
    )");
    Send(kPush, Body(Int32Body(100)));
    ASSERT_TRUE(UntilCalls(2));
    EXPECT_EQ(Call(2), "OnConnect 0 nil 0") << CallsFrom(1);
    Send(kEcho, "'fresh'");
    ASSERT_TRUE(UntilCalls(3));
    player.Frames(20);
    EXPECT_EQ(CallsFrom(1), "OnSocket 2 i0 0\nOnConnect 0 nil 0\nOnSocket 1 fresh 0\n");
}

TEST_F(MisbehavingServer, AServerThatNeverFinishesItsCloseIsLetGoAfterTheCloseTimeout) {
    log.Expect("kicked");
    Connect(peer.BaseUrl());
    Send(kHalfClose, "nil");
    // The server's close frame ends the connection for the game at once: nothing more is sent.
    ASSERT_TRUE(player.Until([&] { return !IsConnect(); }));
    EXPECT_EQ(Send(kEcho, "'late'"), "false");
    // Its TCP connection stays open: the default 30 s for the closing handshake run out first.
    player.Seconds(29.0);
    EXPECT_EQ(Calls(), 0) << CallsFrom(1);
    player.Seconds(1.5);
    EXPECT_EQ(CallsFrom(1), "OnDisconnect 0 nil 0\n");
    EXPECT_EQ(log.Count("Closed: StatusCode: 4001, Reason: kicked"), 1) << log.Dump();
}

TEST_F(MisbehavingServer, AFloodAboveTheQueueBoundEndsTheConnectionAsReceiveFail) {
    log.Expect("network.maxQueuedFrames");
    Connect(peer.BaseUrl());
    // One message of 25,000 frames: more than the 20,000 the client keeps waiting by default.
    Send(kPush, Body(Int32Body(25000)));
    ASSERT_TRUE(player.Until([&] { return Calls() > 0 && *Lua("return calls[#calls][1]").AsString() == "OnDisconnect"; }))
        << Calls();
    EXPECT_EQ(Call(static_cast<int>(Calls())), "OnDisconnect 0 nil 2");
    // What was within the bound is genuine: it reached Lua first, in order.
    EXPECT_EQ(Calls(), 20001);
    EXPECT_EQ(Call(20000), "OnSocket 2 i19999 19999");
    EXPECT_EQ(log.Count("network.maxQueuedFrames (20000)", engine::LogType::Error), 1) << log.Dump();
}

TEST_F(MisbehavingServer, AMessageAboveTheFrameLimitIsNotSentAndTheConnectionStaysOpen) {
    log.Expect("network.maxFrameSize");
    Settings small;
    small.network.maxFrameSize = 1024;
    Settings::Override scope(small);
    engine::Object::DestroyImmediate(host);
    host = engine::SceneObject::Create("GameManager");
    manager = host->AddComponent<NetManager>();
    player.Frame();
    Connect(peer.BaseUrl());
    // Length field 20 + 1005 = 1025: one byte over.
    EXPECT_EQ(Send(kEcho, "string.rep('x', 1005)"), "false");
    EXPECT_EQ(log.Count("1025", engine::LogType::Error), 1) << log.Dump();
    EXPECT_EQ(Send(kEcho, "string.rep('y', 1004)"), "true");
    ASSERT_TRUE(UntilCalls(1));
    player.Frames(10);
    EXPECT_EQ(CallsFrom(1), "OnSocket 1 #1004 0\n");
    EXPECT_EQ(*Lua("return calls[1][3]:sub(1, 1)").AsString(), "y");
    EXPECT_TRUE(IsConnect());
}

TEST_F(MisbehavingServer, ConnectionsThatFailBeforeOpeningEndAsConnectFail) {
    log.Expect("");  // each transport's own reason, checked below
    // A resolver that cannot be reached (a machine without network) gives up within about a
    // second instead of its default retries; one that can answers at once for ".invalid".
    ::setenv("RES_OPTIONS", "timeout:1 attempts:1", 0);
    const int closedPort = [&] {
        kelvo::test::NodePeer gone;
        const int port = gone.port();
        gone.Stop();
        return port;
    }();
    struct Case {
        std::string url, why;
    };
    const Case cases[] = {
        {"ws://127.0.0.1:" + std::to_string(closedPort), "cannot connect"},
        {"ws://kelvo-test.invalid:80", "cannot resolve"},
        {"127.0.0.1:" + std::to_string(peer.port()), "not a WebSocket URL"},
        {"http://127.0.0.1:" + std::to_string(peer.port()), "unsupported URL scheme"},
        // TLS towards a server that speaks none.
        {peer.BaseUrl(true), "TLS handshake"},
    };
    for (const Case& c : cases) {
        Lua("calls = {}");
        log.Clear();
        Lua("NetManager.Instance:SendConnect('" + c.url + "', 1, '')");
        ASSERT_TRUE(UntilCalls(1)) << c.url;
        player.Frames(5);
        EXPECT_EQ(CallsFrom(1), "OnDisconnect 0 nil 1\n") << c.url;
        EXPECT_EQ(log.Count(c.why, engine::LogType::Error), 1) << c.url << "\n" << log.Dump();
        EXPECT_EQ(log.Count("ConnectFail", engine::LogType::Error), 1) << c.url << "\n" << log.Dump();
    }
}

TEST_F(MisbehavingServer, OnConnectIsNeverCalledWhileTheConnectionIsDown) {
    log.Expect("full");
    // The server greets and closes at once; the client hears all of it in the frame that opens it.
    for (int round = 0; round < 10; ++round) {
        Lua("calls = {}");
        Lua("NetManager.Instance:SendConnect('" + peer.BaseUrl() + "', 1, '&mode=greet-and-close')");
        ASSERT_TRUE(peer.WaitForOutput("greet-and-close 4002", round + 1)) << peer.Output();
        ASSERT_TRUE(player.Until([&] {
            return Calls() > 0 && *Lua("return calls[#calls][1]").AsString() == "OnDisconnect";
        })) << CallsFrom(1);
        player.Frames(5);
        const std::string all = CallsFrom(1);
        EXPECT_TRUE(all.ends_with("OnSocket 9 i0 0\nOnSocket 9 i1 1\nOnSocket 9 i2 2\nOnDisconnect 0 nil 0\n")) << all;
        EXPECT_TRUE(Lua("for _, c in ipairs(calls) do if c[1] == 'OnConnect' and not c[5] then return false end end "
                        "return true")
                        .AsBool()
                        .value_or(false))
            << "round " << round << "\n" << all;
    }
}

}  // namespace
