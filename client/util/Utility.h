#pragma once
// Static helpers the framework and the Lua game call: the shared shader pack, hashing and the
// center-exchange cipher, releasing cached memory. Helpers called from Lua return an error text or
// nothing instead of throwing. Main thread.
//
// This library sits right above the engine, so what lives higher up is installed rather than
// linked: the shader pack (the asset manager's side, IShaderPack), the Lua host's full collection
// and the asset manager's release of unused assets. Without them the shader helpers know only the
// built-in shaders and ClearMemory does what is installed.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace engine {
class Shader;
}

// The shader pack as Utility sees it.
class IShaderPack {
public:
    virtual ~IShaderPack() = default;
    virtual void Preload() = 0;
    // The open pack's shader `name` (null when the pack has none); nothing while no pack is open.
    virtual std::optional<std::shared_ptr<engine::Shader>> Find(const std::string& name) = 0;
    virtual void UnloadNow() = 0;
};

class Utility {
public:
    // The pack of shared shaders and materials.
    static constexpr const char* ShaderPack = "assets/ui/material.qpak";

    // Installed at start-up (client wiring); null leaves the shader pack out.
    static void SetShaderPack(std::shared_ptr<IShaderPack> pack);
    static IShaderPack* shaderPack();

    // Loads the shader pack synchronously (priority 1) when packs are in use and none is held.
    static void PreloadShader();
    // The shader `name` from the held shader pack; otherwise the built-in "Custom/" + name.
    static std::shared_ptr<engine::Shader> FindShader(const std::string& name);
    // Unloads the held shader pack at once and forgets it.
    static void UnloadShaderNow();

    // MD5 of the UTF-8 bytes as 32 lowercase hexadecimal digits.
    static std::string GetMD5Hash(const std::string& input);
    // The self-keyed cipher of the center exchange; an undecipherable input decodes to "".
    static std::string GetCommonHash(const std::string& input, bool isDecode);

    // Full Lua collection, then the engine's release of unused cached assets.
    static void ClearMemory();
    // Installed by the Lua host: runs a full collection of its environment.
    static inline std::function<void()> luaFullGc;
    // Installed at start-up (client wiring): the asset manager's release of unused assets.
    static inline std::function<void()> unloadUnusedAssets;
};
