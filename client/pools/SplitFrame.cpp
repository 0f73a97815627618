/*
 * Empties the non-numeric slots of a job so that a spare record keeps no captured objects.
 */
#include "client/pools/SplitFrame.h"

namespace kelvo {

void SplitFrame::Clear() {
    strParam1.clear();
    objParam1.reset();
    goParam1.Reset();
    audioSource.Reset();
    callParam1 = nullptr;
    splitFrameCall = nullptr;
    splitFrameLuaCall.Reset();
}

}  // namespace kelvo
