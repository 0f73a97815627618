#pragma once
// The in-game log window of test builds: it collects the errors and exceptions of the engine log
// (at most 201 entries, oldest first) and shows them, or the Lua message list of LogManager, in a
// window opened by a red button. Per frame, once the Lua game has loaded, four fingers on the
// screen open the game's GM window, and the touch inspection (when switched on) logs and copies the
// names of the UI elements under a new touch.
//
// Added to the boot object by GameInit::OutLogEnable when "isDebug" is true; DestroyOutLog removes
// it and stops the capture.
//
// Threads: the capture runs on whichever thread logged (Log and the static entry list may be used
// from any thread, without waiting for the window's drawing); everything else is main thread.
// The Lua game and the pointer-event layer are reached through `hooks`, which the boot wiring and
// the pointer-routing room install; an absent hook means that part does nothing.
#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/diagnostics/BoundedLog.h"
#include "client/diagnostics/DebugGui.h"
#include "client/diagnostics/LogView.h"
#include "engine/core/Component.h"
#include "engine/core/Log.h"
#include "engine/core/Math.h"

namespace kelvo {

class OutLog : public engine::Component {
    KELVO_COMPONENT(OutLog)
public:
    // More than 200 entries and the oldest goes before the next is added: 201 at most.
    static constexpr size_t kMaxEntries = 201;

    struct Hooks {
        // True once the Lua environment has loaded.
        std::function<bool()> luaLoaded;
        // Runs a Lua chunk under a chunk name; Lua errors are the runner's to log.
        std::function<void(std::string_view chunk, const std::string& chunkName)> doString;
        // Names of the UI elements under a screen position (origin bottom-left), topmost first.
        std::function<std::vector<std::string>(engine::Vector2 screenPosition)> clickUiNames;
    };
    static inline Hooks hooks;

    // Captured entries, oldest first.
    static BoundedLog mLines;
    // When true nothing is captured.
    static std::atomic<bool> isNotPrintAndRecord;

    bool WindowSwitch = false;
    GuiRect windowRect;
    engine::Vector2 pos{0, 0};
    float btn1W = 120, btn1H = 40;
    float fontSize = 26;
    // true: the captured errors; false: the LogManager list.
    bool state = true;
    bool isOpenUiClickLevel = false;

    OutLog();
    ~OutLog() override;

    // Appends one entry: the texts joined with ", ". Any thread.
    static void Log(std::initializer_list<std::string_view> objs);
    static void Log(const std::vector<std::string>& objs);
    // Empties the entries and this thread's builder, stops the capture and destroys the component.
    void DestroyOutLog();
    void SwitchUiClickLevel() { isOpenUiClickLevel = !isOpenUiClickLevel; }
    // True once DestroyOutLog ran (the component itself goes at the end of the frame).
    bool destroying() const { return m_destroying; }

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnGUI() override;
    void OnDestroy() override;
    uint32_t WantedCallbacks() const override { return kUpdate | kGUI; }

    // The window rectangle for a screen of `width` x `height` pixels.
    static GuiRect WindowRectFor(int width, int height);
    // The text the touch inspection logs and copies for these names.
    static std::string ClickLevelText(const std::vector<std::string>& names);

    // The lines the window lists (main thread; refreshed by each GUI pass).
    const LogView& errorLines() const { return m_errors; }
    const LogView& messageLines() const { return m_messages; }

private:
    static void Capture(const std::string& condition, const std::string& stackTrace, engine::LogType type);
    void Subscribe();
    void Unsubscribe();
    void Inspect(engine::Vector2 position);

    int m_subscription = 0;
    LogView m_errors;
    LogView m_messages;
    bool m_warnedNoInspection = false;
    bool m_destroying = false;
};

}  // namespace kelvo
