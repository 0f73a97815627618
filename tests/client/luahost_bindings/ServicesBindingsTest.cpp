#include <gtest/gtest.h>

#include <memory>

#include "client/luahost/XLuaManager.h"
#include "client/luahost/bindings/ClientBindings.h"
#include "tests/client/luahost_bindings/BindingsFixture.h"

namespace kelvo::test {
namespace {

using ServicesBindingsTest = BindingsTest;

TEST_F(ServicesBindingsTest, UtilityHashesAndCipher) {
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

// The host's environment as Lua sees it: readable, never dropped or replaced by a script.
TEST(LuaHostBindings, EnvironmentAndLoaderFromLua) {
    LogCapture log;
    log.Expect("lua load error file is null.");
    XLuaManager::ResetForTests();
    XLuaManager::luaEnv = std::make_shared<engine::LuaEnv>();
    RegisterClientBindings(*XLuaManager::luaEnv);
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
