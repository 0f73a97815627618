// kelvo-client's --answer: the auto-answerer presses the chosen button of the demo's update box
// through the event system, as a finger would, answers stacked boxes one press each, and keeps to its
// delay and its count of boxes.
#include "apps/client/MessageBoxAutoAnswer.h"
#include "tests/client/updateui/UpdateWindowFixture.h"

namespace kelvo::test {
namespace {

class MessageBoxAutoAnswerTest : public UpdateWindowTest {
protected:
    void SetUp() override {
        WriteUiPack();
        BuildRoot();
    }
};

TEST_F(MessageBoxAutoAnswerTest, PressesTheChosenButtonThroughTheEventSystem) {
    const struct {
        MessageBoxAutoAnswer::Mode mode;
        bool answered, ok;
        const char* line;
    } cases[] = {
        {MessageBoxAutoAnswer::Mode::Ok, true, true, "message box: pressed OK (\"确定\") on \"更新提示\""},
        {MessageBoxAutoAnswer::Mode::No, true, false, "message box: pressed No (\"退出\") on \"更新提示\""},
        {MessageBoxAutoAnswer::Mode::Ask, false, false, "(waiting for an answer)"},
    };
    for (const auto& c : cases) {
        log.Clear();
        MessageBoxAutoAnswer answer(player.player(), c.mode);
        auto box = MessageBox::Show("更新提示", "发现 1.50MB 的更新内容", "确定", "退出");
        std::vector<MessageBox::EventId> got;
        box->onComplete = [&](MessageBox::EventId id) { got.push_back(id); };
        player.Frames(8);
        EXPECT_EQ(log.Count("message box: 更新提示 | 发现 1.50MB 的更新内容 | 确定 | 退出"), 1);
        EXPECT_TRUE(log.Contains(c.line)) << log.Dump();
        EXPECT_FALSE(log.Contains("pressing it directly")) << "the touch must reach the button";
        ASSERT_EQ(got.size(), c.answered ? 1u : 0u);
        if (c.answered) {
            EXPECT_EQ(got[0], c.ok ? MessageBox::EventId::Ok : MessageBox::EventId::No);
        }
        MessageBox::CloseAll();
    }
    MessageBoxAutoAnswer::Mode m;
    EXPECT_TRUE(MessageBoxAutoAnswer::ParseMode("no", &m));
    EXPECT_EQ(m, MessageBoxAutoAnswer::Mode::No);
    EXPECT_FALSE(MessageBoxAutoAnswer::ParseMode("yes", &m));
}

// Two boxes open at once lie on top of each other: the touch meant for the lower one lands on the top
// one, so only one "pressed" line may be written for the two touches; the lower box is then pressed
// directly, and says so.
TEST_F(MessageBoxAutoAnswerTest, LogsAPressOnlyForTheStackedBoxTheTouchClosed) {
    MessageBoxAutoAnswer answer(player.player(), MessageBoxAutoAnswer::Mode::Ok);
    std::vector<std::string> got;
    auto lower = MessageBox::Show("更新提示", "lower", "确定", "退出");
    auto upper = MessageBox::Show("更新提示", "upper", "确定", "退出");
    lower->onComplete = [&](MessageBox::EventId) { got.push_back("lower"); };
    upper->onComplete = [&](MessageBox::EventId) { got.push_back("upper"); };
    player.Frames(12);
    EXPECT_EQ(got.size(), 2u) << log.Dump();
    EXPECT_EQ(log.Count("message box: pressed OK"), 1) << log.Dump();
    EXPECT_EQ(log.Count("pressing it directly"), 1) << log.Dump();
}

TEST_F(MessageBoxAutoAnswerTest, WaitsItsDelayAndAnswersOnlyItsCountOfBoxes) {
    MessageBoxAutoAnswer answer(player.player(), MessageBoxAutoAnswer::Mode::Ok);
    answer.SetDelay(1.0);
    answer.SetCount(1);
    std::vector<std::string> got;
    auto first = MessageBox::Show("更新提示", "first", "确定", "退出");
    first->onComplete = [&](MessageBox::EventId) { got.push_back("first"); };
    player.Seconds(0.9);
    EXPECT_TRUE(got.empty()) << "pressed before the delay was over";
    EXPECT_TRUE(first->visible());
    player.Seconds(0.3);
    ASSERT_EQ(got, std::vector<std::string>{"first"});

    auto second = MessageBox::Show("更新提示", "second", "确定", "退出");
    second->onComplete = [&](MessageBox::EventId) { got.push_back("second"); };
    player.Seconds(3.0);
    EXPECT_EQ(got.size(), 1u) << "the box past the count was answered";
    EXPECT_TRUE(second->visible());
    EXPECT_TRUE(log.Contains("message box: 更新提示 | second | 确定 | 退出 (waiting for an answer)")) << log.Dump();
    MessageBox::CloseAll();
}

}  // namespace
}  // namespace kelvo::test
