#pragma once
// Frame time as the running player sees it. Read-only for everyone but the player loop, except the
// time scale and the fixed step.
#include <cstdint>

namespace engine {

class Time {
public:
    static double time();                 // scaled game time at the start of this frame
    static float deltaTime();             // scaled duration of the last frame
    static float unscaledDeltaTime();
    static double unscaledTime();
    static double realtimeSinceStartup(); // clock time since the player started, read now
    static float timeScale();
    static void SetTimeScale(float scale);
    static float fixedDeltaTime();
    static void SetFixedDeltaTime(float step);
    static double fixedTime();
    static int64_t frameCount();
    static double timeSinceLevelLoad();   // game time since the last non-additive scene load
};

}  // namespace engine
