#pragma once
// What kelvo-client draws with: a window with the GL 3.3 renderer, or the null renderer when
// headless, with the canvases drawn over the cameras, plus the screenshot of one frame. Main thread; made after the player and destroyed
// before it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>


namespace engine {
class Player;
class RenderSystem;
class RenderWindow;
class UiRenderer;
}  // namespace engine

namespace kelvo {

class ImGuiStep;

struct DisplayOptions {
    bool headless = false;
    int width = 1280, height = 720;
    std::string title = "Kelvo";
    std::string screenshotPath;   // empty: none
    int64_t screenshotFrame = 1;  // the frame (counted from 1) whose back buffer is written
    // Moments instead of frame numbers, for runs whose timing varies (empty: none).
    std::string screenshotBoxPath;   // the frame that first drew a message box
    std::string screenshotLastPath;  // the frame in which the game asked to quit
};

class ClientDisplay {
public:
    ClientDisplay();
    ~ClientDisplay();
    // Opens the window (or the null renderer) and hooks rendering, window events and the screenshot
    // into the player's loop. False with `error` saying what is missing.
    bool Start(const DisplayOptions& options, engine::Player& player, std::string* error);
    // Logs when a screenshot was asked for but its frame was never drawn.
    void Finish(int64_t framesRun);
    bool screenshotWritten() const { return m_written; }
    // True when a picture asked for could not be written (the reason was logged).
    bool screenshotFailed() const { return m_failed; }
    // Writes the picture of the frame being run (asked for before its present); `what` names it in
    // the log. Needs the window (the null renderer keeps no pixels: the failure is logged).
    void CaptureThisFrame(const std::string& path, const std::string& what);
    // The renderer, once started (its device's live counts: textures, targets, meshes).
    engine::RenderSystem* renderSystem() const { return m_render.get(); }

    // True when one of the options asks for a screenshot (they all need the GL renderer).
    static bool WantsScreenshot(const DisplayOptions& options);

private:
    std::unique_ptr<engine::RenderWindow> m_window;
    std::unique_ptr<engine::RenderSystem> m_render;
    std::unique_ptr<engine::UiRenderer> m_ui;  // the canvases (update window, boxes, game UI)
    // The diagnostics' surface over everything else, when they are shown (a test build, --debug-ui).
    std::unique_ptr<kelvo::ImGuiStep> m_gui;
    DisplayOptions m_options;
    // Writes the back buffer of `frame` to `path` at that frame's present; `what` names it in the log.
    void Capture(int64_t frame, const std::string& path, const std::string& what);

    int m_events = 0;
    int m_moments = 0;
    bool m_boxCaptured = false, m_lastCaptured = false;
    bool m_written = false;
    bool m_failed = false;
    std::vector<std::string> m_settled;  // paths whose capture ran (written or failed)
};

}  // namespace kelvo
