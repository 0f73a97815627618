/*
 * Carries a DualBlur on a component: ApplyFields turns authored fields into its settings, while
 * OnEnable and OnDisable add it to and remove it from the running renderer's pipeline. The current
 * settings serve as defaults, so a partial field map changes only what it names. m_installedIn
 * remembers which renderer took the feature and so decides whether OnDisable has anything to undo.
 */
#include "client/effects/DualBlurFeature.h"

#include <utility>

#include "engine/core/Layers.h"
#include "engine/core/Log.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Renderer.h"
#include "engine/packs/AssetResolver.h"

namespace kelvo {
namespace {

using engine::RenderPassEvent;

// Names are compared exactly, case included. An event can be authored only if it has a row here.
const std::pair<const char*, RenderPassEvent> kEvents[] = {
    {"BeforeRenderingOpaques", RenderPassEvent::BeforeRenderingOpaques},
    {"AfterRenderingOpaques", RenderPassEvent::AfterRenderingOpaques},
    {"BeforeRenderingTransparents", RenderPassEvent::BeforeRenderingTransparents},
    {"AfterRenderingTransparents", RenderPassEvent::AfterRenderingTransparents},
    {"AfterRenderingPostProcessing", RenderPassEvent::AfterRenderingPostProcessing},
};

// An absent key keeps the current material, an empty path clears it, and a path that fails to load
// warns and keeps the current one.
std::shared_ptr<engine::Material> MaterialAt(const engine::FieldMap& f, const char* key, std::shared_ptr<engine::Material> keep) {
    if (!f.Has(key)) return keep;
    const std::string path = f.GetString(key);
    if (path.empty()) return nullptr;
    auto material = engine::AssetResolver::Load<engine::Material>(path);
    if (!material) {
        engine::Log::Warning(std::string("DualBlurFeature: ") + key + " '" + path + "' was not found");
        return keep;
    }
    return material;
}

}  // namespace

// The pipeline is handed this same shared object, so disabling and enabling again brings back the
// same settings, pass and snapshot.
DualBlurFeature::DualBlurFeature() : feature(std::make_shared<DualBlur>()) {}

void DualBlurFeature::ApplyFields(const engine::FieldMap& f) {
    DualBlur::mysetting& s = feature->setting;
    s.passMat = MaterialAt(f, "passMat", s.passMat);
    s.brightMat = MaterialAt(f, "brightMat", s.brightMat);
    s.downsample = static_cast<int>(f.GetInt("downsample", s.downsample));
    s.loop = static_cast<int>(f.GetInt("loop", s.loop));
    s.blur = static_cast<float>(f.GetNumber("blur", s.blur));
    s.brightness = static_cast<float>(f.GetNumber("brightness", s.brightness));
    s.passTag = f.GetString("passTag", s.passTag);
    if (f.Has("passEvent")) {
        const std::string name = f.GetString("passEvent");
        bool known = false;
        for (const auto& [text, event] : kEvents)
            if (name == text) {
                s.passEvent = event;
                known = true;
            }
        if (!known) engine::Log::Warning("DualBlurFeature: unknown passEvent '" + name + "'");
    }
    if (f.Has("renderQueueType")) {
        const std::string type = f.GetString("renderQueueType");
        if (type == "Opaque") s.filterSettings.renderQueueType = DualBlur::RenderQueueType::Opaque;
        else if (type == "Transparent") s.filterSettings.renderQueueType = DualBlur::RenderQueueType::Transparent;
        else engine::Log::Warning("DualBlurFeature: unknown renderQueueType '" + type + "' (Opaque, Transparent)");
    }
    // A non-empty list of layer names wins. Otherwise the key is read as a number, with the
    // current mask as the default.
    if (const auto names = f.GetStrings("layerMask"); !names.empty()) {
        std::vector<std::string> unknown;
        s.filterSettings.layerMask = engine::Layers::GetMask(names, &unknown);
        for (const std::string& name : unknown) engine::Log::Warning("DualBlurFeature: layerMask names the unknown layer '" + name + "'");
    } else {
        s.filterSettings.layerMask = static_cast<uint32_t>(f.GetInt("layerMask", s.filterSettings.layerMask));
    }
    s.filterSettings.renderingLayerMask = static_cast<int>(f.GetInt("renderingLayerMask", s.filterSettings.renderingLayerMask));
    // The pass works from its own copies, so without this call the new values would stay in the
    // settings and change nothing on screen.
    Apply();
}

void DualBlurFeature::OnEnable() {
    engine::RenderSystem* render = engine::RenderSystem::Current();
    if (!render) {
        engine::Log::Warning("DualBlurFeature: no renderer is running; the blur is not added");
        return;
    }
    render->pipeline().AddFeature(feature);
    // Set only once the feature has been added. After the early return above it is still null, and
    // OnDisable then leaves the pipeline alone.
    m_installedIn = render;
}

void DualBlurFeature::OnDisable() {
    // The renderer may have gone first (a test's, or at shutdown): only touch the one still running.
    if (m_installedIn && engine::RenderSystem::Current() == m_installedIn) m_installedIn->pipeline().RemoveFeature(feature.get());
    m_installedIn = nullptr;
}

}  // namespace kelvo
