#pragma once
// Static helpers the framework and the Lua game call: the shared shader pack, hashing and the
// center-exchange cipher, releasing cached memory. Helpers called from Lua return an error text or
// nothing instead of throwing. Main thread.
#include <memory>
#include <string>

namespace engine {
class Shader;
}
namespace kelvo {
class BundleRequest;
}

class Utility {
public:
    // The pack of shared shaders and materials.
    static constexpr const char* ShaderPack = "assets/ui/material.qpak";

    // Loads the shader pack synchronously (priority 1) when packs are in use and none is held.
    static void PreloadShader();
    // The shader `name` from the held shader pack; otherwise the built-in "Custom/" + name.
    static std::shared_ptr<engine::Shader> FindShader(const std::string& name);
    // Unloads the held shader pack at once and forgets it.
    static void UnloadShaderNow();
    static const std::shared_ptr<kelvo::BundleRequest>& shaderReq();

    // MD5 of the UTF-8 bytes as 32 lowercase hexadecimal digits.
    static std::string GetMD5Hash(const std::string& input);
    // The self-keyed cipher of the center exchange; an undecipherable input decodes to "".
    static std::string GetCommonHash(const std::string& input, bool isDecode);

    // Full Lua collection, then the engine's release of unused cached assets.
    static void ClearMemory();
    // Installed by the Lua host: runs a full collection of its environment.
    static inline void (*luaFullGc)() = nullptr;

    // Built-in shaders (compiled into the client), looked up by their full name.
    static void RegisterBuiltinShader(std::shared_ptr<engine::Shader> shader);
};
