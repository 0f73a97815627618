/*
 * Holds one surface size and dpi for the whole program, starting at 1280 by 720 and 96; SetDpi
 * ignores values not above zero.
 */
#include "engine/ui/Screen.h"

namespace engine {

namespace {
int g_width = 1280, g_height = 720;
float g_dpi = 96;
}  // namespace

int Screen::width() { return g_width; }
int Screen::height() { return g_height; }
float Screen::dpi() { return g_dpi; }
void Screen::SetSize(int width, int height) {
    if (width < 1 || height < 1) return;
    g_width = width;
    g_height = height;
}
void Screen::SetDpi(float dpi) {
    if (dpi > 0) g_dpi = dpi;
}

}  // namespace engine
