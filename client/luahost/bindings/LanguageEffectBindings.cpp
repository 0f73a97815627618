// LanguageEffect as Lua sees it: the authored fields (`location`, `dataList` of
// LanguageEffect.LangEff_Data with `go` and `effMats` of LanguageEffect.LangEff_Mat), the state it
// keeps (`isStart`, `lastLanguageType`, the visual found for an entry), `LoadLanguageImage`,
// `OnLanguageTypeChanged`, `IsCloseLanguageEffect`, the placeholder (`LoadAlphaTexture`,
// `alphaTexture`) and the property-id cache. Lists must be sequences of those records (a hole or a
// value of another type is a Lua error naming the index); an entry without an object is skipped
// like one whose object was destroyed. Registers the component type, so `AddComponent
// ("LanguageEffect")` makes one.
#include <memory>
#include <string>
#include <vector>

#include "client/i18n/LanguageEffect.h"
#include "client/luahost/bindings/BindingSupport.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Renderer.h"
#include "engine/skeleton/SkeletalGraphic.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"

namespace kelvo::bindings {

namespace {

using LE = kelvo::LanguageEffect;
using Data = LE::LangEff_Data;
using Mat = LE::LangEff_Mat;

// The visual the component found on an entry's object, as the most derived class Lua knows.
engine::Component* FoundVisual(const Data& d) {
    if (auto* v = d.spineObj.get()) return v;
    if (auto* v = d.spriteRendererObj.get()) return v;
    if (auto* v = d.rendererObj.get()) return v;
    if (auto* v = d.imageObj.get()) return v;
    return d.graphicObj.get();
}

}  // namespace

void RegisterLanguageEffect(engine::LuaEnv& env) {
    kelvo::RegisterLanguageEffect();

    env.Class<LE, engine::Component>("LanguageEffect")
        .Property("location", [](const LE& e) { return e.location; }, [](LE& e, int32_t location) { e.location = location; })
        .Property("dataList", [](const LE& e) { return e.dataList; },
                  [](LE& e, std::vector<std::shared_ptr<Data>> list) { e.dataList = std::move(list); })
        .ReadOnly("isStart", [](const LE& e) { return e.isStart; })
        .ReadOnly("lastLanguageType", [](const LE& e) { return e.lastLanguageType; })
        .Method("LoadLanguageImage", &LE::LoadLanguageImage)
        .Method("OnLanguageTypeChanged", &LE::OnLanguageTypeChanged)
        .Static("IsCloseLanguageEffect", &LE::IsCloseLanguageEffect)
        .Static("GetShaderPropertyId", &LE::GetShaderPropertyId)
        .Static("LoadAlphaTexture", &LE::LoadAlphaTexture)
        .StaticReadOnly("alphaTexture", [] { return LE::alphaTexture(); });
    env.Enum("LanguageEffect.LoadState", {{"NOLOAD", 0}, {"LOADING", 1}, {"LOADED", 2}});

    env.Class<Data>("LanguageEffect.LangEff_Data")
        .Constructor<>()
        // Setting the object from Lua replaces what a template named by path.
        .Property("go", [](const Data& d) { return d.go.get(); },
                  [](Data& d, engine::SceneObject* go) {
                      d.go = go;
                      d.goPath.clear();
                  })
        .Property("effMats", [](const Data& d) { return d.effMats; },
                  [](Data& d, std::vector<std::shared_ptr<Mat>> list) { d.effMats = std::move(list); })
        .ReadOnly("visual", [](const Data& d) { return FoundVisual(d); });

    env.Class<Mat>("LanguageEffect.LangEff_Mat")
        .Constructor<>()
        .Constructor<int32_t, std::string, std::string>()
        .Property("matIndexs", &Mat::matIndexs)
        .Property("propertyName", &Mat::propertyName)
        .Property("textureName", &Mat::textureName);
}

}  // namespace kelvo::bindings
