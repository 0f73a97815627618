// When kelvo-client's loop may run its next start-up frame at once, and that the download stall
// rule, which counts frames, still sees real time pass between them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/boot/FramePacer.h"
#include "client/luahost/XLuaManager.h"
#include "client/update/MessageBoxAutoAnswer.h"
#include "engine/core/Routine.h"
#include "engine/http/WebRequest.h"
#include "tests/client/update/DownloadTestSupport.h"
#include "tests/client/update/UpdateWindowFixture.h"

using namespace kelvo;
using namespace kelvo::test;

namespace {

class Host : public engine::Component {
    KELVO_COMPONENT(Host)
};

engine::Routine Pause(double seconds) { co_await engine::WaitForSeconds{seconds}; }

class Pacing : public DownloadFixture {
protected:
    std::string Reason() const {
        const char* why = FramePacer::Reason();
        return why ? why : "";
    }
};

// Each thing that waits on the outside world or on time holds the pace while it lasts, and only
// while it lasts; once the Lua game runs every frame is paced.
TEST_F(Pacing, StartUpFramesFollowAtOnceOnlyWhileNothingIsInFlight) {
    EXPECT_EQ(Reason(), "");
    EXPECT_FALSE(FramePacer::Paced());

    server.Put("/version", "res=2\n");
    server.SetFault("/version", {.hold = true});
    auto request = engine::WebRequest::Get(server.Url("/version"));
    request->SendWebRequest();
    EXPECT_EQ(Reason(), "a network transfer is in flight");
    ASSERT_TRUE(RunUntil([&] { return server.Held("/version") == 1; }));
    server.ReleaseAll();
    ASSERT_TRUE(RunUntil([&] { return request->isDone(); }));
    EXPECT_EQ(Reason(), "");

    engine::SceneObject::Create("host")->AddComponent<Host>()->StartCoroutine(Pause(1.0));
    EXPECT_EQ(Reason(), "a routine waits on time");
    player.Seconds(1.1);
    EXPECT_EQ(Reason(), "");

    downloader->StartDownload();
    EXPECT_EQ(Reason(), "a download is running");
    EXPECT_TRUE(FramePacer::Downloading());
    downloader->Stop();
    EXPECT_EQ(Reason(), "");

    XLuaManager::isLoad = true;
    EXPECT_EQ(Reason(), "the game runs");
    XLuaManager::isLoad = false;
}

// The player's loop as kelvo-client runs it, on the manual clock: a paced frame takes 1/60 s, an
// unpaced one none. A transfer that stalls is restarted after 250 frames, and those frames took
// 250/60 s: the stall rule's count is real time, not a burst of empty frames.
TEST_F(Pacing, TheStallRestartStillWaitsFourSecondsOfFrames) {
    const std::string bytes = Pattern(600);
    Add("stalled.qpak", bytes);
    server.SetFault("/stalled.qpak", {.hold = true});
    downloader->checkTime = 250;
    downloader->StartDownload();
    const double start = player.clock().Now();
    int frames = 0;
    while (downloader->restartNum == 0 && frames < 100000) {
        if (FramePacer::Paced()) player.clock().Advance(1.0 / 60);
        player.player().RunFrame();
        ++frames;
    }
    ASSERT_EQ(downloader->restartNum, 1) << "the stalled transfer was never restarted";
    EXPECT_GE(player.clock().Now() - start, 249.0 / 60) << "the stall rule counted frames that took no time";
    // Frames run fast while the clone connects: no further restart may come of them.
    downloader->checkTime = 1 << 30;
    server.ReleaseAll();
    ASSERT_TRUE(RunUntil([&] { return finishedCalls > 0; }));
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
    ~BoxPacing() override { FramePacer::SetAnswerer(nullptr); }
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
            FramePacer::SetAnswerer(answer.get());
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
        FramePacer::SetAnswerer(nullptr);
        answer.reset();
        MessageBox::Dispose();
        log.Clear();
    }
}

}  // namespace
