#pragma once
// The hot update's full-screen window: background picture, status line, progress bar and version
// label. A component of the window template "Assets/UI/Kasto/Update/Updatewindow.kasto", created by
// Show under "UIRoot/RootCanvas/ShowArea"; it is the update state machine's display listener.
//
// Threads: main thread only. Lifetime: the state machine destroys the window object when the game is
// entered; the window then drops its listener registration and unloads its background pack at once.
// Failure: a missing template is logged and Show returns null (the update goes on without a
// window); a missing background pack or picture leaves the background as the template draws it.
//
// Layering: the asset manager sits above this library, so the window reaches it through `assets`,
// which the layer that knows both installs once per process (ClientWiring).
#include <functional>
#include <memory>
#include <string>

#include "client/update/IUpdater.h"
#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/packs/Asset.h"
#include "client/util/ScenePaths.h"

namespace engine {
class Image;
class SceneObject;
class Text;
}  // namespace engine
namespace kelvo {

class UpdateWindow : public engine::Component, public IUpdater {
    KELVO_COMPONENT(UpdateWindow)
public:
    static constexpr const char* TemplatePath = "Assets/UI/Kasto/Update/Updatewindow.kasto";
    static constexpr const char* ParentPath = kelvo::ScenePaths::ShowArea;
    static constexpr const char* VersionPrefix = "APP: 4.0    RES: ";
    static constexpr float ProgressWidth = 1266.0f;
    static constexpr float ProgressHeight = 16.0f;

    // Where the state machine keeps its listener (its `listener` field), or null while there is no
    // state machine. Set once by the layer that knows both; the window writes itself there at Start
    // and clears the slot at destruction if it still holds this window.
    static inline std::function<IUpdater**()> listenerSlot;

    // What holds the background's pack open: the asset manager's pack request, opaque here since
    // the asset manager sits above this room. The window keeps it until it goes, then hands it
    // back to `assets.unloadBundleNow`, which the same installer sets.
    using PackHandle = std::shared_ptr<void>;

    // The asset manager's side of the window. Each may be empty: the load then finds nothing.
    struct AssetHooks {
        // The asset at `path` (`Assets.LoadAsset`); null when there is none, or, asynchronously,
        // while the load is under way (then `*pending` is set).
        std::function<std::shared_ptr<engine::Asset>(const std::string& path, engine::AssetType type, bool isAsync,
                                                     bool* pending)>
            loadAsset;
        // Opens the pack `bundleName` synchronously (`Assets.LoadBundleType`, which adds the pack
        // extension) and takes the asset `assetName` from it (`Assets.LoadBundleAsset`); the request
        // comes back even when the pack or the asset is missing.
        std::function<PackHandle(const std::string& bundleName, const std::string& assetName, engine::AssetType type,
                                 std::shared_ptr<engine::Asset>* asset)>
            loadBundleAsset;
        // Unloads the pack of `request` at once (`Assets.UnloadBundleNow`).
        std::function<void(const PackHandle& request)> unloadBundleNow;
    };
    static inline AssetHooks assets;

    // Letter-boxes the screen, loads the template and creates the window under ShowArea with its
    // "bg" child scaled by the fit factor. Null (logged) when the template or ShowArea is missing.
    static engine::SceneObject* Show();
    // The asset at `path` through the asset manager; null after logging "未找到path文件".
    // Asynchronously, null without a log while the load is under way.
    static std::shared_ptr<engine::Asset> GetAsset(const std::string& path, engine::AssetType type, bool isAsync);
    // Registers the component type so templates can name it.
    static void RegisterComponents();

    // Set in the template as paths below the window object. The background is the template's
    // extended image (client/ui), reached here as the image control it is built on.
    engine::Ref<engine::Image> bg;
    engine::Ref<engine::Text> version;
    engine::Ref<engine::Image> progressBar;
    engine::Ref<engine::Text> progressText;
    // The pack that holds the background picture, kept until the window goes.
    PackHandle request;

    void OnStart() override {}
    void OnMessage(const std::string& msg) override;
    // Width progress × 1266, height 16; progress is clamped to 0..1 (NaN reads as 0).
    void OnProgress(float progress) override;
    void OnVersion(const std::string& ver) override;
    void OnClear() override {}

    // "logo" shown or hidden when `otherParam` says so ("\"logo\":true," or "\"logo\":false}"),
    // untouched otherwise.
    static void ApplyLogoParam(engine::SceneObject* window, const std::string& otherParam);

    void ApplyFields(const engine::FieldMap& fields) override;
    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    uint32_t WantedCallbacks() const override { return 0; }

private:
    void ResolveFields();
    void LoadBackground();

    std::string m_bgPath = "bg", m_versionPath, m_progressBarPath, m_progressTextPath;
    bool m_registered = false;
};

}  // namespace kelvo
