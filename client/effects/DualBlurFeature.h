#pragma once
// Puts a DualBlur into the running renderer's pipeline while the component is enabled, so a
// template or scene (the UI root, typically on its UI camera) can carry the blur and its settings.
// Settings changed in code take effect through Apply (the Lua bindings call it on every write).
//
// Fields: "passMat", "brightMat" (material asset paths, found through engine::AssetResolver),
// "downsample", "loop", "blur", "brightness", "passTag", "passEvent" ("BeforeRenderingOpaques",
// "AfterRenderingOpaques", "BeforeRenderingTransparents", "AfterRenderingTransparents",
// "AfterRenderingPostProcessing"),
// "renderQueueType" ("Opaque", "Transparent"), "layerMask" (a number or a list of layer names),
// "renderingLayerMask". Unknown names and materials are warnings and leave the setting as it was.
//
// Without a running renderer when enabled, one warning and no blur. Main thread.
#include <memory>

#include "client/effects/DualBlur.h"
#include "engine/core/Component.h"
#include "engine/core/Template.h"

namespace engine {
class RenderSystem;
}

namespace kelvo {

class DualBlurFeature : public engine::Component {
    KELVO_COMPONENT(DualBlurFeature)
public:
    DualBlurFeature();
    const std::shared_ptr<DualBlur> feature;

    // Copies `feature->setting` into its pass.
    void Apply() { feature->Create(); }
    bool isInstalled() const { return m_installedIn != nullptr; }

    void ApplyFields(const engine::FieldMap& fields) override;
    void OnEnable() override;
    void OnDisable() override;
    uint32_t WantedCallbacks() const override { return 0; }

private:
    engine::RenderSystem* m_installedIn = nullptr;
};

}  // namespace kelvo
