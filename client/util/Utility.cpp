#include "client/util/Utility.h"

#include <map>

#include "client/util/CommonHash.h"
#include "engine/packs/Shader.h"

namespace {
std::shared_ptr<IShaderPack>& InstalledShaderPack() {
    static std::shared_ptr<IShaderPack> pack;
    return pack;
}
std::map<std::string, std::shared_ptr<engine::Shader>>& Builtin() {
    static std::map<std::string, std::shared_ptr<engine::Shader>> shaders;
    return shaders;
}
}  // namespace

void Utility::SetShaderPack(std::shared_ptr<IShaderPack> pack) { InstalledShaderPack() = std::move(pack); }

IShaderPack* Utility::shaderPack() { return InstalledShaderPack().get(); }

void Utility::PreloadShader() {
    if (IShaderPack* pack = shaderPack()) pack->Preload();
}

std::shared_ptr<engine::Shader> Utility::FindShader(const std::string& name) {
    if (IShaderPack* pack = shaderPack())
        if (std::optional<std::shared_ptr<engine::Shader>> found = pack->Find(name)) return *found;
    auto it = Builtin().find("Custom/" + name);
    return it == Builtin().end() ? nullptr : it->second;
}

void Utility::UnloadShaderNow() {
    if (IShaderPack* pack = shaderPack()) pack->UnloadNow();
}

std::string Utility::GetMD5Hash(const std::string& input) { return CommonHash::Md5Hex(input); }

std::string Utility::GetCommonHash(const std::string& input, bool isDecode) {
    if (!isDecode) return CommonHash::Encode(input);
    return CommonHash::Decode(input).value_or(std::string());
}

void Utility::ClearMemory() {
    if (luaFullGc) luaFullGc();
    if (unloadUnusedAssets) unloadUnusedAssets();
}

void Utility::RegisterBuiltinShader(std::shared_ptr<engine::Shader> shader) {
    if (shader) Builtin()[shader->name()] = std::move(shader);
}
