#include "client/util/Utility.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "client/util/CommonHash.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/Material.h"
#include "engine/packs/Shader.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiRect.h"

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
    if (IShaderPack* pack = shaderPack())
        if (std::optional<std::shared_ptr<engine::Shader>> found = pack->Find(name)) return *found;
    // The shaders the client carries itself (the engine's built-in registry).
    return engine::Shader::Find("Custom/" + name);
}

void Utility::UnloadShaderNow() {
    if (IShaderPack* pack = shaderPack()) pack->UnloadNow();
}

void Utility::GrayImages(const std::vector<engine::Image*>& images, bool isGraying) {
    if (!isGraying) {
        for (engine::Image* image : images)
            if (image) image->SetMaterial(nullptr);
        return;
    }
    auto material = std::make_shared<engine::Material>("cloneMat", "UI/Default");
    for (engine::Image* image : images)
        if (image) image->SetMaterial(material);
    if (std::shared_ptr<engine::Shader> gray = FindShader("UIGray")) {
        material->SetShader(std::move(gray));
    } else {
        static bool warned = false;
        if (!warned) engine::Log::Warning("SetGraying: no shader UIGray (shader pack or built in); gray images draw as they are");
        warned = true;
    }
}

namespace {
std::vector<engine::Image*> ImagesToGray(engine::SceneObject* obj, bool withChildren) {
    std::vector<engine::Image*> images;
    if (!obj) return images;
    if (auto* image = obj->GetComponent<engine::Image>()) images.push_back(image);
    if (!withChildren) return images;
    for (const auto& child : obj->children())
        for (engine::Image* image : child->GetComponentsInChildren<engine::Image>(false)) images.push_back(image);
    return images;
}
}  // namespace

void Utility::SetGraying(engine::SceneObject* obj, bool isGraying, bool isGrayChildren) {
    GrayImages(ImagesToGray(obj, isGrayChildren), isGraying);
}

void Utility::SetGraying(engine::SceneObject* obj, bool isGraying, engine::Color color, bool isGrayChildren) {
    GrayImages(ImagesToGray(obj, isGrayChildren), isGraying);
    if (obj && isGrayChildren && grayTexts) grayTexts(obj, isGraying, color);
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

namespace {
std::string TwoDecimals(double value, const char* unit) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f%s", value, unit);
    return buffer;
}
}  // namespace

std::string Utility::GetDisplaySpeed(float downloadSpeed) {
    if (downloadSpeed >= 1048576.0f) return TwoDecimals(double(downloadSpeed) / 1048576.0, "MB/s");
    if (downloadSpeed >= 1024.0f) return TwoDecimals(double(downloadSpeed) / 1024.0, "KB/s");
    return TwoDecimals(double(downloadSpeed), "B/s");
}

std::string Utility::GetDisplaySize(int64_t downloadSize) {
    if (downloadSize >= 1048576) return TwoDecimals(double(float(downloadSize) * BYTES_2_MB), "MB");
    if (downloadSize >= 1024) return TwoDecimals(double(downloadSize / 1024), "KB");
    return TwoDecimals(double(downloadSize), "B");
}

float Utility::ResizeWindow() {
    engine::SceneObject* root = engine::SceneObject::Find("UIRoot");
    engine::SceneObject* canvasObject = root ? root->FindChild("RootCanvas") : nullptr;
    engine::UiRect* canvas = canvasObject ? canvasObject->GetComponent<engine::UiRect>() : nullptr;
    if (!canvas) {
        engine::Log::Error("ResizeWindow: no UIRoot/RootCanvas rectangle in the scene; the update window keeps scale 1");
        return 1.0f;
    }
    const engine::Vector2 size = canvas->sizeDelta();
    const float w = std::floor(size.x), h = std::floor(size.y);
    auto bar = [&](const char* path, bool show, engine::Vector2 barSize) {
        engine::SceneObject* o = canvasObject->FindChild(path);
        engine::UiRect* r = o ? o->GetComponent<engine::UiRect>() : nullptr;
        if (!r) {
            engine::Log::Error(std::string("ResizeWindow: no bar UIRoot/RootCanvas/") + path);
            return;
        }
        if (show) r->SetSizeDelta(barSize);
        o->SetActive(show);
    };
    const bool tall = h > 810, wide = w > 1600;
    bar("OutArea/up", tall, {0, (h - 810) * 0.5f});
    bar("OutArea/down", tall, {0, (h - 810) * 0.5f});
    bar("OutArea/left", wide, {(w - 1600) * 0.5f, 0});
    bar("OutArea/right", wide, {(w - 1600) * 0.5f, 0});
    return std::min(h, 810.0f) / 720.0f;
}
