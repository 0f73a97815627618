#pragma once
// The one hidden 320 x 240 GL window of a UI test process (offscreen EGL under the tests'
// SDL_VIDEODRIVER=offscreen), shared by every screenshot test: a process has one window, and the GL
// driver leaks on every context teardown, so it is made on first use and never closed. Null, with
// the reason, only where no GL 3.3 context can be created.
#include <string>

#include "engine/render/RenderWindow.h"

namespace uitest {

inline engine::RenderWindow* SharedWindow(std::string* error) {
    static std::string openError;
    static engine::RenderWindow* window = [] {
        engine::WindowOptions options;
        options.title = "ui screenshot";
        options.width = 320;
        options.height = 240;
        options.hidden = true;
        return engine::RenderWindow::Open(options, &openError).release();
    }();
    *error = openError;
    return window;
}

}  // namespace uitest
