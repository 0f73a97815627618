#pragma once
// One Lua 5.4 environment (one lua_State, owned). Loads chunks, finds modules through custom
// loaders and native openers, reads and calls globals by dotted path, exposes C++ classes and
// steers the collector.
//
// Main thread only. No C++ exception ever unwinds through Lua: bound C++ that throws raises a Lua
// error instead, and every call into Lua from here is protected, returning the error message and
// the Lua traceback (LuaResult) rather than throwing. Objects pushed into Lua keep their identity
// (one userdata per object) and engine objects read as gone once destroyed: `IsNull(x)` is true for
// nil and for destroyed objects, and using a destroyed object raises "object has been destroyed".
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lua/LuaApi.h"
#include "engine/lua/LuaClass.h"
#include "engine/lua/LuaFunction.h"
#include "engine/lua/LuaStack.h"
#include "engine/lua/LuaTable.h"
#include "engine/lua/LuaValue.h"

namespace engine {

class LuaEnv {
public:
    struct Chunk {
        std::string bytes;      // Lua source text
        std::string chunkName;  // as error messages and tracebacks show it
    };
    // Module name (as given to require) to script, or nothing when this loader does not have it.
    using Loader = std::function<std::optional<Chunk>(const std::string& moduleName)>;

    LuaEnv();
    ~LuaEnv();
    LuaEnv(const LuaEnv&) = delete;
    LuaEnv& operator=(const LuaEnv&) = delete;

    lua_State* state() const { return m_L; }

    // `require` asks the loaders in the order added, after package.preload and before the file
    // searchers. Only source text is loaded, never precompiled chunks. A loader that throws makes
    // that require fail with the exception's message.
    void AddLoader(Loader loader);
    // Leaves `require` with package.preload and the custom loaders only: no script or native
    // library is ever read from the file system.
    void RemoveFileSearchers();
    // package.preload[name] = opener.
    void AddPreload(const std::string& name, lua_CFunction opener);

    // Compiles and runs `code`; the chunk's results come back as values.
    LuaResult DoString(std::string_view code, const std::string& chunkName = "chunk");
    // Compiles `code` into a function without running it; empty with `error` set on a syntax error.
    LuaFunction LoadString(std::string_view code, const std::string& chunkName, std::string* error = nullptr);

    LuaTable Global() const;
    // Value at a dotted path from the global table ("A.B.c"), converted to T; empty when a part is
    // missing or nil, or the value does not convert.
    template <class T>
    std::optional<T> Get(std::string_view path) const {
        int top = lua_gettop(m_L);
        std::optional<T> out;
        if (PushPath(path) && !lua_isnil(m_L, -1) && LuaStack<T>::Check(m_L, -1)) out = LuaStack<T>::Get(m_L, -1);
        lua_settop(m_L, top);
        return out;
    }
    // Sets the value at a dotted path; the tables on the way must exist. False when they do not.
    template <class V>
    bool Set(std::string_view path, const V& value) {
        int top = lua_gettop(m_L);
        size_t dot = path.rfind('.');
        bool ok = dot == std::string_view::npos ? (lua_pushglobaltable(m_L), true) : PushPath(path.substr(0, dot));
        if (ok && lua_istable(m_L, -1)) {
            std::string_view key = dot == std::string_view::npos ? path : path.substr(dot + 1);
            lua_pushlstring(m_L, key.data(), key.size());
            LuaStack<std::decay_t<V>>::Push(m_L, value);
            ok = detail::ProtectedSet(m_L, top + 1);
        } else {
            ok = false;
        }
        lua_settop(m_L, top);
        return ok;
    }
    // True when the dotted path leads to a non-nil value.
    bool HasKey(std::string_view path) const;

    // Calls the function at a dotted path with an argument array.
    LuaResult Call(std::string_view path, const std::vector<LuaValue>& args);

    // A global function at a dotted path (intermediate tables are created). A second function under
    // the same path makes an overload set.
    template <class F>
    void Function(std::string_view path, F&& fn) {
        std::string last;
        detail::PushParentTable(m_L, path, last);
        detail::PushFunction(m_L, std::forward<F>(fn), std::string(path));
        detail::StoreFunction(m_L, -2, last.c_str());
        lua_pop(m_L, 1);
        LuaApiEntry entry = detail::DescribeFunction<std::decay_t<F>>(LuaApiEntry::Kind::Static, last);
        entry.scope = std::string(path.substr(0, path.size() - last.size()));
        if (!entry.scope.empty()) entry.scope.pop_back();
        m_api.Add(std::move(entry));
    }

    // Exposes T under a global (dotted) name; Base, when given, must be a registered base of T.
    template <class T, class Base = void>
    LuaClass<T> Class(std::string_view name) {
        detail::ClassInfo& info = detail::ClassOf<T>();
        info.name = std::string(name);
        info.registered = true;
        if constexpr (!std::is_void_v<Base>) {
            static_assert(std::is_base_of_v<Base, T>, "Base must be a base class of T");
            info.base = &detail::ClassOf<Base>();
            info.toBase = [](void* p) -> void* { return static_cast<Base*>(static_cast<T*>(p)); };
        }
        if constexpr (std::is_polymorphic_v<T>) detail::RegisterDynamicClass(typeid(T), &info);
        detail::RegisterClass(m_L, &info, name);
        m_classes.emplace_back(std::string(name), &info);
        return LuaClass<T>(m_L, &m_api);
    }

    // The names classes were registered under (Class<T>(name)) whose dotted path does not lead to
    // that class's table now: a later registration or assignment replaced it. Empty when every
    // class is reachable by its name.
    std::vector<std::string> UnreachableClasses() const;

    // A global (dotted) table of named integers. The second form also names the C++ enumeration E
    // after it in the reference, wherever a member takes or returns an E.
    void Enum(std::string_view path, std::initializer_list<std::pair<const char*, int64_t>> members);
    template <class E>
    void Enum(std::string_view path, std::initializer_list<std::pair<const char*, int64_t>> members) {
        static_assert(std::is_enum_v<E>, "E must be an enumeration");
        detail::EnumNameOf<E>() = std::string(path);
        Enum(path, members);
    }

    // The registered classes, in registration order, with the names they were registered under.
    const std::vector<std::pair<std::string, const detail::ClassInfo*>>& classes() const { return m_classes; }
    // What the registrations bound, for the game author's reference.
    const LuaApiCatalog& api() const { return m_api; }
    LuaApiCatalog& api() { return m_api; }

    // Pushes a value onto the stack (for code that drives the stack itself).
    template <class T>
    void Push(const T& value) {
        LuaStack<std::decay_t<T>>::Push(m_L, value);
    }

    // The collector, in Lua's own units (percent). Lua keeps the pause in steps of 4.
    void SetGcPause(int percent);
    void SetGcStepMul(int percent);
    int GcPause() const;
    int GcStepMul() const;
    void FullGc();
    // One incremental collection step; meant to be called regularly (every physics step).
    void Tick();
    size_t MemoryInUse() const;

private:
    static int Searcher(lua_State* L);
    // Pushes the value at the dotted path (nil when a part is missing). False on a metamethod error.
    bool PushPath(std::string_view path) const;

    std::shared_ptr<detail::LuaCore> m_core;
    lua_State* m_L = nullptr;
    std::vector<Loader> m_loaders;
    std::vector<std::pair<std::string, const detail::ClassInfo*>> m_classes;
    LuaApiCatalog m_api;
};

}  // namespace engine
