#include "client/boot/ClientWiring.h"

#include "client/assets/AssetRequest.h"
#include "client/assets/Assets.h"
#include "client/assets/BundleRequest.h"
#include "client/assets/LaterUpdateManager.h"
#include "client/assets/ShaderPack.h"
#include "client/audio/AudioButtonClickComponent.h"
#include "client/audio/AudioManager.h"
#include "client/battle/BattleComponents.h"
#include "client/boot/GameInit.h"
#include "client/boot/GameManager.h"
#include "client/diagnostics/ConfigPanel.h"
#include "client/diagnostics/DebugUtil.h"
#include "client/diagnostics/HUDFPS.h"
#include "client/diagnostics/OutLog.h"
#include "client/effects/EffectsComponents.h"
#include "client/luahost/LuaUpdater.h"
#include "client/net/NetDebugTimer.h"
#include "client/platform/SDKManager.h"
#include "client/pools/Delay.h"
#include "client/pools/DelayedDestroyController.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/packs/Font.h"
#include "client/boot/AppFacade.h"
#include "client/i18n/FallbackFonts.h"
#include "client/i18n/LanguageEffect.h"
#include "client/i18n/LanguageMgr.h"
#include "client/i18n/Localization.h"
#include "client/luahost/XLuaManager.h"
#include "client/ui/EventTriggerListener.h"
#include "client/ui/OutlineEx.h"
#include "client/ui/UiNotify.h"
#include "client/ui/UiWidgets.h"
#include "client/update/MessageBox.h"
#include "client/update/UpdateWindow.h"
#include "client/update/VersionManager.h"
#include "client/util/Utility.h"
#include "engine/core/Application.h"

void ClientWiring::Install() {
    // Component types that templates and scenes may name.
    engine::ComponentRegistry::Register<GameInit>();
    engine::ComponentRegistry::Register<GameManager>();
    engine::ComponentRegistry::Register<SDKManager>();
    engine::ComponentRegistry::Register<AudioManager>();
    engine::ComponentRegistry::Register<AudioButtonClickComponent>();
    engine::ComponentRegistry::Register<engine::AudioSource>();
    engine::ComponentRegistry::Register<Delay>();
    engine::ComponentRegistry::Register<DelayedDestroyController>();
    engine::ComponentRegistry::Register<LuaUpdater>();
    kelvo::RegisterBattleComponents();
    kelvo::RegisterEffectsComponents();
    kelvo::RegisterLanguageEffect();
    engine::ComponentRegistry::Register<kelvo::OutLog>();
    engine::ComponentRegistry::Register<kelvo::HUDFPS>();
    engine::ComponentRegistry::Register<kelvo::ConfigPanel>();

    // The log window reaches the Lua game through the host; the network read path times itself
    // with the diagnostics' stopwatches.
    kelvo::OutLog::hooks.luaLoaded = [] { return XLuaManager::isLoad; };
    kelvo::OutLog::hooks.doString = [](std::string_view chunk, const std::string& chunkName) { XLuaManager::DoString(chunk, chunkName); };
    NetDebugTimer::Install({[](const std::string& name) { kelvo::DebugUtil::Start(name); },
                            [](const std::string& name) { kelvo::DebugUtil::Stop(name, 0, {}); }});

    // Touch inspection names what lies under a new touch; the widgets' notifications reach Lua.
    kelvo::OutLog::hooks.clickUiNames = [](engine::Vector2 position) {
        return kelvo::EventTriggerListener::GetClickUiNames(position).value_or(std::vector<std::string>{});
    };
    kelvo::UiNotify::withNumber = [](const char* event, int value) { XLuaManager::DispatchNotify(std::string(event), value); };
    kelvo::UiNotify::withObject = [](const char* event, engine::SceneObject* object) {
        XLuaManager::DispatchNotify(std::string(event), object);
    };

    engine::ComponentRegistry::Register<VersionManager>();
    UpdateWindow::RegisterComponents();
    kelvo::RegisterUiWidgets();

    XLuaManager::managerObject = [] { return AppFacade::Instance().AppGameManager(); };
    // The hot update sits below the asset manager, the facade and the Lua host; it reaches them here.
    AppFacade::Instance().addVersionManager = [](AppFacade& facade) { facade.AddManager<VersionManager>(); };
    VersionManager::hooks.initManifest = [](bool isRun) { return kelvo::Assets::Instance()->InitManifest(isRun); };
    VersionManager::hooks.startGame = [] { AppFacade::Instance().StartUp(false); };
    VersionManager::hooks.dispatchNotify = [](const std::string& name) { XLuaManager::DispatchNotify(name); };
    VersionManager::hooks.startLaterUpdate = [](std::function<void()> finished) {
        kelvo::LaterUpdateManager::Instance().Init(std::move(finished));
    };
    // A checked start shows the update window; the window listens to the update from its Start
    // until it goes (the update destroys it when the game is entered).
    VersionManager::hooks.showUpdateWindow = [] { return UpdateWindow::Show(); };
    UpdateWindow::listenerSlot = []() -> IUpdater** {
        VersionManager* manager = VersionManager::Instance();
        return manager ? &manager->listener : nullptr;
    };
    InstallUpdateWindowAssets();
    // The download task's and the update's questions become the pooled dialog over the window.
    MessageBoxUpdateAdapter::Install();
    XLuaManager::InstallHooks();
    // Utility sits below the asset manager: the shader pack and the release of unused assets are
    // handed to it. A second Install keeps the pack already installed, and the request it holds.
    if (!dynamic_cast<kelvo::ShaderPack*>(Utility::shaderPack())) Utility::SetShaderPack(std::make_shared<kelvo::ShaderPack>());
    Utility::unloadUnusedAssets = [] {
        if (auto* assets = kelvo::Assets::TryInstance()) assets->UnloadUnusedAssetsNow();
    };
    InstallUtilityHooks();
    auto& hooks = kelvo::Assets::language;
    hooks.languageType = [] { return LanguageMgr::Instance().languageType(); };
    hooks.isI18NUITexturePath = [](const std::string& path) { return LanguageMgr::IsI18NUITexturePath(path); };
    hooks.getI18NUITexturePath = [](const std::string& name) { return LanguageMgr::GetI18NUITexturePath(name); };
    hooks.tryGetLanguageAssetPath = [](const std::string& path, std::string& languagePath) {
        std::optional<std::string> found;
        if (!LanguageMgr::Instance().TryGetLanguageAssetPath(path, found) || !found) return false;
        languagePath = *found;
        return true;
    };
    LanguageMgr::SetAssetExistsCheck([](const std::string& path) { return kelvo::Assets::CheckExistPath(path); });
    // Remapped fonts stay loaded for the language (the language manager keeps them): the request
    // is kept, and a load still under way is asked again by the next remap.
    LanguageMgr::SetFontRequest([](const std::string& path) -> std::shared_ptr<engine::Font> {
        std::shared_ptr<kelvo::AssetRequest> request = kelvo::Assets::LoadAsset(path, engine::AssetType::Font, true, 1);
        if (!request || !request->isDone()) return nullptr;
        return std::dynamic_pointer_cast<engine::Font>(request->asset);
    });
    // Every start of the game (with or without an update before it) loads the placeholder that
    // language-specific textures show while they load.
    kelvo::Assets::gameStartAfter = [] { kelvo::LanguageEffect::LoadAlphaTexture(); };
    // Fallback fonts are read once into the text layout (which keeps the font bytes): the request
    // is released at once.
    kelvo::FallbackFonts::SetFontLoader([](const std::string& path) -> std::shared_ptr<engine::Font> {
        std::shared_ptr<kelvo::AssetRequest> request = kelvo::Assets::LoadAsset(path, engine::AssetType::Font, false);
        if (!request) return nullptr;
        auto font = std::dynamic_pointer_cast<engine::Font>(request->asset);
        kelvo::Assets::UnloadAsset(request);
        return font;
    });
    // A full reload drops every pack, the shader pack included; preload it again afterwards. The Lua
    // host's script packs go too, so it forgets its requests and opens them again on demand (the
    // hot update reloads before the language configuration is read from them).
    kelvo::Assets::reloadBeforeClear.clear();
    kelvo::Assets::reloadAfterClear.clear();
    kelvo::Assets::reloadBeforeClear.push_back([] { XLuaManager::Clear(); });
    // The text table came from the old script packs: the next look-up reads the new one.
    kelvo::Assets::reloadBeforeClear.push_back([] { Localization::ForgetTables(); });
    // Outlined texts share one material from the packs about to go.
    kelvo::Assets::reloadBeforeClear.push_back([] { kelvo::OutlineEx::ClearOutlineMat(false); });
    kelvo::Assets::reloadBeforeClear.push_back([] { Utility::UnloadShaderNow(); });
    kelvo::Assets::reloadAfterClear.push_back([] { Utility::PreloadShader(); });
}

// The update window loads its templates and background through the asset manager, which sits
// above the update's library.
void ClientWiring::InstallUpdateWindowAssets() {
    // The window's template draws its background with the extended image.
    kelvo::RegisterUiWidgets();
    UpdateWindow::assets.loadAsset = [](const std::string& path, engine::AssetType type, bool isAsync,
                                        bool* pending) -> std::shared_ptr<engine::Asset> {
        std::shared_ptr<kelvo::AssetRequest> request = kelvo::Assets::LoadAsset(path, type, isAsync);
        if (!request) return nullptr;
        if (isAsync && !request->isDone()) {
            *pending = true;
            return nullptr;
        }
        auto asset = std::dynamic_pointer_cast<engine::Asset>(request->asset);
        if (!asset) kelvo::Assets::UnloadAssetNow(request);  // so a later call loads afresh
        return asset;
    };
    UpdateWindow::assets.loadBundleAsset = [](const std::string& bundleName, const std::string& assetName,
                                              engine::AssetType type, std::shared_ptr<engine::Asset>* asset) {
        std::shared_ptr<kelvo::BundleRequest> request = kelvo::Assets::LoadBundleType(bundleName, type);
        *asset = kelvo::Assets::LoadBundleAsset(request, assetName, type);
        return request;
    };
    UpdateWindow::assets.unloadBundleNow = [](const std::shared_ptr<kelvo::BundleRequest>& request) {
        kelvo::Assets::UnloadBundleNow(request);
    };
}

// Utility's helpers that read the asset manager's directory, the language manager's paths, the
// update's downloader and thresholds, and the text table.
void ClientWiring::InstallUtilityHooks() {
    Utility::updatePath = [] {
        return kelvo::Assets::updatePath.empty() ? engine::Application::persistentDataPath() + "/" : kelvo::Assets::updatePath;
    };
    Utility::i18nTexturePath = [](const std::string& name) { return LanguageMgr::GetI18NUITexturePath(name); };
    Utility::isI18nTexturePath = [](const std::string& path) { return LanguageMgr::IsI18NUITexturePath(path); };
    Utility::downloadFigures = []() -> std::optional<Utility::DownloadFigures> {
        VersionManager* manager = VersionManager::Instance();
        kelvo::Downloader* downloader = manager ? manager->downloader() : nullptr;
        if (!downloader) return std::nullopt;
        return Utility::DownloadFigures{downloader->position, downloader->size, downloader->speed};
    };
    Utility::saveDownloadParam = [](int64_t len, int32_t num) {
        kelvo::Versions::saveDownloadLen = len;
        kelvo::Versions::saveDownloadNum = num;
    };
    Utility::localizedFormat = [](const std::string& key, const std::vector<std::string>& values) {
        return Localization::Format(key, std::vector<FormatArg>(values.begin(), values.end()));
    };
}
