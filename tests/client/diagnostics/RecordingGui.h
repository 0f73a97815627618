#pragma once
// A diagnostics surface for tests: keeps what was drawn in the last frame and presses the buttons a
// test names, the frame it names them (one press each).
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "client/diagnostics/DebugGui.h"

namespace kelvo::test {

class RecordingGui final : public DebugGui {
public:
    struct DrawnButton {
        GuiRect rect;
        std::string label;
        GuiColor color;
    };
    struct DrawnLabel {
        GuiRect rect;
        std::string text;
        LabelStyle style;
    };
    struct DrawnWindow {
        int id = 0;
        GuiRect rect;
        std::string title, header;
        std::vector<std::string> lines;
        LabelStyle lineStyle;
        float buttonHeight = 0;
        std::vector<std::string> buttons;
    };

    RecordingGui() { DebugGui::SetCurrent(this); }
    ~RecordingGui() override {
        if (DebugGui::Current() == this) DebugGui::SetCurrent(nullptr);
    }

    // Drawn since the last NextFrame().
    std::vector<DrawnButton> buttons;
    std::vector<DrawnLabel> labels;
    std::vector<DrawnWindow> windows;

    void NextFrame() {
        buttons.clear();
        labels.clear();
        windows.clear();
    }
    // The button (a free one, or one of a window's row) with this label is pressed when next drawn.
    void Press(const std::string& label) { m_press.insert(label); }

    bool Button(const GuiRect& rect, std::string_view label, GuiColor color) override {
        buttons.push_back({rect, std::string(label), color});
        return m_press.erase(std::string(label)) > 0;
    }
    void Label(const GuiRect& rect, std::string_view text, const LabelStyle& style) override {
        labels.push_back({rect, std::string(text), style});
    }
    int Window(const ListWindow& w) override {
        DrawnWindow d{w.id, w.rect, std::string(w.title), std::string(w.header), {}, w.lineStyle, w.buttonHeight, {}};
        if (w.lines)
            w.lines->Visit(0, w.lines->count(), [](void* out, std::string_view text) {
                static_cast<std::vector<std::string>*>(out)->emplace_back(text);
            }, &d.lines);
        int pressed = -1;
        for (size_t i = 0; i < w.buttons.size(); ++i) {
            d.buttons.emplace_back(w.buttons[i]);
            if (pressed < 0 && m_press.erase(std::string(w.buttons[i]))) pressed = static_cast<int>(i);
        }
        windows.push_back(std::move(d));
        return pressed;
    }

private:
    std::set<std::string> m_press;
};

}  // namespace kelvo::test
