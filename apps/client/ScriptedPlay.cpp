/*
 * Plays a parsed script as injected touches and keys, one Step in each render phase. Step first
 * moves on the fingers and keys already down, then settles a pending wait or advances m_frame, and
 * last hands the due actions to Run. Run injects the first event of a tap, drag or key and leaves
 * the rest to later steps through m_fingers and m_keysDown. Fail sets m_stopped, after which Step
 * does nothing more.
 */
#include "apps/client/ScriptedPlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "engine/core/Input.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/Time.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Screen.h"
#include "engine/ui/UiRect.h"

namespace kelvo {

namespace {
enum Phase { kBegan, kMoved, kEnded };

// Counts only the CPU time of the calling thread, so time spent blocked or asleep is not in it.
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// "N frames: mean ..., median ..., 95th ..., max ... ms" of the seconds given.
std::string TimingSummary(std::vector<double> s) {
    // Without samples there is no mean to divide and no last element to read below.
    if (s.empty()) return "0 frames";
    std::sort(s.begin(), s.end());
    double sum = 0;
    for (double v : s) sum += v;
    // The rank is q times the count, rounded down, without averaging neighbours: of 10 sorted
    // samples the median is s[5] and the 95th percentile s[9].
    auto at = [&](double q) { return s[std::min(s.size() - 1, static_cast<size_t>(q * static_cast<double>(s.size())))] * 1e3; };
    char text[160];
    std::snprintf(text, sizeof text, "%zu frames: main-thread CPU per frame mean %.3f ms, median %.3f ms, 95th %.3f ms, max %.3f ms",
                  s.size(), sum / static_cast<double>(s.size()) * 1e3, at(0.5), at(0.95), s.back() * 1e3);
    return text;
}
}

ScriptedPlay::ScriptedPlay(engine::Player& player, PlayScript script, Hooks hooks)
    : m_player(player), m_script(std::move(script)), m_hooks(std::move(hooks)) {
    m_system = m_player.AddSystem(engine::Phase::Render, [this] { Step(); });
    engine::Log::Info("script: " + m_script.name + ", " + std::to_string(m_script.actions.size()) + " actions");
}

ScriptedPlay::~ScriptedPlay() { m_player.RemoveSystem(m_system); }

// Stays false after Fail, since m_next then still points at the action that failed.
bool ScriptedPlay::finished() const { return m_next >= m_script.actions.size() && m_fingers.empty() && m_keysDown.empty(); }

// In an 800 x 600 window, 50% 25% becomes (400, 150) from the top-left, returned as (400, 450).
engine::Vector2 ScriptedPlay::ToScreen(float x, float y, bool xShare, bool yShare) const {
    const float w = static_cast<float>(engine::Screen::width()), h = static_cast<float>(engine::Screen::height());
    if (xShare) x = x * w / 100;
    if (yShare) y = y * h / 100;
    // Scripts count from the top-left corner, as a picture does; engine::Input from the bottom-left.
    return {x, h - y};
}

std::optional<engine::Vector2> ScriptedPlay::ScreenCentre(const std::string& path, std::string* why) {
    engine::SceneObject* o = engine::SceneObject::Find(path);
    if (!o) {
        *why = "there is no object " + path;
        return std::nullopt;
    }
    if (!o->activeInHierarchy()) {
        *why = path + " is not active";
        return std::nullopt;
    }
    auto* rect = o->GetComponent<engine::UiRect>();
    if (!rect) {
        *why = path + " has no rectangle";
        return std::nullopt;
    }
    const auto corners = rect->GetWorldCorners();
    // Corners 0 and 2 lie on a diagonal, so their midpoint is the centre even when the rectangle
    // is rotated.
    engine::Vector3 centre{(corners[0].x + corners[2].x) * 0.5f, (corners[0].y + corners[2].y) * 0.5f,
                           (corners[0].z + corners[2].z) * 0.5f};
    engine::Canvas* canvas = o->GetComponentInParent<engine::Canvas>();
    // An object may sit in a nested canvas; the root canvas decides how the whole tree is drawn.
    if (canvas && canvas->rootCanvas()) canvas = canvas->rootCanvas();
    if (canvas && canvas->drawnByCamera()) {
        const engine::Vector3 s = canvas->worldCamera()->WorldToScreenPoint(centre);
        return engine::Vector2{s.x, s.y};
    }
    // Without a camera the world coordinates are used as screen pixels directly.
    return engine::Vector2{centre.x, centre.y};
}

void ScriptedPlay::Touch(const Finger& f, engine::Vector2 at, int phase) {
    engine::Touch t;
    t.fingerId = f.id;
    t.position = at;
    t.phase = phase == kBegan ? engine::TouchPhase::Began : phase == kEnded ? engine::TouchPhase::Ended : engine::TouchPhase::Moved;
    t.tapCount = 1;
    engine::Input::InjectTouch(t);
}

// Lifts every finger and key so none stays held while the game ends; a drag cut short is lifted at
// its end point. m_next is left alone, so callers must return without advancing it.
void ScriptedPlay::Fail(const PlayAction& a, const std::string& what) {
    engine::Log::Error("script: " + m_script.name + ":" + std::to_string(a.line) + ": " + what);
    m_stopped = true;
    for (const Finger& f : m_fingers) Touch(f, f.to, kEnded);
    m_fingers.clear();
    for (engine::KeyCode k : m_keysDown) engine::Input::InjectKey(k, false);
    m_keysDown.clear();
    if (m_hooks.quit) m_hooks.quit(kFailedExitCode);
}

void ScriptedPlay::Step() {
    if (m_stopped) return;
    // One render step to the next is one whole frame of the main thread (input, scripts, layout,
    // drawing), whatever order the systems run in.
    if (m_timing) {
        const double now = ThreadCpuSeconds();
        // A negative m_lastCpu means there is no earlier reading to subtract.
        if (m_lastCpu >= 0) m_frameCpu.push_back(now - m_lastCpu);
        m_lastCpu = now;
    }
    // Fingers and keys already down move on with the client's frames, waits or not.
    for (engine::KeyCode k : m_keysDown) engine::Input::InjectKey(k, false);
    m_keysDown.clear();
    for (auto it = m_fingers.begin(); it != m_fingers.end();) {
        Finger& f = *it;
        if (f.drag && f.steps > 0) {
            // With 4 steps, t goes 1/4, 2/4, 3/4, 1, so the last move lands exactly on f.to.
            const float t = static_cast<float>(f.totalSteps - f.steps + 1) / static_cast<float>(f.totalSteps);
            Touch(f, f.from + (f.to - f.from) * t, kMoved);
            --f.steps;
            ++it;
        } else if (!f.drag && --f.hold > 0) {
            ++it;
        } else {
            // Reached by a tap whose hold has run out (HOLD 1 lifts it one step after it began,
            // HOLD 3 three steps after) and by a drag one step after its last move.
            Touch(f, f.to, kEnded);
            it = m_fingers.erase(it);
        }
    }
    // Comes after the loop above, so fingers still down when the actions run out are lifted too.
    if (m_next >= m_script.actions.size()) return;
    if (m_waiting) {
        const PlayAction& a = m_script.actions[m_next];
        if (!Check(a)) {
            // Check may have failed the script itself; a second Fail would log and quit again.
            if (m_stopped) return;
            // Run made the first check before counting began, so with a limit of 3 the fourth
            // unmet check fails the script.
            if (++m_waited >= a.count)
                Fail(a, (a.kind == PlayAction::Kind::Wait ? a.text + " did not show" : "'" + a.text + "' did not become true") +
                            " within " + std::to_string(a.count) + " frames");
            return;
        }
        engine::Log::Info("script: line " + std::to_string(a.line) + ": " + (a.kind == PlayAction::Kind::Wait ? a.text + " shown" : a.text + " holds") +
                          " at frame " + std::to_string(engine::Time::frameCount()) + " after " + std::to_string(m_waited) + " frames");
        // m_frame is not advanced in this step, so a +0 line after the wait runs now and a +1 line
        // in the next step.
        m_waiting = false;
        ++m_next;
    } else {
        ++m_frame;
    }
    // Actions of one frame run in file order within one step. When Run returns false, m_next stays
    // on the wait, where the next step looks for it.
    while (!m_stopped && m_next < m_script.actions.size() && m_script.actions[m_next].frame <= m_frame) {
        if (!Run(m_script.actions[m_next])) return;
        ++m_next;
    }
}

// False means either "not yet" or "failed", so callers must test m_stopped to tell them apart.
bool ScriptedPlay::Check(const PlayAction& a) {
    if (a.kind == PlayAction::Kind::Wait) {
        engine::SceneObject* o = engine::SceneObject::Find(a.text);
        return o && o->activeInHierarchy();
    }
    if (!m_hooks.evaluate) {
        Fail(a, "until needs the Lua game, and this player has none");
        return false;
    }
    std::string error;
    std::optional<bool> holds = m_hooks.evaluate(a.text, &error);
    if (!holds) {
        Fail(a, "'" + a.text + "' cannot be evaluated: " + error);
        return false;
    }
    return *holds;
}

bool ScriptedPlay::Run(const PlayAction& a) {
    using K = PlayAction::Kind;
    switch (a.kind) {
        case K::Tap:
        case K::TapObject: {
            Finger f;
            // Every finger gets a fresh id, so overlapping taps and drags remain separate touches.
            f.id = m_nextFinger++;
            f.hold = a.count;
            if (a.kind == K::Tap) {
                f.to = ToScreen(a.x, a.y, a.share[0], a.share[1]);
            } else {
                std::string why;
                std::optional<engine::Vector2> at = ScreenCentre(a.text, &why);
                if (!at) {
                    Fail(a, "cannot tap " + a.text + ": " + why);
                    return false;
                }
                f.to = *at;
            }
            f.from = f.to;
            Touch(f, f.to, kBegan);
            m_fingers.push_back(f);
            return true;
        }
        case K::Drag: {
            Finger f;
            f.id = m_nextFinger++;
            f.drag = true;
            f.from = ToScreen(a.x, a.y, a.share[0], a.share[1]);
            f.to = ToScreen(a.x2, a.y2, a.share[2], a.share[3]);
            // The fingers were already moved on in this step, so the first move comes in the next
            // one.
            f.steps = f.totalSteps = a.count;
            Touch(f, f.from, kBegan);
            m_fingers.push_back(f);
            return true;
        }
        case K::Key:
            engine::Input::InjectKey(a.key, true);
            m_keysDown.push_back(a.key);
            return true;
        case K::Wait:
        case K::Until:
            // A condition that already holds costs no frame: the script goes straight on to the
            // next action.
            if (Check(a)) return true;
            if (m_stopped) return false;
            m_waiting = true;
            m_waited = 0;
            return false;
        case K::Shot:
            if (m_hooks.shot) m_hooks.shot(a.text, "script line " + std::to_string(a.line) + " at frame " + std::to_string(engine::Time::frameCount()));
            return true;
        case K::Log: engine::Log::Info("script: " + a.text); return true;
        case K::Stats:
            engine::Log::Info("script: stats at frame " + std::to_string(engine::Time::frameCount()) + ": " +
                              (m_hooks.stats ? m_hooks.stats() : std::string("none kept by this player")));
            return true;
        case K::Timing:
            if (a.text == "on") {
                m_timing = true;
                m_frameCpu.clear();
                // The first sample runs from here to the next step. With `on` at frame 10 and
                // `off` at frame 13, three samples are kept, as Step adds the last one before
                // `off` runs.
                m_lastCpu = ThreadCpuSeconds();
            } else {
                engine::Log::Info("script: timing of " + TimingSummary(m_frameCpu));
                m_timing = false;
                m_lastCpu = -1;
            }
            return true;
        case K::Quit:
            engine::Log::Info("script: line " + std::to_string(a.line) + ": quit with code " + std::to_string(a.exitCode));
            // Unlike Fail, this leaves m_stopped false, so Step keeps running, and later actions
            // with it, until the game ends.
            if (m_hooks.quit) m_hooks.quit(a.exitCode);
            return true;
    }
    return true;
}

}  // namespace kelvo
