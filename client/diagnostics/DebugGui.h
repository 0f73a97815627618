#pragma once
// The immediate-mode surface the diagnostics draw on during the loop's GUI step: a button, a
// label, and a fixed window with a scrolling list of lines and a row of buttons under it. Every
// call is made again each frame; a press is reported on the frame it happened.
//
// Positions are screen pixels from the top-left corner. The window client installs the Dear ImGui
// surface (ImGuiStep); with none installed (headless runs, most tests) `DebugGui::Current()` is
// null and the diagnostics keep their data without drawing. Main thread.
#include <cstddef>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"

namespace kelvo {

struct GuiRect {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const GuiRect&) const = default;
};

struct GuiColor {
    float r = 1, g = 1, b = 1, a = 1;
    bool operator==(const GuiColor&) const = default;
    static constexpr GuiColor White() { return {1, 1, 1, 1}; }
    static constexpr GuiColor Red() { return {1, 0, 0, 1}; }
};

struct LabelStyle {
    float fontSize = 26;
    bool bold = false;
    GuiColor color = GuiColor::White();
};

// The lines of a list window, asked for by index range (only the visible ones are asked for).
class GuiLines {
public:
    virtual ~GuiLines() = default;
    virtual size_t count() const = 0;
    // Calls `line` for each line in [first, last), in order.
    virtual void Visit(size_t first, size_t last, void (*line)(void* context, std::string_view text), void* context) const = 0;
};

struct ListWindow {
    int id = 0;
    GuiRect rect;
    std::string_view title;
    std::string_view header;  // the label above the lines
    const GuiLines* lines = nullptr;
    LabelStyle lineStyle;
    float buttonHeight = 40;
    std::vector<std::string_view> buttons;  // drawn in a row below the list
    engine::Vector2* scroll = nullptr;      // receives the list's scroll position, when set
};

class DebugGui {
public:
    virtual ~DebugGui() = default;

    // True on the frame the button was pressed. `color` tints the button.
    virtual bool Button(const GuiRect& rect, std::string_view label, GuiColor color) = 0;
    virtual void Label(const GuiRect& rect, std::string_view text, const LabelStyle& style) = 0;
    // Draws the window where `window.rect` says (it cannot be dragged); returns the index of the
    // button pressed this frame, or -1.
    virtual int Window(const ListWindow& window) = 0;

    static DebugGui* Current() { return s_current; }
    // The surface drawn on from now on (null: none). The caller keeps it alive while installed.
    static void SetCurrent(DebugGui* gui) { s_current = gui; }

private:
    static inline DebugGui* s_current = nullptr;
};

}  // namespace kelvo
