#pragma once
// The one hidden GL window of the effects test process (offscreen EGL under the tests'
// SDL_VIDEODRIVER=offscreen): made on first use and never closed, since the GL driver leaks on
// every context teardown. The tests' cameras draw into their own targets, so its size does not
// matter. Null, with the reason, only where no GL 3.3 context can be created.
#include <string>

#include "engine/render/RenderWindow.h"

namespace kelvo::test {

inline engine::RenderWindow* EffectsWindow(std::string* error) {
    static std::string openError;
    static engine::RenderWindow* window = [] {
        engine::WindowOptions options;
        options.title = "effects";
        options.width = 64;
        options.height = 64;
        options.hidden = true;
        return engine::RenderWindow::Open(options, &openError).release();
    }();
    *error = openError;
    return window;
}

}  // namespace kelvo::test
