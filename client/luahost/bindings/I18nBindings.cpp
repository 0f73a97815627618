// The language manager, the language configuration, the text table and the string cache.
//
// Language listeners written in Lua are removed by passing the same function again.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/i18n/CallbackList.h"
#include "client/i18n/LanguageConfig.h"
#include "client/i18n/LanguageMgr.h"
#include "client/i18n/Localization.h"
#include "client/i18n/StringCache.h"
#include "client/luahost/bindings/BindingSupport.h"
#include "engine/packs/TextAsset.h"

namespace kelvo::bindings {

namespace {

using engine::LuaFunction;

struct LuaLanguageListener {
    LuaFunction fn;
    const void* list;

    void operator()() const { fn.Invoke<void>(); }
};

LuaListenerIndex<CallbackList::Handle, LuaLanguageListener>& Listeners() {
    static LuaListenerIndex<CallbackList::Handle, LuaLanguageListener> index;
    return index;
}

std::optional<std::string> Copy(const std::string* text) {
    if (!text) return std::nullopt;
    return *text;
}

std::vector<std::string> ToVector(const std::set<std::string>& set) { return {set.begin(), set.end()}; }

// mgr:TryGetLanguageAssetPath(path) -> found, languagePath
int TryGetLanguageAssetPath(lua_State* L) {
    LanguageMgr* mgr = engine::detail::ObjectAt<LanguageMgr>(L, 1);
    if (!mgr || lua_type(L, 2) != LUA_TSTRING) return luaL_error(L, "usage: LanguageMgr.Instance:TryGetLanguageAssetPath(path)");
    bool found = false;
    {
        std::optional<std::string> path;
        found = mgr->TryGetLanguageAssetPath(engine::detail::CopyString(L, 2), path);
        lua_pushboolean(L, found);
        if (path) lua_pushlstring(L, path->data(), path->size());
        else lua_pushnil(L);
    }
    return 2;
}

// One Format argument as the Lua value is: integers stay integers, so that 3 and 3.0 differ only
// where a format tells them apart.
FormatArg FormatArgAt(lua_State* L, int i, int position) {
    switch (lua_type(L, i)) {
        case LUA_TNIL: return FormatArg();
        case LUA_TBOOLEAN: return FormatArg(lua_toboolean(L, i) != 0);
        case LUA_TNUMBER:
            if (lua_isinteger(L, i)) return FormatArg(static_cast<long long>(lua_tointeger(L, i)));
            return FormatArg(static_cast<double>(lua_tonumber(L, i)));
        case LUA_TSTRING: return FormatArg(engine::detail::CopyString(L, i));
        default:
            throw std::invalid_argument("Localization.Format: parameter " + std::to_string(position) +
                                        " is not a text, a number or a boolean");
    }
}

// Localization.Format(key, a, b, ...) or Localization.Format(key, { a, b, ... })
std::string Format(lua_State* L, const std::string& key) {
    std::vector<FormatArg> parameters;
    int top = lua_gettop(L);
    if (top == 2 && lua_istable(L, 2)) {
        lua_Unsigned n = lua_rawlen(L, 2);
        for (lua_Unsigned k = 1; k <= n; ++k) {
            lua_rawgeti(L, 2, static_cast<lua_Integer>(k));
            parameters.push_back(FormatArgAt(L, -1, static_cast<int>(k)));
            lua_pop(L, 1);
        }
    } else {
        for (int i = 2; i <= top; ++i) parameters.push_back(FormatArgAt(L, i, i - 1));
    }
    return Localization::Format(key, parameters);
}

void RegisterLanguageMgr(engine::LuaEnv& env) {
    using M = LanguageMgr;
    env.Class<M>("LanguageMgr")
        .StaticReadOnly("Instance", [] { return &M::Instance(); })
        .StaticReadOnly("LANGUAGE_KEY", [] { return M::LANGUAGE_KEY; })
        .StaticReadOnly("LANGUAGE_PREFIX", [] { return M::LANGUAGE_PREFIX; })
        .StaticReadOnly("LANGUAGE_PREFIX_TOW", [] { return M::LANGUAGE_PREFIX_TOW; })
        .StaticReadOnly("LANGUAGE_PREFIX_TOW_LEN", [] { return M::LANGUAGE_PREFIX_TOW_LEN; })
        .StaticReadOnly("LANGUAGE_TYPE_SHARE", [] { return M::LANGUAGE_TYPE_SHARE; })
        .Property("languageType", &M::languageType, &M::set_languageType)
        .Property("languageConfig", [](const M& m) { return m.languageConfig(); }, &M::SetLanguageConfig)
        .Method("InitLanguage", &M::InitLanguage)
        .Method("InitLanguageConfigFromJson", &M::InitLanguageConfigFromJson)
        .Static("LoadLanguageConfig", &M::LoadLanguageConfig)
        .Method("SetLanguageConfig", &M::SetLanguageConfig)
        .Method("UpdateLanguageType", &M::UpdateLanguageType)
        .Method("NotifyUpdate", &M::NotifyUpdate)
        .Method("AddUpdateListener",
                [](M& m, LuaFunction fn) {
                    if (!fn) throw std::invalid_argument("AddUpdateListener expects a function");
                    auto handle = std::make_shared<const CallbackList::Fn>(LuaLanguageListener{std::move(fn), &m.onLanguageTypeChanged});
                    Listeners().Remember(handle);
                    m.AddUpdateListener(handle);
                })
        .Method("RemoveUpdateListener",
                [](M& m, const LuaFunction& fn) {
                    if (auto handle = Listeners().Take(&m.onLanguageTypeChanged, fn)) m.RemoveUpdateListener(handle);
                })
        .Method("UpdateLanguageTypeForReboot", &M::UpdateLanguageTypeForReboot)
        .Method("ApplyLanguageTypeForReboot", &M::ApplyLanguageTypeForReboot)
        .Static("GetLanguageDirByType", &M::GetLanguageDirByType)
        .Method("GetLanguageDir", [](const M& m) { return m.GetLanguageDir(); })
        .Method("GetLanguageLuaPath", &M::GetLanguageLuaPath)
        .Static("GetI18NUITexturePath", &M::GetI18NUITexturePath)
        .Static("IsI18NUITexturePath", &M::IsI18NUITexturePath)
        .Static("TryParseI18NAssetPath", &M::TryParseI18NAssetPath)
        .Static("IsI18NAssetPath", &M::IsI18NAssetPath)
        .Static("GetAssetsLanguageType", &M::GetAssetsLanguageType)
        .Static("IsI18NFontPath", &M::IsI18NFontPath)
        .Static("IsI18NEffectTexturePath", &M::IsI18NEffectTexturePath)
        .Static("IsI18NRoleTexturePath", &M::IsI18NRoleTexturePath)
        .Static("IsI18NSceneTexturePath", &M::IsI18NSceneTexturePath)
        .Method("GetLanguageFontPath", &M::GetLanguageFontPath)
        .Static("SetFontLanguageType", &M::SetFontLanguageType)
        .Static("InitFontNameMapping", &M::InitFontNameMapping)
        .Method("AnyLogic", [](const M& m, const std::vector<engine::Object*>& objects) { m.AnyLogic(objects); });
    RawMethod<M>(env, "TryGetLanguageAssetPath", &TryGetLanguageAssetPath);
}

void RegisterLanguageConfig(engine::LuaEnv& env) {
    using C = LanguageConfig;
    using Info = LanguageConfig::LanguageInfo;
    env.Class<C>("LanguageConfig")
        .Constructor<>()
        .Property("exportDirPrefix", &C::exportDirPrefix)
        .Property("languageAll", &C::languageAll)
        .Property("configs", [](const C& c) { return ToVector(c.configs); },
                  [](C& c, const std::vector<std::string>& v) { c.configs = {v.begin(), v.end()}; })
        .Property("assets", [](const C& c) { return ToVector(c.assets); },
                  [](C& c, const std::vector<std::string>& v) { c.assets = {v.begin(), v.end()}; })
        .Method("HasLanguageType", &C::HasLanguageType)
        .Method("IsLanguageTypeEnabled", &C::IsLanguageTypeEnabled)
        .Method("EnableLanguageType", &C::EnableLanguageType)
        .Method("AddLanguageType", &C::AddLanguageType)
        .Method("RemoveLanguageType", &C::RemoveLanguageType)
        .Method("HasConfig", &C::HasConfig)
        .Method("AddConfig", &C::AddConfig)
        .Method("RemoveConfig", &C::RemoveConfig)
        .Method("ClearConfigs", &C::ClearConfigs)
        .Method("HasAsset", &C::HasAsset)
        .Method("AddAsset", &C::AddAsset)
        .Method("RemoveAsset", &C::RemoveAsset)
        .Method("ClearAssets", &C::ClearAssets);
    env.Class<Info>("LanguageConfig.LanguageInfo")
        .Constructor<>()
        .Property("languageType", &Info::languageType)
        .Property("enabled", &Info::enabled);
}

void RegisterLocalization(engine::LuaEnv& env) {
    using L = Localization;
    env.Class<L::Accessor>("Localization.Accessor")
        .Property("get", &L::Accessor::get)
        .Method("Get", &L::Accessor::Get);
    env.Class<L>("Localization")
        .StaticReadOnly("instance", [] { return &L::instance; })
        .StaticProperty("loadFunction", [] { return L::loadFunction; }, [](L::LoadFunction f) { L::loadFunction = std::move(f); })
        .StaticProperty("localizationHasBeenSet", [] { return L::localizationHasBeenSet; },
                        [](bool v) { L::localizationHasBeenSet = v; })
        .StaticProperty("langKeyDic", [] { return L::langKeyDic; }, [](L::Dictionary d) { L::langKeyDic = std::move(d); })
        .StaticProperty("language", [] { return L::language(); }, [](const std::string& v) { L::set_language(v); })
        .StaticReadOnly("dictionary", [] { return L::dictionary(); })
        .StaticReadOnly("knownLanguages", [] { return L::knownLanguages(); })
        .Static("TestLoadFunction", &L::TestLoadFunction)
        .Static("SetLanguage", &L::SetLanguage)
        .Static("SetKeyLang", &L::SetKeyLang)
        .Static("Get", &L::Get)
        .Static("GetText", &L::GetText)
        .Static("Localize", &L::Localize)
        .Static("Format", &Format)
        .Static("Set", [](const std::string& name, const std::string& bytes) { L::Set(name, bytes); })
        .Static("Set", [](const std::string& name, L::Dictionary d) { L::Set(name, std::move(d)); })
        .Static("Load", [](const engine::TextAsset& asset) { L::Load(asset); })
        .Static("LoadLanguageConfig", &L::LoadLanguageConfig);
}

void RegisterStringCache(engine::LuaEnv& env) {
    using S = StringCache;
    env.Class<S>("StringCache")
        .StaticReadOnly("Instance", [] { return &S::Instance(); })
        .Method("SetStringCache", &S::SetStringCache)
        .Method("GetStringCache", [](const S& s, const std::string& k) { return Copy(s.GetStringCache(k)); })
        .Method("ClearStringCache", &S::ClearStringCache)
        .Method("SetIntCache", &S::SetIntCache)
        .Method("GetIntCache", [](const S& s, int k) { return Copy(s.GetIntCache(k)); })
        .Method("ClearIntCache", &S::ClearIntCache)
        .Method("GetNumStr", [](S& s, int n) { return s.GetNumStr(n); })
        .Method("SetStrStrCache", &S::SetStrStrCache)
        .Method("GetStrStrCache", [](const S& s, const std::string& k, const std::string& k2) { return Copy(s.GetStrStrCache(k, k2)); })
        .Method("ClearStrStrCache", &S::ClearStrStrCache)
        .Method("SetIntStrCache", &S::SetIntStrCache)
        .Method("GetIntStrCache", [](const S& s, int k, const std::string& k2) { return Copy(s.GetIntStrCache(k, k2)); })
        .Method("ClearIntStrCache", &S::ClearIntStrCache);
}

}  // namespace

void RegisterI18n(engine::LuaEnv& env) {
    RegisterLanguageMgr(env);
    RegisterLanguageConfig(env);
    RegisterLocalization(env);
    RegisterStringCache(env);
}

}  // namespace kelvo::bindings
