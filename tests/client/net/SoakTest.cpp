// Soak (label "slow", not part of ./kelvo test): 1,500 messages per second each way for 60 seconds
// of game time through NetManager at 60 frames per second, against the Node `ws` peer echoing every
// message. Nothing may be lost or reordered, and memory must stay flat.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <unistd.h>

#include "client/luahost/XLuaManager.h"
#include "client/luahost/bindings/ClientBindings.h"
#include "client/net/NetManager.h"
#include "engine/core/SceneObject.h"
#include "engine/lua/LuaEnv.h"
#include "tests/client/net/NetTestSupport.h"
#include "tests/peers/NodePeer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

using namespace kelvo;

namespace {

using namespace kelvo::test::net;

// Bytes the program holds on the heap right now (every arena). Resident memory is printed too, but
// it also counts pages the allocator keeps for reuse after the I/O thread's frees.
long HeapKiB() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
}

long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST(NetSoak, FifteenHundredMessagesPerSecondEachWayForAMinute) {
    constexpr int kFrames = 60 * 60;
    constexpr int kPerFrame = 25;  // 1,500 per second at 60 frames per second
    constexpr int kTotal = kFrames * kPerFrame;

    kelvo::test::LogCapture log;
    kelvo::test::TestPlayer player;
    kelvo::test::NodePeer peer;
    ASSERT_TRUE(peer.running()) << peer.error();
    NetManager::ClearEvents();
    XLuaManager::ResetForTests();
    XLuaManager::luaEnv = std::make_shared<engine::LuaEnv>();
    RegisterClientBindings(*XLuaManager::luaEnv);
    XLuaManager::InstallHooks();
    auto lua = [](const std::string& code) {
        engine::LuaResult r = XLuaManager::luaEnv->DoString(code, "soak");
        EXPECT_TRUE(r.ok) << r.ErrorText();
        return r.values.empty() ? engine::LuaValue() : r.values.front();
    };
    lua(R"(
        received, outOfOrder, connected, disconnected = 0, 0, 0, 0
        Network = {
            OnConnect = function() connected = connected + 1 end,
            OnDisconnect = function() disconnected = disconnected + 1 end,
            OnSocket = function(id, data, code)
                if id ~= 1 or string.unpack('<i4', data) ~= received then outOfOrder = outOfOrder + 1 end
                received = received + 1
            end,
        }
    )");
    engine::SceneObject* host = engine::SceneObject::Create("GameManager");
    NetManager* manager = host->AddComponent<NetManager>();
    manager->SendConnect(peer.BaseUrl(), 9000, "");
    ASSERT_TRUE(player.Until([&] { return lua("return connected").AsInteger().value_or(0) == 1; }));

    const auto started = std::chrono::steady_clock::now();
    long warmKiB = 0, warmResidentKiB = 0, peakBacklog = 0;
    int32_t next = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        for (int i = 0; i < kPerFrame; ++i) manager->SendMessage(kEcho, Int32Body(next++));
        player.Frame();
        peakBacklog = std::max<long>(peakBacklog, static_cast<long>(manager->socketClient().WaitingFrames()));
        if (frame == 600) {
            warmKiB = HeapKiB();
            warmResidentKiB = ResidentKiB();
        }
    }
    ASSERT_TRUE(player.Until([&] { return lua("return received").AsInteger().value_or(0) >= kTotal; }, 120.0))
        << "received " << lua("return received").AsInteger().value_or(0) << " of " << kTotal;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long endKiB = HeapKiB(), endResidentKiB = ResidentKiB();

    EXPECT_EQ(lua("return received").AsInteger().value_or(0), kTotal);
    EXPECT_EQ(lua("return outOfOrder").AsInteger().value_or(-1), 0);
    EXPECT_EQ(lua("return disconnected").AsInteger().value_or(-1), 0);
    EXPECT_TRUE(manager->socketClient().IsConnect());
    EXPECT_EQ(manager->socketClient().SendCount(), kTotal);
    // Flat: what the first ten seconds of game time settled on is what the minute ends with.
    // Flat: the heap after the minute is what it was after its first ten seconds (within 1 MiB; a
    // leak of even 12 bytes a message would exceed that).
    EXPECT_LT(endKiB - warmKiB, 1024) << "heap grew from " << warmKiB << " KiB to " << endKiB << " KiB";
    std::printf("soak: %d messages each way in %.1f s of wall time (%.0f per second each way); heap %ld -> %ld KiB, "
                "resident %ld -> %ld KiB; peak frames waiting %ld\n",
                kTotal, wall, kTotal / wall, warmKiB, endKiB, warmResidentKiB, endResidentKiB, peakBacklog);

    engine::Object::DestroyImmediate(host);
    XLuaManager::ResetForTests();
    NetManager::ClearEvents();
}

}  // namespace
