#pragma once
// Static helpers the framework and the Lua game call: the shared shader pack, hashing and the
// center-exchange cipher, releasing cached memory. Helpers called from Lua return an error text or
// nothing instead of throwing. Main thread.
#include <cstdint>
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

    // Bytes to mebibytes.
    static constexpr float BYTES_2_MB = 9.5367431640625e-07f;
    // Download figures of the update screen, two decimals: "1.50MB/s", "1.50KB/s", "12.00B/s".
    static std::string GetDisplaySpeed(float downloadSpeed);
    // "1.50MB" above a mebibyte; between a kibibyte and a mebibyte the whole kibibytes ("1.00KB"
    // for 1536 bytes); below (negative sizes too) the byte count ("12.00B").
    static std::string GetDisplaySize(int64_t downloadSize);

    // Letter-boxing for the 1600 x 810 design area: shows the bars "UIRoot/RootCanvas/OutArea/up",
    // "down", "left" and "right" over what the root canvas has beyond it and returns the fit factor
    // min(canvas height, 810) / 720. A missing root canvas or bar is logged as an error: the fit
    // factor is then computed from what is there (1 without a canvas) and the missing bars skipped.
    static float ResizeWindow();

    // Built-in shaders (compiled into the client), looked up by their full name.
    static void RegisterBuiltinShader(std::shared_ptr<engine::Shader> shader);
};
