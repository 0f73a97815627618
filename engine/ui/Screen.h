#pragma once
// The size of the drawing surface in pixels, as overlay canvases and scalers see it. The window
// (or a test) sets it; screen coordinates have their origin at the bottom-left, y up, matching
// engine::Input. Main thread only.
namespace engine {

class Screen {
public:
    static int width();
    static int height();
    static float dpi();
    // Sizes below 1 are refused (the previous size stays).
    static void SetSize(int width, int height);
    static void SetDpi(float dpi);
};

}  // namespace engine
