#include "client/effects/EffectsComponents.h"

#include "client/effects/BlurImg.h"
#include "client/effects/DualBlurFeature.h"
#include "client/effects/FlareBatch.h"
#include "client/effects/FlareSource.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/render/Renderer.h"

namespace kelvo {

void RegisterEffectsComponents() {
    // A flare batch gets its mesh renderer and filter from the render room's factories.
    engine::RegisterRenderComponents();
    engine::ComponentRegistry::Register<BlurImg>();
    engine::ComponentRegistry::Register<DualBlurFeature>();
    engine::ComponentRegistry::Register<FlareSource>();
    engine::ComponentRegistry::Register<FlareBatch>();
}

}  // namespace kelvo
