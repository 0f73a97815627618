#pragma once
// The one hidden GL window of the effects test process (offscreen EGL under the tests'
// SDL_VIDEODRIVER=offscreen): made on first use and never closed, since the GL driver leaks on
// every context teardown. 640 x 360: the screenshots are taken of its back buffer (the quality
// test's camera draws into a target of its own). Null, with the reason, only where no GL 3.3 context can be created.
#include <string>

#include "engine/render/RenderWindow.h"

namespace kelvo::test {

inline engine::RenderWindow* EffectsWindow(std::string* error) {
    static std::string openError;
    static engine::RenderWindow* window = [] {
        engine::WindowOptions options;
        options.title = "effects";
        options.width = 640;
        options.height = 360;
        options.hidden = true;
        return engine::RenderWindow::Open(options, &openError).release();
    }();
    *error = openError;
    return window;
}

}  // namespace kelvo::test
