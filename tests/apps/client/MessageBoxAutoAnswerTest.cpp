// kelvo-client's --answer: the auto-answerer presses the chosen button of the demo's update box
// through the event system, as a finger would, answers stacked boxes one press each, keeps to its
// delay and its count of boxes, and lets the frame pacer run a box's frames at once only when it
// presses that box without a wait.
#include "apps/client/MessageBoxAutoAnswer.h"

#include <memory>
#include <string>

#include "client/boot/FramePacer.h"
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
        int answeredAt = 0;
        box->onComplete = [&](MessageBox::EventId id) { got.push_back(id); };
        // Frame 1 draws the box; the finger is down in frame 2 and lifts in frame 3, which closes it.
        for (int frame = 1; frame <= 8; ++frame) {
            player.Frame();
            if (!answeredAt && !got.empty()) answeredAt = frame;
        }
        if (c.answered) {
            EXPECT_EQ(answeredAt, 3) << "the press must come in the frames right after the box appeared";
        }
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

// An open box holds the pace for the person who has to read it. A box that --answer presses in
// the frames right after it appeared, without a delay, has no reader: those frames follow at once.
// A delay, a box past the answerer's count and a box the press does not close keep the pace.
class BoxPacing : public UpdateWindowTest {
protected:
    BoxPacing() {
        WriteUiPack();
        BuildRoot();
    }
    ~BoxPacing() override { FramePacer::SetAnswerer({}); }
    std::string Reason() const {
        const char* why = FramePacer::Reason();
        return why ? why : "";
    }
};

TEST_F(BoxPacing, OnlyABoxPressedAtOnceLetsFramesFollowAtOnce) {
    const std::string open = "a message box is open";
    const struct {
        const char* name;
        bool answerer;
        MessageBoxAutoAnswer::Mode mode;
        double delay;
        int count;
        bool closes;         // the button's press closes the box
        bool pacedWhileOpen;  // the frames after the box appeared keep the pace
    } cases[] = {
        {"no answerer", false, MessageBoxAutoAnswer::Mode::Ok, 0, -1, true, true},
        {"a person answers", true, MessageBoxAutoAnswer::Mode::Ask, 0, -1, true, true},
        {"pressed at once", true, MessageBoxAutoAnswer::Mode::Ok, 0, -1, true, false},
        {"pressed No at once", true, MessageBoxAutoAnswer::Mode::No, 0, -1, true, false},
        {"pressed after a delay", true, MessageBoxAutoAnswer::Mode::Ok, 1.0, -1, true, true},
        {"past the count", true, MessageBoxAutoAnswer::Mode::Ok, 0, 0, true, true},
        {"a press that does not close it", true, MessageBoxAutoAnswer::Mode::Ok, 0, -1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<MessageBoxAutoAnswer> answer;
        if (c.answerer) {
            answer = std::make_unique<MessageBoxAutoAnswer>(player.player(), c.mode);
            answer->SetDelay(c.delay);
            answer->SetCount(c.count);
            FramePacer::SetAnswerer([&answer] { return answer->AnswersEveryOpenBoxAtOnce(); });
        }
        auto box = MessageBox::Show("更新提示", "发现 1.50MB 的更新内容", "确定", "退出");
        if (!c.closes) {
            box->okButton()->onClick.RemoveAllListeners();
            box->cancelButton()->onClick.RemoveAllListeners();
        }
        EXPECT_EQ(Reason(), open) << "a box the answerer has not seen yet holds the pace";
        for (int frame = 1; frame <= 2; ++frame) {
            player.Frame();  // the answerer sees the box in the frame that draws it
            EXPECT_EQ(Reason(), c.pacedWhileOpen ? open : "") << "after frame " << frame;
        }
        // Frame 3 lifts the finger; the answerer presses a box still open directly in frame 4.
        player.Frames(2);
        const bool answered = !c.pacedWhileOpen && c.closes;
        EXPECT_EQ(box->visible(), !answered);
        EXPECT_EQ(Reason(), answered ? "" : open) << "an open box the answerer is done with holds the pace again";
        FramePacer::SetAnswerer({});
        answer.reset();
        MessageBox::Dispose();
        log.Clear();
    }
}

}  // namespace
}  // namespace kelvo::test
