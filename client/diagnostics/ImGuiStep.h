#pragma once
// The diagnostics' surface in the client's window: Dear ImGui on the window's GL context, drawn in
// the loop's immediate-mode GUI step over everything the renderer drew.
//
// Frame: the GUI systems of the player begin the ImGui frame before the components' OnGUI (where
// OutLog and HUDFPS call this surface) and finish and draw it after them, before the present, so a
// screenshot of the frame holds the diagnostics too.
//
// Input: the step is the window's event listener. ImGui sees every pointer and wheel event first;
// while the pointer is over one of its windows (or a press began there) the event does not reach
// the game, nor does a touch that lands on one of them, so taps on the log window never reach the
// game's UI.
//
// Fonts: the face for the texts (with Chinese glyphs for the labels) and the bold face of the
// frame-rate label, with the glyphs of the diagnostics' own texts, Latin and common Chinese
// characters. DebugFonts::FromSystem finds them among the system's fonts; a pack's fonts may be
// given instead.
//
// One step at a time, made after the window and destroyed before it. Main thread.
#include <memory>
#include <string>
#include <vector>

#include "client/diagnostics/DebugGui.h"

namespace engine {
class Player;
class RenderWindow;
}  // namespace engine

namespace kelvo {

struct DebugFontFile {
    std::shared_ptr<const std::string> bytes;  // a TrueType or OpenType file, or a collection
    int faceIndex = 0;                         // the face within a collection
    std::string name;                          // where it came from, for the log
    explicit operator bool() const { return bytes && !bytes->empty(); }
};

struct DebugFonts {
    DebugFontFile regular;  // the lines, buttons and titles (needs the Chinese labels' glyphs)
    DebugFontFile bold;     // the frame-rate label; the regular face stands in when absent
    // The first of the usual system fonts that exist; empty files when none is found.
    static DebugFonts FromSystem();
    static DebugFontFile ReadFile(const std::string& path, int faceIndex = 0);
};

class ImGuiStep final : public DebugGui {
public:
    // Starts ImGui on the window's context and hooks it into the player's GUI step and the window's
    // events; installs itself as DebugGui::Current(). Null with `error` when it cannot start (no GL
    // 3.3 backend, no usable font).
    static std::unique_ptr<ImGuiStep> Start(engine::Player& player, engine::RenderWindow& window, const DebugFonts& fonts,
                                            std::string* error);
    ~ImGuiStep() override;
    ImGuiStep(const ImGuiStep&) = delete;
    ImGuiStep& operator=(const ImGuiStep&) = delete;

    bool Button(const GuiRect& rect, std::string_view label, GuiColor color) override;
    void Label(const GuiRect& rect, std::string_view text, const LabelStyle& style) override;
    int Window(const ListWindow& window) override;

    // The two halves of the GUI step; the player's hooks call them, a benchmark may drive them.
    void BeginFrame();
    void EndFrame();

    // What ImGui drew in the last frame: vertices and index counts, draw lists.
    struct FrameStats {
        int vertices = 0, indices = 0, lists = 0;
    };
    FrameStats lastFrame() const { return m_stats; }
    // The fonts in the atlas, for the log ("<regular> 26 px, <bold> 36 px").
    const std::string& fontDescription() const { return m_fontDescription; }

    // Handles one SDL event (a const SDL_Event*); true when the game must not see it.
    bool HandleEvent(const void* sdlEvent);

private:
    ImGuiStep() = default;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    FrameStats m_stats;
    std::string m_fontDescription;
};

}  // namespace kelvo
