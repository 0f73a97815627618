// The pooled update box from the demo's template: two open boxes are two dialogs and answered boxes
// are reused; answers arrive by a touch on the button through the event system; CloseAll, a
// stopped routine, a destroyed dialog, a missing template and a wrong event id; the update's box
// seam and the auto-answerer of kelvo-client --answer.
#include "client/update/MessageBoxAutoAnswer.h"
#include "engine/core/Component.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "tests/client/update/UpdateWindowFixture.h"

namespace kelvo::test {
namespace {

// A component to host routines, as the update state machine hosts its own.
class RoutineHost : public engine::Component {
    KELVO_COMPONENT(RoutineHost)
};

// The UI pack is written before the root is built, so a test can show a box at once. The test that
// needs the template to be absent resets the asset manager and writes its own pack.
class MessageBoxTest : public UpdateWindowTest {
protected:
    void SetUp() override {
        WriteUiPack();
        BuildRoot();
    }
    // Nothing is checked on the way: the box must have a dialog, and the path must lead to an
    // object with a Text.
    std::string TextAt(const std::shared_ptr<MessageBox>& box, const char* path) {
        return box->dialog()->FindChild(path)->GetComponent<engine::Text>()->text();
    }
    // Taps the screen at the button's centre instead of calling the box, so whatever lies on top
    // at that point gets the touch. With several boxes open, close them from the top down.
    void Press(const std::shared_ptr<MessageBox>& box, bool ok) {
        Tap(Centre((ok ? box->okButton() : box->cancelButton())->sceneObject()));
    }
};

TEST_F(MessageBoxTest, TwoOpenBoxesAreTwoDialogsAndAnAnsweredOneIsReused) {
    auto first = MessageBox::Show("更新提示", "first", "确定", "退出");
    auto second = MessageBox::Show("更新提示", "second", "确定", "退出");
    player.Frame();
    ASSERT_TRUE(first->dialog() && second->dialog());
    EXPECT_NE(first->dialog(), second->dialog());
    EXPECT_EQ(MessageBox::_showed.size(), 2u);
    EXPECT_EQ(TextAt(first, "bg/titleTxt"), "更新提示");
    EXPECT_EQ(TextAt(second, "bg/panelList/content"), "second");
    EXPECT_EQ(TextAt(second, "bg/panelList/okBtn/Text"), "确定");
    EXPECT_EQ(TextAt(second, "bg/panelList/cancelBtn/Text"), "退出");

    // Both dialogs lie in the same place. A tap for `first` would land on `second` while that is
    // open, so `second` has to be answered first.
    Press(second, false);  // the later box is on top
    Press(first, true);
    EXPECT_TRUE(first->isOk);
    EXPECT_FALSE(second->isOk);
    EXPECT_TRUE(MessageBox::_showed.empty());
    ASSERT_EQ(MessageBox::_hidden.size(), 2u);
    EXPECT_FALSE(first->dialog()->activeSelf());

    // Read before the next Show, which takes this entry out of the hidden list: two hidden boxes
    // become one, and the object count under ShowArea stays at two.
    engine::SceneObject* reusedDialog = MessageBox::_hidden.front()->dialog();
    auto third = MessageBox::Show("Update", "third", "OK", "Quit");
    EXPECT_EQ(third->dialog(), reusedDialog);
    EXPECT_TRUE(third->dialog()->activeSelf());
    EXPECT_EQ(TextAt(third, "bg/panelList/content"), "third");
    EXPECT_EQ(MessageBox::_hidden.size(), 1u);
    EXPECT_EQ(int(engine::SceneObject::Find("UIRoot/RootCanvas/ShowArea")->childCount()), 2);
}

TEST_F(MessageBoxTest, TouchOnOkAnswersOkOnceAndClearsTheCallback) {
    auto box = MessageBox::Show("Update", "An update of 1.50MB is ready.", "OK", "Quit");
    std::vector<MessageBox::EventId> answers;
    // The box is captured by reference: a copy of the shared pointer, stored in the box's own
    // callback, would make the box keep itself alive.
    box->onComplete = [&](MessageBox::EventId id) {
        answers.push_back(id);
        EXPECT_FALSE(box->visible());  // closed before the call
    };
    player.Frame();
    Press(box, true);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], MessageBox::EventId::Ok);
    EXPECT_TRUE(box->isOk);
    EXPECT_FALSE(box->onComplete);
    // A touch where the button was, now hidden, answers nothing more.
    Press(box, true);
    EXPECT_EQ(answers.size(), 1u);
}

TEST_F(MessageBoxTest, AWrongEventIdIsAnErrorAndChangesNothing) {
    log.Expect("MessageBox.HandleEvent: unknown event id 5");
    auto box = MessageBox::Show("t", "c", "ok", "no");
    bool called = false;
    box->onComplete = [&](MessageBox::EventId) { called = true; };
    // 5 is neither Ok nor No. The box must stay open with its callback unused, so that a proper
    // answer can still follow.
    box->HandleEvent(5);
    EXPECT_TRUE(box->visible());
    EXPECT_FALSE(called);
    EXPECT_EQ(log.Count("unknown event id 5", engine::LogType::Error), 1);
}

TEST_F(MessageBoxTest, ShowMessageWaitsForTheAnswerAndCallsTheMatchingCallback) {
    auto* host = engine::SceneObject::Create("Host")->AddComponent<RoutineHost>();
    const struct {
        bool ok;
        const char* expected;
    } cases[] = {{true, "ok"}, {false, "no"}};
    for (const auto& c : cases) {
        // The routine's callbacks write to this string by reference, so the routine has to finish
        // within the round. The press and the frame after it see to that.
        std::string called;
        host->StartCoroutine(Versions::ShowMessage("更新提示", "content", "确定", "退出", [&] { called += "ok"; }, [&] { called += "no"; }));
        player.Frames(3);
        EXPECT_EQ(called, "") << "no answer yet";
        ASSERT_EQ(MessageBox::_showed.size(), 1u);
        Press(MessageBox::_showed[0], c.ok);
        // The callback belongs to the waiting routine, which needs a frame to resume and see that
        // the box was answered.
        player.Frame();
        EXPECT_EQ(called, c.expected);
    }
}

// Three cases share one host and one string: a waiter whose box is closed reports "no", a stopped
// waiter reports nothing, and a waiter whose box was already reused still reports "no" for its own
// question.
TEST_F(MessageBoxTest, CloseAllEndsAWaitingShowMessageAsNoUnlessTheRoutineWasStopped) {
    auto* host = engine::SceneObject::Create("Host")->AddComponent<RoutineHost>();
    std::string called;
    host->StartCoroutine(Versions::ShowMessage("t", "waiting", "ok", "no", [&] { called += "ok"; }, [&] { called += "no"; }));
    player.Frame();
    // CloseAll itself calls no callback. The "no" comes from the routine, which finds its box
    // closed without an OK when it next resumes.
    MessageBox::CloseAll();
    player.Frames(2);
    EXPECT_EQ(called, "no");

    called.clear();
    auto id = host->StartCoroutine(Versions::ShowMessage("t", "stopped", "ok", "no", [&] { called += "ok"; }, [&] { called += "no"; }));
    player.Frame();
    // Once stopped, the routine can't resume to see the box close, so neither callback runs and
    // the string stays empty.
    host->StopCoroutine(id);
    MessageBox::CloseAll();
    player.Frames(2);
    EXPECT_EQ(called, "");

    // Closed and reused for another question before the waiter resumed: the reuse is not its answer.
    host->StartCoroutine(Versions::ShowMessage("t", "first", "ok", "no", [&] { called += "ok"; }, [&] { called += "no"; }));
    // No frame runs from here until the second question is answered, so the waiter sees only the
    // end state. By then the reused box has been answered with OK, and a waiter that looked at
    // `isOk` alone would wrongly call "ok".
    MessageBox::CloseAll();
    auto other = MessageBox::Show("t", "second", "ok", "no");
    other->HandleEvent(MessageBox::EventId::Ok);
    player.Frames(2);
    EXPECT_EQ(called, "no");
}

TEST_F(MessageBoxTest, CloseAllCallsNoCallbackAndAReusedBoxForgetsTheOldOne) {
    auto box = MessageBox::Show("t", "c", "ok", "no");
    int calls = 0;
    box->onComplete = [&](MessageBox::EventId) { ++calls; };
    MessageBox::CloseAll();
    EXPECT_FALSE(box->visible());
    EXPECT_EQ(calls, 0);
    auto again = MessageBox::Show("t", "c2", "ok", "no");
    // The rest of the test depends on getting the same object back: only then could the counter's
    // old callback still be attached when the answer comes.
    ASSERT_EQ(again, box);
    again->HandleEvent(MessageBox::EventId::No);
    EXPECT_EQ(calls, 0);
}

TEST_F(MessageBoxTest, ADialogDestroyedWhileOpenEndsTheWaitAndIsNotReused) {
    auto* host = engine::SceneObject::Create("Host")->AddComponent<RoutineHost>();
    std::string called;
    host->StartCoroutine(Versions::ShowMessage("t", "c", "ok", "no", [&] { called += "ok"; }, [&] { called += "no"; }));
    player.Frame();
    ASSERT_EQ(MessageBox::_showed.size(), 1u);
    // Holding the box keeps its object alive after the pool drops it. The later comparison with
    // `fresh` therefore can't be upset by a new box at the same address.
    auto box = MessageBox::_showed[0];
    engine::Object::DestroyImmediate(engine::SceneObject::Find("UIRoot"));  // the whole UI goes
    player.Frames(2);
    EXPECT_EQ(called, "no");
    EXPECT_FALSE(box->visible());
    MessageBox::CloseAll();
    // The dialogs' parent went with the old UI, so a new root is needed before another box can be
    // shown.
    BuildRoot();
    auto fresh = MessageBox::Show("t", "after", "ok", "no");
    ASSERT_TRUE(fresh->dialog());
    EXPECT_NE(fresh, box);
}

TEST_F(MessageBoxTest, TheWindowDestroyedWhileABoxIsOpenLeavesTheBoxAnswerable) {
    WriteBackgroundPack();
    engine::SceneObject* window = UpdateWindow::Show();
    ASSERT_TRUE(window);
    player.Frame();
    auto box = MessageBox::Show("t", "c", "ok", "no");
    player.Frame();
    engine::Object::Destroy(window);  // as the update does when it enters the game
    // Destroy leaves the removal to the frame, unlike DestroyImmediate, so `listener` is checked
    // only afterwards.
    player.Frame();
    EXPECT_EQ(listener, nullptr);
    ASSERT_TRUE(box->visible());
    Press(box, true);
    EXPECT_TRUE(box->isOk);
    EXPECT_FALSE(box->visible());
}

TEST_F(MessageBoxTest, MissingTemplateIsLoggedAndTheBoxWaitsUntilCloseAll) {
    log.Expect("没有找到MessageBox预设");
    log.Expect("未找到path文件");
    log.Expect("asset request error: assets/ui/kasto/update/messagebox.kasto");
    // Drops what SetUp had made available, the template included. The base path is set again
    // before Instance() is called, and the new pack is then written without the box.
    Assets::ResetForTests();
    Assets::basePath = dir.str();
    Assets::Instance();
    WriteUiPack(true, /*box=*/false);
    auto* host = engine::SceneObject::Create("Host")->AddComponent<RoutineHost>();
    std::string called;
    host->StartCoroutine(Versions::ShowMessage("t", "c", "ok", "no", [&] { called += "ok"; }, [&] { called += "no"; }));
    player.Frames(3);
    EXPECT_EQ(log.Count("没有找到MessageBox预设", engine::LogType::Error), 1);
    // A box without a dialog still counts as open. The routine therefore keeps waiting and doesn't
    // take the missing template for a "no"; CloseAll is what ends the wait.
    ASSERT_EQ(MessageBox::_showed.size(), 1u);
    EXPECT_EQ(MessageBox::_showed[0]->dialog(), nullptr);
    EXPECT_EQ(called, "");
    MessageBox::CloseAll();
    player.Frames(2);
    EXPECT_EQ(called, "no");
}

TEST_F(MessageBoxTest, UpdateBoxSeamShowsRealDialogsAndCloseAllAnswersNothing) {
    MessageBoxUpdateAdapter::Install();
    std::vector<MessageBoxAnswer> answers;
    IUpdateMessageBox::Current().Show({"更新提示", "下载失败，请检查网络后重试。", "重试", "退出"},
                                      [&](MessageBoxAnswer a) { answers.push_back(a); });
    ASSERT_EQ(MessageBox::_showed.size(), 1u);
    player.Frame();
    Press(MessageBox::_showed[0], false);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], MessageBoxAnswer::No);

    // A second question through the seam, closed unanswered: the count of answers must stay at the
    // one from the first question.
    IUpdateMessageBox::Current().Show({"t", "c", "ok", "no"}, [&](MessageBoxAnswer a) { answers.push_back(a); });
    IUpdateMessageBox::Current().CloseAll();
    player.Frames(2);
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_TRUE(MessageBox::_showed.empty());
    // The installed box is shared by the whole process, so the adapter is taken out again before
    // the next test.
    IUpdateMessageBox::Install(nullptr);
}

TEST_F(MessageBoxTest, AutoAnswerPressesTheChosenButtonThroughTheEventSystem) {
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
        // Every round shows the same texts, so the log has to start empty for the counts of one to
        // hold.
        log.Clear();
        // Created before the box, so that it sees the box appear, and gone at the end of the
        // round, so that two modes never answer at once.
        MessageBoxAutoAnswer answer(player.player(), c.mode);
        auto box = MessageBox::Show("更新提示", "发现 1.50MB 的更新内容", "确定", "退出");
        std::vector<MessageBox::EventId> got;
        int answeredAt = 0;
        box->onComplete = [&](MessageBox::EventId id) { got.push_back(id); };
        // Frame 1 draws the box; the finger is down in frame 2 and lifts in frame 3, which closes it.
        for (int frame = 1; frame <= 8; ++frame) {
            player.Frame();
            // Keeps the first frame with an answer; 0 means none yet, as frames count from 1. The
            // loop runs on to frame 8 so that a second press would show up in `got`.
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
        // In the Ask round the box is still open here. Closing it calls no callback and leaves no
        // open box behind.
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
TEST_F(MessageBoxTest, AutoAnswerOfStackedBoxesLogsAPressOnlyForTheBoxTheTouchClosed) {
    // One answerer handles both boxes. `upper` is shown last and so lies on top, where it takes
    // the touch.
    MessageBoxAutoAnswer answer(player.player(), MessageBoxAutoAnswer::Mode::Ok);
    std::vector<std::string> got;
    auto lower = MessageBox::Show("更新提示", "lower", "确定", "退出");
    auto upper = MessageBox::Show("更新提示", "upper", "确定", "退出");
    lower->onComplete = [&](MessageBox::EventId) { got.push_back("lower"); };
    upper->onComplete = [&](MessageBox::EventId) { got.push_back("upper"); };
    player.Frames(12);
    // Both boxes must be answered once, in whichever order. The next two counts tell how: one by
    // touch, one directly.
    EXPECT_EQ(got.size(), 2u) << log.Dump();
    EXPECT_EQ(log.Count("message box: pressed OK"), 1) << log.Dump();
    EXPECT_EQ(log.Count("pressing it directly"), 1) << log.Dump();
}

TEST_F(MessageBoxTest, AutoAnswerWaitsItsDelayAndAnswersOnlyItsCountOfBoxes) {
    MessageBoxAutoAnswer answer(player.player(), MessageBoxAutoAnswer::Mode::Ok);
    // Delay and count are set before the first box is shown, so they hold from its first frame.
    answer.SetDelay(1.0);
    answer.SetCount(1);
    std::vector<std::string> got;
    auto first = MessageBox::Show("更新提示", "first", "确定", "退出");
    first->onComplete = [&](MessageBox::EventId) { got.push_back("first"); };
    player.Seconds(0.9);
    EXPECT_TRUE(got.empty()) << "pressed before the delay was over";
    EXPECT_TRUE(first->visible());
    // 0.9 s and 0.3 s make 1.2 s, which leaves 0.2 s after the delay of 1.0 s for the finger to go
    // down and lift.
    player.Seconds(0.3);
    ASSERT_EQ(got, std::vector<std::string>{"first"});

    auto second = MessageBox::Show("更新提示", "second", "确定", "退出");
    second->onComplete = [&](MessageBox::EventId) { got.push_back("second"); };
    // Three times the delay, so a box still open now was left alone because the count of 1 was
    // used up, not because its time had not come.
    player.Seconds(3.0);
    EXPECT_EQ(got.size(), 1u) << "the box past the count was answered";
    EXPECT_TRUE(second->visible());
    EXPECT_TRUE(log.Contains("message box: 更新提示 | second | 确定 | 退出 (waiting for an answer)")) << log.Dump();
    MessageBox::CloseAll();
}

}  // namespace
}  // namespace kelvo::test
