#pragma once
// The Lua notifications widgets send (the global "GDispatchNotify" called with an event name and
// one value): the guide mask's "Guide_Click", the click animation's press and release. The Lua host
// sits above this room, so the client wiring installs the senders; until then nothing is sent.
// Main thread only.
#include <functional>

namespace engine {
class SceneObject;
}

namespace kelvo {

struct UiNotify {
    static inline std::function<void(const char* event, int value)> withNumber;
    static inline std::function<void(const char* event, engine::SceneObject* object)> withObject;

    static void Send(const char* event, int value) {
        if (withNumber) withNumber(event, value);
    }
    static void Send(const char* event, engine::SceneObject* object) {
        if (withObject) withObject(event, object);
    }
};

}  // namespace kelvo
