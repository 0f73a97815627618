#pragma once
// Static helpers the framework and the Lua game call: the shared shader pack, hashing and the
// center-exchange cipher, releasing cached memory. Helpers called from Lua return an error text or
// nothing instead of throwing. Main thread.
//
// This library sits right above the engine, so what lives higher up is installed rather than
// linked: the shader pack (the asset manager's side, IShaderPack), the Lua host's full collection
// and the asset manager's release of unused assets. Without them the shader helpers know only the
// built-in shaders and ClearMemory does what is installed.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace engine {
class Image;
class Material;
class SceneObject;
class Shader;
}  // namespace engine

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

    // Graying: the stock image control of `obj` (and, with `isGrayChildren`, those of its active
    // descendants) gets one new material made from "UI/Default", named "cloneMat", whose shader is
    // then FindShader("UIGray"); un-graying gives them no material (the default). A missing gray
    // shader leaves the new material on "UI/Default" (logged once), so nothing turns magenta.
    static void SetGraying(engine::SceneObject* obj, bool isGraying, bool isGrayChildren);
    // The same for images; with `isGrayChildren` also the texts below `obj` (grayTexts): graying
    // turns their outlines off and colours them gray (0.5, 0.5, 0.5, 1), un-graying turns the
    // outlines of the extended texts back on and gives them `color`.
    static void SetGraying(engine::SceneObject* obj, bool isGraying, engine::Color color, bool isGrayChildren);
    // Grays (one shared "cloneMat") or un-grays the given images; what both SetGraying forms and the
    // extended image's own graying do. Null entries are skipped.
    static void GrayImages(const std::vector<engine::Image*>& images, bool isGraying);
    // Installed by the UI widgets (client/ui), which know the outline effects and the extended
    // text: the text side of the four-argument SetGraying. Unset, texts are left alone.
    static inline std::function<void(engine::SceneObject* obj, bool isGraying, engine::Color color)> grayTexts;

    // Full Lua collection, then the engine's release of unused cached assets.
    static void ClearMemory();
    // Installed by the Lua host: runs a full collection of its environment.
    static inline std::function<void()> luaFullGc;
    // Installed at start-up (client wiring): the asset manager's release of unused assets.
    static inline std::function<void()> unloadUnusedAssets;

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
};
