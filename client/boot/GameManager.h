#pragma once
// Starts the Lua game and forwards a few engine events to it: touch feedback, the back key, the
// physics step, destruction and low memory. Lives on the "GameManager" object. Main thread.
#include "engine/core/Component.h"
#include "engine/core/Routine.h"

namespace kelvo {

class GameManager : public engine::Component {
    KELVO_COMPONENT(GameManager)
public:
    // A single-finger tap is in progress.
    bool isClick = false;

    void Start() override;
    void Update() override;
    void FixedUpdate() override;
    void OnDestroy() override;
    uint32_t WantedCallbacks() const override { return kUpdate | kFixedUpdate; }

    engine::Routine StartGame();
    void OnLowMemory();

private:
    int m_lowMemoryHandle = 0;
};

}  // namespace kelvo
