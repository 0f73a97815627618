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
#include "client/luahost/XLuaManager.h"
#include "client/luahost/bindings/ClientBindings.h"
#include "client/ui/UiNotify.h"
#include "client/util/EnvConfig.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Image.h"
#include "engine/ui/Screen.h"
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
    // Each call truncates and rewrites the file. The stream is a temporary that closes at the end
    // of its statement, so the text is on disk before ReadConfig opens it.
    auto read = [&](const std::string& value) {
        std::ofstream(dir.str() + "sdkConfig.txt") << "channel=nosdk\nisDebug=" << value << "\n";
        init->ReadConfig(dir.str() + "sdkConfig.txt");
    };
    // Counts only windows that are neither destroyed nor on their way out. Removal is completed by
    // a later frame, so until then the object may still list a window that has already been
    // switched off.
    auto present = [&] {
        int live = 0;
        for (auto* c : boot->GetComponents<OutLog>()) live += !engine::Object::IsNullOrDestroyed(c) && !c->destroying();
        return live;
    };

    // Upper case on purpose: the value is accepted in either case, and the lower-case "true" that
    // follows must find the switch already on.
    read("TRUE");
    EXPECT_TRUE(init->envConfig->isDebug);
    ASSERT_EQ(present(), 1);
    read("true");
    EXPECT_EQ(present(), 1) << "a second true keeps the one there";
    boot->GetComponent<OutLog>()->SetEnabled(false);
    // Called directly, without the file. The window that is there was only disabled, and enabling
    // the log has to wake it.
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
    // The frame completes the pending removals, so from here GetComponent itself finds nothing,
    // where before only the count of live windows was 0.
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
    // Each entry carries just the type name and no field data, so the components must load with
    // their defaults.
    for (const char* type : {"ConfigPanel", "OutLog", "HUDFPS"}) {
        engine::ComponentData data;
        data.type = type;
        node.components.push_back(data);
    }
    engine::SceneObject* made = engine::Instantiate(node);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made->GetComponent<kelvo::ConfigPanel>(), nullptr);
    EXPECT_NE(made->GetComponent<OutLog>(), nullptr);
    // Calling an empty std::function throws, so the hook is checked with a fatal assertion before
    // it is used.
    ASSERT_TRUE(OutLog::hooks.luaLoaded);
    EXPECT_FALSE(OutLog::hooks.luaLoaded()) << "no Lua environment yet";
}

TEST(OutLogWiring, TheNetworkReadTimerRunsOnTheStopwatches) {
    kelvo::test::TestPlayer player(engine::AsyncMode::Inline);
    kelvo::test::LogCapture log;
    ClientWiring::Install();
    auto config = std::make_shared<EnvConfig>();
    // The configuration is switched to debug and made the current one before the timer starts. The
    // statistics are then cleared, so the count of 1 below belongs to this reading alone.
    config->isDebug = true;
    EnvConfig::SetInstance(config);
    kelvo::DebugUtil::Reset();
    NetDebugTimer::Start("NetStream.OnRead");
    // The manual clock moves only when told to, so the reading is exactly 0.045 s, the 45
    // milliseconds in the expected warning, however long the test really takes.
    player.clock().Advance(0.045);
    NetDebugTimer::Stop("NetStream.OnRead");
    const kelvo::DebugUtil::Summary* s = kelvo::DebugUtil::SummaryOf("NetStream.OnRead");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, 1);
    EXPECT_EQ(log.Count("NetStream.OnRead耗时:45毫秒。", engine::LogType::Warning), 1) << "the default threshold";
    // Statistics and configuration are global, so both are cleared for the tests that follow.
    kelvo::DebugUtil::Reset();
    EnvConfig::SetInstance(nullptr);
}

// The wiring lets the log window name the UI under a touch through the pointer routing, and the
// widgets' notifications reach Lua's GDispatchNotify.
TEST(OutLogWiring, TouchInspectionAndWidgetNotificationsGoThroughTheWiring) {
    kelvo::test::TestPlayer player(engine::AsyncMode::Inline);
    kelvo::test::LogCapture log;
    ClientWiring::Install();
    engine::Screen::SetSize(400, 300);
    auto* canvas = engine::SceneObject::Create("Canvas");
    canvas->AddComponent<engine::Canvas>();
    canvas->AddComponent<engine::GraphicRaycaster>();
    engine::SceneObject::Create("EventSystem")->AddComponent<engine::EventSystem>();
    auto* button = engine::SceneObject::Create("Button", canvas);
    // Centred on the 400 by 300 screen, a 100 by 50 button spans x 150 to 250 and y 125 to 175.
    // The point (200, 150) therefore hits it and (10, 10) hits nothing.
    button->AddComponent<engine::UiRect>()->SetSizeDelta({100, 50});
    button->AddComponent<engine::Image>();
    player.Frame();
    ASSERT_TRUE(OutLog::hooks.clickUiNames);
    EXPECT_EQ(OutLog::hooks.clickUiNames({200, 150}), std::vector<std::string>{"/Canvas/Button"});
    EXPECT_EQ(OutLog::hooks.clickUiNames({10, 10}), std::vector<std::string>{});
    // The text starts with the number of hits and then lists each on its own line behind its
    // index, counted from 0.
    EXPECT_EQ(OutLog::ClickLevelText(OutLog::hooks.clickUiNames({200, 150})), "ui click level count: 1\n0 : /Canvas/Button");

    // Starts from a clean Lua state and builds a bare environment with the client's bindings only;
    // no game script runs here. The reset at the end removes it again.
    XLuaManager::ResetForTests();
    XLuaManager::luaEnv = std::make_shared<engine::LuaEnv>();
    RegisterClientBindings(*XLuaManager::luaEnv);
    // Stands in for the game's dispatcher. A number is recorded as it is, and this also holds for
    // 0, which is true in Lua. Anything else is recorded by its name, so the scene object must
    // arrive as an object whose name Lua can read.
    ASSERT_TRUE(XLuaManager::luaEnv->DoString(
        "sent = {} function GDispatchNotify(name, v) sent[#sent + 1] = name .. ':' .. (type(v) == 'number' and v or v.name) end"));
    kelvo::UiNotify::Send("Guide_Click", 1);
    kelvo::UiNotify::Send("GAME_ClickAnimation_Down", button);
    // Joins the entries in the order they arrived, so the one comparison below checks names,
    // values and order together.
    auto sent = XLuaManager::luaEnv->DoString("return table.concat(sent, ' ')");
    ASSERT_TRUE(sent.ok) << sent.message;
    ASSERT_EQ(sent.values.size(), 1u);
    ASSERT_TRUE(sent.values[0].AsString());
    EXPECT_EQ(*sent.values[0].AsString(), "Guide_Click:1 GAME_ClickAnimation_Down:Button");
    XLuaManager::ResetForTests();
}

}  // namespace
