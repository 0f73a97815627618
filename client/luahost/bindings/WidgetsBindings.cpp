// The UI widgets as Lua sees them: ImageEx, TextEx, OutlineEx, DynamicTextItem, the stock Outline
// effect and CircularScrollView.e_Direction. Non-finite numbers (spacing, widths, sizes) are Lua
// errors naming them; a Lua error inside a URL picture's callback is logged with its traceback.
// Registered after the stock controls, which these derive from.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "client/luahost/bindings/BindingSupport.h"
#include "client/ui/DynamicTextItem.h"
#include "client/ui/ImageEx.h"
#include "client/ui/OutlineEx.h"
#include "client/ui/TextEx.h"
#include "client/ui/UiWidgets.h"
#include "engine/core/Log.h"
#include "engine/lua/LuaFunction.h"
#include "engine/ui/Outline.h"

namespace kelvo::bindings {

namespace {

using engine::LuaFunction;

float Finite(double value, const char* what) {
    if (!std::isfinite(value)) throw std::invalid_argument(std::string(what) + " must be a finite number");
    return static_cast<float>(value);
}

void RegisterImageEx(engine::LuaEnv& env) {
    env.Class<ImageEx, engine::Image>("ImageEx")
        .Method("SetSprite", [](ImageEx& i, const std::string& sprite, const std::string& atlas, bool async) { i.SetSprite(sprite, atlas, async); })
        .Method("SetSpriteNew", &ImageEx::SetSpriteNew)
        .Method("SetTexture", &ImageEx::SetTexture)
        .Method("SetTextureNew", &ImageEx::SetTextureNew)
        .Method("SetTextureJPG", &ImageEx::SetTextureJPG)
        .Method("SetTextureJPGNew", &ImageEx::SetTextureJPGNew)
        .Method("SetExternalTexture", &ImageEx::SetExternalTexture)
        .Method("SetNativeSize", [](ImageEx& i) { i.SetNativeSize(); })
        .Method("SetGraying", &ImageEx::SetGraying)
        .Method("SetTextureByUrl",
                [](ImageEx& i, const std::string& name, bool isLoadHide, LuaFunction backCall) {
                    ImageEx::UrlCallback callback;
                    if (backCall)
                        callback = [fn = std::move(backCall)](ImageEx* image, int ok) {
                            try {
                                fn.Invoke<void>(image, ok);
                            } catch (const engine::LuaException& e) {
                                engine::Log::Error(std::string("ImageEx: SetTextureByUrl callback failed: ") + e.what() + "\n" +
                                                   e.traceback());
                            }
                        };
                    i.SetTextureByUrl(name, isLoadHide, std::move(callback));
                })
        .Method("SetTextureByUrl", [](ImageEx& i, const std::string& name, bool isLoadHide) { i.SetTextureByUrl(name, isLoadHide, {}); })
        .Method("UnloadUrl", &ImageEx::UnloadUrl)
        .Method("Unload", &ImageEx::Unload)
        .Method("MakeSpriteUpdate", &ImageEx::MakeSpriteUpdate)
        .Method("OnLanguageValueChanged", &ImageEx::OnLanguageValueChanged)
        .ReadOnly("spriteName", [](const ImageEx& i) { return i.spriteName; })
        .ReadOnly("atlasName", [](const ImageEx& i) { return i.atlasName; })
        .ReadOnly("isJpg", [](const ImageEx& i) { return i.isJpg; })
        .ReadOnly("isSetNativeSize", [](const ImageEx& i) { return i.isSetNativeSize; })
        .ReadOnly("request", [](const ImageEx& i) { return i.request; })
        .ReadOnly("originSprite", [](const ImageEx& i) { return i.originSprite; })
        .ReadOnly("urlTexture", [](const ImageEx& i) { return i.urlTexture; });
}

void RegisterTextEx(engine::LuaEnv& env) {
    auto spacing = [](const TextEx& t) { return t.characterSpacing(); };
    auto setSpacing = [](TextEx& t, double s) { t.SetCharacterSpacing(Finite(s, "characterSpacing")); };
    env.Class<TextEx, engine::Text>("TextEx")
        .StaticReadOnly("m_RichTextRegexPatterns", [] { return std::string(TextEx::m_RichTextRegexPatterns); })
        .Property("KeyString", [](const TextEx& t) { return t.KeyString; }, [](TextEx& t, std::string key) { t.KeyString = std::move(key); })
        .Property("IsOpenLocalize", [](const TextEx& t) { return t.IsOpenLocalize; }, [](TextEx& t, bool on) { t.IsOpenLocalize = on; })
        .Property("characterSpacing", spacing, setSpacing)
        .Property("m_characterSpacing", spacing, setSpacing)
        .ReadOnly("m_OriginalFontName", [](const TextEx& t) { return t.m_OriginalFontName; })
        .ReadOnly("m_pFontAssetRequest", [](const TextEx& t) { return t.m_pFontAssetRequest; })
        .Method("UpdateFontForLanguage", [](TextEx& t) { t.UpdateFontForLanguage(); })
        .Method("UpdateFontForLanguage", [](TextEx& t, int language) { t.UpdateFontForLanguage(language); })
        .Method("SeleCtFont", &TextEx::SeleCtFont)
        .Method("OnLocalize", &TextEx::OnLocalize)
        .Method("Unload", [](TextEx& t) { t.Unload(); })
        .Method("GetLinesVertexStartIndexes", &TextEx::GetLinesVertexStartIndexes)
        .Method("GetAlignmentFactor", &TextEx::GetAlignmentFactor);
}

void RegisterOutlines(engine::LuaEnv& env) {
    auto width = [](const OutlineEx& o) { return o.width(); };
    auto setWidth = [](OutlineEx& o, double w) { o.SetWidth(int(std::clamp(double(Finite(w, "width")), -1e6, 1e6))); };
    auto colour = [](const OutlineEx& o) { return o.color(); };
    auto setColour = [](OutlineEx& o, engine::Color c) { o.SetColor(c); };
    env.Class<OutlineEx, engine::Component>("OutlineEx")
        .Property("color", colour, setColour)
        .Property("OutlineColor", colour, setColour)
        .Property("width", width, setWidth)
        .Property("OutlineWidth", width, setWidth)
        .Method("UpdateAlpha", &OutlineEx::UpdateAlpha)
        .Method("SetGraphic", &OutlineEx::SetGraphic)
        .Static("ClearOutlineMat", &OutlineEx::ClearOutlineMat);

    env.Class<engine::Outline, engine::Component>("Outline")
        .Property("effectColor", &engine::Outline::effectColor, &engine::Outline::SetEffectColor)
        .Property("effectDistance", &engine::Outline::effectDistance,
                  [](engine::Outline& o, engine::Vector2 d) {
                      Finite(d.x, "effectDistance.x");
                      Finite(d.y, "effectDistance.y");
                      o.SetEffectDistance(d);
                  })
        .Property("useGraphicAlpha", &engine::Outline::useGraphicAlpha, &engine::Outline::SetUseGraphicAlpha);
}

void RegisterDynamicTextItem(engine::LuaEnv& env) {
    env.Enum("CircularScrollView.e_Direction", {{"Horizontal", 0}, {"Vertical", 1}});
    using D = DynamicTextItem;
    env.Class<D, engine::Component>("DynamicTextItem")
        .Property("type", [](const D& d) { return int(d.type); },
                  [](D& d, int t) {
                      if (t != 0 && t != 1) throw std::invalid_argument("type must be CircularScrollView.e_Direction (0 or 1)");
                      d.type = CircularScrollView::e_Direction(t);
                  })
        .Property("minWidth", [](const D& d) { return d.minWidth; }, [](D& d, double v) { d.minWidth = Finite(v, "minWidth"); })
        .Property("minHeight", [](const D& d) { return d.minHeight; }, [](D& d, double v) { d.minHeight = Finite(v, "minHeight"); })
        .Property("addWidth", [](const D& d) { return d.addWidth; }, [](D& d, double v) { d.addWidth = Finite(v, "addWidth"); })
        .Property("addHeight", [](const D& d) { return d.addHeight; }, [](D& d, double v) { d.addHeight = Finite(v, "addHeight"); })
        .Property("textEx", [](const D& d) { return d.textEx(); }, [](D& d, TextEx* t) { d.SetTextEx(t); })
        .Method("CalSize", &D::CalSize);
}

}  // namespace

void RegisterWidgets(engine::LuaEnv& env) {
    // Screens built from packs name the widget types.
    RegisterUiWidgets();
    RegisterImageEx(env);
    RegisterTextEx(env);
    RegisterOutlines(env);
    RegisterDynamicTextItem(env);
}

}  // namespace kelvo::bindings
