#pragma once
// A Lua game for the network tests: the Lua host with the client bindings and its hooks, a
// "Network" table that records every call it gets, and a NetManager on "GameManager". Frames run
// on the manual clock of a TestPlayer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "client/luahost/XLuaManager.h"
#include "client/luahost/bindings/ClientBindings.h"
#include "client/net/NetManager.h"
#include "client/pools/ObjectPool.h"
#include "engine/core/SceneObject.h"
#include "engine/lua/LuaEnv.h"
#include "tests/client/net/NetTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

namespace kelvo::test::net {

class LuaNetFixture : public ::testing::Test {
protected:
    LuaNetFixture() {
        NetManager::ClearEvents();
        ObjectPool::Remove<MessageVo>();
        XLuaManager::ResetForTests();
        XLuaManager::luaEnv = std::make_shared<engine::LuaEnv>();
        RegisterClientBindings(*XLuaManager::luaEnv);
        XLuaManager::InstallHooks();
        // Each call: { handler, id, data, code, IsConnect at the time of the call }.
        Lua(R"(
            calls = {}
            local function record(name)
                return function(id, data, code)
                    calls[#calls + 1] = { name, id, data, code, NetManager.Instance.IsConnect }
                end
            end
            Network = { OnConnect = record('OnConnect'), OnDisconnect = record('OnDisconnect'),
                        OnSocket = record('OnSocket') }
        )");
        host = engine::SceneObject::Create("GameManager");
        manager = host->AddComponent<NetManager>();
    }
    ~LuaNetFixture() override {
        if (host) engine::Object::DestroyImmediate(host);
        XLuaManager::ResetForTests();
        NetManager::ClearEvents();
    }

    engine::LuaValue Lua(const std::string& code) {
        engine::LuaResult result = XLuaManager::luaEnv->DoString(code, "test");
        EXPECT_TRUE(result.ok) << code << "\n" << result.ErrorText();
        return result.values.empty() ? engine::LuaValue() : result.values.front();
    }
    int64_t Calls() { return *Lua("return #calls").AsInteger(); }
    // "name id data code" of call i (1-based); data as "#" and its length when longer than 16
    // bytes, as "i" and the int32 it holds when it is 4 bytes that are not all printable.
    std::string Call(int i) {
        return *Lua("local c = calls[" + std::to_string(i) +
                    "] local d = c[3] == nil and 'nil' or (#c[3] > 16 and ('#' .. #c[3]) or "
                    "((#c[3] == 4 and c[3]:find('[^%g ]')) and ('i' .. string.unpack('<i4', c[3])) or c[3])) "
                    "return string.format('%s %d %s %d', c[1], c[2], d, c[4])")
                    .AsString();
    }
    // Every call from `from` on, one per line.
    std::string CallsFrom(int from) {
        std::string all;
        for (int i = from; i <= Calls(); ++i) all += Call(i) + "\n";
        return all;
    }
    bool UntilCalls(int64_t n) {
        return player.Until([&] { return Calls() >= n; });
    }
    // Connects through Lua and waits for the OnConnect call, then forgets the calls so far.
    void Connect(const std::string& url, const std::string& param = "") {
        Lua("NetManager.Instance:SendConnect('" + url + "', 9000, '" + param + "')");
        ASSERT_TRUE(UntilCalls(1));
        ASSERT_EQ(Call(1), "OnConnect 0 nil 0");
        Lua("calls = {}");
    }

    kelvo::test::LogCapture log;
    kelvo::test::TestPlayer player;
    engine::SceneObject* host = nullptr;
    NetManager* manager = nullptr;
};

}  // namespace kelvo::test::net
