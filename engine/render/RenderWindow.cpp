/*
 * Opens an SDL window with an OpenGL 3.3 core context and turns SDL events into engine input. Open
 * works in stages (video driver, window, context, version check), and a failure at one of them
 * returns null with a reason. Once the window and context handles are stored in the object, its
 * destructor frees them. PumpEvents drains the SDL queue, offers each event to the listener first
 * and then converts what is left into Input calls, with y measured upwards from the bottom edge.
 */
#include "engine/render/RenderWindow.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include "engine/core/Input.h"
#include "engine/core/Log.h"
#include "engine/render/GlDevice.h"

namespace engine {
namespace {

// Maps SDL key codes, which follow the keyboard layout and not the physical position of the key.
// The back key of a mobile device counts as Escape. A key without a case here gives KeyCode::None,
// which PumpEvents drops, so a new key needs a case before Input can see it.
KeyCode KeyOf(SDL_Keycode k) {
    switch (k) {
        case SDLK_ESCAPE: case SDLK_AC_BACK: return KeyCode::Escape;
        case SDLK_RETURN: return KeyCode::Return;
        case SDLK_SPACE: return KeyCode::Space;
        case SDLK_BACKSPACE: return KeyCode::Backspace;
        case SDLK_TAB: return KeyCode::Tab;
        case SDLK_UP: return KeyCode::Up;
        case SDLK_DOWN: return KeyCode::Down;
        case SDLK_LEFT: return KeyCode::Left;
        case SDLK_RIGHT: return KeyCode::Right;
        case SDLK_F1: return KeyCode::F1;
        case SDLK_F2: return KeyCode::F2;
        case SDLK_F3: return KeyCode::F3;
        case SDLK_F4: return KeyCode::F4;
        case SDLK_a: return KeyCode::A;
        case SDLK_b: return KeyCode::B;
        case SDLK_c: return KeyCode::C;
        case SDLK_d: return KeyCode::D;
        case SDLK_q: return KeyCode::Q;
        case SDLK_w: return KeyCode::W;
        case SDLK_s: return KeyCode::S;
        default: return KeyCode::None;
    }
}

}  // namespace

std::unique_ptr<RenderWindow> RenderWindow::Open(const WindowOptions& options, std::string* error) {
    // Sets the message when the caller asked for one and gives the null result, so each failing
    // stage can return in one statement.
    auto fail = [&](const std::string& why) -> std::unique_ptr<RenderWindow> {
        if (error) *error = why;
        return nullptr;
    };
    if (options.width <= 0 || options.height <= 0 || options.width > 16384 || options.height > 16384)
        return fail("window size " + std::to_string(options.width) + "x" + std::to_string(options.height) + " is not usable");
    // Without a preference SDL tries Wayland first and fails on machines that have none.
    if (!SDL_getenv("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return fail(std::string("no video driver is available (") + SDL_GetError() +
                    "); run with --headless, or set SDL_VIDEODRIVER=offscreen for a GL context without a display");
    // The constructor is private, so std::make_unique cannot reach it. From here on an early
    // return also runs the destructor, which skips handles that are still null.
    std::unique_ptr<RenderWindow> window(new RenderWindow());
    window->m_driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    // SDL reads these attributes when it creates the window and the context, so they have to be
    // set before both. The colour, depth and stencil sizes are minimums that SDL looks for in a
    // pixel format.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    // A hidden window is not resizable either; only a shown one gets that flag.
    flags |= options.hidden ? SDL_WINDOW_HIDDEN : (SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    SDL_Window* w = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                     options.height, flags);
    if (!w) {
        return fail(std::string("cannot open a ") + std::to_string(options.width) + "x" + std::to_string(options.height) +
                    " window on the '" + window->m_driver + "' video driver: " + SDL_GetError());
    }
    SDL_GLContext context = SDL_GL_CreateContext(w);
    if (!context) {
        // The message is built before the window is destroyed, because later SDL calls may replace
        // the text that SDL_GetError returns. The window is destroyed by hand here since the
        // object does not hold it yet.
        std::string why = std::string("no OpenGL 3.3 core context is available on the '") + window->m_driver +
                          "' video driver (" + SDL_GetError() + "); the driver may be too old. Run with --headless to play without rendering";
        SDL_DestroyWindow(w);
        return fail(why);
    }
    // From this point the object owns both handles, so the version failure below needs no cleanup
    // of its own.
    window->m_window = w;
    window->m_context = context;
    // These queries need a current context; SDL_GL_CreateContext has just made the new one current
    // on this thread.
    const int version = epoxy_gl_version();
    const char* versionText = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // glGetString may return null, which std::string must not be given.
    window->m_version = versionText ? versionText : "";
    window->m_renderer = renderer ? renderer : "";
    // epoxy reports the version as ten times the major number plus the minor one, so 3.3 is 33 and
    // 4.5 is 45. An OpenGL ES context is refused whatever its version.
    if (version < 33 || epoxy_is_desktop_gl() == 0)
        return fail("the OpenGL context is version " + window->m_version + "; OpenGL 3.3 core (desktop GL) is required. "
                    "Run with --headless to play without rendering");
    // Acts on the current context, so it has to follow context creation. An interval of 1 waits
    // for the vertical refresh and 0 swaps at once.
    SDL_GL_SetSwapInterval(options.vsync ? 1 : 0);
    return window;
}

RenderWindow::~RenderWindow() {
    // The context goes before the window it was created for.
    if (m_context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_context));
    if (m_window) SDL_DestroyWindow(static_cast<SDL_Window*>(m_window));
    // The video subsystem stays up until the process ends: shutting it down unloads the GL driver,
    // which leaks what it allocated each time it is brought up again (a test opens many windows).
}

std::unique_ptr<RenderDevice> RenderWindow::CreateDevice() { return CreateGlDevice(m_window); }

// Size in drawable pixels, not in window units: on a display scaled by two, a window 1280 units
// wide can report 2560. It is asked from SDL on each call, so it follows a resize.
int RenderWindow::width() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(m_window), &w, &h);
    return w;
}

int RenderWindow::height() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(m_window), &w, &h);
    return h;
}

// Empties the queue even after a close request, so events behind it are still delivered. Nothing
// here resets m_closed, so once the result is false it stays false on later calls.
bool RenderWindow::PumpEvents() {
    SDL_Event e;
    const float h = static_cast<float>(height());
    while (SDL_PollEvent(&e)) {
        const bool taken = m_listener && m_listener(&e);
        // An event the listener took stops here, except quit and window events, which go on so
        // that a GUI cannot swallow a close.
        if (taken && e.type != SDL_QUIT && e.type != SDL_WINDOWEVENT) continue;
        switch (e.type) {
            case SDL_QUIT: m_closed = true; break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) m_closed = true;
                break;
            case SDL_MOUSEMOTION:
                // Screen points count from the bottom-left corner.
                Input::InjectPointer({static_cast<float>(e.motion.x), h - static_cast<float>(e.motion.y)});
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                // The pointer is moved before the button changes, so Input has the position of the
                // click when the press or release arrives.
                Input::InjectPointer({static_cast<float>(e.button.x), h - static_cast<float>(e.button.y)});
                // Left is 0 and right is 1; the middle button and any further ones are 2.
                const int button = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
                Input::InjectMouseButton(button, e.type == SDL_MOUSEBUTTONDOWN);
                break;
            }
            case SDL_MOUSEWHEEL:
                // The values already follow the platform's scrolling-direction setting (a "flipped"
                // wheel is the user's choice): passed on as they are, in notches.
                Input::InjectPointer({static_cast<float>(e.wheel.mouseX), h - static_cast<float>(e.wheel.mouseY)});
                Input::InjectScroll({e.wheel.preciseX, e.wheel.preciseY});
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                Touch t;
                t.fingerId = static_cast<int>(e.tfinger.fingerId);
                // SDL gives finger positions as fractions of the window from the top-left corner.
                // With a drawable of 1280x720, a touch at (0.5, 0.25) becomes (640, 540).
                t.position = {e.tfinger.x * static_cast<float>(width()), (1 - e.tfinger.y) * h};
                // Movement is only scaled and has its y sign turned: a dy of 0.1, downwards in
                // SDL, becomes -72 at a height of 720.
                t.deltaPosition = {e.tfinger.dx * static_cast<float>(width()), -e.tfinger.dy * h};
                t.phase = e.type == SDL_FINGERDOWN ? TouchPhase::Began : e.type == SDL_FINGERUP ? TouchPhase::Ended : TouchPhase::Moved;
                Input::InjectTouch(t);
                break;
            }
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                // Key repeats from a held key are dropped, so Input gets one press and one
                // release.
                if (e.key.repeat) break;
                if (KeyCode k = KeyOf(e.key.keysym.sym); k != KeyCode::None) Input::InjectKey(k, e.type == SDL_KEYDOWN);
                break;
            default: break;
        }
    }
    return !m_closed;
}

}  // namespace engine
