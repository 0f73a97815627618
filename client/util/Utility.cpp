/*
 * Passes shader requests to the one installed pack, hashing to CommonHash, and memory release to
 * the installed callbacks. Without a pack, preloading and unloading do nothing and lookups go to
 * the engine's registry.
 */
#include "client/util/Utility.h"

#include "client/util/CommonHash.h"
#include "engine/packs/Shader.h"

namespace {
std::shared_ptr<IShaderPack>& InstalledShaderPack() {
    static std::shared_ptr<IShaderPack> pack;
    return pack;
}
}  // namespace

void Utility::SetShaderPack(std::shared_ptr<IShaderPack> pack) { InstalledShaderPack() = std::move(pack); }

IShaderPack* Utility::shaderPack() { return InstalledShaderPack().get(); }

void Utility::PreloadShader() {
    if (IShaderPack* pack = shaderPack()) pack->Preload();
}

std::shared_ptr<engine::Shader> Utility::FindShader(const std::string& name) {
    // Only an empty optional falls through to the built-in shaders. An open pack that lacks the
    // name returns a null shader inside the optional, and that null is the result.
    if (IShaderPack* pack = shaderPack())
        if (std::optional<std::shared_ptr<engine::Shader>> found = pack->Find(name)) return *found;
    // The shaders the client carries itself (the engine's built-in registry).
    return engine::Shader::Find("Custom/" + name);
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
    // Collecting first lets assets held only by dead Lua objects count as unused in the next step.
    if (luaFullGc) luaFullGc();
    if (unloadUnusedAssets) unloadUnusedAssets();
}
