/*
 * Runs one Dear ImGui context on top of the game's window. Between frames, HandleEvent collects
 * pointer state and decides from the last rectangles drawn whether the game may see an event.
 * BeginFrame hands that state to ImGui and clears the rectangles, the drawing calls record new
 * ones, and EndFrame renders the result. Drawing calls outside that pair do nothing. Start
 * acquires the context, fonts, backend and hooks in that order, and the destructor detaches the
 * hooks before it frees the context.
 */
#include "client/diagnostics/ImGuiStep.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/Time.h"
#include "engine/render/RenderWindow.h"

namespace kelvo {

namespace {

// Every text the diagnostics draw themselves; their characters always join the atlas.
constexpr const char* kOwnTexts = "有  错 错误窗口 Error Log Clean ShowLog Close FPS:0123456789., 耗时:毫秒。…\xEF\xBF\xBD";
constexpr float kTextPixels = 26;
constexpr float kBoldPixels = 36;

ImU32 ToImColor(GuiColor c) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a)); }

// ImGui indexes buttons as left, right, middle, while SDL numbers middle before right, so the
// values cannot just be shifted. Other buttons give -1 and are left to the game.
int MouseButtonOf(uint8_t sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        default: return -1;
    }
}

}  // namespace

struct ImGuiStep::Impl {
    engine::Player* player = nullptr;
    engine::RenderWindow* window = nullptr;
    ImGuiContext* context = nullptr;
    bool backend = false;
    int beginHook = 0, endHook = 0;
    bool inFrame = false;
    DebugFonts fonts;  // the atlas reads the bytes where they are
    ImVector<ImWchar> ranges, boldRanges;
    ImFont* text = nullptr;
    ImFont* bold = nullptr;
    // Pressed since the last frame (a press and release between two frames still counts), held now.
    bool pressed[3] = {}, held[3] = {};
    // ImGui's convention for no known mouse position; it holds until the first mouse event.
    ImVec2 mouse{-FLT_MAX, -FLT_MAX};
    float wheel = 0, wheelH = 0;
    // Rectangles of the last frame's windows that take input. Events arrive between frames, so a
    // press is judged by where it lands, not by where the pointer hovered in the last frame.
    std::vector<GuiRect> inputRects;
    // Buttons whose press ImGui took: their moves and release are ImGui's too.
    bool owned[3] = {};
    // Numbers the button windows within a frame; BeginFrame restarts it.
    int nextWindow = 0;

    bool OwnsPointer() const { return owned[0] || owned[1] || owned[2]; }
    // The right and bottom edges are exclusive: a rectangle at x 0 with width 200 covers 0 up to
    // but not including 200, so neighbours never both claim a point.
    bool OverInput(float x, float y) const {
        for (const GuiRect& r : inputRects)
            if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height) return true;
        return false;
    }
};

// Every failure returns an empty record, which tests false, so callers need no separate error
// path.
DebugFontFile DebugFonts::ReadFile(const std::string& path, int faceIndex) {
    DebugFontFile file;
    std::error_code ec;
    // The overload taking an error code reports a missing or unreadable path as false instead of
    // throwing.
    if (!std::filesystem::is_regular_file(path, ec)) return file;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in && !in.eof()) return file;
    file.bytes = std::make_shared<const std::string>(bytes.str());
    file.faceIndex = faceIndex;
    file.name = path;
    return file;
}

DebugFonts DebugFonts::FromSystem() {
    DebugFonts fonts;
    // Faces with the Chinese labels' glyphs first; a Latin face keeps the window readable without.
    const char* regular[] = {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
                             "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                             "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
    const char* bold[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                          "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"};
    // An empty file also tests false, so the search moves on to the next path.
    for (const char* path : regular)
        if ((fonts.regular = ReadFile(path))) break;
    for (const char* path : bold)
        if ((fonts.bold = ReadFile(path))) break;
    return fonts;
}

std::unique_ptr<ImGuiStep> ImGuiStep::Start(engine::Player& player, engine::RenderWindow& window, const DebugFonts& fonts,
                                            std::string* error) {
    if (!fonts.regular) {
        *error = "no font for the diagnostics (install fonts-wqy-microhei or fonts-dejavu-core, or give a pack's font)";
        return nullptr;
    }
    // The constructor is private, which rules out make_unique here.
    std::unique_ptr<ImGuiStep> step(new ImGuiStep());
    Impl& i = *(step->m_impl = std::make_unique<Impl>());
    i.player = &player;
    i.window = &window;
    i.fonts = fonts;
    IMGUI_CHECKVERSION();
    i.context = ImGui::CreateContext();
    ImGui::SetCurrentContext(i.context);
    ImGuiIO& io = ImGui::GetIO();
    // Null names keep ImGui from writing its settings and log files to the working directory.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    // Square corners make the drawn windows match the rectangles that OverInput tests.
    ImGui::GetStyle().WindowRounding = 0;

    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(io.Fonts->GetGlyphRangesDefault());
    builder.AddRanges(io.Fonts->GetGlyphRangesChineseSimplifiedCommon());
    builder.AddText(kOwnTexts);
    // The atlas keeps a pointer to the ranges rather than a copy, so they live in Impl and not in
    // a local.
    builder.BuildRanges(&i.ranges);
    ImFontGlyphRangesBuilder boldBuilder;
    boldBuilder.AddText("FPS:0123456789., -");
    boldBuilder.BuildRanges(&i.boldRanges);

    auto add = [&](const DebugFontFile& file, float pixels, const ImWchar* ranges) -> ImFont* {
        ImFontConfig config;
        // Otherwise the atlas would free memory that belongs to the shared string.
        config.FontDataOwnedByAtlas = false;  // the bytes stay with `fonts`
        config.FontNo = file.faceIndex;
        config.OversampleH = 1;
        config.OversampleV = 1;
        return io.Fonts->AddFontFromMemoryTTF(const_cast<char*>(file.bytes->data()), static_cast<int>(file.bytes->size()), pixels,
                                              &config, ranges);
    };
    i.text = add(i.fonts.regular, kTextPixels, i.ranges.Data);
    i.bold = i.fonts.bold ? add(i.fonts.bold, kBoldPixels, i.boldRanges.Data) : nullptr;
    // The font atlas is built here so that a bad font fails Start before the backend or any hook
    // exists.
    if (!i.text || !io.Fonts->Build()) {
        *error = "the diagnostics' font " + i.fonts.regular.name + " cannot be read";
        ImGui::DestroyContext(i.context);
        // The step's destructor runs on this return; the null keeps it from destroying the context
        // twice.
        i.context = nullptr;
        return nullptr;
    }
    // Covers both a bold face that was not given and one that did not load, so Label can use the
    // pointer without a check.
    if (!i.bold) i.bold = i.text;
    io.FontDefault = i.text;
    step->m_fontDescription = i.fonts.regular.name + " " + std::to_string(static_cast<int>(kTextPixels)) + " px, " +
                              (i.fonts.bold ? i.fonts.bold.name : i.fonts.regular.name) + " " +
                              std::to_string(static_cast<int>(kBoldPixels)) + " px";

    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
        *error = "the ImGui OpenGL 3 backend cannot start on this context";
        ImGui::DestroyContext(i.context);
        i.context = nullptr;
        return nullptr;
    }
    // Tells the destructor that the backend has to be shut down.
    i.backend = true;
    // The hooks hold a raw pointer. Returning the unique_ptr moves ownership but not the object,
    // so the pointer stays good until the destructor removes the hooks.
    ImGuiStep* self = step.get();
    i.beginHook = player.AddSystem(engine::Phase::Gui, [self] { self->BeginFrame(); });
    i.endHook = player.AddSystem(engine::Phase::AfterGui, [self] { self->EndFrame(); });
    window.SetEventListener([self](const void* event) { return self->HandleEvent(event); });
    DebugGui::SetCurrent(self);
    return step;
}

ImGuiStep::~ImGuiStep() {
    if (!m_impl) return;
    Impl& i = *m_impl;
    // Another surface may have been installed since; only this one is withdrawn.
    if (DebugGui::Current() == this) DebugGui::SetCurrent(nullptr);
    if (i.window) i.window->SetEventListener(nullptr);
    // The stored player is compared, not dereferenced, since it may already be gone. Hooks are
    // removed only when the current player is the same one.
    if (engine::Player* p = engine::Player::TryCurrent(); p && p == i.player) {
        if (i.beginHook) p->RemoveSystem(i.beginHook);
        if (i.endHook) p->RemoveSystem(i.endHook);
    }
    if (i.context) {
        ImGui::SetCurrentContext(i.context);
        // Closes a frame interrupted between BeginFrame and EndFrame before its context goes.
        if (i.inFrame) ImGui::EndFrame();
        // The backend keeps its data in the ImGui context and releases GL objects, so it goes
        // before the context and while the window's GL context still exists.
        if (i.backend) ImGui_ImplOpenGL3_Shutdown();
        ImGui::DestroyContext(i.context);
    }
}

// True withholds the event from the game. The pointer state is recorded either way, so ImGui
// follows the mouse even where the game gets the event.
bool ImGuiStep::HandleEvent(const void* sdlEvent) {
    Impl& i = *m_impl;
    const SDL_Event& e = *static_cast<const SDL_Event*>(sdlEvent);
    ImGui::SetCurrentContext(i.context);
    const ImGuiIO& io = ImGui::GetIO();
    switch (e.type) {
        case SDL_MOUSEMOTION:
            i.mouse = ImVec2(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
            // While an owned button is down, moves stay with ImGui even outside its windows, so
            // dragging a scrollbar past the edge does not leak into the game.
            return i.OwnsPointer() || i.OverInput(i.mouse.x, i.mouse.y);
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            i.mouse = ImVec2(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
            const int b = MouseButtonOf(e.button.button);
            if (b < 0) return false;
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            // Latched until BeginFrame reads it, because the release may clear held before the
            // next frame.
            if (down) i.pressed[b] = true;
            i.held[b] = down;
            // A press is ImGui's when it lands on one of its windows; its release follows it.
            if (down) return i.owned[b] = i.OverInput(i.mouse.x, i.mouse.y);
            // The release follows its press, not the pointer. A press on the log window released
            // outside it is withheld; a press in the game released over the window still reaches
            // the game, which would otherwise think the button was held.
            const bool ours = i.owned[b];
            i.owned[b] = false;
            return ours;
        }
        case SDL_MOUSEWHEEL:
            // Several wheel events can arrive between two frames, so they add up.
            i.wheel += e.wheel.preciseY;
            i.wheelH += e.wheel.preciseX;
            return i.OverInput(i.mouse.x, i.mouse.y);
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // SDL gives finger positions as fractions of the window: 0.5 on a window 1280 wide is
            // 640.
            const float x = e.tfinger.x * static_cast<float>(i.window->width());
            const float y = e.tfinger.y * static_cast<float>(i.window->height());
            return i.OverInput(x, y);
        }
        case SDL_TEXTINPUT:
            if (io.WantTextInput) {
                ImGui::GetIO().AddInputCharactersUTF8(e.text.text);
                return true;
            }
            return false;
        case SDL_KEYDOWN:
        case SDL_KEYUP: return io.WantCaptureKeyboard;
        default: return false;
    }
}

void ImGuiStep::BeginFrame() {
    Impl& i = *m_impl;
    ImGui::SetCurrentContext(i.context);
    // ImGui does not allow NewFrame inside an open frame, so one left unfinished is closed without
    // being drawn.
    if (i.inFrame) ImGui::EndFrame();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(i.window->width()), static_cast<float>(i.window->height()));
    io.DisplayFramebufferScale = ImVec2(1, 1);
    // ImGui needs a time step above zero; a first frame or a standing clock can report 0, which
    // becomes 0.0001 s.
    io.DeltaTime = std::max(engine::Time::unscaledDeltaTime(), 1e-4f);
    io.MousePos = i.mouse;
    for (int b = 0; b < 3; ++b) {
        // A quick tap has pressed set and held already false: it reads as down this frame and up
        // in the next, which ImGui sees as a full click.
        io.MouseDown[b] = i.pressed[b] || i.held[b];
        i.pressed[b] = false;
    }
    io.MouseWheel = i.wheel;
    io.MouseWheelH = i.wheelH;
    i.wheel = i.wheelH = 0;
    // From here the list is refilled by Button and Window. Something no longer drawn therefore
    // stops taking input after this frame.
    i.inputRects.clear();
    i.nextWindow = 0;
    // The backend goes first because it creates its GL objects, the font texture among them, when
    // they are not there yet.
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    i.inFrame = true;
}

void ImGuiStep::EndFrame() {
    Impl& i = *m_impl;
    if (!i.inFrame) return;
    ImGui::SetCurrentContext(i.context);
    // Ends the ImGui frame and produces the draw data read below.
    ImGui::Render();
    i.inFrame = false;
    ImDrawData* data = ImGui::GetDrawData();
    m_stats = {data->TotalVtxCount, data->TotalIdxCount, data->CmdListsCount};
    // Over the back buffer, whatever target the renderer left bound; its binding is put back.
    GLint drawFbo = 0, readFbo = 0;
    // Draw and read bindings can differ, and binding GL_FRAMEBUFFER replaces both, so each is
    // saved and restored separately.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFbo);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    ImGui_ImplOpenGL3_RenderDrawData(data);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFbo));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFbo));
}

// Each button is its own undecorated window, because ImGui places widgets inside windows and the
// caller wants a free screen position.
bool ImGuiStep::Button(const GuiRect& rect, std::string_view label, GuiColor color) {
    Impl& i = *m_impl;
    if (!i.inFrame) return false;
    // The text after ## is not displayed but identifies the window. The number comes from call
    // order, so buttons should be drawn in the same order each frame for ImGui to follow a press
    // on them.
    const std::string name = "##button" + std::to_string(i.nextWindow++);
    ImGui::SetNextWindowPos(ImVec2(rect.x, rect.y));
    ImGui::SetNextWindowSize(ImVec2(rect.width, rect.height));
    // Without padding or border the button fills exactly the rectangle recorded for input.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing;
    bool pressed = false;
    if (ImGui::Begin(name.c_str(), nullptr, flags)) {
        // The caller's tint is slightly transparent at rest, has its full alpha under the pointer,
        // and is darkened to 80% while held: red 1.0 becomes 0.8.
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(color.r, color.g, color.b, color.a * 0.85f));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(color.r, color.g, color.b, color.a));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(color.r * 0.8f, color.g * 0.8f, color.b * 0.8f, color.a));
        // A string_view need not end in a null character, which ImGui's label requires.
        const std::string text(label);
        pressed = ImGui::Button(text.c_str(), ImVec2(rect.width, rect.height));
        ImGui::PopStyleColor(3);
    }
    // ImGui requires End after Begin even when Begin returned false.
    ImGui::End();
    ImGui::PopStyleVar(2);
    i.inputRects.push_back(rect);
    return pressed;
}

void ImGuiStep::Label(const GuiRect& rect, std::string_view text, const LabelStyle& style) {
    Impl& i = *m_impl;
    if (!i.inFrame) return;
    ImFont* font = style.bold ? i.bold : i.text;
    // The foreground list draws above all windows and belongs to none, so a label records no input
    // rectangle and never blocks the game's pointer.
    ImDrawList* list = ImGui::GetForegroundDrawList();
    const ImVec2 min(rect.x, rect.y);
    // Labels read from the top-left of their rectangle and may run past its right edge: the
    // frame-rate label's two figures at 36 px do not fit its 200 px.
    list->AddText(font, style.fontSize, min, ToImColor(style.color), text.data(), text.data() + text.size());
}

int ImGuiStep::Window(const ListWindow& w) {
    Impl& i = *m_impl;
    if (!i.inFrame) return -1;
    // ImGui takes the identity from ### onward, so with id 3 it is tied to ###window3 and the
    // title can change without losing the scroll position.
    const std::string title = std::string(w.title) + "###window" + std::to_string(w.id);
    ImGui::SetNextWindowPos(ImVec2(w.rect.x, w.rect.y));
    ImGui::SetNextWindowSize(ImVec2(w.rect.width, w.rect.height));
    const ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    int pressed = -1;
    // Recorded before Begin, so the rectangle takes input even if ImGui skips the contents.
    i.inputRects.push_back(w.rect);
    if (ImGui::Begin(title.c_str(), nullptr, flags)) {
        const ImGuiStyle& style = ImGui::GetStyle();
        // Height kept free below the list: a 40 px button with ImGui's default spacing of 4
        // reserves 44. The negative child height below means all remaining space minus this
        // amount.
        const float buttonsHeight = w.buttons.empty() ? 0 : w.buttonHeight + style.ItemSpacing.y;
        if (ImGui::BeginChild("lines", ImVec2(0, -buttonsHeight), true, ImGuiWindowFlags_HorizontalScrollbar)) {
            // The atlas holds the text at one size, so others are scaled from it: 13 against 26
            // gives 0.5. This comes before the clipper, whose row height depends on the scale.
            ImGui::SetWindowFontScale(w.lineStyle.fontSize / i.text->FontSize);
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(w.lineStyle.color.r, w.lineStyle.color.g, w.lineStyle.color.b, w.lineStyle.color.a));
            // The header is row 0; only the rows in view are laid out.
            const size_t lines = w.lines ? w.lines->count() : 0;
            ImGuiListClipper clipper;
            // One extra row for the header; the clamp keeps a huge count within the clipper's int.
            clipper.Begin(static_cast<int>(std::min<size_t>(lines + 1, INT32_MAX)), ImGui::GetTextLineHeightWithSpacing());
            while (clipper.Step()) {
                size_t first = static_cast<size_t>(clipper.DisplayStart);
                const size_t end = static_cast<size_t>(clipper.DisplayEnd);
                // Row n shows line n - 1. Rows 0 to 5 draw the header and then Visit(0, 4); rows
                // 10 to 20 become Visit(9, 19). The end is exclusive in both numberings.
                if (first == 0 && end > 0) {
                    ImGui::TextUnformatted(w.header.data(), w.header.data() + w.header.size());
                    first = 1;
                }
                if (first < end && w.lines)
                    w.lines->Visit(first - 1, end - 1,
                                   [](void*, std::string_view text) { ImGui::TextUnformatted(text.data(), text.data() + text.size()); },
                                   nullptr);
            }
            ImGui::PopStyleColor();
            // Must be read before EndChild, while the list is still the current window; afterwards
            // the values would be the outer window's.
            if (w.scroll) *w.scroll = {ImGui::GetScrollX(), ImGui::GetScrollY()};
        }
        ImGui::EndChild();
        if (!w.buttons.empty()) {
            const float count = static_cast<float>(w.buttons.size());
            // Shares the row after taking out the gaps: 416 px, three buttons and a spacing of 8
            // give (416 - 16) / 3, about 133 each.
            const float width = (ImGui::GetContentRegionAvail().x - style.ItemSpacing.x * (count - 1)) / count;
            for (size_t b = 0; b < w.buttons.size(); ++b) {
                // Every button but the first continues the row; without this they would stack
                // downward.
                if (b) ImGui::SameLine();
                const std::string label(w.buttons[b]);
                if (ImGui::Button(label.c_str(), ImVec2(width, w.buttonHeight))) pressed = static_cast<int>(b);
            }
        }
    }
    ImGui::End();
    return pressed;
}

}  // namespace kelvo
