// The update screen's helpers: download size and speed texts, and the letter-boxing of the root
// canvas with its fit factor.
#include <gtest/gtest.h>

#include "client/util/Utility.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Screen.h"
#include "engine/ui/UiRect.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

using namespace kelvo;

namespace {

TEST(UtilityDisplay, SpeedAndSizeTexts) {
    // Speeds keep their fraction in each unit: 1536 / 1024 shows as 1.50KB/s. The unit changes
    // exactly at 1024 and at 1048576.
    const struct {
        float speed;
        const char* text;
    } speeds[] = {{0, "0.00B/s"}, {1023, "1023.00B/s"}, {1024, "1.00KB/s"}, {1536, "1.50KB/s"}, {1048576, "1.00MB/s"}, {3.5f * 1048576, "3.50MB/s"}};
    for (const auto& c : speeds) EXPECT_EQ(Utility::GetDisplaySpeed(c.speed), c.text) << c.speed;
    // Sizes are whole bytes, and the KB step drops the remainder: 1536 shows as 1.00KB and 1048575
    // as 1023.00KB. The MB step keeps a fraction, so 1572864 shows as 1.50MB. MB is the largest
    // unit, and a negative size stays in bytes.
    const struct {
        int64_t size;
        const char* text;
    } sizes[] = {{-5, "-5.00B"},          {0, "0.00B"},          {1023, "1023.00B"}, {1024, "1.00KB"},
                 {1536, "1.00KB"},        {1048575, "1023.00KB"}, {1048576, "1.00MB"}, {1572864, "1.50MB"},
                 {int64_t{5} << 30, "5120.00MB"}};
    for (const auto& c : sizes) EXPECT_EQ(Utility::GetDisplaySize(c.size), c.text) << c.size;
}

class ResizeWindowTest : public ::testing::Test {
protected:
    // Builds the tree UIRoot/RootCanvas/OutArea with its four bars. The names matter, because
    // ResizeWindow reports these objects by path when one is missing.
    void SetUp() override {
        auto* root = engine::SceneObject::Create("UIRoot");
        canvasObject = engine::SceneObject::Create("RootCanvas", root);
        canvasObject->AddComponent<engine::UiRect>();
        canvasObject->AddComponent<engine::Canvas>();
        auto* out = engine::SceneObject::Create("OutArea", canvasObject);
        out->AddComponent<engine::UiRect>();
        for (const char* name : {"up", "down", "left", "right"}) engine::SceneObject::Create(name, out)->AddComponent<engine::UiRect>();
    }
    engine::SceneObject* Bar(const char* name) { return canvasObject->FindChild(std::string("OutArea/") + name); }

    // Declared before the player, so it is constructed first and destroyed last, and is there for
    // messages from the player's start and end.
    kelvo::test::LogCapture log;
    kelvo::test::TestPlayer player{engine::AsyncMode::Inline};
    engine::SceneObject* canvasObject = nullptr;
};

TEST_F(ResizeWindowTest, BarsCoverWhatLiesBeyondTheDesignAreaAndTheFitFactorFollowsTheHeight) {
    engine::Screen::SetSize(1920, 1080);
    player.Frame();
    // The visible area is limited to 1600 by 810, and the factor is its height over 720: 810 / 720
    // = 1.125. The bars share the rest evenly: (1080 - 810) / 2 = 135 above and below, (1920 -
    // 1600) / 2 = 160 at each side.
    EXPECT_FLOAT_EQ(Utility::ResizeWindow(), 1.125f);
    for (const char* name : {"up", "down"}) {
        EXPECT_TRUE(Bar(name)->activeSelf()) << name;
        EXPECT_FLOAT_EQ(Bar(name)->GetComponent<engine::UiRect>()->sizeDelta().y, 135.0f) << name;
    }
    for (const char* name : {"left", "right"}) {
        EXPECT_TRUE(Bar(name)->activeSelf()) << name;
        EXPECT_FLOAT_EQ(Bar(name)->GetComponent<engine::UiRect>()->sizeDelta().x, 160.0f) << name;
    }

    // Inside both limits nothing is left to cover, so this second call has to switch off the bars
    // that the first one showed.
    engine::Screen::SetSize(1600, 720);
    player.Frame();
    EXPECT_FLOAT_EQ(Utility::ResizeWindow(), 1.0f);
    for (const char* name : {"up", "down", "left", "right"}) EXPECT_FALSE(Bar(name)->activeSelf()) << name;
}

TEST_F(ResizeWindowTest, MissingCanvasOrBarsAreLoggedNotFatal) {
    log.Expect("ResizeWindow: no bar UIRoot/RootCanvas/OutArea/left");
    log.Expect("ResizeWindow: no UIRoot/RootCanvas rectangle");
    engine::Screen::SetSize(1280, 1000);
    player.Frame();
    // Removed at once, so the bar is already gone when ResizeWindow runs in the same frame.
    engine::Object::DestroyImmediate(Bar("left"));
    // A missing bar is logged and skipped: the factor still comes from the capped height, and the
    // other bars are still set.
    EXPECT_FLOAT_EQ(Utility::ResizeWindow(), 810.0f / 720.0f);
    EXPECT_TRUE(Bar("up")->activeSelf());
    EXPECT_EQ(log.Count("ResizeWindow: no bar UIRoot/RootCanvas/OutArea/left", engine::LogType::Error), 1);
    engine::Object::DestroyImmediate(engine::SceneObject::Find("UIRoot"));
    // Without the canvas there is nothing to fit, and the neutral factor 1 is returned.
    EXPECT_FLOAT_EQ(Utility::ResizeWindow(), 1.0f);
}

}  // namespace
