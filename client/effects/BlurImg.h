#pragma once
// What Lua puts on a blurred pop-up: ShowBlur(true) asks the dual blur feature (DualBlur.h) for one
// blurred snapshot of the UI camera in its next frame. The request is one shared flag: several
// requests before that frame make one snapshot. Main thread.
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Template.h"

namespace kelvo {

class BlurImg : public engine::Component {
    KELVO_COMPONENT(BlurImg)
public:
    // A snapshot is wanted; cleared by the blur that makes it.
    static inline bool canShot = false;

    // Authored, not read here: the object showing the blurred background.
    std::string blurObj;

    // Sets canShot to `isShow` (`isReset` is not used).
    void ShowBlur(bool isShow, bool isReset = false);

    // "blurObj": a path relative to this object.
    void ApplyFields(const engine::FieldMap& fields) override;
    uint32_t WantedCallbacks() const override { return 0; }
};

}  // namespace kelvo
