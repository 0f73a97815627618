/*
 * Records errors and exceptions from the engine log and draws them, or the LogManager messages, in
 * a window. Capture hands each entry through Log and Join to the static mLines; the two LogViews
 * follow the logs, and OnGUI refreshes them before it draws. Start subscribes the capture, and it
 * ends in DestroyOutLog, OnDestroy or the destructor, whichever comes first. The entries and the
 * recording flag are static, so they outlive a component and are shared by all instances.
 */
#include "client/diagnostics/OutLog.h"

#include "client/diagnostics/DiagnosticsSwitch.h"
#include "client/diagnostics/LogManager.h"
#include "engine/core/Application.h"
#include "engine/core/Input.h"
#include "engine/ui/Screen.h"

namespace kelvo {

BoundedLog OutLog::mLines{OutLog::kMaxEntries};
std::atomic<bool> OutLog::isNotPrintAndRecord{false};

namespace {

// The entry builder, one per logging thread so writers never share it.
thread_local std::string strBuild = [] {
    std::string s;
    s.reserve(512);
    return s;
}();

template <class Range>
void Join(const Range& objs) {
    // clear() leaves the capacity in place, so entries of ordinary length are built without a new
    // allocation.
    strBuild.clear();
    bool first = true;
    for (const auto& o : objs) {
        if (!first) strBuild.append(", ");
        strBuild.append(o);
        first = false;
    }
    // The entry gets its own copy of the text, which leaves the builder free for the next call on
    // this thread.
    OutLog::mLines.Append(std::make_shared<const std::string>(strBuild));
    // A huge entry must not keep its capacity in every thread that ever logged one.
    if (strBuild.capacity() > 4096) {
        strBuild = std::string();
        strBuild.reserve(512);
    }
}

// Adapts a LogView to the surface's line source.
class ViewLines final : public GuiLines {
public:
    // Holds only a reference, so the view must outlive this adapter.
    explicit ViewLines(const LogView& view) : m_view(view) {}
    size_t count() const override { return m_view.lineCount(); }
    void Visit(size_t first, size_t last, void (*line)(void*, std::string_view), void* context) const override {
        // The callback is a plain function pointer, so its state travels in context and the lambda
        // passes both on.
        m_view.ForLines(first, last, [&](std::string_view text) { line(context, text); });
    }

private:
    const LogView& m_view;
};

}  // namespace

// Errors are listed oldest first, messages newest first. The views keep references, which works
// because mLines is static and the LogManager instance is never destroyed.
OutLog::OutLog() : m_errors(mLines, false), m_messages(LogManager::getInstance().list, true) {}

OutLog::~OutLog() { Unsubscribe(); }

void OutLog::Log(std::initializer_list<std::string_view> objs) { Join(objs); }
void OutLog::Log(const std::vector<std::string>& objs) { Join(objs); }

GuiRect OutLog::WindowRectFor(int width, int height) {
    // Integer division drops the remainder. A 1280 x 720 screen gives tenth 128, so the window is
    // 1216 wide at x 32 and 576 high at y 72.
    const float tenth = static_cast<float>(width / 10);
    GuiRect r;
    r.x = (static_cast<float>(width) - tenth * 9.5f) * 0.5f;
    r.y = static_cast<float>(height / 10);
    r.width = tenth * 9.5f;
    r.height = static_cast<float>(height / 10) * 8;
    return r;
}

std::string OutLog::ClickLevelText(const std::vector<std::string>& names) {
    // Two names A and B give three lines: the count 2, then "0 : A" and "1 : B".
    std::string text = "ui click level count: " + std::to_string(names.size());
    for (size_t i = 0; i < names.size(); ++i) text += "\n" + std::to_string(i) + " : " + names[i];
    return text;
}

void OutLog::Awake() { windowRect = WindowRectFor(engine::Screen::width(), engine::Screen::height()); }

void OutLog::Start() {
    // DestroyOutLog leaves this static flag true, so a component started later has to clear it or
    // it would capture nothing.
    isNotPrintAndRecord.store(false);
    Subscribe();
}

void OutLog::Capture(const std::string& condition, const std::string& stackTrace, engine::LogType type) {
    if (type != engine::LogType::Error && type != engine::LogType::Exception) return;
    // Relaxed order is enough because the flag guards no other data; a capture on another thread
    // may see the change slightly late.
    if (isNotPrintAndRecord.load(std::memory_order_relaxed)) return;
    Log({condition, "\n", stackTrace});
}

void OutLog::Subscribe() {
    // An id of 0 means not subscribed, so a second call does not register the capture twice.
    if (!m_subscription) m_subscription = engine::Log::Subscribe(&OutLog::Capture);
}

void OutLog::Unsubscribe() {
    if (m_subscription) engine::Log::Unsubscribe(m_subscription);
    // Several teardown paths come through here; the zeroed id turns the later calls into no-ops.
    m_subscription = 0;
}

void OutLog::DestroyOutLog() {
    mLines.Clear();
    strBuild.clear();
    isNotPrintAndRecord.store(true);
    Unsubscribe();
    m_destroying = true;
    engine::Object::Destroy(this);
}

void OutLog::Update() {
    if (!hooks.luaLoaded || !hooks.luaLoaded()) return;
    // Tests the number of touches, not a change in it, so the chunk runs in each frame that has
    // four or more.
    if (engine::Input::touchCount() >= 4 && hooks.doString) hooks.doString("GOpenWindow(\"GMWindow\")", "chunk");
    if (isOpenUiClickLevel && engine::Input::touchCount() > 0) {
        const engine::Touch first = engine::Input::GetTouch(0);
        // Only the frame in which the first touch begins counts, so holding or dragging a finger
        // does not inspect again.
        if (first.phase == engine::TouchPhase::Began) Inspect(first.position);
    }
}

void OutLog::Inspect(engine::Vector2 position) {
    if (!hooks.clickUiNames) {
        // Warns once per component; otherwise each new touch would repeat the message.
        if (!m_warnedNoInspection)
            engine::Log::Warning("OutLog: the touch inspection is on, but no pointer-event layer can name the UI under a touch");
        m_warnedNoInspection = true;
        return;
    }
    const std::string text = ClickLevelText(hooks.clickUiNames(position));
    engine::Log::Info(text);
    engine::Application::SetClipboard(text);
}

void OutLog::OnGUI() {
    // The lists follow the logs whether or not anything is drawn.
    m_errors.Refresh();
    m_messages.Refresh();
    DebugGui* gui = DebugGui::Current();
    if (!gui || !DiagnosticsSwitch::shown()) return;
    // The button needs at least one captured error, but a window already open stays open after the
    // entries are cleared.
    if (m_errors.entryCount() > 0 && gui->Button({270, 1, btn1W, btn1H}, "有  错", GuiColor::Red())) WindowSwitch = !WindowSwitch;
    if (!WindowSwitch) return;
    // Lives on the stack and is lent to the window by pointer, so it must last until gui->Window
    // returns.
    ViewLines lines(state ? m_errors : m_messages);
    ListWindow window;
    window.id = 0;
    window.rect = windowRect;
    window.title = "错误窗口";
    window.header = state ? "Error" : "Log";
    window.lines = &lines;
    window.lineStyle = {fontSize, false, GuiColor::White()};
    window.buttonHeight = btn1H;
    window.buttons = {"Clean", "ShowLog", "Close"};
    window.scroll = &pos;
    // The case numbers are positions in window.buttons, so the two must change together. Clean
    // empties the captured errors even while the messages are showing.
    switch (gui->Window(window)) {
        case 0: mLines.Clear(); break;
        case 1: state = !state; break;
        case 2: WindowSwitch = false; break;
        default: break;
    }
}

void OutLog::OnDestroy() { Unsubscribe(); }

}  // namespace kelvo
