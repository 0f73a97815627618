#pragma once
// The frame-rate label of test builds: every half second the frames counted since the last update
// become the rate, and the mean of the last 20 rates (ten seconds) the average; the label
// "FPS:<rate> , <average>" (one decimal each) sits at the bottom-left corner, 36 px bold red.
// Real time, so a paused game still shows its drawing rate. Main thread.
#include <string>
#include <vector>

#include "client/diagnostics/DebugGui.h"
#include "engine/core/Component.h"

namespace kelvo {

class HUDFPS : public engine::Component {
    KELVO_COMPONENT(HUDFPS)
public:
    float f_UpdateInterval = 0.5f;
    double timePassed = 0;
    int m_FrameCount = 0;
    float m_FPS = 0;
    bool isCalcAve = true;
    int ind = -1;
    int arrLen = 0;
    std::vector<float> fpsArr;
    float aveFPS = 0;
    LabelStyle guiSty;

    void Start() override;
    void Update() override;
    void OnGUI() override;
    uint32_t WantedCallbacks() const override { return kUpdate | kGUI; }

    // "FPS:60.0 , 59.8"
    std::string LabelText() const;
    static GuiRect LabelRect(int screenHeight) { return {0, static_cast<float>(screenHeight) - 50, 200, 50}; }
};

}  // namespace kelvo
