// Utility, the static helpers a Lua game calls, under their own names. Object arguments take a
// scene object or any component on it. Helpers never raise for what they can refuse themselves
// (nil or destroyed objects, objects of the wrong kind, numbers that are not finite): they log a
// warning and return their failure value (Utility.h). Arguments of the wrong Lua type are the
// binding's usual errors.
//
// The four-argument SetGraying(obj, isGraying, color, isGrayChildren) also grays texts with their
// outline effects; client/ui installs that side (Utility::grayTexts).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/assets/BundleRequest.h"
#include "client/assets/ShaderPack.h"
#include "client/luahost/bindings/BindingSupport.h"
#include "client/util/Utility.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/Material.h"
#include "engine/packs/Shader.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderPipeline.h"

namespace kelvo::bindings {

namespace {

using engine::Camera;
using engine::LuaValue;
using engine::Object;

// A MethodSet parameter from Lua: objects (a camera, its object) and vectors as themselves, a
// table as the dictionary it stands for (MethodSet writes entries into it), other values as
// their scalars.
Utility::MethodArg ToMethodArg(const LuaValue& v) {
    switch (v.kind()) {
        case LuaValue::Kind::Nil: return {};
        case LuaValue::Kind::Boolean: return *v.AsBool();
        case LuaValue::Kind::Integer:
        case LuaValue::Kind::Number: return *v.AsNumber();
        case LuaValue::Kind::String: return *v.AsString();
        default: break;
    }
    if (std::optional<engine::Vector3> vector = v.To<engine::Vector3>()) return *vector;
    if (std::optional<Object*> object = v.To<Object*>(); object && *object) return *object;
    if (const engine::LuaRef* ref = v.AsRef(); ref && ref->Type() == LUA_TTABLE) {
        engine::LuaTable table(*ref);
        return Utility::Dictionary([table](const std::string& key, const std::string& value) { table.Set(key, value); });
    }
    return {};
}

LuaValue FromMethodResult(const Utility::MethodResult& r) {
    if (const int64_t* i = std::get_if<int64_t>(&r)) return LuaValue(*i);
    if (const engine::Vector3* p = std::get_if<engine::Vector3>(&r)) return LuaValue(std::make_shared<engine::Vector3>(*p));
    return {};
}

LuaValue MethodSet(int index, const LuaValue& a = {}, const LuaValue& b = {}, const LuaValue& c = {}, const LuaValue& d = {}) {
    return FromMethodResult(Utility::MethodSet(index, ToMethodArg(a), ToMethodArg(b), ToMethodArg(c), ToMethodArg(d)));
}

void RegisterTransforms(engine::LuaClass<Utility>& u) {
    u.Static("SetLocalPosition", &Utility::SetLocalPosition)
        .Static("SetLocalScale", &Utility::SetLocalScale)
        .Static("SetPosition", [](Object* o, float x, float y, float z) { Utility::SetPosition(o, x, y, z); })
        .Static("SetPosition", [](Object* rect, float x, float y) { Utility::SetPosition(rect, x, y); })
        .Static("SetEulerAngles", &Utility::SetEulerAngles)
        .Static("SetLocalEulerAngles", &Utility::SetLocalEulerAngles)
        .Static("SetSizeDelta", &Utility::SetSizeDelta)
        .Static("SetMoveTowards", &Utility::SetMoveTowards)
        .Static("SetLookAt", &Utility::SetLookAt)
        .Static("GetDistance", &Utility::GetDistance)
        .Static("SetBoxSize", &Utility::SetBoxSize)
        .Static("SetBoxCenter", &Utility::SetBoxCenter)
        .Static("ChangeLayer", &Utility::ChangeLayer)
        .Static("DestroyChild", &Utility::DestroyChild)
        .Static("GetGameObjectPath", &Utility::GetGameObjectPath)
        .Static("AddOption", &Utility::AddOption);
}

void RegisterConversions(engine::LuaClass<Utility>& u) {
    u.Static("ScreenPointToLocalPointInRectangle", &Utility::ScreenPointToLocalPointInRectangle)
        .Static("ScreenPointToWorldPointInRectangle", &Utility::ScreenPointToWorldPointInRectangle)
        .Static("RectangleContainsScreenPoint",
                [](Object* rect, float x, float y) { return Utility::RectangleContainsScreenPoint(rect, x, y); })
        .Static("RectangleContainsScreenPoint",
                [](Object* rect, float x, float y, Camera* cam) { return Utility::RectangleContainsScreenPoint(rect, x, y, cam); })
        .Static("RectangleContainsScreenPoint",
                [](Object* rect, float x, float y, Camera* cam, float ox, float oy, float oz, float ow) {
                    return Utility::RectangleContainsScreenPoint(rect, x, y, cam, ox, oy, oz, ow);
                })
        .Static("ScreenPointToRay", &Utility::ScreenPointToRay)
        .Static("WorldToScreenPoint", &Utility::WorldToScreenPoint)
        .Static("GetTextHeight", [](Object* t, const std::string& s) { return Utility::GetTextHeight(t, s); })
        .Static("GetTextHeight", [](Object* t, const std::string& s, float scale) { return Utility::GetTextHeight(t, s, scale); })
        .Static("GetTextWidth", [](Object* t, const std::string& s) { return Utility::GetTextWidth(t, s); })
        .Static("GetTextWidth", [](Object* t, const std::string& s, float scale) { return Utility::GetTextWidth(t, s, scale); });
}

void RegisterRendering(engine::LuaClass<Utility>& u) {
    u.Static("AddRenderTextureCamera", &Utility::AddRenderTextureCamera)
        .Static("AddRenderTextureMainCamera", &Utility::AddRenderTextureMainCamera)
        .Static("GetRenderPipelineAsset", &Utility::GetRenderPipelineAsset)
        .StaticReadOnly("ShaderPack", [] { return Utility::ShaderPack; })
        .StaticReadOnly("shaderReq", []() -> std::shared_ptr<kelvo::BundleRequest> {
            auto* pack = dynamic_cast<kelvo::ShaderPack*>(Utility::shaderPack());
            return pack ? pack->shaderReq() : nullptr;
        })
        .Static("PreloadShader", &Utility::PreloadShader)
        .Static("FindShader", &Utility::FindShader)
        .Static("UnloadShaderNow", &Utility::UnloadShaderNow)
        .Static("SetGraying", [](Object* o, bool isGraying, bool isGrayChildren) { Utility::SetGraying(o, isGraying, isGrayChildren); })
        .Static("SetGraying", [](Object* o, bool isGraying, engine::Color color, bool isGrayChildren) {
            Utility::SetGraying(o, isGraying, Finite(color, "color"), isGrayChildren);
        })
        .Static("SetClipRange", [](Object* go, Object* trans) { Utility::SetClipRange(go, trans); })
        .Static("SetClipRange", [](Object* go, Object* trans, float x1, float y1, float x2, float y2) {
            Utility::SetClipRange(go, trans, x1, y1, x2, y2);
        })
        .Static("NewModelMaterial", &Utility::NewModelMaterial);
}

void RegisterDataAndSystem(engine::LuaClass<Utility>& u) {
    u.Static("GetMD5Hash", &Utility::GetMD5Hash)
        .Static("GetCommonHash", &Utility::GetCommonHash)
        .Static("GetFileBinary", &Utility::GetFileBinary)
        .StaticReadOnly("BYTES_2_MB", [] { return Utility::BYTES_2_MB; })
        .Static("GetDisplaySpeed", &Utility::GetDisplaySpeed)
        .Static("GetDisplaySize", &Utility::GetDisplaySize)
        .Static("GetDownloadInfo", &Utility::GetDownloadInfo)
        .Static("SetSaveDownloadParam", &Utility::SetSaveDownloadParam)
        .Static("SceneDestory", &Utility::SceneDestory)
        .Static("SceneState", &Utility::SceneState)
        .Static("getSceneRoots", &Utility::getSceneRoots)
        .Static("getSceneRootNode", &Utility::getSceneRootNode)
        .Static("SetActiveScene", &Utility::SetActiveScene)
        .Static("ClearMemory", &Utility::ClearMemory)
        .Static("OpenLog", &Utility::OpenLog)
        .StaticReadOnly("reportObj", &Utility::reportObj)
        .Static("CopyWord", &Utility::CopyWord)
        .Static("CopyToClipBoard", &Utility::CopyToClipBoard)
        .Static("GetCopyWord", &Utility::GetCopyWord)
        .Static("GetI18NTexturePath", &Utility::GetI18NTexturePath)
        .Static("IsI18NTexturePath", &Utility::IsI18NTexturePath)
        .Static("GetMacAddress", &Utility::GetMacAddress)
        .Static("ResizeWindow", &Utility::ResizeWindow)
        // MethodSet(index [, p1 [, p2 [, p3 [, p4]]]]): nil, an integer or a Vector3.
        .Static("MethodSet", [](int i) { return MethodSet(i); })
        .Static("MethodSet", [](int i, const LuaValue& a) { return MethodSet(i, a); })
        .Static("MethodSet", [](int i, const LuaValue& a, const LuaValue& b) { return MethodSet(i, a, b); })
        .Static("MethodSet", [](int i, const LuaValue& a, const LuaValue& b, const LuaValue& c) { return MethodSet(i, a, b, c); })
        .Static("MethodSet", [](int i, const LuaValue& a, const LuaValue& b, const LuaValue& c, const LuaValue& d) {
            return MethodSet(i, a, b, c, d);
        });
}

}  // namespace

void RegisterUtility(engine::LuaEnv& env) {
    engine::LuaClass<Utility> u = env.Class<Utility>("Utility");
    RegisterTransforms(u);
    RegisterConversions(u);
    RegisterRendering(u);
    RegisterDataAndSystem(u);
}

}  // namespace kelvo::bindings
