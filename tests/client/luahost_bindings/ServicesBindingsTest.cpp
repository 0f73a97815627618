/*
 * Checks service bindings from Lua: the hash and cipher helpers, the crash reporter, the SDK calls
 * and the host's own environment. SDK calls end in a recording lambda set as the Java activity, so
 * the test can read what arrived. The last test does without the fixture and installs its own
 * environment in the host, resetting the host before and after.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/luahost/XLuaManager.h"
#include "engine/bridge/JavaBridge.h"
#include "client/luahost/bindings/ClientBindings.h"
#include "tests/client/luahost_bindings/BindingsFixture.h"

namespace kelvo::test {
namespace {

using ServicesBindingsTest = BindingsTest;

TEST_F(ServicesBindingsTest, UtilityHashesAndCipher) {
    // The flag picks the direction: false enciphers and true turns the text back. The check that
    // sealed differs from the input matters, because a function that returned its argument
    // unchanged would also pass the round trip.
    EXPECT_EQ(Run(R"LUA(
        eq(Utility.GetMD5Hash("abc"), "900150983cd24fb0d6963f7d28e17f72")
        local sealed = Utility.GetCommonHash('{"func":"baseClientConfig"}', false)
        assert(sealed ~= '{"func":"baseClientConfig"}', "enciphered")
        eq(Utility.GetCommonHash(sealed, true), '{"func":"baseClientConfig"}', "round trip")
        eq(Utility.FindShader("none at all"), nil)
    )LUA"),
              "");
}

TEST_F(ServicesBindingsTest, CrashReporterMembers) {
    EXPECT_EQ(Run(R"LUA(
        local bugly = BuglyManager.Instance
        assert(rawequal(bugly, BuglyManager.Instance), "one object")
        eq(bugly.IsInitialized, false)
        fails("read-only", function() bugly.IsInitialized = true end)
        eq(BuglyManager.BUGLY_UTILS_CLASS, "com.tavo.common.BuglyUtils")
    )LUA"),
              "");
}

TEST_F(ServicesBindingsTest, SdkCallsReachTheActivity) {
    std::vector<std::string> calls;
    engine::JavaBridge::SetActivity([&](const std::string& method, const std::vector<engine::JavaArg>& args) {
        // Throws before the call is recorded, so a refused method leaves no entry in calls, and
        // the script sees the Java exception as a Lua error.
        if (method == "Refuse") throw engine::JavaException("java.lang.NoSuchMethodException: Refuse");
        calls.push_back(method + "(" + engine::JavaBridge::Describe(args) + ")");
        return std::string();
    });
    EXPECT_EQ(Run(R"LUA(
        SDKManager.Login()
        SDKManager.SendEvent("level", "3")
        SDKManager.CallSDKInterface("Exit", "", "")
        fails("NoSuchMethodException", SDKManager.CallSDKInterface, "Refuse", "", "")
        eq(SDKManager.sdk_type, 0)
        eq(SDKManager.GetSDKValue("a", "b", "c"), "")
        eq(SDK_MessageType.ON_LOGIN, 2) eq(SDK_MessageType.ON_SDK_INIT, 101)
        eq(SDKManager.Instance, nil, "no SDK manager before the facade adds one")
    )LUA"),
              "");
    // The lambda refers to the local vector calls, so it must be removed before this function
    // returns.
    engine::JavaBridge::Reset();
    // Login, SendEvent and Exit make three; Refuse and GetSDKValue must add none. ASSERT guards
    // the indexing below.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].rfind("Login(", 0), 0u);
    EXPECT_NE(calls[1].find("level"), std::string::npos);
    EXPECT_EQ(calls[2].rfind("Exit(", 0), 0u);
}

// The host's environment as Lua sees it: readable, never dropped or replaced by a script.
TEST(LuaHostBindings, EnvironmentAndLoaderFromLua) {
    LogCapture log;
    log.Expect("lua load error file is null.");
    XLuaManager::ResetForTests();
    XLuaManager::luaEnv = std::make_shared<engine::LuaEnv>();
    RegisterClientBindings(*XLuaManager::luaEnv);
    // The fixture's helpers are not available in this environment, so the script uses plain assert
    // and pcall. Assigning the same environment is accepted, while nil is refused.
    engine::LuaResult result = XLuaManager::luaEnv->DoString(R"LUA(
        local env = XLuaManager.luaEnv
        assert(env ~= nil and rawequal(env, XLuaManager.luaEnv), "the host's environment")
        XLuaManager.luaEnv = env
        local ok, err = pcall(function() XLuaManager.luaEnv = nil end)
        assert(not ok and err:find("only the host", 1, true), "dropping the environment is refused")
        XLuaManager.SetGc(200, 300)
        assert(env.gcPause == 200 and env.gcStepMul == 300, "collector settings " .. env.gcPause .. " " .. env.gcStepMul)
        assert(XLuaManager.LoadFile("") == nil, "an empty module name loads nothing")
    )LUA",
                                                             "test");
    EXPECT_TRUE(result.ok) << result.ErrorText();
    EXPECT_EQ(log.Count("lua load error file is null."), 1);
    XLuaManager::ResetForTests();
}

}  // namespace
}  // namespace kelvo::test
