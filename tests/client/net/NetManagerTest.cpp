// NetManager and the Lua game: events dispatched to the "Network" table at most 30 per frame,
// the Lua-facing calls, and what a failing or missing handler costs.
#include <gtest/gtest.h>

#include "client/luahost/XLuaManager.h"
#include "client/luahost/bindings/ClientBindings.h"
#include "client/net/NetManager.h"
#include "client/pools/ObjectPool.h"
#include "engine/core/SceneObject.h"
#include "engine/lua/LuaEnv.h"
#include "tests/client/net/NetTestSupport.h"
#include "tests/peers/NodePeer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

namespace {

using namespace kelvo::test::net;

// Gives each test a fresh Lua environment whose Network handlers write every call into the calls
// table, plus a live NetManager on its own object. Tests drive frames through player and then read
// the table.
class NetManagerLua : public ::testing::Test {
protected:
    NetManagerLua() {
        // The event queue and the pool are static and outlive a test; leftovers would upset the
        // exact counts checked below.
        NetManager::ClearEvents();
        ObjectPool::Remove<MessageVo>();
        XLuaManager::ResetForTests();
        XLuaManager::luaEnv = std::make_shared<engine::LuaEnv>();
        RegisterClientBindings(*XLuaManager::luaEnv);
        Lua(R"(
            calls = {}
            local function record(name)
                return function(id, data, code) calls[#calls + 1] = { name, id, data, code } end
            end
            Network = { OnConnect = record('OnConnect'), OnDisconnect = record('OnDisconnect'),
                        OnSocket = record('OnSocket') }
            function callCount() return #calls end
        )");
        host = engine::SceneObject::Create("GameManager");
        manager = host->AddComponent<NetManager>();
    }
    // host is null when a test has already destroyed it. The manager goes first, while the Lua
    // environment it dispatches to still exists.
    ~NetManagerLua() override {
        if (host) engine::Object::DestroyImmediate(host);
        XLuaManager::ResetForTests();
        NetManager::ClearEvents();
    }

    // Returns the first value of the chunk, or an empty value when it returns nothing. A Lua error
    // fails the test but does not stop it.
    engine::LuaValue Lua(const std::string& code) {
        engine::LuaResult result = XLuaManager::luaEnv->DoString(code, "test");
        EXPECT_TRUE(result.ok) << code << "\n" << result.ErrorText();
        return result.values.empty() ? engine::LuaValue() : result.values.front();
    }
    int64_t Calls() { return *Lua("return #calls").AsInteger(); }
    // "name id data code" of call i (1-based); data as its length when longer than 16 bytes.
    std::string Call(int i) {
        // A missing body is shown as nil and a long one as its size, so 1024 zero bytes read as
        // #1024.
        return *Lua("local c = calls[" + std::to_string(i) +
                    "] local d = c[3] == nil and 'nil' or (#c[3] > 16 and ('#' .. #c[3]) or c[3]) "
                    "return string.format('%s %d %s %d', c[1], c[2], d, c[4])")
                    .AsString();
    }
    // Waits for at least n calls. More may have come in the same frame, so a test that needs an
    // exact number checks Calls as well.
    bool UntilCalls(int64_t n) {
        return player.Until([&] { return Calls() >= n; });
    }

    kelvo::test::LogCapture log;
    kelvo::test::TestPlayer player;
    engine::SceneObject* host = nullptr;
    NetManager* manager = nullptr;
};

TEST_F(NetManagerLua, ThirtyOneQueuedEventsReachLuaThirtyThisFrameAndOneTheNext) {
    EXPECT_EQ(NetManager::Instance(), manager);  // set when it wakes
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
    // The cap leaves the 31st event in the queue, and the next frame picks it up in order.
    EXPECT_EQ(Calls(), 30);
    EXPECT_EQ(Call(1), "OnSocket 1 m1 -1");
    EXPECT_EQ(Call(30), "OnSocket 30 m30 -30");
    player.Frame();
    EXPECT_EQ(Calls(), 31);
    EXPECT_EQ(Call(31), "OnSocket 31 m31 -31");
    // Every record went back to the shared pool, with its body dropped.
    ASSERT_EQ(ObjectPool::content().at(typeid(MessageVo)).size(), 31u);
    // A record that kept its body would hand old data to whichever message took it from the pool
    // next.
    EXPECT_EQ(Lua("local vo = ObjectPool.Pop(MessageVo) return vo.data == nil").AsBool().value_or(false), true);
}

TEST_F(NetManagerLua, MissingOrFailingHandlerCostsOnlyItsOwnEvent) {
    log.Expect("Message Analysis Error: ");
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
    // One frame handles all four events: two find no handler, one handler raises an error, and the
    // last must still be reached.
    player.Frame();
    // The newline right after the id makes the match exact, so an id that merely starts with 11
    // would not count.
    EXPECT_EQ(log.Count("Message Analysis Error: 11\n", engine::LogType::Error), 1) << log.Dump();
    EXPECT_EQ(log.Count("Message Analysis Error: 12\n", engine::LogType::Error), 1);
    EXPECT_EQ(log.Count("handler broke", engine::LogType::Error), 1);
    ASSERT_EQ(Calls(), 1);
    EXPECT_EQ(Call(1), "OnDisconnect 0 nil 0");
}

TEST_F(NetManagerLua, WrongArgumentsFromLuaRaiseLuaErrorsAndChangeNothing) {
    player.Frame();
    // Each snippet runs as its own chunk, so one error cannot hide the next.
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
    // No message was numbered, so a send without a connection uses up no sequence number.
    EXPECT_EQ(manager->socketClient().sendCount, 0);
}

TEST_F(NetManagerLua, ARecordAddedTwiceIsDispatchedTwiceWithItsBodyAndPooledOnce) {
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
    // The body has to survive the first dispatch, so the record may be emptied and pooled only
    // after its last use.
    EXPECT_EQ(Call(2), "OnSocket 7 body 0");
    // Pooled twice, one record would be handed to two messages at once.
    EXPECT_EQ(ObjectPool::content().at(typeid(MessageVo)).size(), 1u);
    // The pool holds one record, so the second Pop must supply a different one; a record pooled
    // twice would come out both times.
    EXPECT_NE(ObjectPool::Pop<MessageVo>(), ObjectPool::Pop<MessageVo>());
}

class NetManagerWithPeer : public NetManagerLua {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test starts without its
    // peer.
    void SetUp() override { ASSERT_TRUE(peer.running()) << peer.error(); }
    // Empties calls at the end, so that tests count from 1 without the OnConnect entry. A failing
    // ASSERT here leaves only this helper; the calling test goes on.
    void Connect() {
        Lua("NetManager.Instance:SendConnect('" + peer.BaseUrl() + "', 9000, '')");
        ASSERT_TRUE(UntilCalls(1));
        ASSERT_EQ(Call(1), "OnConnect 0 nil 0");
        Lua("calls = {}");
    }
    // As a member of the derived class it is destroyed before the base destructor runs, so the
    // peer is already gone when the manager is torn down.
    kelvo::test::NodePeer peer;
};

TEST_F(NetManagerWithPeer, ConnectSendAndReceiveThroughLuaWithBinaryBodies) {
    player.Frame();
    Connect();
    EXPECT_TRUE(Lua("return NetManager.Instance.IsConnect").AsBool().value_or(false));
    // The raw literal leaves the escapes to Lua, which makes the four bytes 61 00 62 ff of them.
    Lua(R"(NetManager.Instance:SendMessage(1, 'a\0b\255') NetManager.Instance:SendMessage(1, ''))");
    ASSERT_TRUE(UntilCalls(2));
    // The explicit size is needed because a plain literal would end at the zero byte.
    EXPECT_EQ(*Lua("return calls[1][3]").AsString(), std::string("a\0b\xff", 4));
    // The empty body comes back as a bare head, and Lua receives the 1024-byte zero block in its
    // place.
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

    // Takes no address: it goes back to the one given to SendConnect.
    Lua("NetManager.Instance:Reconnect()");
    ASSERT_TRUE(UntilCalls(1));
    Lua("calls = {}");
    manager->SendMessage(kClose, CloseBody(1000, ""));
    ASSERT_TRUE(UntilCalls(1));
    // Ten more frames give a second OnDisconnect the chance to show up before the count is
    // checked.
    player.Frames(10);
    ASSERT_EQ(Calls(), 1);
    // The peer closed with status 1000, but Lua is given 0 for both the id and the code.
    EXPECT_EQ(Call(1), "OnDisconnect 0 nil 0");
}

TEST_F(NetManagerWithPeer, AMissingOnSocketLogsEachMessageAndLeavesTheRestWorking) {
    log.Expect("Message Analysis Error: ");
    player.Frame();
    Connect();
    Lua("Network.OnSocket = nil");
    manager->SendMessage(kPush, Int32Body(3));
    // The peer answers the push request with three messages of id 2, and each has to leave its own
    // log line.
    ASSERT_TRUE(player.Until([&] { return log.Count("Message Analysis Error: 2\n") == 3; })) << log.Dump();
    Lua("Network.OnSocket = function(id, data, code) calls[#calls + 1] = { 'OnSocket', id, data, code } end");
    // An echo over the same connection shows that the failed dispatches did not close it.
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
    EXPECT_EQ(Calls(), 30);
    // The other 15 wait as undecoded frames in the client, not as events in the manager's queue.
    EXPECT_EQ(manager->socketClient().bagArray.size(), 15u);
    player.Frame();
    EXPECT_EQ(Calls(), 45);
    // The pushed messages carry their index from 0 as the error code, so the 45th has 44.
    EXPECT_EQ(*Lua("return calls[45][4]").AsInteger(), 44);
}

TEST_F(NetManagerWithPeer, ManagerDestroyedWhileMessagesAreArrivingClosesQuietly) {
    player.Frame();
    Connect();
    manager->SendMessage(kPush, Int32Body(3000));
    player.Frame();
    engine::Object::DestroyImmediate(host);
    // Keeps the fixture's destructor from destroying the object a second time.
    host = nullptr;
    EXPECT_EQ(NetManager::Instance(), nullptr);
    // Gives late messages thirty frames to surface. The Lua environment is still there, so a stray
    // call would be recorded.
    player.Frames(30);
    EXPECT_EQ(Calls(), 0);
}

}  // namespace
