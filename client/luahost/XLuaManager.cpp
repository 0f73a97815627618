#include "client/luahost/XLuaManager.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <variant>

#include "client/assets/Assets.h"
#include "client/assets/BundleRequest.h"
#include "client/i18n/ILanguageScriptHost.h"
#include "client/i18n/LanguageMgr.h"
#include "client/luahost/LuaUpdater.h"
#include "client/luahost/bindings/ClientBindings.h"
#include "client/util/EnvConfig.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/luamodules/LuaModules.h"
#include "engine/packs/Pack.h"
#include "engine/packs/TextAsset.h"

namespace {

// Returned by the trampoline instead of calling anything.
char kTableMissing;
char kFunctionMissing;

// Runs inside the protected call, so that metamethods of the global table or of the target table
// (strict-globals guards, class tables) raise into our handler instead of unwinding through C++.
// Stack: table name or nil (global function), key, raise-when-missing flag, arguments...
// Returns the function's results, or one marker when the table or the function is missing.
int CallNamed(lua_State* L) {
    int argumentCount = lua_gettop(L) - 3;
    if (lua_isnil(L, 1)) {
        lua_pushglobaltable(L);
    } else {
        lua_pushglobaltable(L);
        lua_pushvalue(L, 1);
        lua_gettable(L, -2);
        lua_remove(L, -2);
        if (!lua_istable(L, -1)) {
            lua_pushlightuserdata(L, &kTableMissing);
            return 1;
        }
    }
    lua_pushvalue(L, 2);
    lua_gettable(L, -2);
    if (lua_isnil(L, -1)) {
        if (!lua_toboolean(L, 3)) {
            lua_pushlightuserdata(L, &kFunctionMissing);
            return 1;
        }
        if (lua_isnil(L, 1)) return luaL_error(L, "Lua function '%s' does not exist", lua_tostring(L, 2));
        return luaL_error(L, "Lua function '%s' does not exist in table '%s'", lua_tostring(L, 2), lua_tostring(L, 1));
    }
    lua_remove(L, -2);  // the table
    lua_insert(L, 4);   // the function goes before its arguments
    lua_call(L, argumentCount, LUA_MULTRET);
    return lua_gettop(L) - 3;
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Opens the script pack of a module folder synchronously, with normal priority.
std::shared_ptr<kelvo::BundleRequest> OpenScriptPack(const std::string& folder) {
    return kelvo::Assets::LoadBundle(Lower(XLuaManager::luaDir + folder + kelvo::Assets::Extension), false,
                                     kelvo::Assets::LOADPRIORITY_NORMAL);
}

engine::SceneObject* ManagerObject() {
    if (XLuaManager::managerObject) return XLuaManager::managerObject();
    engine::SceneObject* object = engine::SceneObject::Find("GameManager");
    if (!object) {
        object = engine::SceneObject::Create("GameManager");
        engine::SceneObject::DontDestroyOnLoad(object);
    }
    return object;
}

// What the localisation classes reach Lua through: the same loader `require` uses, and the call
// by dotted name.
class LuaScriptHost final : public ILanguageScriptHost {
public:
    std::optional<std::string> LoadModuleText(const std::string& dottedName) override {
        return XLuaManager::LoadFile(dottedName);
    }
    void CallFunction(const std::string& dottedName, const std::vector<Arg>& args) override {
        std::vector<engine::LuaValue> values;
        values.reserve(args.size());
        for (const Arg& arg : args) std::visit([&](const auto& v) { values.emplace_back(v); }, arg);
        XLuaManager::CallFunction(dottedName, values);
    }
};

const std::shared_ptr<ILanguageScriptHost>& ScriptHost() {
    static const std::shared_ptr<ILanguageScriptHost> host = std::make_shared<LuaScriptHost>();
    return host;
}

}  // namespace

engine::Routine XLuaManager::Start() {
    if (!luaEnv) {
        luaEnv = std::make_shared<engine::LuaEnv>();
        luaEnv->AddLoader([](const std::string& module) -> std::optional<engine::LuaEnv::Chunk> {
            std::optional<std::string> bytes = LoadFile(module);
            if (!bytes) return std::nullopt;
            return engine::LuaEnv::Chunk{std::move(*bytes), "@" + module};
        });
        OpenLibs();
        RegisterClientBindings(*luaEnv);
    }
    InstallHooks();
    EnvConfig* config = EnvConfig::Instance();
    if (config && config->loadLuaFromAssetBundle)
        for (const char* folder : {"Game", "Core", "Config"}) luaBundle[folder] = OpenScriptPack(folder);
    co_await engine::NextFrame{};

    isLoad = true;
    if (engine::SceneObject* manager = ManagerObject())
        if (!manager->GetComponent<LuaUpdater>()) manager->AddComponent<LuaUpdater>();
}

void XLuaManager::InstallHooks() {
    if (LanguageMgr::ScriptHost() != ScriptHost().get()) LanguageMgr::SetScriptHost(ScriptHost());
    // The asset manager forgets its hooks only when it is reset as a whole, so an empty stack-trace
    // hook means none of ours is installed.
    if (kelvo::Assets::luaStackTrace) return;
    kelvo::Assets::luaStackTrace = [] { return getTraceback(); };
    kelvo::Assets::findLuaFunction = [](const std::string& dottedPath) -> kelvo::Assets::BuildSceneLuaCall {
        if (!luaEnv) return {};
        std::optional<engine::LuaFunction> function = luaEnv->Get<engine::LuaFunction>(dottedPath);
        if (!function || !*function) return {};
        return [function = *function](int sceneIndex, const std::string& sceneName, std::optional<float> progress) {
            engine::LuaResult result = progress ? function.Call(sceneIndex, sceneName, *progress)
                                                : function.Call(sceneIndex, sceneName);
            if (!result) throw engine::LuaException(result.message, result.traceback);
        };
    };
    kelvo::Assets::reloadBeforeClear.push_back([] { Clear(); });
}

std::optional<std::string> XLuaManager::LoadFile(const std::string& module) {
    if (module.empty()) {
        engine::Log::Error("lua load error file is null.");
        return std::nullopt;
    }
    if (module.starts_with("Config.") && LanguageMgr::Instance().languageType() >= 1) {
        std::string slashPath = ReplaceAll(module, ".", "/");
        std::string languagePath = LanguageMgr::Instance().GetLanguageLuaPath(slashPath);
        if (languagePath != slashPath) {
            std::string dotted = ReplaceAll(ReplaceAll(languagePath, "//", "/"), "/", ".");
            if (std::optional<std::string> bytes = LoadFromPack(dotted)) return bytes;
            engine::Log::Warning("language config not exists config:" + dotted);
        }
    }
    return LoadFromPack(module);
}

std::optional<std::string> XLuaManager::LoadFromPack(const std::string& module) {
    try {
        size_t dot = module.find('.');
        if (dot == std::string::npos)
            throw std::invalid_argument("module name '" + module + "' has no folder part before a '.'");
        std::string folder = module.substr(0, dot);
        auto entry = luaBundle.find(folder);
        if (entry == luaBundle.end()) entry = luaBundle.emplace(folder, OpenScriptPack(folder)).first;
        const std::shared_ptr<kelvo::BundleRequest>& request = entry->second;
        if (!request || !request->assetBundle || request->assetBundle->isUnloaded()) return std::nullopt;
        auto script = std::dynamic_pointer_cast<engine::TextAsset>(
            request->assetBundle->LoadAsset(module.substr(dot + 1), engine::AssetType::TextAsset));
        if (!script) return std::nullopt;
        return std::string(script->text());
    } catch (const std::exception& e) {
        // C++ exceptions carry no stack of their own: the place they were caught stands for it.
        engine::Log::Error("lua load error :" + module + "\n" + e.what() + "\n" + "at XLuaManager::LoadFile(" + module +
                           ")" + "\n\n" + getTraceback());
        return std::nullopt;
    }
}

void XLuaManager::OpenLibs() {
    if (luaEnv) engine::RegisterNativeModules(luaEnv->state());
}

void XLuaManager::Clear() { luaBundle.clear(); }

engine::LuaTable XLuaManager::GetTable(const std::string& tabName) {
    if (!luaEnv) return {};
    return luaEnv->Global().Get<engine::LuaTable>(tabName).value_or(engine::LuaTable{});
}

engine::LuaFunction XLuaManager::GetLuaFunc(const std::optional<std::string>& tabName, const std::string& funcName) {
    if (!luaEnv) return {};
    engine::LuaTable table = tabName ? GetTable(*tabName) : luaEnv->Global();
    if (!table) return {};
    return table.Get<engine::LuaFunction>(funcName).value_or(engine::LuaFunction{});
}

std::optional<std::vector<engine::LuaValue>> XLuaManager::CallLuaFunc(const std::optional<std::string>& tabName,
                                                                      const std::string& funcName,
                                                                      const std::vector<engine::LuaValue>& args) {
    engine::LuaFunction function = GetLuaFunc(tabName, funcName);
    if (!function) return std::nullopt;
    engine::LuaResult result = function.CallArray(args);
    function.Reset();
    if (!result) throw engine::LuaException(result.message, result.traceback);
    return std::move(result.values);
}

engine::LuaValue XLuaManager::CallLuaField(const std::optional<std::string>& tabName, const std::string& fieldName) {
    if (!tabName || !luaEnv) return {};
    engine::LuaTable table = GetTable(*tabName);
    if (!table) return {};
    return table.Get<engine::LuaValue>(fieldName).value_or(engine::LuaValue{});
}

namespace {

[[noreturn, gnu::noinline]] void ThrowTooManyArguments(int argumentCount) {
    throw engine::LuaException("too many arguments for a Lua call: " + std::to_string(argumentCount), "");
}

// Room for the handler, the trampoline, its three fixed arguments and the call's arguments.
inline void ReserveStack(lua_State* L, int argumentCount) {
    if (argumentCount < 0 || !lua_checkstack(L, argumentCount + 5)) [[unlikely]]
        ThrowTooManyArguments(argumentCount);
}

// Pushes the function `table.key` (or the global `key`) without running any Lua code: only when
// neither the global table nor `table` has a metatable, so no metamethod can raise outside a
// protected call. The tables it went through stay below the function. False, with the stack as it
// was, whenever a metatable is involved or something is missing; the trampoline then does the
// look-up (and reports) inside the protected call.
bool FindDirectly(lua_State* L, int top, const std::string& name) {
    // The table part is copied to be a C string, in the same pass that finds the dot; a NUL
    // inside the name (which a C-string look-up would cut short) leaves it to the trampoline.
    char table[64];
    size_t dot = 0;
    const char* text = name.c_str();
    size_t size = name.size();
    while (dot < size && dot < sizeof table && text[dot] != '.' && text[dot] != '\0') {
        table[dot] = text[dot];
        ++dot;
    }
    bool hasTable = dot < size && text[dot] == '.';
    if (!hasTable && dot != size) return false;  // a NUL, or a table name too long for the buffer
    const char* key = hasTable ? text + dot + 1 : text;
    for (const char* c = key; c < text + size; ++c)
        if (*c == '\0') return false;

    lua_pushglobaltable(L);
    bool found = !lua_getmetatable(L, -1);
    if (found && hasTable) {
        table[dot] = '\0';
        found = lua_getfield(L, -1, table) == LUA_TTABLE && !lua_getmetatable(L, -1);
    }
    found = found && lua_getfield(L, -1, key) != LUA_TNIL;
    if (!found) lua_settop(L, top);
    return found;
}

void PushTrampoline(lua_State* L, const char* table, size_t tableLength, const char* key, size_t keyLength, bool raise) {
    lua_pushcfunction(L, &CallNamed);
    if (table) lua_pushlstring(L, table, tableLength);
    else lua_pushnil(L);
    lua_pushlstring(L, key, keyLength);
    lua_pushboolean(L, raise);
}

}  // namespace

// Most calls reach plain tables: their function is found with raw reads and called with one
// protected call. Anything else goes through the trampoline, which does the same look-up with
// metamethods inside the protected call.
bool XLuaManager::BeginCall(const std::string& name, NamedCall& call, int argumentCount) {
    if (!luaEnv) return false;
    lua_State* L = luaEnv->state();
    call.L = L;
    ReserveStack(L, argumentCount);
    call.top = lua_gettop(L);
    lua_pushcfunction(L, &engine::detail::TracebackHandler);
    call.direct = FindDirectly(L, call.top + 1, name);
    if (!call.direct) {
        size_t dot = name.find('.');
        const char* table = dot == std::string::npos ? nullptr : name.data();
        size_t tableLength = dot == std::string::npos ? 0 : dot;
        const char* key = dot == std::string::npos ? name.data() : name.data() + dot + 1;
        size_t keyLength = dot == std::string::npos ? name.size() : name.size() - dot - 1;
        if (table) call.table.assign(name, 0, dot);
        PushTrampoline(L, table, tableLength, key, keyLength, true);
    }
    return true;
}

bool XLuaManager::BeginNotify(NamedCall& call, int argumentCount) {
    if (!luaEnv) return false;
    lua_State* L = luaEnv->state();
    call.L = L;
    ReserveStack(L, argumentCount);
    call.top = lua_gettop(L);
    call.notify = true;
    lua_pushcfunction(L, &engine::detail::TracebackHandler);
    static const std::string kName = "GDispatchNotify";
    call.direct = FindDirectly(L, call.top + 1, kName);
    if (!call.direct) PushTrampoline(L, nullptr, 0, kName.data(), kName.size(), false);
    return true;
}

void XLuaManager::EndCall(NamedCall& call, int argumentCount) {
    lua_State* L = call.L;
    int status = lua_pcall(L, call.direct ? argumentCount : 3 + argumentCount, call.direct ? 0 : 1, call.top + 1);
    if (status != LUA_OK) {
        engine::LuaResult error;
        engine::detail::ReadError(L, -1, error);
        lua_settop(L, call.top);
        throw engine::LuaException(error.message, std::move(error.traceback));
    }
    bool tableMissing = !call.direct && lua_touserdata(L, -1) == &kTableMissing;
    lua_settop(L, call.top);
    if (!tableMissing || call.notify) return;
    // The module is required so that a later call finds the table, but this call is dropped.
    luaEnv->DoString("require '" + call.table + "'", "chunk");
    engine::Log::Error("获取table失败:" + call.table);
}

void XLuaManager::CallFunction(const std::string& name, const std::vector<engine::LuaValue>& args) {
    NamedCall call;
    if (!BeginCall(name, call, static_cast<int>(args.size()))) return;
    for (const engine::LuaValue& arg : args) arg.Push(call.L);
    EndCall(call, static_cast<int>(args.size()));
}

void XLuaManager::DispatchNotify(const std::vector<engine::LuaValue>& args) {
    NamedCall call;
    if (!BeginNotify(call, static_cast<int>(args.size()))) return;
    for (const engine::LuaValue& arg : args) arg.Push(call.L);
    EndCall(call, static_cast<int>(args.size()));
}

void XLuaManager::SendMsg(int msgID, const engine::LuaTable& msgData) {
    CallFunction("Network.SendMsg", {engine::LuaValue(msgID), engine::LuaValue(static_cast<const engine::LuaRef&>(msgData))});
}

std::vector<engine::LuaValue> XLuaManager::DoString(std::string_view code, const std::string& chunkName) {
    if (!luaEnv) return {};
    engine::LuaResult result = luaEnv->DoString(code, chunkName);
    if (!result) throw engine::LuaException(result.message, std::move(result.traceback));
    return std::move(result.values);
}

std::string XLuaManager::getTraceback() {
    if (!luaEnv) return std::string(" lua Traceback error \n") + "there is no Lua environment";
    engine::LuaResult result = luaEnv->Call("debug.traceback", {});
    if (!result) return " lua Traceback error \n" + result.ErrorText();
    if (result.values.empty()) return "";
    const std::string* text = result.values.front().AsString();
    return text ? *text : std::string();
}

void XLuaManager::SetGc(int gcPause, int gcStepmul) {
    if (!luaEnv) return;
    luaEnv->SetGcPause(gcPause);
    luaEnv->SetGcStepMul(gcStepmul);
}

void XLuaManager::Tick() {
    if (luaEnv) luaEnv->Tick();
}

void XLuaManager::ResetForTests() {
    isLoad = false;
    luaBundle.clear();
    managerObject = nullptr;
    if (LanguageMgr::ScriptHost() == ScriptHost().get()) LanguageMgr::SetScriptHost(nullptr);
    luaEnv.reset();
}
