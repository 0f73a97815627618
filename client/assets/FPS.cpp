/*
 * Counts Update calls against the real clock and turns each interval's count into a rate. Start
 * must run first, as it sets the first deadline and sizes the ring.
 */
#include "client/assets/FPS.h"

#include <cstdio>

#include "engine/core/Time.h"

namespace kelvo {

void FPS::Start() {
    timePassed = engine::Time::realtimeSinceStartup() + f_UpdateInterval;
    arrLen = static_cast<int>(10.0f / f_UpdateInterval);
    fpsArr.assign(static_cast<std::size_t>(arrLen > 0 ? arrLen : 0), -1.0f);
    ind = -1;
    m_FrameCount = 0;
}

void FPS::Update() {
    ++m_FrameCount;
    double now = engine::Time::realtimeSinceStartup();
    if (now <= timePassed) return;
    // timePassed is the deadline, so the divisor is the real time since the interval began: 61
    // frames ending 0.02 s late give 61 / 1.02 = 59.8.
    fps = static_cast<float>(m_FrameCount / (now - timePassed + f_UpdateInterval));
    m_FrameCount = 0;
    timePassed = now + f_UpdateInterval;
    if (!isCalcAve || fpsArr.empty()) return;
    ind = (ind + 1) % arrLen;
    fpsArr[static_cast<std::size_t>(ind)] = fps;
    float sum = 0;
    int n = 0;
    for (float sample : fpsArr) {
        // -1 marks a slot not yet filled.
        if (sample == -1.0f) continue;
        sum += sample;
        ++n;
    }
    aveFPS = n > 0 ? sum / static_cast<float>(n) : 0;
}

std::string FPS::DisplayText() const {
    char text[64];
    std::snprintf(text, sizeof text, "FPS:%.1f , %.1f", fps, aveFPS);
    return text;
}

}  // namespace kelvo
