// A skill call-out ends after its display time in real seconds at the speed the battle ran when it
// started, tells Lua once, and hides itself unless it belongs to a combined skill.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "client/battle/BattleComponents.h"
#include "client/battle/CallEnd.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/core/Time.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

namespace {

using kelvo::CallEnd;

// An eighth of a second is exact in binary, so end times are exact sums of frames and can be
// compared without a tolerance: 0.625 is five frames.
constexpr double kFrame = 0.125;

// Records each notification together with the clock time at which it came. The hook is static and
// captures this fixture, so the destructor must remove it, or a call-out in a later test would
// call into a destroyed object.
class CallEndTest : public ::testing::Test {
protected:
    CallEndTest() {
        CallEnd::SetNotifyHook([this](const std::string& event, bool value) {
            notices.push_back({event, value});
            noticeTimes.push_back(player.clock().Now());
        });
    }
    ~CallEndTest() override { CallEnd::SetNotifyHook(nullptr); }

    kelvo::test::LogCapture log;
    kelvo::test::TestPlayer player{engine::AsyncMode::Inline, kFrame};
    std::vector<std::pair<std::string, bool>> notices;
    std::vector<double> noticeTimes;
};

TEST_F(CallEndTest, EndsAfterItsTimeAtTheStartingSpeedAndTellsLuaOnce) {
    struct Case {
        float time, timeScale;
        bool isHeji;
        double endsAt;  // real seconds: the first frame whose shown time exceeds the display time
        const char* event;
    };
    // Shown time grows by frame times scale and must exceed the display time, not just reach it.
    // At scale 2 each frame adds 0.25, so four frames give exactly 1 and the fifth ends it at
    // 0.625. At 0.5 each adds 0.0625, so the seventeenth frame ends it at 2.125.
    const Case cases[] = {
        {1, 1, false, 1.125, "FIGHT_SkillCall"},
        {1, 2, false, 0.625, "FIGHT_SkillCall"},      // half the real time at double speed
        {1, 0, false, 1.125, "FIGHT_SkillCall"},      // a frozen battle still ends it, in real time
        {1, 0.5f, true, 2.125, "FIGHT_SkillCallHeji"},
        {0, 1, true, 0.125, "FIGHT_SkillCallHeji"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "time " << c.time << " at scale " << c.timeScale << (c.isHeji ? ", combined" : ""));
        notices.clear();
        noticeTimes.clear();
        // Set before the call-out is created, since the speed is taken when it starts.
        engine::Time::SetTimeScale(c.timeScale);
        const double start = player.clock().Now();
        engine::SceneObject* callout = engine::SceneObject::Create("Callout");
        auto* end = callout->AddComponent<CallEnd>();
        end->time = c.time;
        end->isHeji = c.isHeji;
        // Stops one frame short of the end; for a display time of 0 that is no time at all. The 3
        // s after it leave ample room for a wrong second notification to show up.
        player.Seconds(c.endsAt - kFrame);
        EXPECT_TRUE(notices.empty()) << "not yet";
        EXPECT_TRUE(callout->activeSelf());
        player.Seconds(3);
        ASSERT_EQ(notices.size(), 1u) << "once";
        EXPECT_EQ(notices[0].first, c.event);
        EXPECT_FALSE(notices[0].second);
        EXPECT_DOUBLE_EQ(noticeTimes[0] - start, c.endsAt);
        EXPECT_EQ(callout->activeSelf(), c.isHeji) << "a combined skill's call-out stays up";
        EXPECT_FALSE(end->enabled());
        // A combined skill's call-out is still active here, so it is removed before the next case
        // starts.
        engine::Object::DestroyImmediate(callout);
    }
}

// Three parts share one template: its fields reach the component, the end does not depend on a
// hook being set or succeeding, and a bad time is refused.
TEST_F(CallEndTest, FromATemplateAndWithoutOrWithABrokenHook) {
    kelvo::RegisterBattleComponents();
    engine::TemplateNode node;
    node.name = "Callout";
    engine::ComponentData data;
    data.type = "CallEnd";
    data.fields.values["time"] = 0.25;
    data.fields.values["isHeji"] = false;
    node.components.push_back(data);
    engine::SceneObject* callout = engine::Instantiate(node);
    auto* end = callout->GetComponent<CallEnd>();
    ASSERT_TRUE(end);
    EXPECT_FLOAT_EQ(end->time, 0.25f);

    // No frame has run since the call-out was created, so it reaches its end with no hook in
    // place.
    CallEnd::SetNotifyHook(nullptr);
    player.Seconds(1);
    EXPECT_FALSE(callout->activeSelf()) << "without Lua the call-out still ends";

    // The exception must stay inside CallEnd: it becomes one log line, and the component is still
    // disabled, so the next frame does not try again.
    CallEnd::SetNotifyHook([](const std::string&, bool) { throw std::runtime_error("GDispatchNotify broke"); });
    log.Expect("CallEnd: the notification FIGHT_SkillCallHeji failed: GDispatchNotify broke");
    auto* heji = engine::SceneObject::Create("Heji")->AddComponent<CallEnd>();
    heji->isHeji = true;
    heji->time = 0.25f;
    player.Seconds(1);
    EXPECT_FALSE(heji->enabled()) << "a failing notification still ends the call-out, once";
    EXPECT_EQ(log.Count("CallEnd: the notification"), 1);

    // The component list is replaced because push_back stored a copy, which a change to data alone
    // would not reach.
    data.fields.values["time"] = -1.0;
    node.components = {data};
    engine::SceneObject* bad = engine::Instantiate(node);
    EXPECT_FLOAT_EQ(bad->GetComponent<CallEnd>()->time, 1.0f) << "a negative time is refused; the default stays";
    EXPECT_TRUE(log.Contains("CallEnd: 'time' must be a finite number of seconds"));
}

}  // namespace
