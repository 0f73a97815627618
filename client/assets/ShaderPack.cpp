/*
 * Holds a single pack request from Preload until UnloadNow. Find separates two empty answers:
 * nullopt means that no pack is open, while an optional holding a null pointer means that the open
 * pack gave no such shader.
 */
#include "client/assets/ShaderPack.h"

#include "client/assets/Assets.h"
#include "client/assets/BundleRequest.h"
#include "client/util/EnvConfig.h"
#include "engine/packs/Pack.h"
#include "engine/packs/Shader.h"

namespace kelvo {

void ShaderPack::Preload() {
    EnvConfig* config = EnvConfig::Instance();
    // A request already held makes a repeated Preload do nothing, so UnloadNow has just one to
    // drop.
    if (m_request || !config || !config->loadResFromAssetBundle) return;
    m_request = Assets::LoadBundle(Utility::ShaderPack, false, Assets::LOADPRIORITY_NORMAL);
}

std::optional<std::shared_ptr<engine::Shader>> ShaderPack::Find(const std::string& name) {
    if (!m_request || !m_request->assetBundle) return std::nullopt;
    // The cast also gives null when the asset found is not a shader.
    return std::dynamic_pointer_cast<engine::Shader>(m_request->assetBundle->LoadAsset(name, engine::AssetType::Shader));
}

void ShaderPack::UnloadNow() {
    if (!m_request) return;
    Assets::UnloadBundleNow(m_request);
    m_request.reset();
}

}  // namespace kelvo
