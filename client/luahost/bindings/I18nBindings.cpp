// The language manager, the language configuration, the text table and the string cache.
//
// Language listeners written in Lua are removed by passing the same function again.
#include <cstddef>
#include <iterator>
#include <map>
#include <memory>
#include <new>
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
#include "engine/core/SceneObject.h"
#include "engine/lua/LuaTable.h"
#include "engine/packs/TextAsset.h"
#include "engine/ui/Text.h"

// Lua's views of the three lists of a LanguageConfig. They read the live configuration (sorted
// texts for `configs` and `assets`, entries in order for `languageAll`), support #, indexing,
// ipairs and pairs, and refuse every write with the methods to use instead, so that an edit is
// never made to a copy and silently lost. Assigning a whole array (or another view) to the property
// replaces the list.
namespace kelvo::bindings {
namespace {

// Connects the language system to Lua: manager, configuration, text table and string cache, each
// registered by its own function from RegisterI18n. The configuration's lists leave C++ as a
// ListView, a userdata holding a shared owner of the configuration and the kind of list, whose
// metamethods read the live data on each access. Lists come back in as TextList or LanguageList,
// copied from a Lua array or a view by the LuaStack specialisations. Language listeners are
// wrapped in a handle that a process-wide index keeps, so that removal can find the handle again
// from the Lua function.
enum class ListKind { LanguageAll, Configs, Assets };

// A view names a list instead of pointing into it, so it stays usable when the whole list is
// replaced: the next read simply goes to the new contents.
struct ListView {
    // Sharing ownership keeps the configuration alive while Lua holds the view, even if its other
    // owners let go. The const keeps the view's own functions from editing it.
    std::shared_ptr<const LanguageConfig> config;
    ListKind kind;
};

// Texts of `configs` or `assets`, from a Lua array or from a view of either.
struct TextList {
    std::vector<std::string> items;
};
// Entries of `languageAll`, from a Lua array of LanguageConfig.LanguageInfo or from a view.
struct LanguageList {
    std::vector<LanguageConfig::LanguageInfo> items;
};

// This key finds the metatable in the Lua registry, and the userdata checks compare against that
// metatable. Creation and all checks must therefore use this one constant.
constexpr const char* kListViewMeta = "kelvo.LanguageConfig.ListView";

// The switch has no default; the return after it only serves a value outside the enum.
const char* ListName(ListKind kind) {
    switch (kind) {
        case ListKind::LanguageAll: return "languageAll";
        case ListKind::Configs: return "configs";
        case ListKind::Assets: return "assets";
    }
    return "";
}

// These names go into error messages shown to script writers and must match the methods bound in
// RegisterLanguageConfig. Renaming one there means changing it here too.
const char* ListMethods(ListKind kind) {
    switch (kind) {
        case ListKind::LanguageAll: return "AddLanguageType, EnableLanguageType or RemoveLanguageType";
        case ListKind::Configs: return "AddConfig, RemoveConfig or ClearConfigs";
        case ListKind::Assets: return "AddAsset, RemoveAsset or ClearAssets";
    }
    return "";
}

// Call this only for the two text lists: anything that is not Configs is answered with assets,
// LanguageAll included. The reference points into the configuration and is valid only while
// something, normally the view, keeps that alive.
const std::set<std::string>& Texts(const ListView& view) {
    return view.kind == ListKind::Configs ? view.config->configs : view.config->assets;
}

size_t ListSize(const ListView& view) {
    return view.kind == ListKind::LanguageAll ? view.config->languageAll.size() : Texts(view).size();
}

// Returns null for any other Lua value, which lets the type checks below try a view first and then
// a plain array. The metamethods use luaL_checkudata instead, because there a wrong value must
// raise an error.
ListView* ViewAt(lua_State* L, int index) { return static_cast<ListView*>(luaL_testudata(L, index, kListViewMeta)); }

// Runs on a write to any field of an entry, including languageType and enabled, because PushItem
// leaves the entry's own table empty. luaL_error does not return, so nothing is stored.
int EntryNewIndex(lua_State* L) {
    return luaL_error(L, "LanguageConfig.languageAll entries are read-only: use %s", ListMethods(ListKind::LanguageAll));
}

// Item i (1-based) of the view, or nil past its end. A language entry is a read-only table of its
// two fields as they are now.
void PushItem(lua_State* L, const ListView& view, lua_Integer i) {
    // The lower bound is tested first, so the cast only ever sees a positive number. With three
    // items, 0 and 4 both give nil, and that nil after the last item is what ends ipairs.
    if (i < 1 || static_cast<lua_Unsigned>(i) > ListSize(view)) {
        lua_pushnil(L);
        return;
    }
    if (view.kind != ListKind::LanguageAll) {
        // A set has no direct access by position, so this walks from its start: item 3 takes two
        // steps. Reading all of a 100-item list takes 4950 steps, so long lists should not be
        // walked every frame.
        const std::string& text = *std::next(Texts(view).begin(), static_cast<std::ptrdiff_t>(i - 1));
        // The length is passed along, so a text with embedded zeros arrives whole.
        lua_pushlstring(L, text.data(), text.size());
        return;
    }
    const LanguageConfig::LanguageInfo& info = view.config->languageAll[static_cast<size_t>(i - 1)];
    // This outer table is what the script receives, and it must stay empty: Lua consults
    // __newindex only for keys that are absent, so a field stored here directly could be
    // overwritten without an error.
    lua_createtable(L, 0, 0);
    lua_createtable(L, 0, 3);
    // The values sit in this inner table, which becomes __index. They are copied now, so an entry
    // kept in a variable does not follow a later EnableLanguageType; index the view again to see
    // the change.
    lua_createtable(L, 0, 2);
    lua_pushinteger(L, info.languageType);
    lua_setfield(L, -2, "languageType");
    lua_pushboolean(L, info.enabled);
    lua_setfield(L, -2, "enabled");
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, &EntryNewIndex);
    lua_setfield(L, -2, "__newindex");
    // With __metatable set, getmetatable returns false and setmetatable raises an error, so a
    // script cannot swap the guard for another metatable.
    lua_pushboolean(L, false);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
}

int ViewIndex(lua_State* L) {
    const ListView& view = *static_cast<ListView*>(luaL_checkudata(L, 1, kListViewMeta));
    // Only a number stored as an integer counts as an index: view[1] finds an item, while
    // view["1"], view[1.0] and any field name give nil.
    if (!lua_isinteger(L, 2)) {
        lua_pushnil(L);
        return 1;
    }
    PushItem(L, view, lua_tointeger(L, 2));
    return 1;
}

// Catches writes to every key, also one past the end, so the usual append view[#view + 1] = text
// raises an error naming the right methods.
int ViewNewIndex(lua_State* L) {
    const ListView& view = *static_cast<ListView*>(luaL_checkudata(L, 1, kListViewMeta));
    return luaL_error(L, "LanguageConfig.%s is read-only: use %s, or assign a whole array", ListName(view.kind),
                      ListMethods(view.kind));
}

int ViewLength(lua_State* L) {
    const ListView& view = *static_cast<ListView*>(luaL_checkudata(L, 1, kListViewMeta));
    lua_pushinteger(L, static_cast<lua_Integer>(ListSize(view)));
    return 1;
}

// One step of a pairs loop: takes the previous index and returns the next index with its item, or
// no values to end the loop. The size is read afresh at each step, so edits made inside the loop
// show: removing item 2 while standing on it moves item 3 into its place, and the next step,
// reading item 3, passes over it.
int ViewNext(lua_State* L) {
    const ListView& view = *static_cast<ListView*>(luaL_checkudata(L, 1, kListViewMeta));
    lua_Integer i = luaL_checkinteger(L, 2) + 1;
    if (static_cast<lua_Unsigned>(i) > ListSize(view)) return 0;
    lua_pushinteger(L, i);
    PushItem(L, view, i);
    return 2;
}

// Gives the loop its three values: the step function, the view and the starting index 0, which
// ViewNext raises to 1 for the first item.
int ViewPairs(lua_State* L) {
    luaL_checkudata(L, 1, kListViewMeta);
    lua_pushcfunction(L, &ViewNext);
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 0);
    return 3;
}

int ViewToString(lua_State* L) {
    const ListView& view = *static_cast<ListView*>(luaL_checkudata(L, 1, kListViewMeta));
    // The cast is needed because %d in lua_pushfstring takes an int, not a size_t.
    lua_pushfstring(L, "LanguageConfig.%s (%d items)", ListName(view.kind), static_cast<int>(ListSize(view)));
    return 1;
}

// Lua frees the userdata's memory but knows nothing of C++ members. Without this explicit
// destructor call the view's share in the configuration would never be given up.
int ViewGc(lua_State* L) {
    static_cast<ListView*>(luaL_checkudata(L, 1, kListViewMeta))->~ListView();
    return 0;
}

void PushListView(lua_State* L, ListView view) {
    void* memory = lua_newuserdatauv(L, sizeof(ListView), 0);
    // The object is built in Lua's memory before the metatable is attached, so __gc cannot run on
    // bytes that hold no ListView yet.
    new (memory) ListView(std::move(view));
    // luaL_newmetatable returns nonzero only when it creates the table, so the methods are filled
    // in once per Lua state. In both cases the table is left on the stack for lua_setmetatable
    // below.
    if (luaL_newmetatable(L, kListViewMeta)) {
        const luaL_Reg methods[] = {{"__index", &ViewIndex},   {"__newindex", &ViewNewIndex}, {"__len", &ViewLength},
                                    {"__pairs", &ViewPairs},   {"__tostring", &ViewToString}, {"__gc", &ViewGc},
                                    {nullptr, nullptr}};
        luaL_setfuncs(L, methods, 0);
        // Hiding the metatable also keeps scripts from fetching __gc and calling it by hand, which
        // would destroy the view once before the collector does it again.
        lua_pushboolean(L, false);
        lua_setfield(L, -2, "__metatable");
    }
    lua_setmetatable(L, -2);
}

ListView ViewOf(const LanguageConfig& config, ListKind kind) {
    // The lock succeeds only for a configuration owned by a shared_ptr. One on the stack or inside
    // another object gives null, and the script gets an error in place of a view that could
    // outlast its data.
    std::shared_ptr<const LanguageConfig> owner = config.weak_from_this().lock();
    if (!owner) throw std::runtime_error(std::string("LanguageConfig.") + ListName(kind) + ": the configuration is not shared");
    return ListView{std::move(owner), kind};
}

}  // namespace
}  // namespace kelvo::bindings

namespace engine {

// These specialisations stand before the registration functions because C++ requires a
// specialisation to be declared before the first use that would instantiate the general template.
template <>
struct LuaStack<kelvo::bindings::ListView> {
    static const char* Expected() { return "LanguageConfig list"; }
    static bool Check(lua_State* L, int i) { return kelvo::bindings::ViewAt(L, i) != nullptr; }
    // Precondition: Check has accepted this value, since the pointer is dereferenced untested. The
    // copy becomes one more owner of the configuration.
    static kelvo::bindings::ListView Get(lua_State* L, int i) { return *kelvo::bindings::ViewAt(L, i); }
    static int Push(lua_State* L, const kelvo::bindings::ListView& view) {
        kelvo::bindings::PushListView(L, view);
        return 1;
    }
};

// Accepts a view of either text list, so config.configs = config.assets works. A languageAll view
// is refused at once and is not tried as an array.
template <>
struct LuaStack<kelvo::bindings::TextList> {
    static const char* Expected() { return "array of strings"; }
    static bool Check(lua_State* L, int i) {
        const kelvo::bindings::ListView* view = kelvo::bindings::ViewAt(L, i);
        if (view) return view->kind != kelvo::bindings::ListKind::LanguageAll;
        return LuaStack<std::vector<std::string>>::Check(L, i);
    }
    static kelvo::bindings::TextList Get(lua_State* L, int i) {
        if (const kelvo::bindings::ListView* view = kelvo::bindings::ViewAt(L, i)) {
            // The texts are copied out before the property's setter runs. Assigning a view back to
            // its own list depends on this, as the setter replaces the very set the view reads.
            const std::set<std::string>& texts = kelvo::bindings::Texts(*view);
            return {std::vector<std::string>(texts.begin(), texts.end())};
        }
        return {LuaStack<std::vector<std::string>>::Get(L, i)};
    }
};

template <>
struct LuaStack<kelvo::bindings::LanguageList> {
    using Infos = std::vector<kelvo::LanguageConfig::LanguageInfo>;
    static const char* Expected() { return "array of LanguageConfig.LanguageInfo"; }
    static bool Check(lua_State* L, int i) {
        const kelvo::bindings::ListView* view = kelvo::bindings::ViewAt(L, i);
        if (view) return view->kind == kelvo::bindings::ListKind::LanguageAll;
        return LuaStack<Infos>::Check(L, i);
    }
    static kelvo::bindings::LanguageList Get(lua_State* L, int i) {
        // Copies the whole list in its order, for the same reason as with the texts: the source
        // may be the list about to be replaced.
        if (const kelvo::bindings::ListView* view = kelvo::bindings::ViewAt(L, i)) return {view->config->languageAll};
        return {LuaStack<Infos>::Get(L, i)};
    }
};

}  // namespace engine

namespace kelvo::bindings {

namespace {

using engine::LuaFunction;

struct LuaLanguageListener {
    LuaFunction fn;
    // Holds the address of the callback list the function was added to. It serves as half of the
    // search key, with fn as the other half, so the same function on another list is a different
    // listener.
    const void* list;

    // Listeners are called without arguments and their results are dropped, so a script has to
    // read the new language from the manager.
    void operator()() const { fn.Invoke<void>(); }
};

// The index is created on first use and then shared by everything in the process that registers
// language listeners through these bindings.
LuaListenerIndex<CallbackList::Handle, LuaLanguageListener>& Listeners() {
    static LuaListenerIndex<CallbackList::Handle, LuaLanguageListener> index;
    return index;
}

// Keeps a missing entry, a null pointer, apart from a cached empty text. The copy also means the
// result does not depend on the cache entry staying in place.
std::optional<std::string> Copy(const std::string* text) {
    if (!text) return std::nullopt;
    return *text;
}


// mgr:TryGetLanguageAssetPath(path) -> found, languagePath
int TryGetLanguageAssetPath(lua_State* L) {
    // The test of slot 1 catches a call written with a dot instead of a colon. lua_type is used
    // for the path because lua_isstring would also accept a number.
    LanguageMgr* mgr = engine::detail::ObjectAt<LanguageMgr>(L, 1);
    if (!mgr || lua_type(L, 2) != LUA_TSTRING) return luaL_error(L, "usage: LanguageMgr.Instance:TryGetLanguageAssetPath(path)");
    bool found = false;
    {
        std::optional<std::string> path;
        found = mgr->TryGetLanguageAssetPath(engine::detail::CopyString(L, 2), path);
        lua_pushboolean(L, found);
        // The second result depends on whether path was filled, not on found. One value is pushed
        // either way, so the count of two returned below holds.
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
            // Tables, functions and userdata end here. position counts from 1 without the key: in
            // Format("k", 5, {}) the table is reported as parameter 2.
            throw std::invalid_argument("Localization.Format: parameter " + std::to_string(position) +
                                        " is not a text, a number or a boolean");
    }
}

// Localization.Format(key, a, b, ...) or Localization.Format(key, { a, b, ... })
std::string Format(lua_State* L, const std::string& key) {
    std::vector<FormatArg> parameters;
    int top = lua_gettop(L);
    // The table form applies only when the table is the sole argument after the key. An empty
    // table gives no parameters; with further arguments present, a table is rejected by
    // FormatArgAt.
    if (top == 2 && lua_istable(L, 2)) {
        // The raw length ignores __len and is not well defined for an array with gaps, so a nil
        // among the parameters should be passed as a direct argument, where its position is kept.
        lua_Unsigned n = lua_rawlen(L, 2);
        for (lua_Unsigned k = 1; k <= n; ++k) {
            lua_rawgeti(L, 2, static_cast<lua_Integer>(k));
            parameters.push_back(FormatArgAt(L, -1, static_cast<int>(k)));
            // Removes the element just read, so the stack does not grow with the length of the
            // array.
            lua_pop(L, 1);
        }
    } else {
        // Slot 1 is the key, so slot 2 is parameter 1. lua_gettop counts nils that were passed
        // explicitly: Format("k", nil) has one empty parameter, Format("k") has none.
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
        .Method("RemapTextFont", [](M& m, engine::Text* text, const std::string& fontName) { m.RemapTextFont(text, fontName); })
        .Method("RemapBuiltinTextFontAndCaches", [](M& m, engine::SceneObject* obj) { m.RemapBuiltinTextFontAndCaches(obj); })
        .Method("RemapBuiltinTextFontAndCaches",
                [](M& m, engine::SceneObject* obj, engine::LuaTable cacheTable) {
                    if (!cacheTable) {
                        m.RemapBuiltinTextFontAndCaches(obj);
                        return;
                    }
                    int64_t next = 1;
                    m.RemapBuiltinTextFontAndCaches(obj, [&](engine::Text* text) { cacheTable.Set(next++, text); });
                })
        .Method("AnyLogic", [](const M& m, const std::vector<engine::Object*>& objects) { m.AnyLogic(objects); });
    RawMethod<M>(env, "TryGetLanguageAssetPath", &TryGetLanguageAssetPath, "(string): boolean, string?");
}

void RegisterLanguageConfig(engine::LuaEnv& env) {
    using C = LanguageConfig;
    using Info = LanguageConfig::LanguageInfo;
    // Reading a list gives a live view; assigning replaces the contents. configs and assets are
    // sets, so order and duplicates of the assigned array are lost: {"b", "a", "b"} reads back as
    // a, b with length 2. languageAll is a vector and keeps both.
    env.Class<C>("LanguageConfig")
        .Constructor<>()
        .Property("exportDirPrefix", &C::exportDirPrefix)
        .Property("languageAll", [](const C& c) { return ViewOf(c, ListKind::LanguageAll); },
                  [](C& c, const LanguageList& v) { c.languageAll = v.items; })
        .Property("configs", [](const C& c) { return ViewOf(c, ListKind::Configs); },
                  [](C& c, const TextList& v) { c.configs = {v.items.begin(), v.items.end()}; })
        .Property("assets", [](const C& c) { return ViewOf(c, ListKind::Assets); },
                  [](C& c, const TextList& v) { c.assets = {v.items.begin(), v.items.end()}; })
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
    // Scripts build these to fill an array for languageAll. The assignment copies them, so
    // changing one afterwards does not touch the configuration.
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
    // The getter of langKeyDic returns by value, so a script that changes what it read has to
    // assign it back or call Set. Set has two forms, told apart by the second argument: a text
    // with the raw contents, or a ready dictionary.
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
    // The four getters for stored entries go through Copy, so a miss can be told from an empty
    // text. GetNumStr does not, and it is bound on a non-const cache, unlike those lookups.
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
    // LanguageMgr hands out a LanguageConfig, whose class is registered only by the next call, so
    // let no script run on this environment until all four calls are done.
    RegisterLanguageMgr(env);
    RegisterLanguageConfig(env);
    RegisterLocalization(env);
    RegisterStringCache(env);
}

}  // namespace kelvo::bindings
