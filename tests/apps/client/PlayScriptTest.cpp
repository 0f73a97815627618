// Scripted play: the script's text form and its faults, its frames and repeats; played into a
// player it reaches the game through engine::Input, so the event system's ray casts and drag
// threshold decide what a tap or a drag does; waits hold it; kelvo-client refuses a bad script
// before booting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/client/PlayScript.h"
#include "apps/client/ScriptedPlay.h"
#include "engine/core/Input.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/Screen.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/UiRect.h"
#include "tests/support/Command.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPlayer.h"

namespace {

using kelvo::PlayAction;
using kelvo::PlayScript;

// Lists the frame of each action after the parser has resolved relative frames and unrolled the
// repeats, so one comparison checks both the count and the order.
std::vector<int64_t> Frames(const PlayScript& s) {
    std::vector<int64_t> out;
    for (const auto& a : s.actions) out.push_back(a.frame);
    return out;
}

TEST(PlayScript, FramesAreAbsoluteOrRelativeAndRepeatsExpandRoundAfterRound) {
    // The text mixes the forms a script may take: a comment, a blank line, indented lines inside
    // the repeat, a quoted path, trailing spaces and one CRLF line end.
    std::string error;
    auto s = PlayScript::Parse("# the title\n"
                               "\n"
                               "10 wait UIRoot/Title 300\n"
                               "+0 tap 640 360\n"
                               "+30 tap \"Root/Button A\" 3\n"
                               "repeat 2\n"
                               "  +5 drag 10 20 10 200 8\n"
                               "  +2 key escape\n"
                               "end\n"
                               "200 until \"Demo.Idle() and true\" 50\n"
                               "+1 log the walk is over  \n"
                               "+1 shot out.png\n"
                               "+0 stats\n"
                               "+0 quit 3\r\n",
                               "walk.txt", &error);
    ASSERT_TRUE(s) << error;
    // +30 counts from the tap at 10 and gives 40. The first round then lands on 45 and 47, and the
    // second counts on from 47 to 52 and 54. The absolute 200 restarts the count, and +0 puts
    // several actions in one frame, as at 10 and 202.
    EXPECT_EQ(Frames(*s), (std::vector<int64_t>{10, 10, 40, 45, 47, 52, 54, 200, 201, 202, 202, 202}));
    const auto& a = s->actions;
    EXPECT_EQ(a[0].kind, PlayAction::Kind::Wait);
    EXPECT_EQ(a[0].text, "UIRoot/Title");
    EXPECT_EQ(a[0].count, 300);
    EXPECT_EQ(a[1].kind, PlayAction::Kind::Tap);
    // A tap without HOLD is held for one frame.
    EXPECT_EQ(a[1].count, 1);
    // The same word taps an object when its argument is a path rather than two coordinates; the
    // quotes keep the space inside the path.
    EXPECT_EQ(a[2].kind, PlayAction::Kind::TapObject);
    EXPECT_EQ(a[2].text, "Root/Button A");
    EXPECT_EQ(a[2].count, 3);
    EXPECT_EQ(a[3].kind, PlayAction::Kind::Drag);
    EXPECT_EQ(a[3].y2, 200);
    EXPECT_EQ(a[3].count, 8);
    // The script wrote "escape" in lower case, so a key's name need not match the spelling in the
    // error message's list.
    EXPECT_EQ(a[4].key, engine::KeyCode::Escape);
    // The comment and the blank line count as lines, so an error can point at the line an editor
    // shows. Actions from later repeat rounds come from the same source lines, which is why the
    // line is stored with the action and not derived from its index.
    EXPECT_EQ(a[4].line, 8);
    EXPECT_EQ(a[7].text, "Demo.Idle() and true");
    EXPECT_EQ(a[7].count, 50);
    // The spaces after the last word are gone, while those between words stay.
    EXPECT_EQ(a[8].text, "the walk is over");
    // This line ended in CRLF, so the carriage return must not become part of the number.
    EXPECT_EQ(a[11].exitCode, 3);
    EXPECT_TRUE(s->NeedsWindow());
    // An empty string means every point lies inside the window.
    EXPECT_EQ(s->CheckInside(1280, 720), "");
    // The script is not tied to a size when parsed; the same actions are checked against whichever
    // window is given. In a 640x360 window the last pixel is (639, 359), so the tap at (640, 360)
    // is just outside.
    EXPECT_EQ(s->CheckInside(640, 360), "walk.txt:4: (640, 360) lies outside the 640x360 window");
    std::string error2;
    auto shares = PlayScript::Parse("1 tap 50% 99.5%\n2 drag 10% 10 100% 20 3\n", "p.txt", &error2);
    ASSERT_TRUE(shares) << error2;
    // The percent sign is remembered for each coordinate on its own, so one point may mix a share
    // and pixels, as the drag's start (10%, 10) does.
    EXPECT_TRUE(shares->actions[0].share[0] && shares->actions[0].share[1]);
    EXPECT_FALSE(shares->actions[1].share[1]);
    EXPECT_EQ(shares->CheckInside(100, 100), "p.txt:2: (100%, 20) lies outside the 100x100 window");
}

TEST(PlayScript, EachFaultIsNamedWithItsLine) {
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"1 tapp 3 4", "s:1: unknown action 'tapp' (tap, drag, key, wait, until, shot, log, stats, timing, quit, repeat, end)"},
        {"30 tap 1 1\n10 tap 1 1", "s:2: frame 10 is in the past: line 1 is at frame 30 (frames never go back)"},
        {"repeat 3\n+20 tap 1 1\nend\n50 tap 2 2", "s:4: frame 50 is in the past: line 2 is at frame 60 (frames never go back)"},
        {"0 tap 1 1", "s:1: '0' is not a frame: a line begins with N (from 1) or +N"},
        {"+0 tap 1 1", "s:1: +0 on the first line names frame 0; frames count from 1"},
        {"soon tap 1 1", "s:1: 'soon' is not a frame: a line begins with N (from 1) or +N"},
        {"+-3 tap 1 1", "s:1: '+-3' is not a frame: +N takes a whole number from 0"},
        {"5", "s:1: the frame is not followed by an action (tap, drag, key, wait, until, shot, log, stats, timing, quit, repeat, end)"},
        {"5 tap 10", "s:1: tap X Y needs both coordinates"},
        {"5 tap 10 -4", "s:1: tap X Y: '-4' is not a coordinate (pixels from 0, or 0% to 100%)"},
        {"5 tap 10 nan", "s:1: tap X Y: 'nan' is not a coordinate (pixels from 0, or 0% to 100%)"},
        {"5 tap 10 101%", "s:1: tap X Y: '101%' is not a coordinate (pixels from 0, or 0% to 100%)"},
        {"5 tap Menu/Ok 0", "s:1: HOLD must be a whole number from 1 to 100000, not '0'"},
        {"5 drag 1 2 3 4", "s:1: drag takes X1 Y1 X2 Y2 STEPS"},
        {"5 key Home", "s:1: unknown key 'Home' (Escape, Return, Space, Backspace, Tab, Up, Down, Left, Right, F1-F4, A, B, C, D, Q, W, S)"},
        {"5 wait", "s:1: wait takes an object path and [FRAMES]"},
        {"5 until \"a and", "s:1: a quoted text is not closed"},
        {"5 quit 300", "s:1: quit CODE must be a whole number from 0 to 255, not '300'"},
        {"5 timing", "s:1: timing takes on or off"},
        {"5 timing start", "s:1: timing takes on or off"},
        {"repeat 2\n5 tap 1 1\nend", "s:2: inside a repeat every frame is +N (a frame number would be the same in every round)"},
        {"1 tap 1 1\nrepeat 2\n+1 tap 1 1", "s:2: repeat without an end"},
        {"end", "s:1: end without a repeat"},
        {"repeat 0\nend", "s:1: repeat takes a whole number from 1 to 100000, not '0'"},
        {"1 stats\nrepeat 100000\nrepeat 100000\n+0 stats\nend\nend", "s:4: the repeats make more than 2000000 actions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        std::string error;
        // A fault yields no script at all, not the actions read before it.
        EXPECT_FALSE(PlayScript::Parse(c.script, "s", &error));
        EXPECT_EQ(error, c.error);
    }
}

// A 400 x 200 screen with a button and, beside it, a vertical list in a scroll view.
class ScriptedPlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::RegisterUiComponents();
        // Percent coordinates and the expected positions in these tests depend on this size; 25%
        // 50% is the button's centre only at 400 x 200.
        engine::Screen::SetSize(400, 200);
        // Input is global state, so a finger or key left down by an earlier test has to be cleared
        // before this one starts, and TearDown clears it again for the next.
        engine::Input::Reset();
        root = engine::SceneObject::Create("Root");
        root->AddComponent<engine::UiRect>();
        root->AddComponent<engine::Canvas>();
        root->AddComponent<engine::GraphicRaycaster>();
        engine::SceneObject::Create("EventSystem")->AddComponent<engine::EventSystem>();
        // The button's centre is at (100, 100) from the top-left.
        button = Place(root, "Button", {80, 40}, {-100, 0})->AddComponent<engine::Button>();
        button->sceneObject()->AddComponent<engine::Image>();
        // Stores the frame of each click, so a test can check when a tap took effect as well as
        // how often.
        button->onClick.AddListener([this] { clickedAt.push_back(engine::Time::frameCount()); });
        engine::SceneObject* view = Place(root, "List", {150, 180}, {100, 0});
        view->AddComponent<engine::Image>();
        view->AddComponent<engine::RectMask>();
        list = view->AddComponent<engine::ScrollRect>();
        list->horizontal = false;
        // With inertia the list would glide on after the finger lifts, and the final offset could
        // not be computed from the drag alone.
        list->inertia = false;
        // 900 units of content in a view 180 high leave 720 to scroll, far more than the drags
        // use, so the end of the list never limits the result.
        engine::SceneObject* content = Place(view, "Content", {0, 900}, {});
        content->GetComponent<engine::UiRect>()->SetAnchors({0, 1}, {1, 1});
        // Anchored and pivoted at the top edge, the content starts at y 0 and its y grows by the
        // distance scrolled up.
        content->GetComponent<engine::UiRect>()->SetPivot({0.5f, 1});
        list->SetContent(content->GetComponent<engine::UiRect>());
        // Runs one frame before any script is attached, so the tests count their own frames from a
        // scene that has already been through a frame.
        player.Frame();
    }
    void TearDown() override { engine::Input::Reset(); }

    // Creates a child with a rectangle of the given size. The position is an offset from the
    // parent's centre until the anchors are changed: the button at (-100, 0) covers x 60 to 140
    // and y 80 to 120 of the screen, the list at (100, 0) covers x 225 to 375 and y 10 to 190.
    static engine::SceneObject* Place(engine::SceneObject* parent, const std::string& name, engine::Vector2 size,
                                      engine::Vector2 pos) {
        engine::SceneObject* o = engine::SceneObject::Create(name, parent);
        auto* r = o->AddComponent<engine::UiRect>();
        r->SetSizeDelta(size);
        r->SetAnchoredPosition(pos);
        return o;
    }
    // Parses the text under the name test.txt, which is the prefix the expected messages carry,
    // and attaches the play to the player. The caller keeps the returned object while it runs
    // frames.
    std::unique_ptr<kelvo::ScriptedPlay> Play(const std::string& text) {
        std::string error;
        auto script = PlayScript::Parse(text, "test.txt", &error);
        EXPECT_TRUE(script) << error;
        kelvo::ScriptedPlay::Hooks hooks;
        // Quit only records its code here, so the player goes on and a test can see that nothing
        // more happens afterwards.
        hooks.quit = [this](int code) { quitCodes.push_back(code); };
        return std::make_unique<kelvo::ScriptedPlay>(player.player(), std::move(*script), std::move(hooks));
    }
    float ContentY() const { return list->content()->anchoredPosition().y; }

    // Declared before the player, so it is built first and destroyed last and captures what the
    // player logs in between.
    kelvo::test::LogCapture log;
    kelvo::test::TestPlayer player{engine::AsyncMode::Inline};
    // These three point into the scene and own nothing.
    engine::SceneObject* root = nullptr;
    engine::Button* button = nullptr;
    engine::ScrollRect* list = nullptr;
    std::vector<int64_t> clickedAt;
    std::vector<int> quitCodes;
};

TEST_F(ScriptedPlayTest, TapsAndDragsGoThroughTheEventSystemAndItsDragThreshold) {
    // Clicks are expected at this frame plus the script frame, plus one for the press to arrive,
    // plus the hold: 3 + 1 + 1 = 5 and 13 + 1 + 4 = 18.
    const int64_t start = engine::Time::frameCount();
    auto play = Play("3 tap 25% 50%\n"           // the button's centre, (100, 100) of 400 x 200
                     "+5 tap 20 20\n"           // nothing there: no click
                     "+5 tap Root/Button 4\n"   // by path, held four frames
                     "+10 drag 300 150 300 146 4\n"  // four pixels: below the threshold, the list stays
                     "+10 drag 300 150 300 50 10\n"  // a hundred pixels up: the list follows
                     "+15 quit\n");
    // The lines fall on script frames 3, 8, 13, 23, 33 and 48, so 80 frames cover the whole script
    // with room to spare.
    player.Frames(80);
    EXPECT_TRUE(play->finished());
    // The script acted at its frames 3 and 13 (the player's frames after the first); the clicks
    // came in the frames the fingers were lifted.
    EXPECT_EQ(clickedAt, (std::vector<int64_t>{start + 5, start + 18})) << log.Dump();
    // The list takes the drag once the finger is 10 pixels out (the event system's threshold) and
    // follows it from there: 90 of the 100 pixels. The four-pixel drag before moved nothing.
    EXPECT_NEAR(ContentY(), 90, 0.5f);
    // A quit without a code gives 0, and it is reported once.
    EXPECT_EQ(quitCodes, (std::vector<int>{0}));
}

TEST_F(ScriptedPlayTest, AWaitHoldsTheLinesAfterItAndARunOutWaitEndsThePlay) {
    engine::SceneObject* late = Place(root, "Late", {10, 10}, {});
    // The object exists from the start but is inactive, so the wait must look for a shown object
    // and not merely for one with that path.
    late->SetActive(false);
    auto play = Play("1 wait Root/Late\n"
                     "+2 tap 100 100\n"
                     "+1 wait Root/Never 20\n"
                     "+1 tap 100 100\n");
    player.Frames(30);
    EXPECT_TRUE(clickedAt.empty()) << "nothing runs past the wait";
    // Thirty player frames have passed, yet the script is still at frame 1; otherwise the +2 after
    // the wait would already be used up when the object appears.
    EXPECT_EQ(play->scriptFrame(), 1) << "script frames stand still while waiting";
    late->SetActive(true);
    // The object is activated between frames, so the next frame is the first in which the wait can
    // see it.
    const int64_t shown = engine::Time::frameCount() + 1;
    player.Frames(40);
    // One click and not two: the tap after the wait for Root/Never must not run.
    ASSERT_EQ(clickedAt.size(), 1u) << log.Dump();
    // The wait ends in script frame 1, the tap comes in frame 3, two frames later, and its press
    // and lift take two more.
    EXPECT_EQ(clickedAt[0], shown + 4);
    EXPECT_EQ(quitCodes, (std::vector<int>{kelvo::ScriptedPlay::kFailedExitCode}));
    log.Expect("script: test.txt:3: Root/Never did not show within 20 frames");
    EXPECT_TRUE(log.Contains("script: test.txt:3: Root/Never did not show within 20 frames")) << log.Dump();
    // A play stopped by a failure does not count as finished, which tells it apart from one that
    // reached its last line.
    EXPECT_FALSE(play->finished());
}

TEST_F(ScriptedPlayTest, KeysAreDownForOneFrameAndAMissingObjectCannotBeTapped) {
    // Back is accepted as another name for Escape.
    auto play = Play("2 key Back\n+3 tap Root/Gone\n");
    std::vector<bool> down;
    for (int i = 0; i < 6; ++i) {
        player.Frame();
        down.push_back(engine::Input::GetKeyDown(engine::KeyCode::Escape));
    }
    // The key is sent in script frame 2 and the game sees it in the following frame, the third,
    // and in no other.
    EXPECT_EQ(down, (std::vector<bool>{false, false, true, false, false, false}));
    // The tap falls on frame 5 of the 6 played, so a missing object fails at once instead of being
    // waited for as "wait" would.
    EXPECT_EQ(quitCodes, (std::vector<int>{kelvo::ScriptedPlay::kFailedExitCode}));
    log.Expect("script: test.txt:2: cannot tap Root/Gone: there is no object Root/Gone");
    EXPECT_TRUE(log.Contains("script: test.txt:2: cannot tap Root/Gone: there is no object Root/Gone")) << log.Dump();
}

// What the benchmarks read: one figure per frame from `timing on` to `timing off`, and a new count
// at the next `on`.
TEST_F(ScriptedPlayTest, TimingKeepsEveryFrameBetweenOnAndOff) {
    // On at 1 and off at 11 give 10 figures; on at 16 and off at 19 give 3, where a count carried
    // over would give 13.
    auto play = Play("1 timing on\n+10 timing off\n+5 timing on\n+3 timing off\n");
    player.Frames(25);
    EXPECT_TRUE(play->finished());
    EXPECT_TRUE(log.Contains("script: timing of 10 frames: main-thread CPU per frame mean ")) << log.Dump();
    EXPECT_TRUE(log.Contains("script: timing of 3 frames: main-thread CPU per frame mean ")) << log.Dump();
}

// kelvo-client reads the script before it boots: every fault ends the start with code 2 and one
// sentence, and no frame runs.
TEST(ClientScript, ABadScriptIsAStartUpError) {
    kelvo::test::TempDir dir;
    const struct {
        const char* name;
        // Strings rather than pointers, because these paths are built at run time. The files are
        // written while the table is filled, so they all exist before the first client starts.
        std::string file;
        std::string extra;
        // Only a part of the output, since the client may put more around it, such as the list of
        // known actions.
        std::string said;
    } cases[] = {
        {"missing", dir.str() + "none.txt", "--headless", "the script " + dir.str() + "none.txt does not exist"},
        {"directory", dir.str(), "--headless", "the script " + dir.str() + " is not a file"},
        {"malformed", dir.Write("bad.txt", "1 tap 1 1\n2 swipe 1 1\n"), "--headless",
         dir.str() + "bad.txt:2: unknown action 'swipe'"},
        {"in the past", dir.Write("past.txt", "90 tap 1 1\n60 key Escape\n"), "--headless",
         dir.str() + "past.txt:2: frame 60 is in the past: line 1 is at frame 90"},
        {"shot headless", dir.Write("shot.txt", "5 shot a.png\n"), "--headless", "takes screenshots (shot), which need the window"},
        {"outside", dir.Write("far.txt", "5 tap 700 10\n"), "--headless --window 640x360",
         dir.str() + "far.txt:1: (700, 10) lies outside the 640x360 window"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Standard error is merged in, so the message is found on either stream. The time limit
        // ends a client that accepted the script by mistake, and the exit code check then reports
        // it.
        const kelvo::test::CommandRun run = kelvo::test::RunCommand(
            "'" + kelvo::test::BinDir() + "/kelvo-client' --package '" + kelvo::test::BinDir() + "/../demo/package' --data '" +
            dir.str() + "data' --script '" + c.file + "' " + c.extra + " --quit-after-seconds 20 2>&1");
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_NE(run.output.find("kelvo-client: "), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
        // The right exit code alone would not show that the script was checked first, so the log
        // must also lack the boot's own line.
        EXPECT_EQ(run.output.find("GameInit"), std::string::npos) << "nothing booted\n" << run.output;
    }
}

}  // namespace
