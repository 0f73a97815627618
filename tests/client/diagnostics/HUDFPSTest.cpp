// The frame-rate label: its rate every half second, the average of the last twenty rates, its text
// and where and how it is drawn.
#include <gtest/gtest.h>

#include "client/diagnostics/DiagnosticsSwitch.h"
#include "client/diagnostics/HUDFPS.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Screen.h"
#include "tests/client/diagnostics/RecordingGui.h"
#include "tests/support/TestPlayer.h"

using namespace kelvo;

namespace {

using kelvo::HUDFPS;

TEST(HUDFPS, MeasuresEveryHalfSecondAndAveragesTheLastTwentyRates) {
    kelvo::test::TestPlayer player(engine::AsyncMode::Inline, 0.02);  // 50 frames a second
    auto* hud = engine::SceneObject::Create("HUDFPS")->AddComponent<HUDFPS>();
    player.Frame();
    EXPECT_EQ(hud->arrLen, 20);
    ASSERT_EQ(hud->fpsArr.size(), 20u);
    for (float f : hud->fpsArr) EXPECT_EQ(f, -1.0f);
    EXPECT_EQ(hud->guiSty.fontSize, 36);
    EXPECT_TRUE(hud->guiSty.bold);
    EXPECT_EQ(hud->guiSty.color, kelvo::GuiColor::Red());

    player.Seconds(0.55);
    EXPECT_NEAR(hud->m_FPS, 50, 2.5);
    EXPECT_EQ(hud->ind, 0);
    EXPECT_NEAR(hud->aveFPS, hud->m_FPS, 1e-3) << "one slot filled, the others are not counted";

    // Ten seconds at 50, then twelve at 25: the ring of ten seconds holds only the slow ones.
    player.Seconds(10);
    EXPECT_NEAR(hud->aveFPS, 50, 2.5);
    player.player().RunFrames(300, 0.04);
    EXPECT_NEAR(hud->m_FPS, 25, 1.5);
    EXPECT_NEAR(hud->aveFPS, 25, 1.5);
    EXPECT_GE(hud->ind, 0);
    EXPECT_LT(hud->ind, 20);
}

TEST(HUDFPS, LabelTextAndPlace) {
    kelvo::test::TestPlayer player(engine::AsyncMode::Inline);
    kelvo::test::RecordingGui gui;
    kelvo::DiagnosticsSwitch::SetShown(true);
    engine::Screen::SetSize(640, 360);
    auto* hud = engine::SceneObject::Create("HUDFPS")->AddComponent<HUDFPS>();
    player.Frame();
    hud->m_FPS = 59.96f;
    hud->aveFPS = 7.04f;
    EXPECT_EQ(hud->LabelText(), "FPS:60.0 , 7.0");
    gui.NextFrame();
    player.Frame();
    ASSERT_EQ(gui.labels.size(), 1u);
    EXPECT_EQ(gui.labels[0].rect, (kelvo::GuiRect{0, 310, 200, 50}));
    EXPECT_TRUE(gui.labels[0].style.bold);
    EXPECT_EQ(gui.labels[0].text.rfind("FPS:", 0), 0u);

    kelvo::DiagnosticsSwitch::SetShown(false);
    gui.NextFrame();
    player.Frame();
    EXPECT_TRUE(gui.labels.empty());
    kelvo::DiagnosticsSwitch::SetShown(kelvo::DiagnosticsSwitch::testBuild());
}

}  // namespace
