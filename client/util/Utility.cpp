#include "client/util/Utility.h"

#include <map>

#include "client/assets/Assets.h"
#include "client/assets/BundleRequest.h"
#include "client/update/HashUtility.h"
#include "client/util/CommonHash.h"
#include "client/util/EnvConfig.h"
#include "engine/packs/Pack.h"
#include "engine/packs/Shader.h"

namespace {
std::shared_ptr<kelvo::BundleRequest> g_shaderReq;
std::map<std::string, std::shared_ptr<engine::Shader>>& Builtin() {
    static std::map<std::string, std::shared_ptr<engine::Shader>> shaders;
    return shaders;
}
}  // namespace

void Utility::PreloadShader() {
    EnvConfig* config = EnvConfig::Instance();
    if (g_shaderReq || !config || !config->loadResFromAssetBundle) return;
    g_shaderReq = kelvo::Assets::LoadBundle(ShaderPack, false, 1);
}

std::shared_ptr<engine::Shader> Utility::FindShader(const std::string& name) {
    if (g_shaderReq && g_shaderReq->assetBundle) {
        auto asset = g_shaderReq->assetBundle->LoadAsset(name, engine::AssetType::Shader);
        return std::dynamic_pointer_cast<engine::Shader>(asset);
    }
    auto it = Builtin().find("Custom/" + name);
    return it == Builtin().end() ? nullptr : it->second;
}

void Utility::UnloadShaderNow() {
    if (!g_shaderReq) return;
    kelvo::Assets::UnloadBundleNow(g_shaderReq);
    g_shaderReq.reset();
}

const std::shared_ptr<kelvo::BundleRequest>& Utility::shaderReq() { return g_shaderReq; }

std::string Utility::GetMD5Hash(const std::string& input) { return kelvo::HashUtility::GetMD5Hash(input); }

std::string Utility::GetCommonHash(const std::string& input, bool isDecode) {
    if (!isDecode) return CommonHash::Encode(input);
    return CommonHash::Decode(input).value_or(std::string());
}

void Utility::ClearMemory() {
    if (luaFullGc) luaFullGc();
    if (auto* assets = kelvo::Assets::TryInstance()) assets->UnloadUnusedAssetsNow();
}

void Utility::RegisterBuiltinShader(std::shared_ptr<engine::Shader> shader) {
    if (shader) Builtin()[shader->name()] = std::move(shader);
}
