/*
 * Counts frames against real time and turns each finished interval into a rate, which also enters
 * a ring for the average. Start must size the ring before Update can fill it; OnGUI only draws the
 * latest figures.
 */
#include "client/diagnostics/HUDFPS.h"

#include <cstdio>

#include "client/diagnostics/DiagnosticsSwitch.h"
#include "engine/core/Time.h"
#include "engine/ui/Screen.h"

namespace kelvo {

void HUDFPS::Start() {
    timePassed = engine::Time::realtimeSinceStartup() + f_UpdateInterval;
    // An interval of zero or less would make the ring endless: one slot then.
    arrLen = f_UpdateInterval > 0 ? static_cast<int>(10 / f_UpdateInterval) : 1;
    // Intervals above ten seconds truncate to 0 slots; the default 0.5 gives 20.
    if (arrLen < 1) arrLen = 1;
    // -1 marks a slot not yet filled, which the average skips.
    fpsArr.assign(static_cast<size_t>(arrLen), -1.0f);
    guiSty = {36, true, GuiColor::Red()};
}

void HUDFPS::Update() {
    ++m_FrameCount;
    const double now = engine::Time::realtimeSinceStartup();
    if (now <= timePassed) return;
    // The divisor is the true window length: 0.02 s late on a 0.5 s interval gives 0.52 s.
    m_FPS = static_cast<float>(m_FrameCount / (now - timePassed + f_UpdateInterval));
    m_FrameCount = 0;
    timePassed = now + f_UpdateInterval;
    if (!isCalcAve || fpsArr.empty()) return;
    if (++ind >= arrLen) ind = 0;
    fpsArr[static_cast<size_t>(ind)] = m_FPS;
    double sum = 0;
    int counted = 0;
    for (float f : fpsArr)
        if (f != -1.0f) {
            sum += f;
            ++counted;
        }
    aveFPS = counted ? static_cast<float>(sum / counted) : 0.0f;
}

std::string HUDFPS::LabelText() const {
    char text[64];
    std::snprintf(text, sizeof text, "FPS:%.1f , %.1f", m_FPS, aveFPS);
    return text;
}

void HUDFPS::OnGUI() {
    DebugGui* gui = DebugGui::Current();
    if (!gui || !DiagnosticsSwitch::shown()) return;
    gui->Label(LabelRect(engine::Screen::height()), LabelText(), guiSty);
}

}  // namespace kelvo
