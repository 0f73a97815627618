/*
 * Builds the client's drawing side on top of a player: a GL window or a null device, the renderer
 * on it, then the UI renderer and, when shown, the diagnostics. Start makes these in order of
 * dependence and adds systems to the player's loop that pump window events and watch for the
 * moments to photograph. Screenshots go through Capture, whose callback runs later and leaves its
 * outcome in m_settled, m_written and m_failed. Finish then logs the requested screenshots whose
 * moment never came.
 */
#include "apps/client/ClientDisplay.h"

#include <algorithm>
#include <cstdlib>

#include "client/diagnostics/DiagnosticsSwitch.h"
#include "client/diagnostics/ImGuiStep.h"
#include "client/updateui/MessageBox.h"
#include "engine/core/Time.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/render/NullDevice.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/RenderWindow.h"
#include "engine/render/Renderer.h"
#include "engine/ui/UiRenderer.h"

namespace kelvo {

// Defaulted here because the header only forward-declares the classes its unique_ptrs own;
// creating and destroying those members needs the complete types.
ClientDisplay::ClientDisplay() = default;

ClientDisplay::~ClientDisplay() {
    // Zero means Start never got as far as adding the event system, as in a headless run.
    if (m_events)
        if (engine::Player* p = engine::Player::TryCurrent()) p->RemoveSystem(m_events);
    // The renderer's GL objects go before the context that holds them. The window and its context
    // are left to the end of the process: tearing a context down makes the GL driver drop memory it
    // never frees, and nothing is gained by closing it a moment before exit.
    m_gui.reset();
    // The UI renderer was built on *m_render, so it has to go first.
    m_ui.reset();
    m_render.reset();
    static engine::RenderWindow* keptUntilExit = nullptr;
    if (m_window) keptUntilExit = m_window.release();
    (void)keptUntilExit;
}

bool ClientDisplay::Start(const DisplayOptions& options, engine::Player& player, std::string* error) {
    // Kept as a copy: the Render system below and Finish read it long after this call has
    // returned.
    m_options = options;
    engine::RegisterRenderComponents();
    // The headless branch leaves m_window null and returns before the event system is added,
    // because that system dereferences m_window on every run.
    if (options.headless) {
        if (WantsScreenshot(options)) {
            *error = "--screenshot needs the GL renderer and cannot be combined with --headless "
                     "(for a screenshot without a display, set SDL_VIDEODRIVER=offscreen)";
            return false;
        }
        auto device = std::make_unique<engine::NullDevice>(options.width, options.height);
        device->SetTracing(false);  // nobody reads the trace in the player
        m_render = std::make_unique<engine::RenderSystem>(std::move(device));
        m_render->Attach(player);
        m_ui = std::make_unique<engine::UiRenderer>(*m_render);
        return true;
    }
    engine::WindowOptions w;
    w.title = options.title;
    w.width = options.width;
    w.height = options.height;
    // On failure `error` is filled by Open and m_render stays null, which CaptureThisFrame checks
    // for.
    m_window = engine::RenderWindow::Open(w, error);
    if (!m_window) return false;
    engine::Log::Info("kelvo-client: " + std::to_string(m_window->width()) + "x" + std::to_string(m_window->height()) +
                      " window on the '" + m_window->videoDriver() + "' video driver, OpenGL " + m_window->glVersion() + " (" +
                      m_window->glRenderer() + ")");
    m_render = std::make_unique<engine::RenderSystem>(m_window->CreateDevice());
    m_render->Attach(player);
    m_ui = std::make_unique<engine::UiRenderer>(*m_render);
    if (kelvo::DiagnosticsSwitch::shown()) {
        // The game runs on without them when they cannot be drawn.
        std::string why;
        m_gui = kelvo::ImGuiStep::Start(player, *m_window, kelvo::DebugFonts::FromSystem(), &why);
        if (m_gui) engine::Log::Info("kelvo-client: diagnostics drawn with Dear ImGui, fonts " + m_gui->fontDescription());
        else engine::Log::Warning("kelvo-client: the diagnostics cannot be drawn: " + why);
    }
    // Skipping the body while a quit is pending keeps the log line from repeating and keeps
    // Quit(0) from being asked after the game has already quit with a code of its own.
    m_events = player.AddSystem(engine::Phase::PlatformEvents, [this] {
        if (!m_window->PumpEvents() && !engine::Application::isQuitting()) {
            engine::Log::Info("kelvo-client: the window was closed");
            engine::Application::Quit(0);
        }
    });
    // The frame is known in advance, so this capture is booked now; the two below depend on events
    // and need a system that looks in each frame.
    if (!options.screenshotPath.empty())
        Capture(options.screenshotFrame, options.screenshotPath, "frame " + std::to_string(options.screenshotFrame));
    if (!options.screenshotBoxPath.empty() || !options.screenshotLastPath.empty())
        m_moments = player.AddSystem(engine::Phase::Render, [this] {
            // The present comes at the end of the frame, so a capture asked for now still sees it.
            const int64_t now = engine::Time::frameCount();
            if (!m_options.screenshotBoxPath.empty() && !m_boxCaptured)
                for (const auto& box : MessageBox::_showed)
                    if (box->visible()) {
                        // Set when the capture is requested, not when it is written: later frames
                        // then ask for no second picture, and Finish can tell "no box appeared"
                        // from a failed write, which Capture logs itself.
                        m_boxCaptured = true;
                        Capture(now, m_options.screenshotBoxPath,
                                "the message box \"" + box->title() + "\" at frame " + std::to_string(now));
                        break;
                    }
            if (!m_options.screenshotLastPath.empty() && !m_lastCaptured && engine::Application::isQuitting()) {
                m_lastCaptured = true;
                Capture(now, m_options.screenshotLastPath, "the last frame, " + std::to_string(now));
            }
        });
    return true;
}

// The callback holds `path` and `what` by value because callers pass temporaries, and it uses
// `this`, so the display must still exist when the frame is presented.
void ClientDisplay::Capture(int64_t frame, const std::string& path, const std::string& what) {
    m_render->CaptureFrame(frame, [this, path, what](const std::vector<uint8_t>& rgba, int width, int height) {
        // Recorded before the write is tried, so a failed write counts as settled too and Finish
        // does not report it a second time.
        m_settled.push_back(path);
        std::string why;
        // With no pixels WritePng is not called and `why` stays empty, which selects the back
        // buffer message below.
        if (rgba.empty() || !engine::WritePng(path, width, height, rgba, &why)) {
            m_failed = true;
            engine::Log::Error("kelvo-client: the screenshot of " + what + " was not written: " +
                               (why.empty() ? "the back buffer could not be read" : why));
            return;
        }
        m_written = true;
        engine::Log::Info("kelvo-client: screenshot of " + what + " (" + std::to_string(width) + "x" + std::to_string(height) +
                          ") written to " + path);
    });
}

void ClientDisplay::CaptureThisFrame(const std::string& path, const std::string& what) {
    if (m_render) Capture(engine::Time::frameCount(), path, what);
}

bool ClientDisplay::WantsScreenshot(const DisplayOptions& options) {
    return !options.screenshotPath.empty() || !options.screenshotBoxPath.empty() || !options.screenshotLastPath.empty();
}

// Only logs; m_written and m_failed stay as the captures left them.
void ClientDisplay::Finish(int64_t framesRun) {
    const auto settled = [this](const std::string& path) {
        return std::find(m_settled.begin(), m_settled.end(), path) != m_settled.end();
    };
    // For example, with --screenshot-frame 100 and a game that quits after 40 frames, the callback
    // never ran and the path is absent from m_settled.
    if (!m_options.screenshotPath.empty() && !settled(m_options.screenshotPath))
        engine::Log::Error("kelvo-client: no screenshot was written: the game quit at frame " + std::to_string(framesRun) +
                           ", before frame " + std::to_string(m_options.screenshotFrame));
    if (!m_options.screenshotBoxPath.empty() && !m_boxCaptured)
        engine::Log::Error("kelvo-client: no screenshot of a message box was written: no box appeared");
    if (!m_options.screenshotLastPath.empty() && !m_lastCaptured)
        engine::Log::Error("kelvo-client: no screenshot of the last frame was written: the game did not ask to quit");
}

}  // namespace kelvo
