/*
 * Checks the start-up settings and the platform queries as Lua sees them. The fixture publishes
 * one configuration record and keeps shared ownership of it, so a test can write in C++, run a
 * script and compare the same record afterwards. The platform test switches the engine's platform
 * instead and asks Lua for the result. Both the published record and the platform profile are
 * static, so the destructor clears them after closing Lua.
 */
#include <gtest/gtest.h>

#include <memory>

#include "client/util/EnvConfig.h"
#include "client/util/PlatformUtility.h"
#include "engine/core/Application.h"
#include "tests/client/luahost_bindings/BindingsFixture.h"

namespace kelvo::test {
namespace {

class BootBindingsTest : public BindingsTest {
protected:
    // config has its initializer in the class, so it already exists when this body publishes it.
    BootBindingsTest() { EnvConfig::SetInstance(config); }
    ~BootBindingsTest() override {
        env.reset();
        EnvConfig::SetInstance(nullptr);
        PlatformUtility::ResetForTests();
    }
    std::shared_ptr<EnvConfig> config = std::make_shared<EnvConfig>();
};

TEST_F(BootBindingsTest, EnvConfigFieldsWriteThroughButBootDecisionsAreReadOnly) {
    config->initGameRes = true;
    config->enableHDR = 2;
    config->resServerUrl = "http://res.example/";
    EXPECT_EQ(Run(R"LUA(
        local c = EnvConfig.Instance
        c.checkVersion = true
        c.channel = "store"
        c.package = 7
        c.centerServerUrl = "http://center.example"
        eq(c.isNoSDK, false, "isNoSDK follows the channel")
        eq(c.initGameRes, true, "initGameRes readable")
        eq(c.enableHDR, 2, "enableHDR readable")
        fails("read-only", function() c.initGameRes = false end)
        fails("read-only", function() c.enableHDR = 0 end)
        fails("read-only", function() c.cdnUrl = "x" end)
        fails("read-only", function() c.isNoSDK = true end)
        fails("read-only", function() EnvConfig.httpFlag = "ftp://" end)
        eq(c.cdnUrl, "http://res.example/Android/", "cdnUrl")
        eq(EnvConfig.httpFlag, "http://", "httpFlag")
        c:EnableWebglKeyboard()
    )LUA"),
              "");
    EXPECT_TRUE(config->checkVersion);
    EXPECT_EQ(config->channel, "store");
    EXPECT_EQ(config->package, 7);
    EXPECT_EQ(config->centerServerUrl, "http://center.example");
    // The refused writes must also leave the record untouched, so the values set before the script
    // are checked again.
    EXPECT_TRUE(config->initGameRes);
    EXPECT_EQ(config->enableHDR, 2);
}

TEST_F(BootBindingsTest, AssigningTheInstanceNeverFreesThePublishedRecord) {
    // Assigning to Instance copies the values into the record already published and keeps its
    // address. Scripts and C++ code that hold the old record therefore see version 2.0.1 instead
    // of being left with a stale object.
    EXPECT_EQ(Run(R"LUA(
        local published = EnvConfig.Instance
        local mine = EnvConfig()
        mine.version = "2.0.1"
        EnvConfig.Instance = mine
        assert(rawequal(EnvConfig.Instance, published), "the published record stays in place")
        eq(published.version, "2.0.1", "and takes the assigned values")
        fails("cannot be cleared", function() EnvConfig.Instance = nil end)
    )LUA"),
              "");
    EXPECT_EQ(EnvConfig::Instance(), config.get());
    EXPECT_EQ(config->version, "2.0.1");

    // With nothing published there is no record to copy into, so the second script's own record
    // becomes the instance.
    EnvConfig::SetInstance(nullptr);
    EXPECT_EQ(Run(R"LUA(
        eq(EnvConfig.Instance, nil)
        local mine = EnvConfig()
        mine.channel = "store"
        EnvConfig.Instance = mine
        assert(rawequal(EnvConfig.Instance, mine), "with none published, Lua's record is published")
    )LUA"),
              "");
    // Ends the test here on null, because the next line dereferences the pointer.
    ASSERT_NE(EnvConfig::Instance(), nullptr);
    EXPECT_EQ(EnvConfig::Instance()->channel, "store");
}

TEST_F(BootBindingsTest, PlatformUtilityNamesTheProfile) {
    struct Case {
        engine::RuntimePlatform platform;
        const char* script;
    };
    // The name and the flags are separate answers, and one cannot be derived from the other:
    // WindowsEditor gives Windows with IsWindows false, while OSXPlayer gives iOS with IsWindows
    // true.
    const Case cases[] = {
        {engine::RuntimePlatform::Android, "eq(PlatformUtility.PlatformName, 'Android') eq(PlatformUtility.IsAndroid, true)"},
        {engine::RuntimePlatform::IPhonePlayer, "eq(PlatformUtility.PlatformName, 'iOS') eq(PlatformUtility.IsIPhone, true)"},
        {engine::RuntimePlatform::WindowsEditor,
         "eq(PlatformUtility.PlatformName, 'Windows') eq(PlatformUtility.IsEditor, true) eq(PlatformUtility.IsWindows, false)"},
        {engine::RuntimePlatform::OSXPlayer, "eq(PlatformUtility.PlatformName, 'iOS') eq(PlatformUtility.IsWindows, true)"},
    };
    for (const Case& c : cases) {
        engine::Application::SetPlatform(c.platform);
        // The profile is reset after each platform switch, so an answer worked out for the
        // previous case is not reused.
        PlatformUtility::ResetForTests();
        // All cases share this line, so the platform name in the message tells which one failed.
        EXPECT_EQ(Run(c.script), "") << engine::Application::PlatformName(c.platform);
    }
    EXPECT_EQ(Run("fails('read-only', function() PlatformUtility.IsAndroid = true end)"), "");
}

}  // namespace
}  // namespace kelvo::test
