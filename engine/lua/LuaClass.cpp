/*
 * Builds and looks up the Lua tables behind each bound class. Every class has one metatable per
 * environment, stored in the registry under its ClassInfo address, with six part tables in its
 * integer slots; the statics table among them is what scripts see as the class. PushClassMetatable
 * creates all this on first use, SetupClass links it to the base, and RegisterClass publishes it
 * at a global path. The Store functions fill the parts and merge overloads, while the Index and
 * NewIndex closures serve reads and writes from Lua. Adding a getter must be followed by
 * RefreshLookups, because it can change how lookup works in derived classes too.
 */
#include "engine/lua/LuaClass.h"

namespace engine::detail {

// Declared outside the unnamed namespace so that it refers to the shared definition. Its address
// is the registry key of the metatable that marks bound functions.
extern char kBoundMetaKey;

namespace {

// The special slots start at 100 to stay clear of the part tables in slots 1 to 6 of a class
// metatable.
constexpr int kCtorKey = 100;     // slot of the constructor in the class table's metatable
// SetupClass also stores the ClassInfo under this slot in the metatable of the statics table,
// where ClassOfTable reads it.
constexpr int kInfoKey = 101;     // slot of the ClassInfo (light userdata) in a class metatable
constexpr int kIndexFnKey = 102;  // slot of the member lookup closure in a class metatable
// Only the addresses of these two variables matter, as unique registry keys; their values are not
// used.
char kClassListKey;               // registry: every class metatable of the environment
char kClassNameKey;               // registry: registered name -> ClassInfo (light userdata)

// Member lookup is a plain table (the VM walks it and the base chain itself) unless a property or
// a liveness check needs the lookup closure.
void RefreshLookup(lua_State* L, int mt) {
    mt = lua_absindex(L, mt);
    lua_rawgeti(L, mt, kInfoKey);
    auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    // A class that tracks life needs the closure even without properties, because a plain table
    // lookup would skip the Alive check.
    bool closure = cls->tracksLife;
    for (const ClassInfo* c = cls; c && !closure; c = c->base) {
        // A base that has no tables in this environment yet is stepped over, and the walk goes on
        // with its own base.
        if (lua_rawgetp(L, LUA_REGISTRYINDEX, c) != LUA_TTABLE) {
            lua_pop(L, 1);
            continue;
        }
        lua_rawgeti(L, -1, static_cast<int>(ClassPart::Getters) + 1);
        lua_pushnil(L);
        // One entry is enough to decide. A getter in a base counts too, since the derived class
        // must be able to read that property.
        if (lua_next(L, -2)) {
            closure = true;
            lua_pop(L, 2);
        }
        lua_pop(L, 2);
    }
    if (closure) lua_rawgeti(L, mt, kIndexFnKey);
    else lua_rawgeti(L, mt, static_cast<int>(ClassPart::Methods) + 1);
    lua_setfield(L, mt, "__index");
}

// Lua slots start at 1 while the enumerators start at 0: Methods is slot 1, StaticSetters slot 6.
// A new part also needs the slot loop in PushClassMetatable extended.
int PartSlot(ClassPart part) { return static_cast<int>(part) + 1; }

// Lua frees the userdata's memory itself but knows nothing of C++ destructors, so the box is
// destroyed here by an explicit call.
int BoxGc(lua_State* L) {
    if (ObjectBox* box = ToBox(L, 1)) box->~ObjectBox();
    return 0;
}

// Works on a destroyed object as well, unlike member access, so printing one raises no error. The
// pointer is shown only while the object is alive.
int BoxToString(lua_State* L) {
    ObjectBox* box = ToBox(L, 1);
    if (!box) return luaL_error(L, "bad self for tostring");
    if (box->Alive()) lua_pushfstring(L, "%s: %p", box->cls->name.c_str(), box->ptr);
    else lua_pushfstring(L, "%s (destroyed)", box->cls->name.c_str());
    return 1;
}

// Only C code between here and the Lua error: nothing that owns memory lives on these frames.
int InstanceIndex(lua_State* L) {
    ObjectBox* box = ToBox(L, 1);
    if (!box) return luaL_error(L, "bad self for member lookup");
    // Checked before any lookup, so even fetching a method from a destroyed object raises an
    // error.
    if (!box->Alive()) return luaL_error(L, "object has been destroyed (reading '%s')", luaL_tolstring(L, 2, nullptr));
    lua_pushvalue(L, 2);
    // Upvalue 1 is the methods table. The lookup is not raw, so it follows the links to the base;
    // a method, even an inherited one, is found before a property of the same name.
    if (lua_gettable(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    // Upvalue 2 holds the getters. For obj.hp the getter is called with obj, and its single result
    // becomes the value of the expression.
    if (lua_gettable(L, lua_upvalueindex(2)) == LUA_TFUNCTION) {
        lua_pushvalue(L, 1);
        lua_call(L, 1, 1);
        return 1;
    }
    lua_pushnil(L);
    return 1;
}

int InstanceNewIndex(lua_State* L) {
    ObjectBox* box = ToBox(L, 1);
    if (!box) return luaL_error(L, "bad self for member assignment");
    const char* key = luaL_tolstring(L, 2, nullptr);
    if (!box->Alive()) return luaL_error(L, "object has been destroyed (writing '%s')", key);
    lua_pushvalue(L, 2);
    // Three outcomes: a function is the setter, false marks a read-only property, and anything
    // else means no such property. Instances do not take new fields from scripts.
    int kind = lua_gettable(L, lua_upvalueindex(1));
    if (kind == LUA_TFUNCTION) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 3);
        lua_call(L, 2, 0);
        return 0;
    }
    if (kind == LUA_TBOOLEAN) return luaL_error(L, "property '%s' of '%s' is read-only", key, box->cls->name.c_str());
    return luaL_error(L, "'%s' has no writable member '%s'", box->cls->name.c_str(), key);
}

// Class tables: upvalues (static getters, base class table or nil) and (static setters, name).
int StaticIndex(lua_State* L) {
    // Lua calls this only when the class table itself lacks the key, so a static function or
    // enumeration stored there is found before a static property.
    lua_pushvalue(L, 2);
    if (lua_gettable(L, lua_upvalueindex(1)) == LUA_TFUNCTION) {
        lua_call(L, 0, 1);
        return 1;
    }
    lua_pop(L, 1);
    // The base's statics table has the same kind of metatable, so a further miss continues up the
    // chain one class at a time.
    if (lua_istable(L, lua_upvalueindex(2))) {
        lua_pushvalue(L, 2);
        lua_gettable(L, lua_upvalueindex(2));
        return 1;
    }
    lua_pushnil(L);
    return 1;
}

int StaticNewIndex(lua_State* L) {
    lua_pushvalue(L, 2);
    int kind = lua_gettable(L, lua_upvalueindex(1));
    if (kind == LUA_TFUNCTION) {
        lua_pushvalue(L, 3);
        lua_call(L, 1, 0);
        return 0;
    }
    if (kind == LUA_TBOOLEAN)
        return luaL_error(L, "property '%s' of '%s' is read-only", luaL_tolstring(L, 2, nullptr),
                          lua_tostring(L, lua_upvalueindex(2)));
    // The key is no property, so it becomes an ordinary entry of the class table. Dropping the
    // looked-up value leaves key and value on top, and the raw store keeps this handler from
    // calling itself.
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 0;
}

// Lua passes the called class table as the first argument, and the constructor takes its place.
// For Vec(1, 2) the stack goes from Vec, 1, 2 to constructor, 1, 2, then runs with two arguments.
int CallConstructor(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_replace(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// Recognises functions whose first upvalue is a userdata with the bound metatable. Lua functions
// and other C functions fail this, so they are not merged into overload sets. The stack is left as
// it was.
bool IsBound(lua_State* L, int index) {
    if (!lua_iscfunction(L, index) || !lua_getupvalue(L, index, 1)) return false;
    bool ours = false;
    if (lua_type(L, -1) == LUA_TUSERDATA && lua_getmetatable(L, -1)) {
        lua_rawgetp(L, LUA_REGISTRYINDEX, &kBoundMetaKey);
        ours = lua_rawequal(L, -1, -2);
        lua_pop(L, 2);
    }
    lua_pop(L, 1);
    return ours;
}

// Points the class's lookups at its base (members, properties, statics) and names its statics.
void SetupClass(lua_State* L, const ClassInfo* cls, int mt) {
    // Safe to repeat: RegisterClass runs this again for a class that already exists, so the name
    // and links follow the current ClassInfo.
    lua_pushstring(L, cls->name.c_str());
    lua_setfield(L, mt, "__name");
    int base = 0;
    if (cls->base) {
        PushClassMetatable(L, cls->base);
        base = lua_gettop(L);
        // Each part table gets a small metatable whose __index is the base's table for that part.
        // Statics are left out because StaticIndex handles their chain.
        for (ClassPart part : {ClassPart::Methods, ClassPart::Getters, ClassPart::Setters, ClassPart::StaticGetters,
                               ClassPart::StaticSetters}) {
            lua_rawgeti(L, mt, PartSlot(part));
            lua_createtable(L, 0, 1);
            lua_rawgeti(L, base, PartSlot(part));
            lua_setfield(L, -2, "__index");
            lua_setmetatable(L, -2);
            lua_pop(L, 1);
        }
    }
    lua_rawgeti(L, mt, PartSlot(ClassPart::Statics));
    // An existing metatable is reused, since it may already hold the constructor and "__call" put
    // there by StoreConstructor.
    if (!lua_getmetatable(L, -1)) lua_createtable(L, 0, 3);
    int staticMeta = lua_gettop(L);
    lua_rawgeti(L, mt, PartSlot(ClassPart::StaticGetters));
    // Nil for a class without a base; StaticIndex tests for a table before it goes further up.
    if (base) lua_rawgeti(L, base, PartSlot(ClassPart::Statics));
    else lua_pushnil(L);
    lua_pushcclosure(L, &StaticIndex, 2);
    lua_setfield(L, staticMeta, "__index");
    lua_rawgeti(L, mt, PartSlot(ClassPart::StaticSetters));
    lua_pushstring(L, cls->name.c_str());
    lua_pushcclosure(L, &StaticNewIndex, 2);
    lua_setfield(L, staticMeta, "__newindex");
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
    lua_rawseti(L, staticMeta, kInfoKey);
    lua_setmetatable(L, staticMeta - 1);
    // Drops everything above the metatable, so `mt` must be an absolute index with nothing of the
    // caller's above it.
    lua_settop(L, mt);
}

}  // namespace

// Leaves exactly one value on the stack, the metatable. After the first call for a class this is a
// single registry lookup.
void PushClassMetatable(lua_State* L, const ClassInfo* cls) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, cls) == LUA_TTABLE) return;
    lua_pop(L, 1);
    lua_createtable(L, 8, 6);
    int mt = lua_gettop(L);
    for (int slot = 1; slot <= 6; ++slot) {
        lua_newtable(L);
        lua_rawseti(L, mt, slot);
    }
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
    lua_rawseti(L, mt, kInfoKey);
    // The closures hold the part tables themselves, so members added later are visible without
    // building new closures.
    lua_rawgeti(L, mt, PartSlot(ClassPart::Methods));
    lua_rawgeti(L, mt, PartSlot(ClassPart::Getters));
    lua_pushcclosure(L, &InstanceIndex, 2);
    lua_rawseti(L, mt, kIndexFnKey);
    lua_rawgeti(L, mt, PartSlot(ClassPart::Setters));
    lua_pushcclosure(L, &InstanceNewIndex, 1);
    lua_setfield(L, mt, "__newindex");
    lua_pushcfunction(L, &BoxGc);
    lua_setfield(L, mt, "__gc");
    lua_pushcfunction(L, &BoxToString);
    lua_setfield(L, mt, "__tostring");
    // Registered before linking, so that a base chain always terminates.
    lua_pushvalue(L, mt);
    lua_rawsetp(L, LUA_REGISTRYINDEX, cls);
    // The list is created with the environment's first class. Metatables are its keys, which lets
    // RefreshLookups visit them all.
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kClassListKey) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kClassListKey);
    }
    lua_pushvalue(L, mt);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    SetupClass(L, cls, mt);
    RefreshLookup(L, mt);
}

void RefreshLookups(lua_State* L) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kClassListKey) == LUA_TTABLE) {
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            // Removes the value so that the metatable, which is the key, is on top; it must stay
            // there for the next lua_next. Only the metatable changes, not the list being walked.
            lua_pop(L, 1);
            RefreshLookup(L, -1);
        }
    }
    lua_pop(L, 1);
}

void PushClassPart(lua_State* L, const ClassInfo* cls, ClassPart part) {
    PushClassMetatable(L, cls);
    lua_rawgeti(L, -1, PartSlot(part));
    lua_remove(L, -2);
}

void StoreFunction(lua_State* L, int tableIndex, const char* name) {
    tableIndex = lua_absindex(L, tableIndex);
    // The new function sits at `fn` and the one already stored lands at fn + 1.
    int fn = lua_gettop(L);
    lua_pushstring(L, name);
    // A raw read sees only this class's own table. A derived class binding a name its base has
    // therefore hides the base's function instead of joining its overloads.
    lua_rawget(L, tableIndex);
    // Each overload is one upvalue, and the new one goes last: a set of two becomes a closure with
    // three. If either function is not a bound one, the new function simply replaces the old.
    if (IsBound(L, fn + 1) && IsBound(L, fn)) {
        int count = 0;
        while (lua_getupvalue(L, fn + 1, count + 1)) ++count;
        lua_getupvalue(L, fn, 1);
        lua_pushcclosure(L, &OverloadEntry, count + 1);
        lua_replace(L, fn);
    }
    lua_settop(L, fn);
    lua_pushstring(L, name);
    lua_insert(L, -2);
    lua_rawset(L, tableIndex);
}

void MarkReadOnly(lua_State* L, const ClassInfo* cls, ClassPart setters, const char* name) {
    PushClassPart(L, cls, setters);
    // False rather than nil, because nil would let the lookup go on to a setter inherited from the
    // base.
    lua_pushboolean(L, 0);
    RawSetField(L, -2, name);
    lua_pop(L, 1);
}

void StoreConstructor(lua_State* L, const ClassInfo* cls) {
    int fn = lua_gettop(L);
    PushClassPart(L, cls, ClassPart::Statics);
    lua_getmetatable(L, -1);
    int meta = lua_gettop(L);
    // The bare constructor is kept in its own slot, because "__call" holds a CallConstructor
    // wrapper that IsBound would not recognise when the next overload arrives.
    lua_rawgeti(L, meta, kCtorKey);
    int existing = lua_gettop(L);
    if (IsBound(L, existing)) {
        int count = 0;
        while (lua_getupvalue(L, existing, count + 1)) ++count;
        lua_getupvalue(L, fn, 1);
        lua_pushcclosure(L, &OverloadEntry, count + 1);
    } else {
        lua_pushvalue(L, fn);
    }
    // One copy goes into the slot for later merging, the other becomes the upvalue of the wrapper.
    lua_pushvalue(L, -1);
    lua_rawseti(L, meta, kCtorKey);
    lua_pushcclosure(L, &CallConstructor, 1);
    lua_setfield(L, meta, "__call");
    lua_settop(L, fn - 1);
}

void RegisterClass(lua_State* L, const ClassInfo* cls, std::string_view path) {
    PushClassMetatable(L, cls);
    SetupClass(L, cls, lua_gettop(L));
    // Linking to a base can bring in getters, so the choice between table and closure is made
    // again for all classes.
    RefreshLookups(L);
    std::string last;
    PushParentTable(L, path, last);
    const int parent = lua_gettop(L);
    lua_rawgeti(L, -2, PartSlot(ClassPart::Statics));
    const int statics = lua_gettop(L);
    // A nested class registered first ("A.B" before "A") left a plain table at "A" holding it:
    // the class table takes its entries over instead of dropping them.
    lua_pushstring(L, last.c_str());
    // Only a plain table is absorbed: not the class's own table on a repeated registration, and
    // not one with a metatable, such as another class.
    if (lua_rawget(L, parent) == LUA_TTABLE && !lua_rawequal(L, -1, statics) && !lua_getmetatable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            lua_pushvalue(L, -2);
            // An entry the class already has wins over the one in the plain table. Both branches
            // leave just the key on top for lua_next.
            if (lua_rawget(L, statics) == LUA_TNIL) {
                lua_pop(L, 1);
                lua_pushvalue(L, -2);
                lua_insert(L, -2);
                lua_rawset(L, statics);
            } else {
                lua_pop(L, 2);
            }
        }
    }
    lua_settop(L, statics);
    RawSetField(L, parent, last.c_str());
    lua_pop(L, 2);
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kClassNameKey) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kClassNameKey);
    }
    // Keyed by the full dotted path, so a class registered under two paths can be found by either.
    lua_pushlstring(L, path.data(), path.size());
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

const ClassInfo* ClassOfTable(lua_State* L, int index) {
    if (!lua_istable(L, index)) return nullptr;
    index = lua_absindex(L, index);
    const int top = lua_gettop(L);
    const ClassInfo* found = nullptr;
    if (lua_getmetatable(L, index) && lua_rawgeti(L, -1, kInfoKey) == LUA_TLIGHTUSERDATA) {
        // Only trusted once the environment's own record of that class leads back to this table: a
        // script can put anything into a metatable.
        void* candidate = lua_touserdata(L, -1);
        // The candidate serves only as a registry key here and is not dereferenced, so an
        // arbitrary pointer just fails the lookup.
        if (lua_rawgetp(L, LUA_REGISTRYINDEX, candidate) == LUA_TTABLE) {
            lua_rawgeti(L, -1, PartSlot(ClassPart::Statics));
            if (lua_rawequal(L, -1, index)) found = static_cast<const ClassInfo*>(candidate);
        }
    }
    lua_settop(L, top);
    return found;
}

// Takes the full path given to RegisterClass and returns null for an unknown one; the stack is
// left unchanged.
const ClassInfo* ClassNamed(lua_State* L, std::string_view name) {
    const ClassInfo* found = nullptr;
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kClassNameKey) == LUA_TTABLE) {
        lua_pushlstring(L, name.data(), name.size());
        if (lua_rawget(L, -2) == LUA_TLIGHTUSERDATA) found = static_cast<const ClassInfo*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return found;
}

// For "A.B.C" this leaves the table A.B on the stack and sets `last` to "C". A path without a dot
// leaves the globals table. One table is on the stack after each step.
void PushParentTable(lua_State* L, std::string_view path, std::string& last) {
    lua_pushglobaltable(L);
    size_t start = 0;
    for (;;) {
        size_t dot = path.find('.', start);
        if (dot == std::string_view::npos) {
            last.assign(path.substr(start));
            return;
        }
        std::string part(path.substr(start, dot - start));
        lua_pushlstring(L, part.data(), part.size());
        // Anything other than a table at an inner part of the path, not just nil, is replaced by a
        // new table.
        if (lua_rawget(L, -2) != LUA_TTABLE) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlstring(L, part.data(), part.size());
            lua_pushvalue(L, -2);
            lua_rawset(L, -4);
        }
        lua_remove(L, -2);
        start = dot + 1;
    }
}

void RawSetField(lua_State* L, int tableIndex, const char* name) {
    // Made absolute first, because pushing the name would shift a relative index.
    tableIndex = lua_absindex(L, tableIndex);
    lua_pushstring(L, name);
    lua_insert(L, -2);
    lua_rawset(L, tableIndex);
}

// A name given twice keeps its last value.
void PushEnum(lua_State* L, std::initializer_list<std::pair<const char*, int64_t>> members) {
    lua_createtable(L, 0, static_cast<int>(members.size()));
    for (const auto& [name, value] : members) {
        lua_pushinteger(L, value);
        lua_setfield(L, -2, name);
    }
}

}  // namespace engine::detail

namespace engine {

void LuaStack<LuaClassRef>::PushClassTable(lua_State* L, const detail::ClassInfo* cls) {
    // The statics table is the same one RegisterClass puts at the global path, so a pushed class
    // reference and the global are equal in Lua.
    detail::PushClassPart(L, cls, detail::ClassPart::Statics);
}

}  // namespace engine
