#pragma once
// A component with no behaviour of its own: templates and scenes of the game name it, so it must
// be registered for them to load.
#include "engine/core/Component.h"

namespace kelvo {

class ConfigPanel : public engine::Component {
    KELVO_COMPONENT(ConfigPanel)
public:
    uint32_t WantedCallbacks() const override { return 0; }
};

}  // namespace kelvo
