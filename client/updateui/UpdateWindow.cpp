/*
 * Creates the update window from its template and keeps its status text, progress bar, version
 * label and background picture current. Show only instantiates the template; the rest happens
 * through the component's callbacks. ApplyFields supplies control paths, which Awake and Start
 * turn into references, and Start then puts the window into the listener slot, the route by which
 * OnMessage, OnProgress and OnVersion are reached. OnDestroy gives back both things Start took:
 * the slot and the background pack.
 */
#include "client/updateui/UpdateWindow.h"

#include <cmath>
#include <regex>

#include "client/util/EnvConfig.h"
#include "client/util/Utility.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/Sprite.h"
#include "engine/packs/Template.h"
#include "engine/packs/Texture2D.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiRect.h"

namespace kelvo {

namespace {

const char* const kBackgroundName = "ui_dl_bg_01";

template <class T>
engine::Ref<T> ComponentAt(engine::SceneObject* root, const std::string& path, const char* field) {
    // An empty path means the template names no such control, so it yields an empty reference
    // without an error. The path "." stands for the window object itself.
    if (path.empty()) return {};
    engine::SceneObject* o = path == "." ? root : root->FindChild(path);
    T* c = o ? o->GetComponent<T>() : nullptr;
    if (!c) engine::Log::Error(std::string("UpdateWindow: field ") + field + " names " + path + ", which has no such control");
    return engine::Ref<T>(c);
}

}  // namespace

void UpdateWindow::RegisterComponents() { engine::ComponentRegistry::Register<UpdateWindow>(); }

std::shared_ptr<engine::Asset> UpdateWindow::GetAsset(const std::string& path, engine::AssetType type, bool isAsync) {
    bool pending = false;
    std::shared_ptr<engine::Asset> asset = assets.loadAsset ? assets.loadAsset(path, type, isAsync, &pending) : nullptr;
    // With no hook installed `pending` stays false, so the missing asset is logged as well.
    if (!asset && !pending) engine::Log::Error("未找到path文件: " + path);
    return asset;
}

engine::SceneObject* UpdateWindow::Show() {
    // Runs before the template is loaded, so the screen is adjusted even when no window can be
    // created.
    const float a = Utility::ResizeWindow();
    auto prefab = std::dynamic_pointer_cast<engine::Template>(GetAsset(TemplatePath, engine::AssetType::Template, false));
    if (!prefab) {
        engine::Log::Error("没有找到UpdateWindow预设");
        return nullptr;
    }
    engine::SceneObject* parent = engine::SceneObject::Find(ParentPath);
    if (!parent) {
        engine::Log::Error(std::string("UpdateWindow: no ") + ParentPath + " in the scene; the update goes on without a window");
        return nullptr;
    }
    engine::SceneObject* window = prefab->Instantiate(parent);
    if (!window) {
        engine::Log::Error("没有找到UpdateWindow预设");
        return nullptr;
    }
    if (engine::SceneObject* back = window->FindChild("bg")) back->localScale = {a, a, 1};
    return window;
}

void UpdateWindow::ApplyFields(const engine::FieldMap& fields) {
    // Each current path is passed as the fallback, so a template that leaves out "bg" keeps the
    // default path "bg".
    m_bgPath = fields.GetString("bg", m_bgPath);
    m_versionPath = fields.GetString("version", m_versionPath);
    m_progressBarPath = fields.GetString("progressBar", m_progressBarPath);
    m_progressTextPath = fields.GetString("progressText", m_progressTextPath);
}

void UpdateWindow::ResolveFields() {
    engine::SceneObject* root = sceneObject();
    if (!root) return;
    // Only references that are still empty are looked up, so the second call, from Start, keeps
    // what Awake found and retries the rest.
    if (!bg) bg = ComponentAt<engine::Image>(root, m_bgPath, "bg");
    if (!version) version = ComponentAt<engine::Text>(root, m_versionPath, "version");
    if (!progressBar) progressBar = ComponentAt<engine::Image>(root, m_progressBarPath, "progressBar");
    if (!progressText) progressText = ComponentAt<engine::Text>(root, m_progressTextPath, "progressText");
}

void UpdateWindow::Awake() { ResolveFields(); }

void UpdateWindow::Start() {
    ResolveFields();
    // The slot may be absent, so `m_registered` is set only after a real write; OnDestroy relies
    // on it.
    if (listenerSlot)
        if (IUpdater** slot = listenerSlot()) {
            *slot = this;
            m_registered = true;
        }
    // Must follow ResolveFields, because without the bar reference the call changes nothing.
    OnProgress(0);
    LoadBackground();
    if (EnvConfig* config = EnvConfig::Instance()) ApplyLogoParam(sceneObject(), config->otherParam);
}

void UpdateWindow::LoadBackground() {
    // Without a configuration the package counts as 0, giving the pack "extra/0/ui_dl_bg_01.jpg".
    const int package = EnvConfig::Instance() ? EnvConfig::Instance()->package : 0;
    const std::string pack = "extra/" + std::to_string(package) + "/" + kBackgroundName + ".jpg";
    std::shared_ptr<engine::Asset> picture;
    // The request is stored before the picture is checked, so the early return below still leaves
    // OnDestroy a pack to unload.
    if (assets.loadBundleAsset) request = assets.loadBundleAsset(pack, kBackgroundName, engine::AssetType::Texture2D, &picture);
    auto texture = std::dynamic_pointer_cast<engine::Texture2D>(picture);
    if (!texture) {
        engine::Log::Warning("UpdateWindow: no background picture " + std::string(kBackgroundName) + " in the pack " + pack);
        return;
    }
    if (engine::Image* image = bg.get()) image->SetSprite(engine::Sprite::FromTexture(texture));
}

void UpdateWindow::ApplyLogoParam(engine::SceneObject* window, const std::string& otherParam) {
    if (!window || otherParam.empty()) return;
    // No space is allowed after the colon: {"logo":true} matches and captures "true", while
    // {"logo": true} leaves the logo as it was.
    static const std::regex pattern("\"logo\":(true|false)[,}]");
    std::smatch match;
    if (!std::regex_search(otherParam, match, pattern)) return;
    if (engine::SceneObject* logo = window->FindChild("logo")) logo->SetActive(match[1].str() == "true");
}

void UpdateWindow::OnMessage(const std::string& msg) {
    if (engine::Text* t = progressText.get()) t->SetText(msg);
}

void UpdateWindow::OnProgress(float progress) {
    if (!(progress >= 0)) progress = 0;  // NaN too
    if (progress > 1) progress = 1;
    engine::Image* bar = progressBar.get();
    engine::UiRect* rect = bar && bar->sceneObject() ? bar->sceneObject()->GetComponent<engine::UiRect>() : nullptr;
    if (!rect) return;
    // A progress of 0.5 gives a width of 633.
    rect->SetSizeWithCurrentAnchors(engine::RectAxis::Horizontal, progress * ProgressWidth);
    rect->SetSizeWithCurrentAnchors(engine::RectAxis::Vertical, ProgressHeight);
}

void UpdateWindow::OnVersion(const std::string& ver) {
    if (engine::Text* t = version.get()) t->SetText(VersionPrefix + ver);
}

void UpdateWindow::OnDestroy() {
    // The slot is compared with this window first, so a later window that took it over stays
    // registered.
    if (m_registered && listenerSlot)
        if (IUpdater** slot = listenerSlot(); slot && *slot == this) *slot = nullptr;
    m_registered = false;
    // Unloading needs the handle, so the reset comes after it; a repeated call then finds nothing
    // to unload.
    if (request && assets.unloadBundleNow) assets.unloadBundleNow(request);
    request.reset();
}

}  // namespace kelvo
