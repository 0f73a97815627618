#pragma once
// The player's window: an SDL window with a GL 3.3 core context, and the GL device drawing into it.
// With SDL_VIDEODRIVER=offscreen (EGL, no display) or under a virtual X server the same GL path runs
// without a screen. Events (pointer, buttons, touches, keys, close, resize) feed engine::Input.
// One window per process. Main thread.
#include <functional>
#include <memory>
#include <string>

#include "engine/render/RenderDevice.h"

namespace engine {

struct WindowOptions {
    std::string title = "Kelvo";
    int width = 1280, height = 720;
    bool hidden = false;  // no visible window (tests); offscreen drivers are always hidden
    bool vsync = false;
};

class RenderWindow {
public:
    // Null with `error` naming what is missing (no video driver, no GL 3.3 core context).
    static std::unique_ptr<RenderWindow> Open(const WindowOptions& options, std::string* error);
    ~RenderWindow();
    RenderWindow(const RenderWindow&) = delete;
    RenderWindow& operator=(const RenderWindow&) = delete;

    // A GL device on this window's context; the window must outlive it.
    std::unique_ptr<RenderDevice> CreateDevice();
    // Delivers pending window events (pointer, buttons, wheel, touches and keys into engine::Input);
    // false once the window has been asked to close.
    bool PumpEvents();
    // Also hands every raw event (a const SDL_Event*) to `listener`, before Input sees it: an
    // immediate-mode GUI drawn on this window takes its input this way. A listener that returns true
    // keeps the event from Input (the GUI's window had it); a window close always counts. Null
    // removes it.
    void SetEventListener(std::function<bool(const void* sdlEvent)> listener) { m_listener = std::move(listener); }

    int width() const;
    int height() const;
    // "4.5 (Core Profile) Mesa 22.3.6", and the renderer ("llvmpipe ...").
    const std::string& glVersion() const { return m_version; }
    const std::string& glRenderer() const { return m_renderer; }
    const std::string& videoDriver() const { return m_driver; }
    // For diagnostics drawn with an immediate-mode GUI on the same context: SDL_Window*, SDL_GLContext.
    void* nativeWindow() const { return m_window; }
    void* glContext() const { return m_context; }

private:
    RenderWindow() = default;
    void* m_window = nullptr;
    void* m_context = nullptr;
    std::string m_version, m_renderer, m_driver;
    bool m_closed = false;
    std::function<bool(const void*)> m_listener;
};

}  // namespace engine
