// NetManager and the Lua game: events dispatched to the "Network" table at most 30 per frame,
// the Lua-facing calls, and what a failing or missing handler costs.
#include <gtest/gtest.h>

#include "client/luahost/XLuaManager.h"
#include "client/net/NetManager.h"
#include "client/pools/ObjectPool.h"
#include "tests/client/net/LuaNetFixture.h"
#include "tests/peers/NodePeer.h"

using namespace kelvo;

namespace {

using namespace kelvo::test::net;

// Drives NetManager through a Lua game in two ways: the first group of tests puts MessageVo
// records straight into the static event queue, and the second gets real traffic from a Node peer.
// The tests queue or send first, then step frames by hand, because dispatch happens inside a
// frame, and last read what the handlers stored in the Lua table calls. The queue, the record pool
// and the dispatch hook are static, so the base fixture resets them and installs the hook again
// before each test.
class NetManagerLua : public LuaNetFixture {};

TEST_F(NetManagerLua, ThirtyOneQueuedEventsReachLuaThirtyThisFrameAndOneTheNext) {
    EXPECT_EQ(NetManager::Instance(), manager);  // set when it wakes
    // The fixture emptied the pool, so these pops make 31 separate records, which the pool count
    // at the end relies on. The code is the negated id, so a mix-up of the two arguments would
    // show.
    Lua(R"(
        for i = 1, 31 do
            local vo = ObjectPool.Pop(MessageVo)
            vo.eventType = NetEventType.OnSocket
            vo.msgID = i
            vo.errorCode = -i
            vo.data = 'm' .. i
            NetManager.AddEvent(vo)
        end
    )");
    player.Frame();
    EXPECT_EQ(Calls(), 30);
    EXPECT_EQ(Call(1), "OnSocket 1 m1 -1");
    EXPECT_EQ(Call(30), "OnSocket 30 m30 -30");
    player.Frame();
    EXPECT_EQ(Calls(), 31);
    EXPECT_EQ(Call(31), "OnSocket 31 m31 -31");
    // Every record went back to the shared pool, with its body dropped.
    ASSERT_EQ(ObjectPool::content().at(typeid(MessageVo)).size(), 31u);
    EXPECT_EQ(Lua("local vo = ObjectPool.Pop(MessageVo) return vo.data == nil").AsBool().value_or(false), true);
}

TEST_F(NetManagerLua, MissingOrFailingHandlerCostsOnlyItsOwnEvent) {
    log.Expect("Message Analysis Error: ");
    // The first three events fail in two ways, by a missing handler and by a raised error.
    // OnDisconnect still has its recorder and is queued last, so its call proves that dispatch
    // went on past the failures in the same frame.
    Lua(R"(
        Network.OnSocket = nil
        Network.OnConnect = function() error('handler broke') end
        local function add(kind, id)
            local vo = MessageVo()
            vo.eventType = kind
            vo.msgID = id
            NetManager.AddEvent(vo)
        end
        add(NetEventType.OnSocket, 11)
        add(NetEventType.OnSocket, 12)
        add(NetEventType.OnConnect, 0)
        add(NetEventType.OnDisconnect, 0)
    )");
    player.Frame();
    // The newline ends the id, so a longer id that starts with 11 would not match.
    EXPECT_EQ(log.Count("Message Analysis Error: 11\n", engine::LogType::Error), 1) << log.Dump();
    EXPECT_EQ(log.Count("Message Analysis Error: 12\n", engine::LogType::Error), 1);
    EXPECT_EQ(log.Count("handler broke", engine::LogType::Error), 1);
    ASSERT_EQ(Calls(), 1);
    EXPECT_EQ(Call(1), "OnDisconnect 0 nil 0");
}

TEST_F(NetManagerLua, WrongArgumentsFromLuaRaiseLuaErrorsAndChangeNothing) {
    player.Frame();
    // Each snippet gets one type or value wrong: a string as id, a table as body, nil as URL, a
    // string as port, nil and a number as record, 7 as event type, a number as body. They run
    // through DoString directly because the fixture's Lua() expects success.
    for (const char* code : {"NetManager.Instance:SendMessage('one', 'x')", "NetManager.Instance:SendMessage(1, {})",
                             "NetManager.Instance:SendConnect(nil, 1)", "NetManager.Instance:SendConnect('ws://x', 'p')",
                             "NetManager.AddEvent(nil)", "NetManager.AddEvent(5)", "local v = MessageVo() v.eventType = 7",
                             "local v = MessageVo() v.data = 5"}) {
        engine::LuaResult result = XLuaManager::luaEnv->DoString(code, "test");
        EXPECT_FALSE(result.ok) << code;
    }
    // Calls before any connection are harmless no-ops.
    Lua("NetManager.Instance:SendMessage(1, nil) NetManager.Instance:Reconnect() NetManager.Instance:Disconnect()");
    player.Frames(3);
    EXPECT_EQ(Calls(), 0);
    EXPECT_EQ(NetManager::PendingEvents(), 0u);
    EXPECT_EQ(manager->socketClient().SendCount(), 0);
}

TEST_F(NetManagerLua, ARecordAddedTwiceIsDispatchedTwiceWithItsBodyAndPooledOnce) {
    // Both queue entries point at the same record. If the first dispatch already dropped the body,
    // the second call would record nil instead of 'body'.
    Lua(R"(
        local vo = MessageVo()
        vo.eventType = NetEventType.OnSocket
        vo.msgID = 7
        vo.data = 'body'
        NetManager.AddEvent(vo)
        NetManager.AddEvent(vo)
    )");
    player.Frame();
    ASSERT_EQ(Calls(), 2);
    EXPECT_EQ(Call(1), "OnSocket 7 body 0");
    EXPECT_EQ(Call(2), "OnSocket 7 body 0");
    // Pooled twice, one record would be handed to two messages at once.
    EXPECT_EQ(ObjectPool::content().at(typeid(MessageVo)).size(), 1u);
    // With one record in the pool, one Pop takes it and the other has to make a new one.
    EXPECT_NE(ObjectPool::Pop<MessageVo>(), ObjectPool::Pop<MessageVo>());
}

TEST_F(NetManagerLua, EventsReachLuaOnlyThroughTheHookTheLuaHostInstalls) {
    log.Expect("Message Analysis Error: 5\n");
    // Leaves data and errorCode unset, so the handler gets nil and 0 for them.
    const auto add = [&](int id) {
        Lua("local vo = MessageVo() vo.eventType = NetEventType.OnSocket vo.msgID = " + std::to_string(id) +
            " NetManager.AddEvent(vo)");
    };
    ASSERT_TRUE(NetManager::HasDispatchHook());
    // Without a hook the event is still taken from the queue and logged, not kept for later: once
    // the hook is back, event 6 arrives alone and 5 does not.
    NetManager::SetDispatchHook(nullptr);
    add(5);
    player.Frame();
    EXPECT_EQ(Calls(), 0);
    EXPECT_EQ(log.Count("Message Analysis Error: 5\nno Lua host", engine::LogType::Error), 1) << log.Dump();
    XLuaManager::InstallHooks();
    add(6);
    player.Frame();
    EXPECT_EQ(CallsFrom(1), "OnSocket 6 nil 0\n");
}

// Adds a Node peer to the fixture. As a member of the derived class it is destroyed before the
// base destructor takes down the host. A failed start ends the test in SetUp, before its body
// runs.
class NetManagerWithPeer : public NetManagerLua {
protected:
    void SetUp() override { ASSERT_TRUE(peer.running()) << peer.error(); }
    // Hides the base overload, hence the qualified call. The base also clears calls after
    // OnConnect, so the counts in the tests start at 0.
    void Connect() { LuaNetFixture::Connect(peer.BaseUrl()); }
    kelvo::test::NodePeer peer;
};

TEST_F(NetManagerWithPeer, ConnectSendAndReceiveThroughLuaWithBinaryBodies) {
    player.Frame();
    Connect();
    EXPECT_TRUE(Lua("return NetManager.Instance.IsConnect").AsBool().value_or(false));
    // The raw string leaves \0 and \255 for Lua to decode, so the body is 4 bytes with a zero
    // inside. The empty body comes back as 1024 zero bytes, which Call() shows as "#1024".
    Lua(R"(NetManager.Instance:SendMessage(1, 'a\0b\255') NetManager.Instance:SendMessage(1, ''))");
    ASSERT_TRUE(UntilCalls(2));
    // The explicit length keeps the bytes after the embedded zero, where a plain literal would
    // stop.
    EXPECT_EQ(*Lua("return calls[1][3]").AsString(), std::string("a\0b\xff", 4));
    EXPECT_EQ(Call(2), "OnSocket 1 #1024 0");
    EXPECT_EQ(*Lua("return calls[2][3]").AsString(), std::string(1024, '\0'));
}

TEST_F(NetManagerWithPeer, DisconnectCallsNoLuaHandlerWhileServerCloseCallsOneWithCodeZero) {
    log.Expect("ClientClose");
    player.Frame();
    Connect();
    Lua("NetManager.Instance:Disconnect()");
    player.Frames(20);
    EXPECT_EQ(Calls(), 0);

    Lua("NetManager.Instance:Reconnect()");
    ASSERT_TRUE(UntilCalls(1));
    // Forgets the OnConnect of the reconnect, so that the next call counted is the disconnect.
    Lua("calls = {}");
    manager->SendMessage(kClose, CloseBody(1000, ""));
    ASSERT_TRUE(UntilCalls(1));
    // Leaves time for a second OnDisconnect to show up, if there were one.
    player.Frames(10);
    ASSERT_EQ(Calls(), 1);
    EXPECT_EQ(Call(1), "OnDisconnect 0 nil 0");
}

TEST_F(NetManagerWithPeer, AMissingOnSocketLogsEachMessageAndLeavesTheRestWorking) {
    log.Expect("Message Analysis Error: ");
    player.Frame();
    Connect();
    Lua("Network.OnSocket = nil");
    manager->SendMessage(kPush, Int32Body(3));
    // Pushed frames carry the id of the request, kPush, which is 2, so three frames give three
    // lines for id 2.
    ASSERT_TRUE(player.Until([&] { return log.Count("Message Analysis Error: 2\n") == 3; })) << log.Dump();
    Lua("Network.OnSocket = function(id, data, code) calls[#calls + 1] = { 'OnSocket', id, data, code } end");
    manager->SendMessage(kEcho, Bytes{'k'});
    ASSERT_TRUE(UntilCalls(1));
    EXPECT_EQ(Call(1), "OnSocket 1 k 0");
}

TEST_F(NetManagerWithPeer, FortyFiveFramesReachLuaAsThirtyThenFifteen) {
    player.Frame();
    Connect();
    manager->SendMessage(kPush, Int32Body(45));
    // The frame whose pump brings the message in reads 30 of its frames and hands them to Lua.
    ASSERT_TRUE(UntilCalls(1));
    // One frame reads 30 and dispatches 30, so 45 - 30 = 15 are still waiting in the client. The
    // pushed frames carry their index from 0 as code, so the 45th has 44.
    EXPECT_EQ(Calls(), 30);
    EXPECT_EQ(manager->socketClient().WaitingFrames(), 15u);
    player.Frame();
    EXPECT_EQ(Calls(), 45);
    EXPECT_EQ(*Lua("return calls[45][4]").AsInteger(), 44);
}

TEST_F(NetManagerWithPeer, ManagerDestroyedWhileMessagesAreArrivingClosesQuietly) {
    player.Frame();
    Connect();
    manager->SendMessage(kPush, Int32Body(3000));
    player.Frame();
    engine::Object::DestroyImmediate(host);
    // The fixture's destructor destroys host unless it is null, so it must be cleared here.
    host = nullptr;
    EXPECT_EQ(NetManager::Instance(), nullptr);
    player.Frames(30);
    EXPECT_EQ(Calls(), 0);
}

}  // namespace
