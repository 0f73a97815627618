// The configuration's "isDebug" adds and removes the in-game log window on the boot object, and the
// diagnostics' components load from data.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "client/boot/ClientWiring.h"
#include "client/boot/GameInit.h"
#include "client/diagnostics/ConfigPanel.h"
#include "client/diagnostics/DebugUtil.h"
#include "client/diagnostics/OutLog.h"
#include "client/net/NetDebugTimer.h"
#include "client/util/EnvConfig.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPlayer.h"

namespace {

using kelvo::OutLog;

TEST(OutLogWiring, IsDebugInTheConfigurationFileAddsAndRemovesTheLogWindow) {
    kelvo::test::TestPlayer player(engine::AsyncMode::Inline);
    kelvo::test::LogCapture log;
    log.Expect("boom");
    kelvo::test::TempDir dir;
    // The boot routine stays out of it: the object is inactive, so GameInit never starts.
    auto* boot = engine::SceneObject::Create("GameInit");
    boot->SetActive(false);
    auto* init = boot->AddComponent<GameInit>();
    auto read = [&](const std::string& value) {
        std::ofstream(dir.str() + "sdkConfig.txt") << "channel=nosdk\nisDebug=" << value << "\n";
        init->ReadConfig(dir.str() + "sdkConfig.txt");
    };
    auto present = [&] {
        int live = 0;
        for (auto* c : boot->GetComponents<OutLog>()) live += !engine::Object::IsNullOrDestroyed(c) && !c->destroying();
        return live;
    };

    read("TRUE");
    EXPECT_TRUE(init->envConfig->isDebug);
    ASSERT_EQ(present(), 1);
    read("true");
    EXPECT_EQ(present(), 1) << "a second true keeps the one there";
    boot->GetComponent<OutLog>()->SetEnabled(false);
    init->OutLogEnable(true);
    EXPECT_TRUE(boot->GetComponent<OutLog>()->enabled()) << "re-enabled";

    read("false");
    EXPECT_FALSE(init->envConfig->isDebug);
    EXPECT_EQ(present(), 0);
    EXPECT_TRUE(OutLog::isNotPrintAndRecord.load());
    // Back on within the same frame: a new window, not the one on its way out.
    read("true");
    EXPECT_EQ(present(), 1);
    read("false");
    player.Frame();
    EXPECT_EQ(boot->GetComponent<OutLog>(), nullptr);
    read("false");  // nothing to remove
    EXPECT_EQ(boot->GetComponent<OutLog>(), nullptr);
    EXPECT_EQ(log.Count("read sdkConfig.txt error"), 0);
}

TEST(OutLogWiring, TemplatesNamingTheDiagnosticsComponentsLoad) {
    kelvo::test::TestPlayer player(engine::AsyncMode::Inline);
    ClientWiring::Install();
    engine::TemplateNode node;
    node.name = "Panel";
    for (const char* type : {"ConfigPanel", "OutLog", "HUDFPS"}) {
        engine::ComponentData data;
        data.type = type;
        node.components.push_back(data);
    }
    engine::SceneObject* made = engine::Instantiate(node);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made->GetComponent<kelvo::ConfigPanel>(), nullptr);
    EXPECT_NE(made->GetComponent<OutLog>(), nullptr);
    ASSERT_TRUE(OutLog::hooks.luaLoaded);
    EXPECT_FALSE(OutLog::hooks.luaLoaded()) << "no Lua environment yet";
}

TEST(OutLogWiring, TheNetworkReadTimerRunsOnTheStopwatches) {
    kelvo::test::TestPlayer player(engine::AsyncMode::Inline);
    kelvo::test::LogCapture log;
    ClientWiring::Install();
    auto config = std::make_shared<EnvConfig>();
    config->isDebug = true;
    EnvConfig::SetInstance(config);
    kelvo::DebugUtil::Reset();
    NetDebugTimer::Start("NetStream.OnRead");
    player.clock().Advance(0.045);
    NetDebugTimer::Stop("NetStream.OnRead");
    const kelvo::DebugUtil::Summary* s = kelvo::DebugUtil::SummaryOf("NetStream.OnRead");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, 1);
    EXPECT_EQ(log.Count("NetStream.OnRead耗时:45毫秒。", engine::LogType::Warning), 1) << "the default threshold";
    kelvo::DebugUtil::Reset();
    EnvConfig::SetInstance(nullptr);
}

}  // namespace
