#pragma once
// One job of the frame splitter: a few free parameter slots and the function to call. Records are
// owned by SplitFrameMgr and recycled: after a job has run it is cleared and handed out again by a
// later Add, so a holder must not keep writing to a job once it has run.
#include <any>
#include <functional>
#include <memory>
#include <string>

#include "engine/audio/AudioSource.h"
#include "engine/core/Object.h"
#include "engine/core/SceneObject.h"
#include "engine/lua/LuaFunction.h"

namespace kelvo {

class SplitFrame : public std::enable_shared_from_this<SplitFrame> {
public:
    int intParam1 = 0;
    float floatParam1 = 0.0f;
    double doubleParam1 = 0.0;
    std::string strParam1;
    std::any objParam1;
    engine::Ref<engine::SceneObject> goParam1;
    engine::Ref<engine::AudioSource> audioSource;
    std::function<void(float, const std::any&)> callParam1;
    std::function<void(SplitFrame&)> splitFrameCall;
    // Called with the job itself when there is no native callback.
    engine::LuaFunction splitFrameLuaCall;

    // Drops every object-typed slot and the callbacks. The int, float and double slots keep their
    // values: a recycled job shows its previous use's numbers until the caller overwrites them.
    void Clear();
};

}  // namespace kelvo
