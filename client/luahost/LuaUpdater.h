#pragma once
// Forwards the frame phases to the Lua game: the globals "Update" (scaled and unscaled time step),
// "LateUpdate" and "FixedUpdate" (fixed time step). Attached to the manager object by the Lua host
// once its environment is ready.
//
// The three globals are looked up once, when the component starts: a global defined later is never
// picked up, one replaced later keeps the function it had. A Lua error in a callback is logged
// ("luaUpdate err : " and so on, then the message and the Lua traceback) and the next frame calls
// again. Once disposed (or destroyed) nothing is called. Main thread.
#include <functional>

#include "engine/core/Component.h"

namespace kelvo {

class LuaUpdater : public engine::Component {
    KELVO_COMPONENT(LuaUpdater)

public:
    std::function<void(float deltaTime, float unscaledDeltaTime)> luaUpdate;
    std::function<void()> luaLateUpdate;
    std::function<void(float fixedDeltaTime)> luaFixedUpdate;

    // Drops the three callbacks.
    void OnDispose();

    void Start() override;
    void Update() override;
    void LateUpdate() override;
    void FixedUpdate() override;
    void OnDestroy() override;
    uint32_t WantedCallbacks() const override { return kFixedUpdate | kUpdate | kLateUpdate; }
};

}  // namespace kelvo
