#pragma once
// What kelvo-client draws with: a window with the GL 3.3 renderer, or the null renderer when
// headless, plus the screenshot of one frame. Main thread; made after the player and destroyed
// before it.
#include <cstdint>
#include <memory>
#include <string>

namespace engine {
class Player;
class RenderSystem;
class RenderWindow;
}  // namespace engine

struct DisplayOptions {
    bool headless = false;
    int width = 1280, height = 720;
    std::string title = "Kelvo";
    std::string screenshotPath;   // empty: none
    int64_t screenshotFrame = 1;  // the frame (counted from 1) whose back buffer is written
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

private:
    std::unique_ptr<engine::RenderWindow> m_window;
    std::unique_ptr<engine::RenderSystem> m_render;
    DisplayOptions m_options;
    int m_events = 0;
    bool m_written = false;
    bool m_failed = false;
};

// "640x480" -> width and height; false for anything else or a side outside 1..16384.
bool ParseWindowSize(const std::string& text, int* width, int* height);
