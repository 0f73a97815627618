#pragma once
// Touches, keys and the pointer as seen during one frame. Events are fed by the window (SDL) or
// injected by tests, any time between frames; the player applies them at the platform-event
// phase, so a frame sees a stable picture.
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace engine {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    Vector2 position{};
    Vector2 deltaPosition{};
    TouchPhase phase = TouchPhase::Began;
    int tapCount = 1;
};

enum class KeyCode { None = 0, Escape, Return, Space, Backspace, Tab, Up, Down, Left, Right, F1, F2, F3, F4, A, B, C, D, Q, W, S };

class Input {
public:
    static int touchCount();
    static Touch GetTouch(int index);
    static const std::vector<Touch>& touches();
    static bool GetKey(KeyCode key);
    static bool GetKeyDown(KeyCode key);
    static bool GetKeyUp(KeyCode key);
    static Vector2 mousePosition();
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    // The mouse wheel's movement this frame, summed over its events, in wheel steps (a notch is 1):
    // y positive when turned away from the user, x positive to the right. Zero on frames without any.
    static Vector2 mouseScrollDelta();

    // Injection (window or tests). A touch keeps its phase for one frame; Began becomes
    // Stationary and Ended/Canceled touches disappear on the following frame.
    static void InjectTouch(const Touch& touch);
    static void InjectKey(KeyCode key, bool down);
    static void InjectPointer(Vector2 position);
    static void InjectMouseButton(int button, bool down);
    // Adds to the next frame's wheel movement.
    static void InjectScroll(Vector2 delta);

    // Player loop, platform-event phase.
    static void BeginFrame();
    static void Reset();
};

}  // namespace engine
