/*
 * Turns a stream of input events into one stable picture per frame. The Inject methods just add to
 * the pending fields under the mutex; BeginFrame folds those into the current touches, held sets,
 * pointer and scroll, then empties them. The query methods read the current picture without a
 * lock, so they must not overlap with BeginFrame or Reset.
 */
#include "engine/core/Input.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

namespace engine {
namespace {
struct InputState {
    std::mutex mutex;
    // Pending, not yet seen by a frame.
    std::vector<Touch> pendingTouches;
    // Kept in order of arrival, so that a press and release between two frames are both applied.
    std::vector<std::pair<KeyCode, bool>> pendingKeys;
    std::vector<std::pair<int, bool>> pendingButtons;
    bool pendingPointer = false;
    Vector2 pendingPointerPos{};
    Vector2 pendingScroll{};
    // The current frame's picture.
    std::vector<Touch> touches;
    // held lasts from press to release; down and up are rebuilt each frame and hold just its
    // changes.
    std::set<KeyCode> held, down, up;
    std::set<int> buttonsHeld, buttonsDown, buttonsUp;
    Vector2 pointer{};
    Vector2 scroll{};
};
InputState& I() {
    static InputState state;
    return state;
}
}  // namespace

int Input::touchCount() { return static_cast<int>(I().touches.size()); }
Touch Input::GetTouch(int index) {
    auto& t = I().touches;
    // An index out of range gives a default Touch, whose finger is 0 and phase Began, so compare
    // with touchCount first.
    if (index < 0 || index >= static_cast<int>(t.size())) return {};
    return t[index];
}
// The reference is to the live list, which BeginFrame edits in place; copy it to keep a frame's
// touches.
const std::vector<Touch>& Input::touches() { return I().touches; }
bool Input::GetKey(KeyCode key) { return I().held.count(key) != 0; }
bool Input::GetKeyDown(KeyCode key) { return I().down.count(key) != 0; }
bool Input::GetKeyUp(KeyCode key) { return I().up.count(key) != 0; }
Vector2 Input::mousePosition() { return I().pointer; }
bool Input::GetMouseButton(int button) { return I().buttonsHeld.count(button) != 0; }
bool Input::GetMouseButtonDown(int button) { return I().buttonsDown.count(button) != 0; }
bool Input::GetMouseButtonUp(int button) { return I().buttonsUp.count(button) != 0; }
Vector2 Input::mouseScrollDelta() { return I().scroll; }

void Input::InjectTouch(const Touch& touch) {
    std::lock_guard lock(I().mutex);
    I().pendingTouches.push_back(touch);
}
void Input::InjectKey(KeyCode key, bool down) {
    std::lock_guard lock(I().mutex);
    I().pendingKeys.emplace_back(key, down);
}
void Input::InjectPointer(Vector2 position) {
    std::lock_guard lock(I().mutex);
    I().pendingPointer = true;
    I().pendingPointerPos = position;
}
void Input::InjectMouseButton(int button, bool down) {
    std::lock_guard lock(I().mutex);
    I().pendingButtons.emplace_back(button, down);
}
void Input::InjectScroll(Vector2 delta) {
    // Adding one NaN or infinity would spoil the whole sum for the frame.
    if (!std::isfinite(delta.x) || !std::isfinite(delta.y)) return;
    std::lock_guard lock(I().mutex);
    I().pendingScroll = I().pendingScroll + delta;
}

void Input::BeginFrame() {
    InputState& s = I();
    std::lock_guard lock(s.mutex);
    // Touches that ended last frame leave; the others rest unless an event moves them.
    std::erase_if(s.touches, [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; });
    for (auto& t : s.touches) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = {};
    }
    for (const Touch& event : s.pendingTouches) {
        // Touches are matched by finger; an event for a finger not in the list is added as it
        // came.
        auto it = std::find_if(s.touches.begin(), s.touches.end(), [&](const Touch& t) { return t.fingerId == event.fingerId; });
        if (it == s.touches.end()) {
            s.touches.push_back(event);
        } else {
            Touch updated = event;
            // The movement is worked out here and replaces the event's own: a finger at x 100 with
            // an event at 110 gets 10.
            updated.deltaPosition = event.position - it->position;
            *it = updated;
        }
    }
    s.pendingTouches.clear();
    s.down.clear();
    s.up.clear();
    for (auto [key, isDown] : s.pendingKeys) {
        if (isDown) {
            // insert succeeds just when the key was not held, so key repeat raises no second down.
            // A press and release in one frame put the key in both down and up and leave it out of
            // held.
            if (s.held.insert(key).second) s.down.insert(key);
        } else if (s.held.erase(key)) {
            // A release of a key that was not held is ignored, since erase then returns 0.
            s.up.insert(key);
        }
    }
    s.pendingKeys.clear();
    s.buttonsDown.clear();
    s.buttonsUp.clear();
    // Buttons follow the same rules as keys.
    for (auto [button, isDown] : s.pendingButtons) {
        if (isDown) {
            if (s.buttonsHeld.insert(button).second) s.buttonsDown.insert(button);
        } else if (s.buttonsHeld.erase(button)) {
            s.buttonsUp.insert(button);
        }
    }
    s.pendingButtons.clear();
    // Without a new event the pointer stays where it was, whereas the scroll below falls back to
    // zero.
    if (s.pendingPointer) s.pointer = s.pendingPointerPos;
    s.pendingPointer = false;
    s.scroll = s.pendingScroll;
    s.pendingScroll = {};
}

void Input::Reset() {
    InputState& s = I();
    std::lock_guard lock(s.mutex);
    s.pendingTouches.clear();
    s.pendingKeys.clear();
    s.pendingButtons.clear();
    s.touches.clear();
    s.held.clear();
    s.down.clear();
    s.up.clear();
    s.buttonsHeld.clear();
    s.buttonsDown.clear();
    s.buttonsUp.clear();
    s.pendingPointer = false;
    s.pendingScroll = {};
    s.scroll = {};
}

}  // namespace engine
