#pragma once
// The frame-rate meter: `fps` is the rate over the last whole interval (one second), which the
// automatic release tests against its floor. Optionally keeps a ring of the last ten values and
// their mean. Reads the real time; main thread only. The on-screen label is drawn by the
// diagnostics layer from `DisplayText()` when `isShowGUI` is on.
#include <string>
#include <vector>

namespace kelvo {

class FPS {
public:
    bool isShowGUI = false;
    bool isCalcAve = false;
    float fps = 0;
    float f_UpdateInterval = 1.0f;
    float aveFPS = 0;

    void Start();
    void Update();
    // "FPS:{fps} , {aveFPS}" with one decimal each.
    std::string DisplayText() const;

private:
    double timePassed = 0;
    int m_FrameCount = 0;
    std::vector<float> fpsArr;
    int ind = -1;
    int arrLen = 0;
};

}  // namespace kelvo
