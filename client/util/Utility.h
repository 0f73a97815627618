#pragma once
// Static helpers the framework and the Lua game call: transforms from plain numbers, screen and
// rectangle conversions, text sizes, render-texture cameras, graying and clipping materials,
// hashing and the center-exchange cipher, download figures, scenes, the clipboard and a small
// dispatcher of further operations (MethodSet). Main thread.
//
// Failure: helpers called from Lua never throw. An object argument that is nil, destroyed or of
// the wrong kind, or a number that is not finite, is logged as a warning naming the helper, and
// the helper changes nothing and returns its failure value: nothing, false, 0, "" or an empty
// list, as each one says. Object arguments take a scene object or any component on it (a
// rectangle, an image...), so Lua may pass whichever it holds.
//
// This library sits right above the engine, so what lives higher up is installed rather than
// linked (the client wiring does it at start-up): the shader pack (IShaderPack), the Lua host's
// full collection, the asset manager's release of unused assets and writable directory, the
// language manager's texture paths, the update's download figures and list thresholds and the
// text table. Without them the shader helpers know only the built-in shaders, ClearMemory does
// what is installed, GetDownloadInfo is "" and the language paths are empty.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/Math.h"

namespace engine {
class Camera;
class Image;
class Material;
class Object;
class RenderPipeline;
class SceneObject;
class Shader;
}  // namespace engine

namespace kelvo {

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

    // ---- Transforms and objects (numbers, so Lua passes no vectors) -------------------------
    static void SetLocalPosition(engine::Object* obj, float x, float y, float z);
    static void SetLocalScale(engine::Object* obj, float x, float y, float z);
    static void SetPosition(engine::Object* obj, float x, float y, float z);
    static void SetEulerAngles(engine::Object* obj, float x, float y, float z);
    static void SetLocalEulerAngles(engine::Object* obj, float x, float y, float z);
    // The rectangle's anchored position.
    static void SetPosition(engine::Object* rect, float x, float y);
    static void SetSizeDelta(engine::Object* rect, float x, float y);
    // Moves the world position toward (x, y, z) by at most maxDistance (a negative one moves away).
    static void SetMoveTowards(engine::Object* obj, float x, float y, float z, float maxDistance);
    static void SetLookAt(engine::Object* obj, engine::Vector3 point);
    static float GetDistance(engine::Vector3 a, engine::Vector3 b);
    static void SetBoxSize(engine::Object* box, float x, float y, float z);
    static void SetBoxCenter(engine::Object* box, float x, float y, float z);
    // The named layer on the object and every descendant, inactive ones included; an unknown name
    // changes nothing.
    static void ChangeLayer(engine::Object* obj, const std::string& layerName);
    // Destroys each child object, from the last child to the first (at the end of the frame).
    static void DestroyChild(engine::Object* obj);
    // "/A/B/C" for C under B under the root A; "" for nil.
    static std::string GetGameObjectPath(engine::Object* obj);
    // Appends one text option to the drop-down.
    static void AddOption(engine::Object* dropdown, const std::string& name);

    // ---- Screen and rectangle conversions (screen points in pixels, bottom-left origin) -------
    // `cam` is the camera of the rectangle's canvas, or nil for a screen-overlay canvas.
    // The point where the screen ray meets the rectangle's plane, in its local space; (0, 0) when
    // the ray runs along the plane. Nothing for a nil rectangle.
    static std::optional<engine::Vector2> ScreenPointToLocalPointInRectangle(engine::Object* rect, float x, float y,
                                                                             engine::Camera* cam);
    // The same point in world space; (0, 0, 0) when the ray runs along the plane.
    static std::optional<engine::Vector3> ScreenPointToWorldPointInRectangle(engine::Object* rect, float x, float y,
                                                                             engine::Camera* cam);
    // Whether the screen point falls on the rectangle shrunk by the insets (left, bottom, right,
    // top); false for a nil rectangle.
    static bool RectangleContainsScreenPoint(engine::Object* rect, float x, float y, engine::Camera* cam = nullptr,
                                             float offsetX = 0, float offsetY = 0, float offsetZ = 0, float offsetW = 0);
    static std::optional<engine::Ray> ScreenPointToRay(engine::Camera* cam, float x, float y);
    static std::optional<engine::Vector3> WorldToScreenPoint(engine::Camera* cam, float x, float y, float z);

    // ---- Text sizes ----------------------------------------------------------------------------
    // Preferred height / width of `content` laid out as the text control lays out its own text in
    // its current size (size delta as extents), at the scale factor `scale`; 0 without a control
    // or a font.
    static float GetTextHeight(engine::Object* text, const std::string& content, float scale = 1);
    static float GetTextWidth(engine::Object* text, const std::string& content, float scale = 1);

    // ---- Render textures and the pipeline ----------------------------------------------------
    // A render texture of whole(image scale x × size delta x × multi) by whole(... y ...) pixels,
    // no depth, `level` samples per pixel, shown in the texture image, drawn into by `cam`, which
    // then clears to its solid colour. A size or level the texture refuses changes nothing.
    static void AddRenderTextureCamera(engine::Object* image, engine::Camera* cam, int level, float multi);
    // The same at the image's size delta, leaving anti-aliasing and clearing as they are.
    static void AddRenderTextureMainCamera(engine::Object* image, engine::Camera* cam);
    // The running renderer's pipeline (its features), or nil without a renderer.
    static engine::RenderPipeline* GetRenderPipelineAsset();

    // ---- Shaders and materials -------------------------------------------------------------
    // Installed at start-up (client wiring); null leaves the shader pack out.
    static void SetShaderPack(std::shared_ptr<IShaderPack> pack);
    static IShaderPack* shaderPack();
    // Loads the shader pack synchronously (priority 1) when packs are in use and none is held.
    static void PreloadShader();
    // The shader `name` from the held shader pack; otherwise the built-in "Custom/" + name.
    static std::shared_ptr<engine::Shader> FindShader(const std::string& name);
    // Unloads the held shader pack at once and forgets it.
    static void UnloadShaderNow();
    // Graying of the stock image controls: on the object and, when asked, on its active
    // descendants. Graying gives them one new material named "cloneMat" (made from "UI/Default",
    // then switched to FindShader("UIGray"); without that shader it stays on "UI/Default" and a
    // warning says so); un-graying gives them no material.
    static void SetGraying(engine::Object* obj, bool isGraying, bool isGrayChildren);
    // The same for images; with `isGrayChildren` also the texts below `obj` (grayTexts): graying
    // turns their outlines off and colours them gray (0.5, 0.5, 0.5, 1), un-graying turns the
    // outlines of the extended texts back on and gives them `color`.
    static void SetGraying(engine::Object* obj, bool isGraying, engine::Color color, bool isGrayChildren);
    static void SetImagesGraying(engine::SceneObject& root, bool isGraying, bool isGrayChildren);
    // Grays (one shared "cloneMat") or un-grays the given images: what both SetGraying forms and the
    // extended image's own graying do. Null entries are skipped.
    static void GrayImages(const std::vector<engine::Image*>& images, bool isGraying);
    // Installed by the UI widgets (client/ui), which know the outline effects and the extended
    // text: the text side of the four-argument SetGraying. Unset, texts are left alone.
    static inline std::function<void(engine::SceneObject* obj, bool isGraying, engine::Color color)> grayTexts;
    // Every active particle renderer on or below `go` with a shared material gets a copy of it
    // whose "_Clip" is the world rectangle of `trans` moved inward by the insets (x1 left, y1
    // bottom, x2 right, y2 top): (minX, minY, maxX, maxY).
    static void SetClipRange(engine::Object* go, engine::Object* trans, float x1 = 0, float y1 = 0, float x2 = 0, float y2 = 0);
    // Every active renderer on or below `go` with a shared material gets a copy of it; the copies.
    static std::vector<std::shared_ptr<engine::Material>> NewModelMaterial(engine::Object* go);

    // ---- Hashing and the center-exchange cipher --------------------------------------------
    // MD5 of the UTF-8 bytes as 32 lowercase hexadecimal digits.
    static std::string GetMD5Hash(const std::string& input);
    // The self-keyed cipher of the center exchange; an undecipherable input decodes to "".
    static std::string GetCommonHash(const std::string& input, bool isDecode);

    // ---- Files -----------------------------------------------------------------------------
    // The whole file when it is at most `size` bytes long; nothing when it is longer, missing, not
    // a file or unreadable (the last three logged).
    static std::optional<std::vector<uint8_t>> GetFileBinary(const std::string& path, int64_t size);

    // ---- Download figures ------------------------------------------------------------------
    // Bytes to mebibytes.
    static constexpr float BYTES_2_MB = 9.5367431640625e-07f;
    // Download figures of the update screen, two decimals: "1.50MB/s", "1.50KB/s", "12.00B/s".
    static std::string GetDisplaySpeed(float downloadSpeed);
    // "1.50MB" above a mebibyte; between a kibibyte and a mebibyte the whole kibibytes ("1.00KB"
    // for 1536 bytes); below (negative sizes too) the byte count ("12.00B").
    static std::string GetDisplaySize(int64_t downloadSize);
    // The text "921" with the downloader's bytes done, bytes in all and speed; "" outside an update.
    static std::string GetDownloadInfo();
    // The update's thresholds for appending to the downloaded list (bytes, files).
    static void SetSaveDownloadParam(int64_t len, int32_t num);

    // ---- Scenes, by name; an empty name does nothing ---------------------------------------
    // Starts unloading a loaded scene and everything in it.
    static void SceneDestory(const std::string& sceneName);
    // 1 when the scene exists and is loaded, else 0.
    static int SceneState(const std::string& sceneName);
    // The loaded scene's root objects; nothing when it is not loaded.
    static std::optional<std::vector<engine::SceneObject*>> getSceneRoots(const std::string& sceneName);
    // The first root named `rootName` ("/Root" and "Root/Child/Leaf" forms: a path below the root).
    static engine::SceneObject* getSceneRootNode(const std::string& sceneName, const std::string& rootName);
    static void SetActiveScene(const std::string& sceneName);

    // ---- System ----------------------------------------------------------------------------
    // Full Lua collection, then the engine's release of unused cached assets.
    static void ClearMemory();
    // The engine log on or off; the scene's "Reporter" object (found once, then cached) and
    // EnvConfig.isDebug follow.
    static void OpenLog(bool isOpenLog);
    // The "Reporter" object OpenLog found and keeps; nil before it found one or once it is gone.
    static engine::SceneObject* reportObj();
    static void CopyWord(const std::string& value);
    static void CopyToClipBoard(const std::string& str);
    static std::string GetCopyWord();
    static std::string GetI18NTexturePath(const std::string& name);
    static bool IsI18NTexturePath(const std::string& path);
    // The first network interface's physical address (12 hexadecimal digits, "" when none has
    // one; the "en0" interface wins when it comes first); then deletes "version" and "ver" from
    // the writable update directory and asks the application to quit, so the next start finds no
    // local version files.
    static std::string GetMacAddress();
    // Letter-boxing for the 1600 x 810 design area: shows the bars "UIRoot/RootCanvas/OutArea/up",
    // "down", "left" and "right" over what the root canvas has beyond it and returns the fit factor
    // min(canvas height, 810) / 720. A missing root canvas or bar is logged as an error: the fit
    // factor is then computed from what is there (1 without a canvas) and the missing bars skipped.
    static float ResizeWindow();

    // One MethodSet parameter: nil, a boolean, a number, a text, an object, a vector, or a text
    // dictionary (given as the function that sets one of its entries).
    using Dictionary = std::function<void(const std::string& key, const std::string& value)>;
    using MethodArg = std::variant<std::monostate, bool, double, std::string, engine::Object*, engine::Vector3, Dictionary>;
    // Nothing, an integer or a point.
    using MethodResult = std::variant<std::monostate, int64_t, engine::Vector3>;
    // Operations added without a new binding, by index (1 the HDR setting, 2 and 3 a camera
    // stack's insert and remove, 4 a ray cast from the main camera through the pointer, 5 a random
    // navigation-mesh point near a centre, 6 nothing, 7 a dictionary entry). Logs the index and the
    // parameters first; parameters given as text are read as numbers where one is needed. An
    // unknown index, or parameters of the wrong kind, give nothing.
    static MethodResult MethodSet(int index, const MethodArg& param1 = {}, const MethodArg& param2 = {},
                                  const MethodArg& param3 = {}, const MethodArg& param4 = {});

    // ---- Installed by the higher rooms (client wiring) ----------------------------------------
    // The Lua host: a full collection of its environment.
    static inline std::function<void()> luaFullGc;
    // The asset manager: release of unused assets, and its writable directory (ending in "/").
    static inline std::function<void()> unloadUnusedAssets;
    static inline std::function<std::string()> updatePath;
    // The language manager's per-language UI texture path and its test.
    static inline std::function<std::string(const std::string&)> i18nTexturePath;
    static inline std::function<bool(const std::string&)> isI18nTexturePath;
    // The update: its downloader's bytes done, bytes in all and speed while one exists.
    struct DownloadFigures {
        int64_t position = 0, size = 0;
        float speed = 0;
    };
    static inline std::function<std::optional<DownloadFigures>()> downloadFigures;
    static inline std::function<void(int64_t len, int32_t num)> saveDownloadParam;
    // The text table: key "921" formatted with its three values.
    static inline std::function<std::string(const std::string& key, const std::vector<std::string>& values)> localizedFormat;
};

}  // namespace kelvo
