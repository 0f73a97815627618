#pragma once
// What the event system hands to handlers. Objects are held as Ref, so a handler may destroy
// anything it likes: the next reader sees null.
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/core/SceneObject.h"

namespace engine {

class Graphic;
class GraphicRaycaster;
class EventSystem;

struct RayHit {
    Ref<SceneObject> target;
    Ref<Graphic> graphic;
    GraphicRaycaster* module = nullptr;
    int depth = 0;         // draw position within its canvas; higher is in front
    int sortingOrder = 0;  // of its canvas
    int canvasNesting = 0; // nested canvases draw after their parent
    Vector2 screenPosition;
    bool isValid() const { return static_cast<bool>(target); }
};

class BaseEventData {
public:
    virtual ~BaseEventData() = default;
    bool used = false;
    void Use() { used = true; }
    EventSystem* eventSystem = nullptr;
    Ref<SceneObject> selectedObject;
};

enum class MoveDirection { Left, Up, Right, Down, None };

class AxisEventData : public BaseEventData {
public:
    Vector2 moveVector;
    MoveDirection moveDir = MoveDirection::None;
};

enum class InputButton { Left = 0, Right = 1, Middle = 2 };

class PointerEvent : public BaseEventData {
public:
    int pointerId = -1;  // finger id; -1 for the mouse
    InputButton button = InputButton::Left;
    Vector2 position, delta, pressPosition, scrollDelta;
    double clickTime = -1;
    int clickCount = 0;
    bool eligibleForClick = false;
    bool dragging = false;
    bool useDragThreshold = true;
    Ref<SceneObject> pointerEnter;   // object the pointer is over
    Ref<SceneObject> pointerPress;   // object that took the press (down or click handler)
    Ref<SceneObject> lastPress;
    Ref<SceneObject> rawPointerPress;
    Ref<SceneObject> pointerDrag;    // object that takes drags of this press
    RayHit pointerCurrentRaycast;
    RayHit pointerPressRaycast;
    std::vector<Ref<SceneObject>> hovered;
    bool IsPointerMoving() const { return delta.x != 0 || delta.y != 0; }
};

}  // namespace engine
