#include "engine/lua/LuaEnv.h"

#include <cstdlib>
#include <new>

#include "engine/core/Log.h"

namespace engine {

namespace detail {
extern char kObjectCacheKey;
}

namespace {

int Panic(lua_State* L) {
    // An error value that is neither a string nor a number gives null here, which std::string must
    // not be built from.
    const char* message = lua_tostring(L, -1);
    Log::Error(std::string("Lua: unprotected error: ") + (message ? message : "(no message)"));
    return 0;  // Lua aborts
}

// True for a missing argument, nil, or an object whose C++ side is destroyed. Other values,
// including `false` and 0, are not null.
int IsNull(lua_State* L) {
    bool null = lua_isnoneornil(L, 1);
    if (!null)
        if (detail::ObjectBox* box = detail::ToBox(L, 1)) null = !box->Alive();
    lua_pushboolean(L, null);
    return 1;
}

}  // namespace

LuaEnv::LuaEnv() : m_core(std::make_shared<detail::LuaCore>()) {
    m_L = luaL_newstate();
    if (!m_L) throw std::bad_alloc();
    *static_cast<detail::LuaCore**>(lua_getextraspace(m_L)) = m_core.get();
    m_core->L = m_L;
    lua_atpanic(m_L, &Panic);
    luaL_openlibs(m_L);

    // One userdata per C++ object while Lua holds it; weak so the cache never keeps one alive.
    lua_newtable(m_L);
    lua_createtable(m_L, 0, 1);
    lua_pushliteral(m_L, "v");
    lua_setfield(m_L, -2, "__mode");
    lua_setmetatable(m_L, -2);
    lua_rawsetp(m_L, LUA_REGISTRYINDEX, &detail::kObjectCacheKey);

    // Our searcher goes right after package.preload's.
    lua_getglobal(m_L, "package");
    lua_getfield(m_L, -1, "searchers");
    auto count = static_cast<lua_Integer>(lua_rawlen(m_L, -1));
    for (lua_Integer i = count; i >= 2; --i) {
        lua_rawgeti(m_L, -1, i);
        lua_rawseti(m_L, -2, i + 1);
    }
    lua_pushlightuserdata(m_L, this);
    lua_pushcclosure(m_L, &LuaEnv::Searcher, 1);
    lua_rawseti(m_L, -2, 2);
    lua_pop(m_L, 2);

    lua_pushcfunction(m_L, &IsNull);
    lua_setglobal(m_L, "IsNull");
    LuaApiEntry isNull;
    isNull.kind = LuaApiEntry::Kind::Static;
    isNull.name = "IsNull";
    isNull.signature = "(any): boolean";
    m_api.Add(std::move(isNull));
}

LuaEnv::~LuaEnv() {
    // References released while the state closes (finalizers of bound callables) must not touch it.
    lua_State* L = m_L;
    m_core->L = nullptr;
    m_L = nullptr;
    // Closing runs the remaining finalizers, so C++ objects that only Lua still owned are
    // destroyed inside this call.
    lua_close(L);
}

int LuaEnv::Searcher(lua_State* L) {
    auto* env = static_cast<LuaEnv*>(lua_touserdata(L, lua_upvalueindex(1)));
    size_t length = 0;
    const char* name = lua_tolstring(L, 1, &length);
    if (!name) {
        lua_pushliteral(L, "no module name for the custom loaders");
        return 1;
    }
    int results = 0;  // -1: error message pushed
    {
        // The inner block ends the lifetime of the string and the loaded chunk before lua_error,
        // which may leave by longjmp and skip destructors.
        std::string module(name, length);
        for (const Loader& loader : env->m_loaders) {
            std::optional<Chunk> chunk;
            // A C++ exception must not travel through Lua's own frames, so it is turned into a Lua
            // error message here.
            try {
                chunk = loader(module);
            } catch (const std::exception& e) {
                lua_pushfstring(L, "error loading module '%s': %s", module.c_str(), e.what());
                results = -1;
                break;
            } catch (...) {
                lua_pushfstring(L, "error loading module '%s': C++ exception of unknown type", module.c_str());
                results = -1;
                break;
            }
            // An empty result means that this loader does not know the module, and the next one is
            // asked. A loader that throws or delivers a chunk that does not compile ends the
            // search with an error.
            if (!chunk) continue;
            if (luaL_loadbufferx(L, chunk->bytes.data(), chunk->bytes.size(), chunk->chunkName.c_str(), "t") !=
                LUA_OK) {
                // The new message is built from the compiler's message, so the old one can only be
                // removed from beneath it afterwards.
                lua_pushfstring(L, "error loading module '%s' from '%s':\n\t%s", module.c_str(),
                                chunk->chunkName.c_str(), lua_tostring(L, -1));
                lua_remove(L, -2);
                results = -1;
                break;
            }
            // `require` hands this second value to the chunk as its second argument, after the
            // module name.
            lua_pushlstring(L, chunk->chunkName.data(), chunk->chunkName.size());
            results = 2;
            break;
        }
        if (results == 0) {
            // Returning a string instead of a function tells `require` to try the next searcher
            // and to include the text in its final error if none succeeds.
            lua_pushfstring(L, "no module '%s' in the custom loaders", module.c_str());
            results = 1;
        }
    }
    if (results < 0) return lua_error(L);
    return results;
}

void LuaEnv::AddLoader(Loader loader) { m_loaders.push_back(std::move(loader)); }

void LuaEnv::RemoveFileSearchers() {
    lua_getglobal(m_L, "package");
    lua_getfield(m_L, -1, "searchers");
    // Slots 1 and 2, preload and Searcher, stay. Clearing from the end leaves no gap in the list
    // at any point.
    for (auto i = static_cast<lua_Integer>(lua_rawlen(m_L, -1)); i > 2; --i) {
        lua_pushnil(m_L);
        lua_rawseti(m_L, -2, i);
    }
    lua_pop(m_L, 1);
    lua_pushliteral(m_L, "");
    lua_setfield(m_L, -2, "path");
    lua_pushliteral(m_L, "");
    lua_setfield(m_L, -2, "cpath");
    lua_pop(m_L, 1);
}

// The opener is only stored; it runs when a script first requires `name`.
void LuaEnv::AddPreload(const std::string& name, lua_CFunction opener) {
    luaL_getsubtable(m_L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
    lua_pushcfunction(m_L, opener);
    lua_setfield(m_L, -2, name.c_str());
    lua_pop(m_L, 1);
}

LuaResult LuaEnv::DoString(std::string_view code, const std::string& chunkName) {
    int top = lua_gettop(m_L);
    // The message handler has to lie below the chunk, because lua_pcall takes its stack index.
    // Mode "t" accepts source text only, so precompiled chunks fail to load.
    lua_pushcfunction(m_L, &detail::TracebackHandler);
    int handler = top + 1;
    if (luaL_loadbufferx(m_L, code.data(), code.size(), chunkName.c_str(), "t") != LUA_OK) {
        LuaResult result;
        detail::ReadError(m_L, -1, result);
        lua_settop(m_L, top);
        return result;
    }
    int status = lua_pcall(m_L, 0, LUA_MULTRET, handler);
    return detail::FinishCall(m_L, status, handler);
}

// Compiles without running. On failure the returned function is empty and `error`, if given,
// receives the message; on success `error` is left untouched.
LuaFunction LuaEnv::LoadString(std::string_view code, const std::string& chunkName, std::string* error) {
    int top = lua_gettop(m_L);
    LuaFunction function;
    if (luaL_loadbufferx(m_L, code.data(), code.size(), chunkName.c_str(), "t") == LUA_OK) {
        function = LuaFunction(LuaRef(m_L, -1));
    } else if (error) {
        const char* message = lua_tostring(m_L, -1);
        *error = message ? message : "";
    }
    lua_settop(m_L, top);
    return function;
}

LuaTable LuaEnv::Global() const {
    lua_pushglobaltable(m_L);
    LuaTable table{LuaRef(m_L, -1)};
    lua_pop(m_L, 1);
    return table;
}

bool LuaEnv::PushPath(std::string_view path) const {
    lua_pushglobaltable(m_L);
    size_t start = 0;
    for (;;) {
        int type = lua_type(m_L, -1);
        // Only tables and userdata are walked into. If `a.b` is nil or a number, the path "a.b.c"
        // yields nil and true, so a missing parent counts as absent and not as a failure. False is
        // left for a lookup that failed.
        if (type != LUA_TTABLE && type != LUA_TUSERDATA) {
            lua_pop(m_L, 1);
            lua_pushnil(m_L);
            return true;
        }
        size_t dot = path.find('.', start);
        std::string_view part = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        lua_pushlstring(m_L, part.data(), part.size());
        bool ok = detail::ProtectedGet(m_L, -2);
        lua_remove(m_L, -2);
        if (!ok) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

bool LuaEnv::HasKey(std::string_view path) const {
    int top = lua_gettop(m_L);
    bool found = PushPath(path) && !lua_isnil(m_L, -1);
    lua_settop(m_L, top);
    return found;
}

LuaResult LuaEnv::Call(std::string_view path, const std::vector<LuaValue>& args) {
    int top = lua_gettop(m_L);
    LuaFunction function;
    // A failed lookup and a nil value both count as not found. Any other value goes to
    // LuaFunction, whose own test then separates the two messages below.
    bool found = PushPath(path) && !lua_isnil(m_L, -1);
    if (found) function = LuaFunction(LuaRef(m_L, -1));
    lua_settop(m_L, top);
    if (!function) {
        LuaResult result;
        result.ok = false;
        result.message = std::string(found ? "not a function: " : "no Lua function: ") + std::string(path);
        return result;
    }
    return function.CallArray(args);
}

std::vector<std::string> LuaEnv::UnreachableClasses() const {
    std::vector<std::string> out;
    const int top = lua_gettop(m_L);
    for (const auto& [name, cls] : m_classes) {
        const bool found = PushPath(name);
        detail::PushClassPart(m_L, cls, detail::ClassPart::Statics);
        if (!found || !lua_rawequal(m_L, -1, -2)) out.push_back(name);
        lua_settop(m_L, top);
    }
    return out;
}

void LuaEnv::Enum(std::string_view path, std::initializer_list<std::pair<const char*, int64_t>> members) {
    std::string last;
    detail::PushParentTable(m_L, path, last);
    detail::PushEnum(m_L, members);
    detail::RawSetField(m_L, -2, last.c_str());
    lua_pop(m_L, 1);
    LuaApiEntry entry;
    entry.kind = LuaApiEntry::Kind::Enum;
    entry.scope = std::string(path.substr(0, path.size() - last.size()));
    if (!entry.scope.empty()) entry.scope.pop_back();
    entry.name = last;
    for (const auto& [name, value] : members) entry.enumMembers.emplace_back(name, value);
    m_api.Add(std::move(entry));
}

void LuaEnv::SetGcPause(int percent) { lua_gc(m_L, LUA_GCSETPAUSE, percent); }
void LuaEnv::SetGcStepMul(int percent) { lua_gc(m_L, LUA_GCSETSTEPMUL, percent); }

int LuaEnv::GcPause() const {
    // Setting a parameter is what returns its previous value, so a 0 is written for a moment and
    // the old value put back. GcStepMul does the same.
    int current = lua_gc(m_L, LUA_GCSETPAUSE, 0);
    lua_gc(m_L, LUA_GCSETPAUSE, current);
    return current;
}

int LuaEnv::GcStepMul() const {
    int current = lua_gc(m_L, LUA_GCSETSTEPMUL, 0);
    lua_gc(m_L, LUA_GCSETSTEPMUL, current);
    return current;
}

void LuaEnv::FullGc() { lua_gc(m_L, LUA_GCCOLLECT); }
// A step size of 0 asks for one basic collector step, whereas FullGc runs a complete cycle.
void LuaEnv::Tick() { lua_gc(m_L, LUA_GCSTEP, 0); }

size_t LuaEnv::MemoryInUse() const {
    // Lua reports whole kilobytes and the remaining bytes separately: 2 and 100 make 2 * 1024 +
    // 100 = 2148.
    return static_cast<size_t>(lua_gc(m_L, LUA_GCCOUNT)) * 1024u + static_cast<size_t>(lua_gc(m_L, LUA_GCCOUNTB));
}

}  // namespace engine
