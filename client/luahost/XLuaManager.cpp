#include "client/luahost/XLuaManager.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <variant>

#include "client/assets/Assets.h"
#include "client/assets/BundleRequest.h"
#include "client/battle/CallEnd.h"
#include "client/i18n/ILanguageScriptHost.h"
#include "client/i18n/LanguageMgr.h"
#include "client/luahost/LuaUpdater.h"
#include "client/luahost/bindings/ClientBindings.h"
#include "client/net/NetManager.h"
#include "client/platform/SDKManager.h"
#include "client/util/EnvConfig.h"
#include "client/util/Utility.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/luamodules/LuaModules.h"
#include "engine/packs/Pack.h"
#include "engine/packs/TextAsset.h"
#include "engine/patch/HotPatch.h"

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
        // Scripts come only from the packs: no loose Lua files and no native libraries from disk.
        luaEnv->RemoveFileSearchers();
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
    // A script patch runs in an environment of its own; it reaches the framework through the same
    // bindings the game sees.
    engine::HotPatch::Instance().SetEnvironmentSetup([](engine::LuaEnv& env) { RegisterClientBindings(env); });
    SDKManager::SetMessageHandler([](const std::string& msg) { CallFunction("SDKInterface.OnMessage", msg); });
    NetManager::SetDispatchHook([](const std::string& dottedName, const std::vector<engine::LuaValue>& args) {
        CallFunction(dottedName, args);
    });
    Utility::luaFullGc = [] {
        if (luaEnv) luaEnv->FullGc();
    };
    // A skill call-out's end ("FIGHT_SkillCall", "FIGHT_SkillCallHeji").
    kelvo::CallEnd::SetNotifyHook([](const std::string& event, bool value) { DispatchNotify(event, value); });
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

// Room for the handler, the trampoline, its three fixed arguments and the call's arguments. A
// frame with nothing pushed on it has LUA_MINSTACK free slots (Lua gives a C function that many
// beyond its arguments, and the state's base frame that many from the start; neither is taken back),
// so a call from such a frame with few arguments needs no reservation: the usual case of native
// code calling into Lua.
inline void ReserveStack(lua_State* L, int argumentCount) {
    if (argumentCount >= 0 && argumentCount + 5 <= LUA_MINSTACK && lua_gettop(L) == 0) [[likely]]
        return;
    if (argumentCount < 0 || !lua_checkstack(L, argumentCount + 5)) [[unlikely]]
        ThrowTooManyArguments(argumentCount);
}

// The Lua strings of the names called so far, as registry references: a call by name pushes
// strings Lua interned once, so neither side hashes or copies the name's text per call. Only the
// strings are kept, never what they name: every call reads the tables as they are then.
// Belongs to one environment: a different `luaEnv` (told apart by its owner, which the weak
// reference keeps from being reused) drops the references. Main thread only, like the host.
class NameCache {
public:
    struct Strings {
        int table = LUA_NOREF;  // LUA_NOREF: the function is a global
        int key = LUA_NOREF;
    };

    [[gnu::always_inline]] Strings Find(const std::shared_ptr<engine::LuaEnv>& env, std::string_view name) {
        if (m_env.owner_before(env) || env.owner_before(m_env)) [[unlikely]]
            return Miss(env, name);
        const char* text = name.data();
        size_t size = name.size();
        // Native callers tend to repeat one name (a per-frame call): the last hit is tried first.
        if (m_last && SameText(m_last->name, text, size)) [[likely]]
            return m_last->strings;
        uint64_t hash = Hash(text, size);
        for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            const Slot& slot = m_slots[i];
            if (slot.hash == hash && SameText(slot.name, text, size)) [[likely]] {
                m_last = &slot;
                return slot.strings;
            }
            if (slot.hash == 0) return Miss(env, name);
        }
    }

    void Clear() {
        Release();
        m_last = nullptr;
        m_env.reset();
        m_state = nullptr;
    }

private:
    struct Slot {
        uint64_t hash = 0;  // 0: a free slot
        std::string name;
        Strings strings;
    };
    // Names come from native code, so there are few; the bound only keeps a caller that builds
    // names at run time from growing the registry without end.
    static constexpr size_t kMaxNames = 4096;

    // From the length and the first and last eight bytes: constant time whatever the length;
    // names that differ only in their middle are told apart by SameText. Never 0, which marks a
    // free slot.
    static uint64_t Hash(const char* text, size_t size) {
        uint64_t head = 0;
        uint64_t tail = 0;
        if (size >= 8) {
            std::memcpy(&head, text, 8);
            std::memcpy(&tail, text + size - 8, 8);
        } else {
            for (size_t i = 0; i < size; ++i) head = head << 8 | static_cast<unsigned char>(text[i]);
        }
        uint64_t hash = (head ^ (tail * 0x9E3779B97F4A7C15ull) ^ size) * 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 32;
        return hash ? hash : 1;
    }

    // Short names are compared in words, longer ones by the library.
    static bool SameText(const std::string& known, const char* text, size_t size) {
        if (known.size() != size) return false;
        const char* own = known.data();
        if (size > 16) return std::memcmp(own, text, size) == 0;
        if (size >= 8) {
            uint64_t a, b, c, d;
            std::memcpy(&a, own, 8);
            std::memcpy(&b, text, 8);
            std::memcpy(&c, own + size - 8, 8);
            std::memcpy(&d, text + size - 8, 8);
            return a == b && c == d;
        }
        for (size_t i = 0; i < size; ++i)
            if (own[i] != text[i]) return false;
        return true;
    }

    [[gnu::noinline]] Strings Miss(const std::shared_ptr<engine::LuaEnv>& env, std::string_view name) {
        if (m_env.owner_before(env) || env.owner_before(m_env)) Adopt(env);
        uint64_t hash = Hash(name.data(), name.size());
        for (size_t i = hash & m_mask; m_slots[i].hash != 0; i = (i + 1) & m_mask)
            if (m_slots[i].hash == hash && m_slots[i].name == name) return m_slots[i].strings;
        return Add(name, hash);
    }

    void Adopt(const std::shared_ptr<engine::LuaEnv>& env) {
        Release();
        m_env = env;
        m_state = env->state();
    }

    Strings Add(std::string_view name, uint64_t hash) {
        if (m_count >= kMaxNames) Release();
        if ((m_count + 1) * 2 > m_slots.size()) Grow();
        Strings strings;
        size_t dot = name.find('.');
        if (dot != std::string::npos) {
            lua_pushlstring(m_state, name.data(), dot);
            strings.table = luaL_ref(m_state, LUA_REGISTRYINDEX);
        }
        size_t keyStart = dot == std::string::npos ? 0 : dot + 1;
        lua_pushlstring(m_state, name.data() + keyStart, name.size() - keyStart);
        strings.key = luaL_ref(m_state, LUA_REGISTRYINDEX);
        Place(Slot{hash, std::string(name), strings});
        ++m_count;
        return strings;
    }

    void Place(Slot slot) {
        size_t i = slot.hash & m_mask;
        while (m_slots[i].hash != 0) i = (i + 1) & m_mask;
        m_slots[i] = std::move(slot);
    }

    void Grow() {
        m_last = nullptr;
        std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(m_slots.size() * 2));
        m_mask = m_slots.size() - 1;
        for (Slot& slot : old)
            if (slot.hash != 0) Place(std::move(slot));
    }

    // The references go back only to a state that still exists.
    void Release() {
        m_last = nullptr;
        bool live = false;
        if (std::shared_ptr<engine::LuaEnv> env = m_env.lock()) live = env->state() == m_state;
        for (Slot& slot : m_slots) {
            if (live && slot.hash != 0) {
                luaL_unref(m_state, LUA_REGISTRYINDEX, slot.strings.table);
                luaL_unref(m_state, LUA_REGISTRYINDEX, slot.strings.key);
            }
            slot = Slot{};
        }
        m_count = 0;
    }

    std::weak_ptr<engine::LuaEnv> m_env;
    lua_State* m_state = nullptr;
    std::vector<Slot> m_slots = std::vector<Slot>(16);
    size_t m_mask = 15;
    size_t m_count = 0;
    const Slot* m_last = nullptr;  // into m_slots; reset whenever the slots move or empty
};

NameCache names;

// Pushes the function `table.key` (or the global `key`) with raw reads only, so no Lua code runs
// outside the protected call. A raw read that finds a value finds what a read through metamethods
// would, since __index is asked only for absent keys, so when both reads find something this is
// the whole look-up. The tables it went through stay below the function: the count of values
// pushed is returned. 0, with the stack as it was, when anything is absent: the trampoline then
// repeats the look-up with metamethods inside the protected call, and reports.
inline int FindDirectly(lua_State* L, NameCache::Strings name) {
    lua_pushglobaltable(L);
    int pushed = 1;
    if (name.table != LUA_NOREF) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, name.table);
        ++pushed;
        if (lua_rawget(L, -2) != LUA_TTABLE) [[unlikely]] {
            lua_pop(L, pushed);
            return 0;
        }
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, name.key);
    if (lua_rawget(L, -2) == LUA_TNIL) [[unlikely]] {
        lua_pop(L, pushed + 1);
        return 0;
    }
    return pushed + 1;
}

// Pops the error and `below` values under it, and throws the error.
[[noreturn, gnu::noinline]] void ThrowCallError(lua_State* L, int below) {
    engine::LuaResult error;
    engine::detail::ReadError(L, -1, error);
    lua_settop(L, -below - 2);
    throw engine::LuaException(error.message, std::move(error.traceback));
}

// `text` as a Lua string literal: a plain name gives 'name', and no name can end the literal
// early and add code to the chunk.
std::string QuoteLua(const std::string& text) {
    std::string out = "'";
    for (unsigned char c : text) {
        if (c == '\'' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 32 || c == 127) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03u", static_cast<unsigned>(c));  // three digits: a digit may follow
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "'";
}

// The trampoline and its three fixed arguments.
void PushTrampoline(lua_State* L, NameCache::Strings name, bool raise) {
    lua_pushcfunction(L, &CallNamed);
    if (name.table != LUA_NOREF) lua_rawgeti(L, LUA_REGISTRYINDEX, name.table);
    else lua_pushnil(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, name.key);
    lua_pushboolean(L, raise);
}

}  // namespace

// Most calls reach functions that raw reads find: two table reads and one protected call, with
// stack positions taken relative to the top. Anything else goes through the trampoline, which
// does the same look-up with metamethods inside the protected call.
[[gnu::always_inline]] inline bool XLuaManager::BeginCallInline(std::string_view name, NamedCall& call, int argumentCount) {
    engine::LuaEnv* env = luaEnv.get();
    if (!env) return false;
    lua_State* L = env->state();
    ReserveStack(L, argumentCount);
    NameCache::Strings strings = names.Find(luaEnv, name);
    call.L = L;
    call.name = name;
    lua_pushcfunction(L, &engine::detail::TracebackHandler);
    call.pushed = FindDirectly(L, strings);
    if (call.pushed == 0) [[unlikely]] {
        PushTrampoline(L, strings, true);
        call.pushed = kTrampoline;
    }
    return true;
}

bool XLuaManager::BeginCall(std::string_view name, NamedCall& call, int argumentCount) {
    return BeginCallInline(name, call, argumentCount);
}

bool XLuaManager::BeginNotify(NamedCall& call, int argumentCount) {
    engine::LuaEnv* env = luaEnv.get();
    if (!env) return false;
    lua_State* L = env->state();
    ReserveStack(L, argumentCount);
    static const std::string kName = "GDispatchNotify";
    NameCache::Strings strings = names.Find(luaEnv, kName);
    call.L = L;
    lua_pushcfunction(L, &engine::detail::TracebackHandler);
    call.pushed = FindDirectly(L, strings);
    if (call.pushed == 0) [[unlikely]] {
        PushTrampoline(L, strings, false);
        call.pushed = kTrampoline;
    }
    return true;
}

// Stack: the handler, what Begin* pushed above it (the tables and the function, or the
// trampoline and its three names), the arguments.
[[gnu::always_inline]] inline void XLuaManager::EndCallInline(NamedCall& call, int argumentCount) {
    lua_State* L = call.L;
    if (call.pushed != kTrampoline) [[likely]] {
        if (lua_pcall(L, argumentCount, 0, -(argumentCount + call.pushed + 1)) == LUA_OK) [[likely]] {
            lua_settop(L, -call.pushed - 1);  // the handler and the tables
            return;
        }
        ThrowCallError(L, call.pushed);
    }
    EndTrampolineCall(call, argumentCount);
}

void XLuaManager::EndCall(NamedCall& call, int argumentCount) { EndCallInline(call, argumentCount); }

[[gnu::noinline]] void XLuaManager::EndTrampolineCall(NamedCall& call, int argumentCount) {
    lua_State* L = call.L;
    if (lua_pcall(L, 3 + argumentCount, 1, -(argumentCount + 5)) != LUA_OK) ThrowCallError(L, 1);
    bool tableMissing = lua_touserdata(L, -1) == &kTableMissing;
    lua_settop(L, -3);
    if (!tableMissing || call.name.empty()) return;
    // The module is required so that a later call finds the table, but this call is dropped. When
    // the require itself fails, its error is the one that says why the table is missing.
    std::string table(call.name.substr(0, call.name.find('.')));
    engine::LuaResult required = luaEnv->DoString("require " + QuoteLua(table), "chunk");
    if (required) engine::Log::Error("获取table失败:" + table);
    else engine::Log::Error("获取table失败:" + table + "\n" + required.ErrorText());
}

void XLuaManager::CallFunction(std::string_view name, const std::vector<engine::LuaValue>& args) {
    NamedCall call;
    const int count = static_cast<int>(args.size());
    if (!BeginCallInline(name, call, count)) return;
    for (const engine::LuaValue& arg : args) arg.Push(call.L);
    EndCallInline(call, count);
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

namespace {

// Lua 5.4 keeps the pause and the step multiplier in one byte each, in units of 4 percent: a
// value outside 0..1020 would wrap (1500 reads back as 476), so it is clamped, with a warning.
constexpr int kGcParameterMax = 255 * 4;

int ClampGcParameter(const char* name, int value) {
    int clamped = std::clamp(value, 0, kGcParameterMax);
    if (clamped != value)
        engine::Log::Warning(std::string("SetGc: ") + name + " " + std::to_string(value) + " is outside 0.." +
                             std::to_string(kGcParameterMax) + "; using " + std::to_string(clamped));
    return clamped;
}

}  // namespace

void XLuaManager::SetGc(int gcPause, int gcStepmul) {
    if (!luaEnv) return;
    luaEnv->SetGcPause(ClampGcParameter("gcPause", gcPause));
    luaEnv->SetGcStepMul(ClampGcParameter("gcStepmul", gcStepmul));
}

void XLuaManager::Tick() {
    if (luaEnv) luaEnv->Tick();
}

void XLuaManager::ResetForTests() {
    isLoad = false;
    luaBundle.clear();
    managerObject = nullptr;
    kelvo::CallEnd::SetNotifyHook(nullptr);
    names.Clear();
    if (LanguageMgr::ScriptHost() == ScriptHost().get()) LanguageMgr::SetScriptHost(nullptr);
    NetManager::SetDispatchHook(nullptr);
    luaEnv.reset();
}
