/*
 * Carries values, objects and calls between C++ and Lua. PushObject reuses the userdata cached in
 * the registry under an object's identity, while LuaValue converts values in both directions. A
 * call runs BeginCall, the argument pushes, lua_pcall and FinishCall in that order, tied together
 * by the handler's stack index. Bound functions report failure by leaving a message on the stack
 * and returning a negative count, which is raised as a Lua error afterwards. Field access on
 * tables with metatables runs inside small C functions, so that metamethod errors are caught.
 */
#include "engine/lua/LuaStack.h"

#include <typeindex>
#include <unordered_map>

#include "engine/core/Log.h"

namespace engine {

namespace detail {

// Registry keys (their addresses).
char kObjectCacheKey;
char kBoundMetaKey;

namespace {
// One map for the whole process, built on first use. It does not own the ClassInfo records, so
// they must live as long as lookups can happen.
std::unordered_map<std::type_index, const ClassInfo*>& DynamicClasses() {
    static std::unordered_map<std::type_index, const ClassInfo*> classes;
    return classes;
}

// Leaves the new userdata on top. Lua hands out raw memory, so the box is constructed in place and
// filled before the metatable is attached.
void NewBox(lua_State* L, ObjectHandle&& handle) {
    void* memory = lua_newuserdatauv(L, sizeof(ObjectBox), 0);
    auto* box = new (memory) ObjectBox();
    box->ptr = handle.ptr;
    box->cls = handle.cls;
    box->owner = std::move(handle.owner);
    box->life = std::move(handle.life);
    PushClassMetatable(L, box->cls);
    lua_setmetatable(L, -2);
}
}  // namespace

// Matches the exact type only: an unregistered derived class gives null even when its base is
// registered.
const ClassInfo* FindDynamicClass(const std::type_info& type) {
    auto& classes = DynamicClasses();
    auto it = classes.find(std::type_index(type));
    return it == classes.end() ? nullptr : it->second;
}

void RegisterDynamicClass(const std::type_info& type, const ClassInfo* info) {
    DynamicClasses()[std::type_index(type)] = info;
}

// Pushes exactly one value on every path. A handle that is not cacheable gets a fresh userdata
// each time, so two pushes of it are not raw-equal in Lua.
void PushObject(lua_State* L, ObjectHandle handle, bool cacheable) {
    if (!handle.ptr) {
        lua_pushnil(L);
        return;
    }
    if (!cacheable) {
        NewBox(L, std::move(handle));
        return;
    }
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kObjectCacheKey);
    const void* identity = handle.identity;
    if (lua_rawgetp(L, -1, identity) == LUA_TUSERDATA) {
        ObjectBox* box = ToBox(L, -1);
        // A different liveness record, or an unrelated class, means the old object is gone and its
        // address was reused.
        if (box && box->life == handle.life &&
            (DerivesFrom(handle.cls, box->cls) || DerivesFrom(box->cls, handle.cls))) {
            // An object first pushed as a base class is upgraded in place when a more derived
            // class turns up: the same userdata gets the new pointer, class and metatable, so
            // scripts already holding it see the change. The pointer must change with the class
            // because base and derived addresses can differ. A push as a base leaves the box as it
            // is.
            if (handle.cls != box->cls && DerivesFrom(handle.cls, box->cls)) {
                box->ptr = handle.ptr;
                box->cls = handle.cls;
                PushClassMetatable(L, handle.cls);
                lua_setmetatable(L, -2);
            }
            // A box without an owner gains one from a later push; an existing owner is kept.
            if (!box->owner && handle.owner) box->owner = std::move(handle.owner);
            lua_remove(L, -2);
            return;
        }
    }
    lua_pop(L, 1);
    NewBox(L, std::move(handle));
    lua_pushvalue(L, -1);
    // The copy goes into the cache table at -3, replacing a stale entry for a reused address, and
    // the original stays as the result.
    lua_rawsetp(L, -3, identity);
    lua_remove(L, -2);
}

const char* TypeNameAt(lua_State* L, int index) {
    if (ObjectBox* box = ToBox(L, index)) return box->Alive() ? box->cls->name.c_str() : "destroyed object";
    return luaL_typename(L, index);
}

// Leaves the message on top and returns -1, which OverloadEntry turns into a raised error.
// Returning first lets C++ frames end normally, whereas lua_error may jump over destructors.
int PushSelfError(lua_State* L, const char* function, const ClassInfo* cls) {
    ObjectBox* box = ToBox(L, 1);
    if (box && !box->Alive()) lua_pushfstring(L, "object has been destroyed (calling '%s')", function);
    else
        lua_pushfstring(L, "calling '%s' on bad self (%s expected, got %s)", function, cls->name.c_str(),
                        TypeNameAt(L, 1));
    return -1;
}

// `argument` is the number shown in the message and `slot` the stack index inspected, so the two
// may differ. A destroyed object is reported as such even when `detail` is set.
int PushArgError(lua_State* L, const char* function, int argument, const char* expected, int slot,
                 const std::string& detail) {
    ObjectBox* box = ToBox(L, slot);
    if (box && !box->Alive())
        lua_pushfstring(L, "bad argument #%d to '%s' (object has been destroyed)", argument, function);
    else if (!detail.empty())
        lua_pushfstring(L, "bad argument #%d to '%s' (%s expected, got %s: %s)", argument, function, expected,
                        TypeNameAt(L, slot), detail.c_str());
    else
        lua_pushfstring(L, "bad argument #%d to '%s' (%s expected, got %s)", argument, function, expected,
                        TypeNameAt(L, slot));
    return -1;
}

// Returns the position of the first missing element, or 0 when there is none; keys such as 0 or
// strings are ignored. With keys 1, 2 and 4 the raw length may be 4 or 2: at 4 the loop finds 3
// empty, at 2 the scan meets key 4 and returns 2 + 1 = 3.
lua_Integer SequenceHole(lua_State* L, int index) {
    index = lua_absindex(L, index);
    const auto n = static_cast<lua_Integer>(lua_rawlen(L, index));
    for (lua_Integer k = 1; k <= n; ++k) {
        bool missing = lua_rawgeti(L, index, k) == LUA_TNIL;
        lua_pop(L, 1);
        if (missing) return k;
    }
    // Lua's length is any border: elements after a hole may lie beyond it.
    lua_pushnil(L);
    // lua_next continues from the key on top, so only the value is popped each round. The early
    // return has to pop the key too.
    while (lua_next(L, index)) {
        lua_pop(L, 1);
        if (lua_isinteger(L, -1) && lua_tointeger(L, -1) > n) {
            lua_pop(L, 1);
            return n + 1;
        }
    }
    return 0;
}

std::string KeyText(lua_State* L, int index) {
    index = lua_absindex(L, index);
    switch (lua_type(L, index)) {
        case LUA_TNUMBER: {
            // lua_tostring converts a number in place, which would confuse lua_next if the key
            // belongs to a running traversal, so a copy is converted.
            lua_pushvalue(L, index);
            std::string text = std::string("[") + lua_tostring(L, -1) + "]";
            lua_pop(L, 1);
            return text;
        }
        case LUA_TSTRING: return std::string("[\"") + lua_tostring(L, index) + "\"]";
        default: return std::string("a ") + TypeNameAt(L, index) + " key";
    }
}

// Expects the message on top and puts the source position of the running C function's caller in
// front of it. lua_error does not return, so callers must hold no C++ objects that still need
// destroying.
int RaiseError(lua_State* L) {
    luaL_where(L, 1);
    lua_insert(L, -2);
    lua_concat(L, 2);
    return lua_error(L);
}

// Runs before the failed call's stack is unwound, so the traceback can still show it; level 1
// leaves out the handler itself. An error value that is not text is described by its __tostring,
// or by its type when that gives no string.
int TracebackHandler(lua_State* L) {
    const char* message = lua_tostring(L, 1);
    if (!message) {
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) message = lua_tostring(L, -1);
        else message = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
    luaL_traceback(L, L, message, 1);
    return 1;
}

void ReadError(lua_State* L, int index, LuaResult& result) {
    result.ok = false;
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    std::string all = text ? std::string(text, length) : std::string("(error without a message)");
    // The last traceback is ours: a message may carry the text of an earlier one.
    static constexpr std::string_view kMarker = "\nstack traceback:";
    // An error text of "bad key\nstack traceback:\n..." gives the message "bad key" and a
    // traceback starting at "stack traceback:", as at + 1 skips the newline.
    size_t at = all.rfind(kMarker);
    if (at == std::string::npos) {
        result.message = std::move(all);
        result.traceback.clear();
    } else {
        result.traceback = all.substr(at + 1);
        all.resize(at);
        result.message = std::move(all);
    }
}

// Leaves the handler and the function on the stack and returns the handler's index. Stack indices
// start at 1, so 0 can stand for failure, with nothing pushed. After a non-zero result FinishCall
// must follow to restore the stack.
int BeginCall(const LuaFunction& function, lua_State*& L, int extraSlots) {
    L = function.state();
    if (!L) return 0;
    if (!lua_checkstack(L, extraSlots + 3)) return 0;
    lua_pushcfunction(L, &TracebackHandler);
    int handler = lua_gettop(L);
    function.Push(L);
    return handler;
}

// lua_pcall has replaced the function and arguments with the results or one error value, just
// above the handler. With handler 5 and top 7, slots 6 and 7 become the values and the stack is
// cut back to 4.
LuaResult FinishCall(lua_State* L, int status, int handler) {
    LuaResult result;
    if (status != LUA_OK) {
        ReadError(L, -1, result);
    } else {
        int top = lua_gettop(L);
        if (top > handler) {
            result.values.reserve(static_cast<size_t>(top - handler));
            for (int i = handler + 1; i <= top; ++i) result.values.push_back(LuaValue::FromStack(L, i));
        }
    }
    lua_settop(L, handler - 1);
    return result;
}

// Expects the userdata on top and leaves it there. The metatable is built once per Lua state and
// then found again in the registry.
void SetBoundMetatable(lua_State* L) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kBoundMetaKey) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_createtable(L, 0, 2);
        lua_pushcfunction(L, [](lua_State* S) -> int {
            // Lua frees the block itself but knows nothing of C++ destructors, so the destructor
            // is called by hand.
            static_cast<BoundFn*>(lua_touserdata(S, 1))->~BoundFn();
            return 0;
        });
        // Lua marks an object for finalization when its metatable is set, and only if __gc is
        // present by then, so this field must come before lua_setmetatable.
        lua_setfield(L, -2, "__gc");
        lua_pushliteral(L, "bound function");
        lua_setfield(L, -2, "__name");
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kBoundMetaKey);
    }
    lua_setmetatable(L, -2);
}

int OverloadEntry(lua_State* L) {
    BoundFn* first = nullptr;
    // The candidates are the closure's upvalues, of which Lua allows a C closure 255. They are
    // tried in order and the first that accepts wins; an index past the last one yields null and
    // ends the loop.
    for (int i = 1; i <= 255; ++i) {
        auto* bound = static_cast<BoundFn*>(lua_touserdata(L, lua_upvalueindex(i)));
        if (!bound) break;
        if (!first) first = bound;
        if (bound->accepts(L, bound)) {
            int results = bound->run(L, bound);
            if (results < 0) return RaiseError(L);
            return results;
        }
    }
    int top = lua_gettop(L);
    ObjectBox* self = ToBox(L, 1);
    if (self && !self->Alive()) {
        lua_pushfstring(L, "object has been destroyed (calling '%s')", first ? first->name.c_str() : "?");
        return RaiseError(L);
    }
    lua_pushfstring(L, "no overload of '%s' takes (", first ? first->name.c_str() : "?");
    for (int i = 1; i <= top; ++i) lua_pushfstring(L, i == 1 ? "%s" : ", %s", TypeNameAt(L, i));
    lua_pushliteral(L, ")");
    // With two arguments the pieces are the opening text, two type names and the bracket: four,
    // which is top + 2.
    lua_concat(L, top + 2);
    return RaiseError(L);
}

namespace {
int GetThunk(lua_State* L) {
    lua_gettable(L, 1);
    return 1;
}
int SetThunk(lua_State* L) {
    lua_settable(L, 1);
    return 0;
}
// Without a metatable no metamethod can run, so raw access gives the same result and needs no
// protected call.
bool IsPlainTable(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TTABLE) return false;
    if (!lua_getmetatable(L, index)) return true;
    lua_pop(L, 1);
    return false;
}
}  // namespace

// Replaces the key on top with the value, or with nil after an error, so the stack height is the
// same either way.
bool ProtectedGet(lua_State* L, int tableIndex) {
    tableIndex = lua_absindex(L, tableIndex);
    if (IsPlainTable(L, tableIndex)) {
        lua_rawget(L, tableIndex);
        return true;
    }
    lua_pushcfunction(L, &GetThunk);
    lua_pushvalue(L, tableIndex);
    // Turns key, function, table into function, table, key, the order lua_pcall needs.
    lua_rotate(L, -3, 2);
    if (lua_pcall(L, 2, 1, 0) != LUA_OK) {
        Log::Error(std::string("Lua: reading a field failed: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?"));
        lua_pop(L, 1);
        lua_pushnil(L);
        return false;
    }
    return true;
}

// Takes the key at -2 and the value at -1 and pops both on every path, whether it succeeds or
// fails.
bool ProtectedSet(lua_State* L, int tableIndex) {
    tableIndex = lua_absindex(L, tableIndex);
    if (IsPlainTable(L, tableIndex)) {
        if (lua_isnil(L, -2)) {  // a nil key is an error even raw
            lua_pop(L, 2);
            return false;
        }
        lua_rawset(L, tableIndex);
        return true;
    }
    lua_pushcfunction(L, &SetThunk);
    lua_pushvalue(L, tableIndex);
    lua_rotate(L, -4, 2);
    if (lua_pcall(L, 3, 0, 0) != LUA_OK) {
        Log::Error(std::string("Lua: writing a field failed: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?"));
        lua_pop(L, 1);
        return false;
    }
    return true;
}

}  // namespace detail

// ---- LuaValue ---------------------------------------------------------------------------------

bool LuaValue::Truthy() const {
    // Zero and the empty string count as true, as in Lua.
    if (IsNil()) return false;
    if (const bool* b = std::get_if<bool>(&m_value)) return *b;
    return true;
}

std::optional<bool> LuaValue::AsBool() const {
    if (const bool* b = std::get_if<bool>(&m_value)) return *b;
    return std::nullopt;
}

std::optional<int64_t> LuaValue::AsInteger() const {
    if (const int64_t* i = std::get_if<int64_t>(&m_value)) return *i;
    if (const double* d = std::get_if<double>(&m_value)) {
        // The range check rejects NaN and values such as 1e300. Comparing back rejects fractions:
        // 3.0 gives 3, but 3.5 becomes 3, which differs, so nothing is returned.
        lua_Integer out = 0;
        if (lua_numbertointeger(*d, &out) && static_cast<double>(out) == *d) return out;
    }
    return std::nullopt;
}

std::optional<double> LuaValue::AsNumber() const {
    if (const double* d = std::get_if<double>(&m_value)) return *d;
    // Integers beyond 2^53 in size may be rounded here.
    if (const int64_t* i = std::get_if<int64_t>(&m_value)) return static_cast<double>(*i);
    return std::nullopt;
}

void LuaValue::PushOther(lua_State* L) const {
    switch (kind()) {
        case Kind::Nil: lua_pushnil(L); break;
        case Kind::Boolean: lua_pushboolean(L, std::get<bool>(m_value)); break;
        case Kind::Integer: lua_pushinteger(L, std::get<int64_t>(m_value)); break;
        case Kind::Number: lua_pushnumber(L, std::get<double>(m_value)); break;
        case Kind::String: {
            const std::string& s = std::get<std::string>(m_value);
            lua_pushlstring(L, s.data(), s.size());
            break;
        }
        case Kind::Ref: std::get<LuaRef>(m_value).Push(L); break;
        case Kind::Object: {
            detail::ObjectHandle handle = std::get<detail::ObjectHandle>(m_value);
            // Clearing the pointer makes PushObject push nil for an object destroyed since the
            // value was stored.
            if (handle.life && !handle.life->alive) handle.ptr = nullptr;
            detail::PushObject(L, std::move(handle), true);
            break;
        }
    }
}

// Numbers keep their Lua subtype, so 3 and 3.0 come back as different kinds. Testing the type
// first keeps numbers away from lua_tolstring, which would convert them in place and upset the
// traversal in ForEach. Tables, functions, userdata and threads are held by reference, not copied.
LuaValue LuaValue::FromStack(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TNONE:
        case LUA_TNIL: return LuaValue();
        case LUA_TBOOLEAN: return LuaValue(lua_toboolean(L, index) != 0);
        case LUA_TNUMBER:
            if (lua_isinteger(L, index)) return LuaValue(static_cast<int64_t>(lua_tointeger(L, index)));
            return LuaValue(static_cast<double>(lua_tonumber(L, index)));
        case LUA_TSTRING: {
            size_t length = 0;
            const char* s = lua_tolstring(L, index, &length);
            return LuaValue(std::string(s, length));
        }
        default: return LuaValue(LuaRef(L, index));
    }
}

std::string LuaResult::ErrorText() const {
    if (traceback.empty()) return message;
    return message + "\n" + traceback;
}

void LuaResult::ThrowIfFailed() const {
    if (!ok) throw LuaException(message, traceback);
}

// ---- LuaTable ---------------------------------------------------------------------------------

LuaTable::LuaTable(LuaRef ref) {
    if (ref.Type() == LUA_TTABLE) LuaRef::operator=(std::move(ref));
}

int64_t LuaTable::Length() const {
    lua_State* L = state();
    if (!L) return 0;
    Push(L);
    // The raw length ignores __len, and in a table with holes it may be any border.
    auto n = static_cast<int64_t>(lua_rawlen(L, -1));
    lua_pop(L, 1);
    return n;
}

void LuaTable::ForEach(const std::function<void(const LuaValue& key, const LuaValue& value)>& visit) const {
    lua_State* L = state();
    if (!L) return;
    int top = lua_gettop(L);
    struct Restore {
        lua_State* L;
        int top;
        // Also runs when `visit` throws, so the table and key do not stay behind on the stack.
        ~Restore() { lua_settop(L, top); }
    } restore{L, top};
    Push(L);
    lua_pushnil(L);
    while (lua_next(L, top + 1)) {
        LuaValue key = LuaValue::FromStack(L, -2);
        LuaValue value = LuaValue::FromStack(L, -1);
        lua_pop(L, 1);
        // Only the key is left for lua_next, so `visit` must not add new keys to this table;
        // changing or clearing existing fields is allowed.
        visit(key, value);
    }
}

// ---- LuaFunction ------------------------------------------------------------------------------

LuaFunction::LuaFunction(LuaRef ref) {
    lua_State* L = ref.state();
    if (!L) return;
    int top = lua_gettop(L);
    ref.Push(L);
    bool callable = lua_isfunction(L, -1) || luaL_getmetafield(L, -1, "__call") != LUA_TNIL;
    // luaL_getmetafield pushes nothing when the field is missing, so the height is restored by
    // index rather than by a fixed pop.
    lua_settop(L, top);
    if (callable) LuaRef::operator=(std::move(ref));
}

LuaResult LuaFunction::CallArray(const std::vector<LuaValue>& args) const {
    lua_State* L = nullptr;
    int handler = detail::BeginCall(*this, L, static_cast<int>(args.size()));
    if (!handler) return LuaResult{false, {}, "cannot call: the function is empty or its Lua environment is closed", {}};
    // A reference that is empty or belongs to another environment still fills its position, as
    // nil, so the later arguments do not shift.
    for (const LuaValue& arg : args) arg.Push(L);
    int status = lua_pcall(L, static_cast<int>(args.size()), LUA_MULTRET, handler);
    return detail::FinishCall(L, status, handler);
}

namespace detail {

BindingPatchHooks& PatchHooks() {
    static BindingPatchHooks hooks;
    return hooks;
}

// Expects the closure on top with its BoundFn in the first upvalue, and leaves the stack as it
// was. A function without upvalues is left alone; lua_getupvalue pushes nothing then, so there is
// nothing to pop.
void AttachPatchPoint(lua_State* L, const std::string& qualifiedName) {
    if (!lua_getupvalue(L, -1, 1)) return;
    if (auto* bound = static_cast<BoundFn*>(lua_touserdata(L, -1))) bound->patch = &PatchPoint::Get(qualifiedName);
    lua_pop(L, 1);
}

}  // namespace detail

}  // namespace engine
