// The log window: what it captures and keeps, what it draws and what its buttons do, the gestures
// it watches, and the entries that could break it (huge, not UTF-8, from many threads at once).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "client/diagnostics/DiagnosticsSwitch.h"
#include "client/diagnostics/LogManager.h"
#include "client/diagnostics/OutLog.h"
#include "engine/core/Application.h"
#include "engine/core/Input.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Screen.h"
#include "tests/client/diagnostics/RecordingGui.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

using namespace kelvo;

namespace {

using kelvo::GuiColor;
using kelvo::GuiRect;
using kelvo::OutLog;

// Feeds the log window through the engine's log, touches and recorded button presses, and reads
// the result from its entry list and from a recording surface that stands in for the real GUI.
// Entries, hooks and the diagnostics switch are static, so SetUp and TearDown reset them around
// each test. A test first adds the component with AddOutLog, since errors are captured only once
// it has started. Frame then draws one frame, and that is also when a press takes effect.
class OutLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        OutLog::mLines.Clear();
        kelvo::LogManager::getInstance().list.Clear();
        OutLog::hooks = {};
        kelvo::DiagnosticsSwitch::SetShown(true);
        engine::Screen::SetSize(1280, 720);
        // The errors and exceptions logged on purpose in these tests carry this word, so one
        // expectation covers them.
        log.Expect("boom");
    }
    void TearDown() override {
        OutLog::hooks = {};
        kelvo::DiagnosticsSwitch::SetShown(kelvo::DiagnosticsSwitch::testBuild());
        OutLog::mLines.Clear();
    }
    OutLog* AddOutLog() {
        auto* o = engine::SceneObject::Create("GameInit");
        OutLog* outLog = o->AddComponent<OutLog>();
        player.Frame();  // Start subscribes
        return outLog;
    }
    std::vector<std::string> Entries() {
        std::vector<std::string> out;
        // Copies the strings out, so that a result can be compared as a whole and does not change
        // when later errors arrive.
        for (const auto& e : OutLog::mLines.Snapshot()) out.push_back(*e);
        return out;
    }
    // One frame drawn on the recording surface.
    void Frame() {
        // The recording has to be turned over before the frame runs; the checks after it then see
        // what that one frame drew.
        gui.NextFrame();
        player.Frame();
    }

    kelvo::test::TestPlayer player{engine::AsyncMode::Inline};
    kelvo::test::LogCapture log;
    kelvo::test::RecordingGui gui;
};

TEST_F(OutLogTest, CapturesErrorsAndExceptionsOnlyAsMessageBreakTrace) {
    AddOutLog();
    struct Case {
        engine::LogType type;
        const char* message;
        const char* trace;
        const char* entry;  // null: not captured
    } cases[] = {
        {engine::LogType::Log, "plain", "", nullptr},
        {engine::LogType::Warning, "careful", "", nullptr},
        {engine::LogType::Assert, "boom assert", "", nullptr},
        {engine::LogType::Error, "boom error", "", "boom error, \n, "},
        {engine::LogType::Exception, "boom exception", "at Game.lua:3\nat Core.lua:9", "boom exception, \n, at Game.lua:3\nat Core.lua:9"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        engine::Log::Write(c.type, c.message, c.trace);
        if (c.entry) expected.push_back(c.entry);
        // Compared after each write and not just at the end, so that a failure names the log type
        // that was wrongly kept or dropped.
        EXPECT_EQ(Entries(), expected) << c.message;
    }
}

TEST_F(OutLogTest, The202ndErrorRemovesTheFirstLeaving201) {
    AddOutLog();
    for (int i = 1; i <= 202; ++i) engine::Log::Error("boom " + std::to_string(i));
    const auto entries = Entries();
    // The list may hold 201 entries, so only the 202nd write removes one, and "boom 1" is the one
    // that goes.
    ASSERT_EQ(entries.size(), 201u);
    EXPECT_EQ(entries.front(), "boom 2, \n, ");
    EXPECT_EQ(entries.back(), "boom 202, \n, ");
}

TEST_F(OutLogTest, LogJoinsItsTextsWithCommas) {
    // An empty text still gets its separators, which is why two commas follow the b. The captured
    // errors have the same shape, with a line break as the middle text.
    OutLog::Log({"a", "b", "", "c"});
    OutLog::Log(std::vector<std::string>{"only"});
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a, b, , c", "only"}));
}

TEST_F(OutLogTest, DestroyOutLogStopsTheCaptureUntilANewOneStarts) {
    OutLog* outLog = AddOutLog();
    engine::Log::Error("boom before");
    ASSERT_EQ(Entries().size(), 1u);
    outLog->DestroyOutLog();
    EXPECT_TRUE(Entries().empty());
    // The flag is static and outlives the component, so capture stays off until another OutLog
    // starts and clears it.
    EXPECT_TRUE(OutLog::isNotPrintAndRecord.load());
    engine::Log::Error("boom while gone");
    player.Frame();
    EXPECT_TRUE(Entries().empty());
    EXPECT_EQ(engine::SceneObject::Find("GameInit")->GetComponent<OutLog>(), nullptr);

    AddOutLog();
    EXPECT_FALSE(OutLog::isNotPrintAndRecord.load());
    engine::Log::Error("boom again");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"boom again, \n, "}));
}

TEST_F(OutLogTest, WindowRectangleFollowsTheScreen) {
    struct Case {
        int w, h;
        GuiRect rect;
    } cases[] = {
        {1280, 720, {32, 72, 1216, 576}},
        // Integer tenths: 1085 / 10 = 108, so the window is 1026 wide, centred by what is left.
        {1085, 1923, {29.5f, 192, 1026, 1536}},
        {9, 9, {4.5f, 0, 0, 0}},
    };
    // A tenth is the screen size divided by 10 as integers; the window is 9.5 tenths wide and 8
    // high, and its top is one tenth down. For 1280x720 that is 128 * 9.5 = 1216 wide, (1280 -
    // 1216) / 2 = 32 from the left, and 72 * 8 = 576 high. At 9x9 a tenth is 0, so the window has
    // no size and only the centring leaves 4.5.
    for (const auto& c : cases) EXPECT_EQ(OutLog::WindowRectFor(c.w, c.h), c.rect) << c.w << "x" << c.h;
    // The size is set before the component is added, because its rectangle is worked out from the
    // screen it finds then.
    engine::Screen::SetSize(1085, 1923);
    EXPECT_EQ(AddOutLog()->windowRect, (GuiRect{29.5f, 192, 1026, 1536}));
}

TEST_F(OutLogTest, RedButtonOpensTheErrorWindowWhoseButtonsCleanSwitchAndClose) {
    OutLog* outLog = AddOutLog();
    Frame();
    EXPECT_TRUE(gui.buttons.empty()) << "no entry, no button";

    engine::Log::Error("boom one");
    engine::Log::Exception("boom two", "trace line");
    kelvo::LogManager::getInstance().showLog("first message");
    kelvo::LogManager::getInstance().showLog("second message");
    Frame();
    ASSERT_EQ(gui.buttons.size(), 1u);
    EXPECT_EQ(gui.buttons[0].label, "有  错");
    EXPECT_EQ(gui.buttons[0].rect, (GuiRect{270, 1, 120, 40}));
    EXPECT_EQ(gui.buttons[0].color, GuiColor::Red());
    EXPECT_TRUE(gui.windows.empty());

    gui.Press("有  错");
    // One frame is enough here: the red button is handled before the window is drawn, so the
    // window opens in the same frame.
    Frame();
    EXPECT_TRUE(outLog->WindowSwitch);
    ASSERT_EQ(gui.windows.size(), 1u);
    const auto& w = gui.windows[0];
    EXPECT_EQ(w.id, 0);
    EXPECT_EQ(w.title, "错误窗口");
    EXPECT_EQ(w.rect, outLog->windowRect);
    EXPECT_EQ(w.header, "Error");
    // Each entry is split at its line breaks. "boom one" has an empty trace, so its second line is
    // only the separator; two entries give four lines.
    EXPECT_EQ(w.lines, (std::vector<std::string>{"boom one, ", ", ", "boom two, ", ", trace line"}));
    EXPECT_EQ(w.lineStyle.fontSize, 26);
    EXPECT_EQ(w.lineStyle.color, GuiColor::White());
    EXPECT_EQ(w.buttonHeight, 40);
    EXPECT_EQ(w.buttons, (std::vector<std::string>{"Clean", "ShowLog", "Close"}));

    // ShowLog: the Lua messages, newest first.
    gui.Press("ShowLog");
    Frame();
    // The window's buttons come after its lines, so the first frame still shows the errors and
    // only the second shows the messages.
    Frame();
    ASSERT_EQ(gui.windows.size(), 1u);
    EXPECT_EQ(gui.windows[0].header, "Log");
    ASSERT_EQ(gui.windows[0].lines.size(), 2u);
    // Only the beginning is compared, which leaves the seconds of the stamp open.
    EXPECT_EQ(gui.windows[0].lines[0].rfind("second message Time: ", 0), 0u);
    EXPECT_EQ(gui.windows[0].lines[1].rfind("first message Time: ", 0), 0u);

    // Clean empties the captured errors (not the messages); the red button goes with them.
    gui.Press("Clean");
    Frame();
    EXPECT_TRUE(Entries().empty());
    EXPECT_EQ(kelvo::LogManager::getInstance().list.size(), 2u);
    // The red button of the previous frame was drawn before Clean was handled, so its absence
    // shows one frame later.
    Frame();
    EXPECT_TRUE(gui.buttons.empty());
    ASSERT_EQ(gui.windows.size(), 1u) << "the window stays open on the message list";

    gui.Press("Close");
    Frame();
    Frame();
    EXPECT_FALSE(outLog->WindowSwitch);
    EXPECT_TRUE(gui.windows.empty());
}

TEST_F(OutLogTest, NothingIsDrawnWhileTheDiagnosticsAreHiddenButEntriesAreKept) {
    AddOutLog();
    kelvo::DiagnosticsSwitch::SetShown(false);
    engine::Log::Error("boom hidden");
    Frame();
    EXPECT_TRUE(gui.buttons.empty());
    // Hiding stops the drawing, not the capture, so an error from a hidden phase can still be
    // looked at later.
    EXPECT_EQ(Entries().size(), 1u);
}

TEST_F(OutLogTest, HugeAndBrokenEntriesAreKeptWholeAndShownSafely) {
    OutLog* outLog = AddOutLog();
    const std::string huge(1 << 20, 'x');
    engine::Log::Error("boom " + huge);
    engine::Log::Error("boom \xC3\x28 bad \xFF\xFE tail \xE4\xB8");  // a broken pair, bytes never in UTF-8, a cut sequence
    std::string manyLines;
    for (int i = 0; i < 1000; ++i) manyLines += "line\n";
    engine::Log::Exception("boom deep", manyLines);
    Frame();
    const auto entries = Entries();
    ASSERT_EQ(entries.size(), 3u);
    // The added bytes are "boom " in front and the comma, space, line break, comma, space behind,
    // five each.
    EXPECT_EQ(entries[0].size(), 5 + huge.size() + 5) << "the entry itself is whole";

    const kelvo::LogView& view = outLog->errorLines();
    ASSERT_EQ(view.entryCount(), 3u);
    // The megabyte line is cut at the display limit and ends in an ellipsis.
    const std::string_view first = view.Line(0);
    // The ellipsis takes three bytes in UTF-8 and comes on top of the limit.
    EXPECT_LE(first.size(), kelvo::LogView::kMaxLineBytes + 3);
    EXPECT_EQ(first.substr(first.size() - 3), "\xE2\x80\xA6");
    // Bad bytes show as U+FFFD.
    EXPECT_EQ(view.Line(2), "boom \xEF\xBF\xBD( bad \xEF\xBF\xBD\xEF\xBF\xBD tail \xEF\xBF\xBD\xEF\xBF\xBD, ");
    // The long trace stops after the per-entry limit with a count of what is left.
    EXPECT_EQ(view.lineCount(), 2 + 2 + kelvo::LogView::kMaxLinesPerEntry + 1);
    EXPECT_EQ(view.Line(view.lineCount() - 1), "\xE2\x80\xA6 (802 more lines)");
}

TEST_F(OutLogTest, WritersOnManyThreadsKeepTheNewest201WholeEntries) {
    AddOutLog();
    constexpr int kThreads = 4, kEach = 5000;
    // Counts the writers still at work, so that this thread can keep drawing while they log and
    // stop once all are done.
    std::atomic<int> running{kThreads};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([t, &running] {
            for (int i = 0; i < kEach; ++i) engine::Log::Error("boom t" + std::to_string(t) + " #" + std::to_string(i));
            --running;
        });
    // The window is drawn all along.
    gui.Press("有  错");
    while (running > 0) Frame();
    // A writer lowers the counter just before it ends, so it may still be running here; destroying
    // a thread that was not joined would end the process.
    for (auto& w : writers) w.join();
    // Draws once more after the last write, so that the recorded window matches the final entries.
    Frame();
    const auto entries = Entries();
    ASSERT_EQ(entries.size(), 201u);
    int lastOfEach = 0;
    for (const auto& e : entries) {
        ASSERT_EQ(e.rfind("boom t", 0), 0u) << e;
        // With the right beginning and this end, an entry was not cut or mixed with another
        // writer's text.
        ASSERT_EQ(e.substr(e.size() - 5), ", \n, ") << e;
        // The comma closes the number, so only #4999 counts and not a longer number that begins
        // with it.
        lastOfEach += e.find(" #" + std::to_string(kEach - 1) + ",") != std::string::npos;
    }
    // Every writer's last entry is among the newest 201 unless the others wrote 201 after it.
    EXPECT_GE(lastOfEach, 1);
    ASSERT_EQ(gui.windows.size(), 1u);
    EXPECT_EQ(gui.windows[0].lines.size(), 201u * 2);
}

TEST_F(OutLogTest, FourFingersOpenTheGmWindowEveryFrameOnceLuaHasLoaded) {
    AddOutLog();
    bool loaded = false;
    std::vector<std::pair<std::string, std::string>> chunks;
    // The hooks refer to variables of this test, so they must not be called after it; TearDown
    // clears them before another test can run a frame.
    OutLog::hooks.luaLoaded = [&] { return loaded; };
    OutLog::hooks.doString = [&](std::string_view chunk, const std::string& name) { chunks.emplace_back(chunk, name); };
    auto touch = [](int fingers) {
        for (int f = 0; f < fingers; ++f) {
            engine::Touch t;
            t.fingerId = f;
            t.position = {100.0f + f, 100};
            t.phase = engine::TouchPhase::Began;
            engine::Input::InjectTouch(t);
        }
    };
    touch(4);
    player.Frame();
    EXPECT_TRUE(chunks.empty()) << "not before the Lua environment has loaded";
    loaded = true;
    player.Frames(2);  // the fingers stay down
    // Two frames with the fingers held give two calls: the gesture is checked by the number of
    // fingers down, not by the moment they land.
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].first, "GOpenWindow(\"GMWindow\")");
    EXPECT_EQ(chunks[0].second, "chunk");
    // Lifts the four fingers. Without this, finger 3 would stay down beside the new touches 0 to 2
    // and they would still make four.
    engine::Input::Reset();
    touch(3);
    player.Frame();
    EXPECT_EQ(chunks.size(), 2u) << "three fingers are not the gesture";
}

TEST_F(OutLogTest, TouchInspectionLogsAndCopiesTheNamesUnderANewTouch) {
    OutLog* outLog = AddOutLog();
    OutLog::hooks.luaLoaded = [] { return true; };
    std::vector<engine::Vector2> asked;
    OutLog::hooks.clickUiNames = [&](engine::Vector2 at) {
        asked.push_back(at);
        return std::vector<std::string>{"UIRoot/RootCanvas/Bag/Close", "UIRoot/RootCanvas/Bag"};
    };
    engine::Touch t;
    t.position = {40, 60};
    t.phase = engine::TouchPhase::Began;
    engine::Input::InjectTouch(t);
    player.Frame();
    // The Lua side reports itself loaded here, so it is the inspection switch alone that keeps the
    // hook from being asked.
    EXPECT_TRUE(asked.empty()) << "off until switched on";

    outLog->SwitchUiClickLevel();
    engine::Input::InjectTouch(t);
    player.Frames(3);  // began once, then stationary
    // Three frames but one question: only the frame in which the touch begins is inspected, not
    // those in which it rests.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].x, 40);
    EXPECT_EQ(asked[0].y, 60);
    const std::string text = "ui click level count: 2\n0 : UIRoot/RootCanvas/Bag/Close\n1 : UIRoot/RootCanvas/Bag";
    EXPECT_EQ(log.Count(text, engine::LogType::Log), 1);
    EXPECT_EQ(engine::Application::clipboard(), text);
    // With no names there is only the count, without a line break after it.
    EXPECT_EQ(OutLog::ClickLevelText({}), "ui click level count: 0");

    // Without the pointer-event layer it says so once instead of copying nothing.
    OutLog::hooks.clickUiNames = nullptr;
    for (int i = 0; i < 2; ++i) {
        engine::Input::InjectTouch(t);
        player.Frames(2);
    }
    // Two separate touches were made, so a warning for each would give 2.
    EXPECT_EQ(log.Count("no pointer-event layer", engine::LogType::Warning), 1);
}

}  // namespace
