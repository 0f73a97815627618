// The "pb" Lua module: the functions scripts call, over the type database (PbSchema) and the
// codec (PbCodec). Per lua_State: the options record, the current pb.State and a scratch buffer,
// all kept in the registry.
#include "engine/luamodules/LuaBox.h"
#include "engine/luamodules/LuaModules.h"
#include "engine/luamodules/PbCodec.h"
#include "engine/luamodules/PbInternal.h"
#include "engine/luamodules/PbSchema.h"

#include <lauxlib.h>
#include <lua.h>

#include <cstring>
#include <memory>
#include <string>

namespace engine {
namespace {

using namespace luamodules;

constexpr const char* kStateMeta = "pb.State";
const char kOptionsKey = 0;     // registry: the options box
const char kCurrentKey = 0;     // registry: the current state box (absent after pb.state(nil))
const char kLocalKey = 0;       // registry: the state made current before pb.unsafe.use "global"
const char kGlobalBoxKey = 0;   // registry: this lua_State's box of the process-wide database
const char kScratchKey = 0;     // registry: the encode buffer reused between calls
const char kSchemaBoxMeta = 0;  // registry: metatable of schema boxes

// Capacity the scratch buffer keeps between calls; a larger one is given back after use.
constexpr size_t kScratchKeep = 1 << 20;

struct OptionsBox {
    PbOptions options;
    uint32_t version = 1;  // changes with every pb.option, so states rebuild their cached defaults
};

// One pb.State: the database it names and the Lua values that go with it (user value 1: the data
// table of PbDataSlot; user value 2: the schema box of the snapshot last used).
struct StateBox {
    std::shared_ptr<PbDatabase> db;
    uint32_t cacheVersion = 0;
    int decodeHooks = 0;
    int encodeHooks = 0;
    bool userDefaults = false;  // a table of defaults was ever replaced (until clear())
};

// Keeps a snapshot alive while it is on the Lua stack; user value 1: its name list.
struct SchemaBox {
    std::shared_ptr<const PbSchema> schema;
};

struct ScratchBox {
    PbBuffer buffer;
    ~ScratchBox() { buffer.Free(); }
};

std::shared_ptr<PbDatabase> GlobalDatabase() {
    static const std::shared_ptr<PbDatabase> global = std::make_shared<PbDatabase>(true);
    return global;
}

OptionsBox& Options(lua_State* L) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kOptionsKey) != LUA_TUSERDATA) {
        lua_pop(L, 1);
        NewBox<OptionsBox>(L);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kOptionsKey);
    }
    auto* box = static_cast<OptionsBox*>(lua_touserdata(L, -1));
    lua_pop(L, 1);  // the registry keeps it
    return *box;
}

void NewDataTable(lua_State* L) {
    lua_createtable(L, kDefaultsMeta, 0);
    for (int slot = kDefaultsCache; slot <= kDefaultsMeta; ++slot) {
        lua_newtable(L);
        lua_rawseti(L, -2, slot);
    }
}

int StateGc(lua_State* L) {
    static_cast<StateBox*>(lua_touserdata(L, 1))->~StateBox();
    return 0;
}

int StateToString(lua_State* L) {
    lua_pushfstring(L, "pb.State: %p", lua_touserdata(L, 1));
    return 1;
}

// Pushes a new state box over `db`.
StateBox* PushState(lua_State* L, std::shared_ptr<PbDatabase> db) {
    auto* box = new (lua_newuserdatauv(L, sizeof(StateBox), 2)) StateBox();
    box->db = std::move(db);
    if (luaL_newmetatable(L, kStateMeta)) {
        lua_pushcfunction(L, StateGc);
        lua_setfield(L, -2, "__gc");
        lua_pushcfunction(L, StateToString);
        lua_setfield(L, -2, "__tostring");
    }
    lua_setmetatable(L, -2);
    NewDataTable(L);
    lua_setiuservalue(L, -2, 1);
    return box;
}

// Pushes the current state, making a new default one current when there is none.
StateBox* PushCurrent(lua_State* L) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kCurrentKey) == LUA_TUSERDATA) return static_cast<StateBox*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    StateBox* box = PushState(L, std::make_shared<PbDatabase>());
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kCurrentKey);
    return box;
}

// Forgets the defaults built from the old types or options.
void DropCaches(lua_State* L, int stateIdx) {
    lua_getiuservalue(L, stateIdx, 1);
    for (int slot : {kDefaultsCache, kDefaultsMeta}) {
        lua_newtable(L);
        lua_rawseti(L, -2, slot);
    }
    lua_pop(L, 1);
}

int SchemaBoxGc(lua_State* L) {
    static_cast<SchemaBox*>(lua_touserdata(L, 1))->~SchemaBox();
    return 0;
}

// The stack of one call: the current state, its data table, the snapshot's box and its names.
struct Call {
    StateBox* state;
    const PbSchema* schema;
    int stateIdx;
    int data;
    int names;
    PbContext Context(lua_State* L, const OptionsBox& options, int arg = 2) const {
        PbContext ctx;
        ctx.L = L;
        ctx.schema = schema;
        ctx.options = &options.options;
        ctx.names = names;
        ctx.data = data;
        ctx.decodeHooks = options.options.hooks && state->decodeHooks > 0;
        ctx.encodeHooks = options.options.encodeHooks && state->encodeHooks > 0;
        ctx.userDefaults = state->userDefaults;
        ctx.arg = arg;
        return ctx;
    }
};

Call Prepare(lua_State* L, OptionsBox& options) {
    Call call{};
    call.state = PushCurrent(L);
    call.stateIdx = lua_gettop(L);
    if (call.state->cacheVersion != options.version) {
        DropCaches(L, call.stateIdx);
        call.state->cacheVersion = options.version;
    }
    lua_getiuservalue(L, call.stateIdx, 1);
    call.data = lua_gettop(L);
    std::shared_ptr<const PbSchema> current = call.state->db->Current();
    if (lua_getiuservalue(L, call.stateIdx, 2) != LUA_TUSERDATA ||
        static_cast<SchemaBox*>(lua_touserdata(L, -1))->schema != current) {
        lua_pop(L, 1);
        auto* box = new (lua_newuserdatauv(L, sizeof(SchemaBox), 1)) SchemaBox();
        if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kSchemaBoxMeta) != LUA_TTABLE) {
            lua_pop(L, 1);
            lua_createtable(L, 0, 1);
            lua_pushcfunction(L, SchemaBoxGc);
            lua_setfield(L, -2, "__gc");
            lua_pushvalue(L, -1);
            lua_rawsetp(L, LUA_REGISTRYINDEX, &kSchemaBoxMeta);
        }
        lua_setmetatable(L, -2);
        box->schema = current;
        PbPushNames(L, *current);
        lua_setiuservalue(L, -2, 1);
        lua_pushvalue(L, -1);
        lua_setiuservalue(L, call.stateIdx, 2);
    }
    call.schema = static_cast<SchemaBox*>(lua_touserdata(L, -1))->schema.get();
    lua_getiuservalue(L, -1, 1);
    call.names = lua_gettop(L);
    return call;
}

OptionsBox& UpOptions(lua_State* L) { return *static_cast<OptionsBox*>(lua_touserdata(L, lua_upvalueindex(1))); }

PbBuffer& Scratch(lua_State* L) { return static_cast<ScratchBox*>(lua_touserdata(L, lua_upvalueindex(2)))->buffer; }

// The message type named by argument `arg`; raises "type 'X' does not exists" for anything else.
const PbType& CheckMessage(lua_State* L, const Call& call, int arg) {
    const char* name = luaL_checkstring(L, arg);
    const PbType* type = call.schema->Find(name);
    if (type == nullptr || type->isEnum) {
        luaL_argerror(L, arg, lua_pushfstring(L, "type '%s' does not exists", name));
    }
    return *type;
}

// ---- loading --------------------------------------------------------------------------------

int LoadBytes(lua_State* L, const char* data, size_t size) {
    StateBox* state = PushCurrent(L);
    int stateIdx = lua_gettop(L);
    size_t position = 0;
    bool ok = state->db->Load(data, size, position);
    if (ok) DropCaches(L, stateIdx);
    lua_pushboolean(L, ok);
    lua_pushinteger(L, static_cast<lua_Integer>(position));
    return 2;
}

int Load(lua_State* L) {
    size_t size = 0;
    const char* data = CheckBytes(L, 1, &size);
    return LoadBytes(L, data, size);
}

int LoadFile(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    bool read = false;
    {
        std::string bytes;
        std::string error;
        read = ReadWholeFile(path, bytes, error);
        if (read) lua_pushlstring(L, bytes.data(), bytes.size());
        else lua_pushlstring(L, error.data(), error.size());
    }
    if (!read) return lua_error(L);
    size_t size = 0;
    const char* data = lua_tolstring(L, -1, &size);
    return LoadBytes(L, data, size);
}

// ---- encoding and decoding -----------------------------------------------------------------

// Runs `encode` into a buffer that no Lua error can leak: the scratch buffer when no hook can
// start a nested encode, a fresh boxed one otherwise.
template <class Encode>
PbBuffer& EncodeInto(lua_State* L, bool hooks, Encode encode) {
    PbBuffer* out = nullptr;
    if (hooks) {
        out = &NewBox<ScratchBox>(L)->buffer;
    } else {
        out = &Scratch(L);
        out->size = 0;
    }
    encode(*out);
    return *out;
}

void ReleaseScratch(lua_State* L) {
    PbBuffer& scratch = Scratch(L);
    if (scratch.capacity > kScratchKeep) scratch.Free();
}

int Encode(lua_State* L) {
    OptionsBox& options = UpOptions(L);
    luaL_checkstring(L, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    PbBuffer* target = lua_isnoneornil(L, 3) ? nullptr : TestBuffer(L, 3);
    if (!lua_isnoneornil(L, 3) && target == nullptr) luaL_typeerror(L, 3, kBufferMeta);
    Call call = Prepare(L, options);
    const PbType& type = CheckMessage(L, call, 1);
    PbContext ctx = call.Context(L, options);
    PbBuffer& out = EncodeInto(L, ctx.encodeHooks, [&](PbBuffer& b) { PbEncode(ctx, 2, type, b); });
    if (target != nullptr) {
        target->Append(out.data, out.size);
        lua_pushvalue(L, 3);
    } else {
        lua_pushlstring(L, out.data, out.size);
    }
    if (!ctx.encodeHooks) ReleaseScratch(L);
    return 1;
}

// The bytes argument at `idx` as a Lua string when a hook could change a buffer or slice under
// the decoder; otherwise its bytes in place.
const char* DecodeSource(lua_State* L, int idx, bool hooks, size_t* size) {
    const char* data = OptBytes(L, idx, size);
    if (data == nullptr) {
        *size = 0;
        return "";
    }
    if (hooks && lua_type(L, idx) != LUA_TSTRING) {
        lua_pushlstring(L, data, *size);
        lua_replace(L, idx);
        data = lua_tolstring(L, idx, size);
    }
    return data;
}

int Decode(lua_State* L) {
    OptionsBox& options = UpOptions(L);
    luaL_checkstring(L, 1);
    size_t size = 0;
    OptBytes(L, 2, &size);  // checks the argument before anything else
    if (!lua_isnoneornil(L, 3)) luaL_checktype(L, 3, LUA_TTABLE);
    lua_settop(L, 3);
    Call call = Prepare(L, options);
    const PbType& type = CheckMessage(L, call, 1);
    PbContext ctx = call.Context(L, options);
    const char* data = DecodeSource(L, 2, ctx.decodeHooks, &size);
    PbDecode(ctx, data, size, type, lua_isnil(L, 3) ? 0 : 3);
    return 1;
}

// pack(type, ...): the arguments are the message's fields in field-number order.
int Pack(lua_State* L) {
    OptionsBox& options = UpOptions(L);
    luaL_checkstring(L, 1);
    int top = lua_gettop(L);
    Call call = Prepare(L, options);
    const PbType& type = CheckMessage(L, call, 1);
    PbContext ctx = call.Context(L, options);
    PbBuffer& out = EncodeInto(L, ctx.encodeHooks, [&](PbBuffer& b) {
        int arg = 2;
        for (const PbField* f : type.ordered) {
            if (arg > top) break;
            if (!lua_isnil(L, arg)) {
                ctx.arg = arg;
                PbEncodeField(ctx, arg, *f, b);
            }
            ++arg;
        }
    });
    lua_pushlstring(L, out.data, out.size);
    if (!ctx.encodeHooks) ReleaseScratch(L);
    return 1;
}

// unpack(data, type [, field...]): the decoded fields in field-number order, or the named (or
// numbered) ones in the order given.
int Unpack(lua_State* L) {
    OptionsBox& options = UpOptions(L);
    size_t size = 0;
    CheckBytes(L, 1, &size);
    luaL_checkstring(L, 2);
    int top = lua_gettop(L);
    Call call = Prepare(L, options);
    const PbType& type = CheckMessage(L, call, 2);
    PbContext ctx = call.Context(L, options);
    const char* data = DecodeSource(L, 1, ctx.decodeHooks, &size);
    PbDecode(ctx, data, size, type, 0);
    int t = lua_gettop(L);
    if (!lua_istable(L, t)) return 1;  // a hook made something else of it
    int count = 0;
    if (top > 2) {
        for (int arg = 3; arg <= top; ++arg) {
            const PbField* f = lua_type(L, arg) == LUA_TNUMBER
                                   ? type.FieldByNumber(static_cast<int32_t>(lua_tointeger(L, arg)))
                                   : type.FieldByName(luaL_checkstring(L, arg));
            luaL_checkstack(L, 1, "too many fields to unpack");
            if (f == nullptr) lua_pushnil(L);
            else lua_getfield(L, t, f->name.c_str());
            ++count;
        }
        return count;
    }
    luaL_checkstack(L, static_cast<int>(type.ordered.size()), "too many fields to unpack");
    for (const PbField* f : type.ordered) {
        lua_rawgeti(L, call.names, static_cast<lua_Integer>(f->slot) + 1);
        lua_gettable(L, t);
        ++count;
    }
    return count;
}

// ---- the database ---------------------------------------------------------------------------

// clear() forgets every type; clear(type) one type; clear(type, field) one field of a message.
int Clear(lua_State* L) {
    OptionsBox& options = UpOptions(L);
    if (lua_isnoneornil(L, 1)) {
        StateBox* state = PushCurrent(L);
        state->db->Clear();
        state->decodeHooks = state->encodeHooks = 0;
        state->userDefaults = false;
        NewDataTable(L);
        lua_setiuservalue(L, -2, 1);
        return 0;
    }
    const char* name = luaL_checkstring(L, 1);
    const char* field = luaL_optstring(L, 2, nullptr);
    Call call = Prepare(L, options);
    const PbType* type = call.schema->Find(name);
    if (type == nullptr) return 0;
    if (field != nullptr) call.state->db->RemoveField(type->fullName, field);
    else call.state->db->RemoveType(type->fullName);
    DropCaches(L, call.stateIdx);
    return 0;
}

const char* KindOf(const PbType& type) { return type.isEnum ? "enum" : type.isMap ? "map" : "message"; }

int PushTypeInfo(lua_State* L, const PbType& type) {
    lua_pushlstring(L, type.fullName.data(), type.fullName.size());
    lua_pushlstring(L, type.baseName.data(), type.baseName.size());
    lua_pushstring(L, KindOf(type));
    return 3;
}

int Type(lua_State* L) {
    OptionsBox& options = UpOptions(L);
    const char* name = luaL_checkstring(L, 1);
    Call call = Prepare(L, options);
    const PbType* type = call.schema->Find(name);
    return type == nullptr ? 0 : PushTypeInfo(L, *type);
}

// Iterates the types of the snapshot the loop began with (upvalue 1, kept alive by it).
int TypesNext(lua_State* L) {
    const PbSchema& schema = *static_cast<SchemaBox*>(lua_touserdata(L, lua_upvalueindex(1)))->schema;
    lua_Integer i = lua_tointeger(L, lua_upvalueindex(2));
    if (i >= static_cast<lua_Integer>(schema.types().size())) return 0;
    lua_pushinteger(L, i + 1);
    lua_replace(L, lua_upvalueindex(2));
    return PushTypeInfo(L, schema.types()[static_cast<size_t>(i)]);
}

int Types(lua_State* L) {
    OptionsBox& options = UpOptions(L);
    Prepare(L, options);
    lua_pop(L, 1);  // the names; the schema box is on top
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, TypesNext, 2);
    return 1;
}

const char* LabelOf(const PbField& f) {
    if (!f.Repeated()) return "optional";
    return f.packed ? "packed" : "repeated";
}

// name, number, type, declared default (nil without one), label, then the oneof's name and its
// 1-based index for a oneof member.
int PushFieldInfo(lua_State* L, const PbOptions& options, const PbField& f) {
    lua_pushlstring(L, f.name.data(), f.name.size());
    lua_pushinteger(L, f.number);
    if (f.type != nullptr) lua_pushlstring(L, f.type->fullName.data(), f.type->fullName.size());
    else if (!f.typeName.empty()) lua_pushlstring(L, f.typeName.data(), f.typeName.size());
    else lua_pushstring(L, PbKindName(f.kind));
    PbPushDeclaredDefault(L, options, f);
    lua_pushstring(L, LabelOf(f));
    if (f.oneof < 0) return 5;
    const std::string& oneof = f.owner->oneofs[static_cast<size_t>(f.oneof)];
    lua_pushlstring(L, oneof.data(), oneof.size());
    lua_pushinteger(L, f.oneof + 1);
    return 7;
}

const PbField* FindField(lua_State* L, const PbType& type, int idx) {
    if (lua_type(L, idx) == LUA_TNUMBER) {
        lua_Integer number = lua_tointeger(L, idx);
        return number > 0 && number <= INT32_MAX ? type.FieldByNumber(static_cast<int32_t>(number)) : nullptr;
    }
    size_t size = 0;
    const char* name = luaL_checklstring(L, idx, &size);
    return type.FieldByName(std::string_view(name, size));
}

int Field(lua_State* L) {
    OptionsBox& options = UpOptions(L);
    const char* name = luaL_checkstring(L, 1);
    luaL_checkany(L, 2);
    Call call = Prepare(L, options);
    const PbType* type = call.schema->Find(name);
    if (type == nullptr) return 0;
    if (type->isEnum) {
        const PbEnumValue* value = lua_type(L, 2) == LUA_TNUMBER ? type->ValueByNumber(static_cast<int32_t>(lua_tointeger(L, 2)))
                                                                  : type->ValueByName(luaL_checkstring(L, 2));
        if (value == nullptr) return 0;
        lua_pushlstring(L, value->name.data(), value->name.size());
        lua_pushinteger(L, value->number);
        return 2;
    }
    const PbField* field = FindField(L, *type, 2);
    return field == nullptr ? 0 : PushFieldInfo(L, options.options, *field);
}

// Iterates a message's fields (declared, then extensions) or an enum's values. Upvalues: the
// snapshot's box, the type name, the next index, the options box.
int FieldsNext(lua_State* L) {
    const PbSchema& schema = *static_cast<SchemaBox*>(lua_touserdata(L, lua_upvalueindex(1)))->schema;
    const PbType* type = schema.Find(lua_tostring(L, lua_upvalueindex(2)));
    auto i = static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(3)));
    if (type == nullptr) return 0;
    lua_pushinteger(L, static_cast<lua_Integer>(i) + 1);
    lua_replace(L, lua_upvalueindex(3));
    if (type->isEnum) {
        if (i >= type->values.size()) return 0;
        lua_pushlstring(L, type->values[i].name.data(), type->values[i].name.size());
        lua_pushinteger(L, type->values[i].number);
        return 2;
    }
    const PbField* f = i < type->fields.size() ? &type->fields[i]
                       : i - type->fields.size() < type->extensions.size() ? type->extensions[i - type->fields.size()]
                                                                           : nullptr;
    const auto& options = static_cast<OptionsBox*>(lua_touserdata(L, lua_upvalueindex(4)))->options;
    return f == nullptr ? 0 : PushFieldInfo(L, options, *f);
}

int Fields(lua_State* L) {
    OptionsBox& options = UpOptions(L);
    luaL_checkstring(L, 1);
    Prepare(L, options);
    lua_pop(L, 1);  // the names; the schema box is on top
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 0);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushcclosure(L, FieldsNext, 4);
    return 1;
}

// enum(type, name) -> number; enum(type, number) -> name; nothing when either is unknown.
int Enum(lua_State* L) {
    OptionsBox& options = UpOptions(L);
    const char* name = luaL_checkstring(L, 1);
    luaL_checkany(L, 2);
    Call call = Prepare(L, options);
    const PbType* type = call.schema->Find(name);
    if (type == nullptr || !type->isEnum) return 0;
    if (lua_type(L, 2) == LUA_TNUMBER) {
        const PbEnumValue* value = type->ValueByNumber(static_cast<int32_t>(lua_tointeger(L, 2)));
        if (value == nullptr) return 0;
        lua_pushlstring(L, value->name.data(), value->name.size());
        return 1;
    }
    const PbEnumValue* value = type->ValueByName(luaL_checkstring(L, 2));
    if (value == nullptr) return 0;
    lua_pushinteger(L, value->number);
    return 1;
}

int Option(lua_State* L) {
    static const char* const kNames[] = {
        "enum_as_name",           "enum_as_value",        "int64_as_number",         "int64_as_string",
        "int64_as_hexstring",     "auto_default_values",  "no_default_values",       "use_default_values",
        "use_default_metatable",  "enable_hooks",         "disable_hooks",           "enable_enchooks",
        "disable_enchooks",       "encode_default_values", "no_encode_default_values", "decode_default_array",
        "no_decode_default_array", "encode_order",        "no_encode_order",         "decode_default_message",
        "no_decode_default_message", nullptr};
    OptionsBox& box = UpOptions(L);
    PbOptions& o = box.options;
    switch (luaL_checkoption(L, 1, nullptr, kNames)) {
        case 0: o.enumAsName = true; break;
        case 1: o.enumAsName = false; break;
        case 2: o.int64 = Int64Mode::Number; break;
        case 3: o.int64 = Int64Mode::String; break;
        case 4: o.int64 = Int64Mode::Hex; break;
        case 5: o.defaults = PbDefaults::Auto; break;
        case 6: o.defaults = PbDefaults::None; break;
        case 7: o.defaults = PbDefaults::Use; break;
        case 8: o.defaults = PbDefaults::Metatable; break;
        case 9: o.hooks = true; break;
        case 10: o.hooks = false; break;
        case 11: o.encodeHooks = true; break;
        case 12: o.encodeHooks = false; break;
        case 13: o.encodeDefaults = true; break;
        case 14: o.encodeDefaults = false; break;
        case 15: o.decodeDefaultArray = true; break;
        case 16: o.decodeDefaultArray = false; break;
        case 17: o.encodeOrder = true; break;
        case 18: o.encodeOrder = false; break;
        case 19: o.decodeDefaultMessage = true; break;
        case 20: o.decodeDefaultMessage = false; break;
    }
    ++box.version;
    return 0;
}

// state() -> the current state (nil after state(nil)); state(s) / state(nil) -> the previous
// one, after making s current / leaving none current.
int State(lua_State* L) {
    int args = lua_gettop(L);
    if (args >= 1 && !lua_isnil(L, 1)) luaL_checkudata(L, 1, kStateMeta);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kCurrentKey);
    if (args == 0) return 1;
    lua_pushvalue(L, 1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kCurrentKey);
    return 1;
}

bool IsSpecial(const char* name) {
    return std::strcmp(name, "*map") == 0 || std::strcmp(name, "*array") == 0 || std::strcmp(name, "*arr") == 0;
}

// defaults(type [, t|nil]): the type's table of defaults; with a second argument replaces it (nil
// goes back to the built one) and returns the previous one. "*map" / "*array" name the
// metatables given to decoded maps and repeated fields.
int Defaults(lua_State* L) {
    OptionsBox& options = UpOptions(L);
    const char* name = luaL_checkstring(L, 1);
    bool set = lua_gettop(L) >= 2;
    if (set && !lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TTABLE);
    lua_settop(L, 2);
    Call call = Prepare(L, options);
    if (IsSpecial(name)) {
        const char* key = name[1] == 'a' ? "*array" : "*map";
        lua_rawgeti(L, call.data, kSpecialMeta);
        lua_getfield(L, -1, key);
        if (set) {
            lua_pushvalue(L, 2);
            lua_setfield(L, -3, key);
        }
        return 1;
    }
    const PbType* type = call.schema->Find(name);
    if (type == nullptr || type->isEnum) return luaL_argerror(L, 1, "type not found");
    PbPushDefaults(call.Context(L, options), *type);
    if (set) {
        if (!lua_isnil(L, 2)) call.state->userDefaults = true;
        lua_rawgeti(L, call.data, kUserDefaults);
        lua_rawgeti(L, call.names, static_cast<lua_Integer>(type->slot) + 1);
        lua_pushvalue(L, 2);
        lua_rawset(L, -3);
        lua_pop(L, 1);
        lua_rawgeti(L, call.data, kDefaultsMeta);
        lua_rawgeti(L, call.names, static_cast<lua_Integer>(type->slot) + 1);
        lua_pushnil(L);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    return 1;
}

// hook(type [, f|nil]) / encode_hook(type [, f|nil]): the hook of a message or enum type; with a
// second argument sets (nil removes) it. Returns the previous hook either way.
int SetHook(lua_State* L, int slot) {
    OptionsBox& options = UpOptions(L);
    const char* name = luaL_checkstring(L, 1);
    bool set = lua_gettop(L) >= 2;
    if (set && !lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_settop(L, 2);
    Call call = Prepare(L, options);
    const PbType* type = call.schema->Find(name);
    if (type == nullptr) return luaL_argerror(L, 1, "type not found");
    lua_rawgeti(L, call.data, slot);
    int store = lua_gettop(L);
    lua_rawgeti(L, call.names, static_cast<lua_Integer>(type->slot) + 1);
    lua_rawget(L, store);
    if (set) {
        int& count = slot == kDecodeHooks ? call.state->decodeHooks : call.state->encodeHooks;
        count += (lua_isnil(L, 2) ? 0 : 1) - (lua_isnil(L, -1) ? 0 : 1);
        lua_rawgeti(L, call.names, static_cast<lua_Integer>(type->slot) + 1);
        lua_pushvalue(L, 2);
        lua_rawset(L, store);
    }
    return 1;
}

int Hook(lua_State* L) { return SetHook(L, kDecodeHooks); }
int EncodeHook(lua_State* L) { return SetHook(L, kEncodeHooks); }

// typefmt(name) -> the pack letter of a type name; typefmt(letter) -> the type name. "!" for
// anything else (the letter pack and unpack refuse).
int TypeFmt(lua_State* L) {
    static const struct {
        const char* name;
        const char* letter;
    } kPairs[] = {
        {"double", "F"},  {"float", "f"},   {"int64", "I"},    {"uint64", "U"},   {"int32", "i"},    {"fixed64", "X"},
        {"fixed32", "x"}, {"bool", "b"},    {"string", "s"},   {"group", "s"},    {"message", "s"},  {"bytes", "s"},
        {"uint32", "u"},  {"enum", "v"},    {"sfixed32", "y"}, {"sfixed64", "Y"}, {"sint32", "j"},   {"sint64", "J"},
    };
    const char* name = luaL_checkstring(L, 1);
    for (const auto& pair : kPairs) {
        if (std::strcmp(pair.name, name) == 0) {
            lua_pushstring(L, pair.letter);
            return 1;
        }
    }
    for (const auto& pair : kPairs) {
        if (std::strcmp(pair.letter, name) == 0) {
            lua_pushstring(L, pair.name);
            return 1;
        }
    }
    OptionsBox& options = UpOptions(L);
    Call call = Prepare(L, options);
    const PbType* type = call.schema->Find(name);
    lua_pushstring(L, type == nullptr ? "!" : type->isEnum ? "v" : "s");
    return 1;
}

}  // namespace

namespace luamodules {

Int64Mode CurrentInt64Mode(lua_State* L) { return Options(L).options.int64; }

std::shared_ptr<const PbSchema> PbCurrentSchema(lua_State* L) {
    StateBox* state = PushCurrent(L);
    std::shared_ptr<const PbSchema> schema = state->db->Current();
    lua_pop(L, 1);
    return schema;
}

int PbPushLoad(lua_State* L, const char* data, size_t size) { return LoadBytes(L, data, size); }

int PbPushDecode(lua_State* L, int typeArg, const char* data, size_t size) {
    OptionsBox& options = Options(L);
    Call call = Prepare(L, options);
    const PbType& type = CheckMessage(L, call, typeArg);
    PbContext ctx = call.Context(L, options);
    PbDecode(ctx, data, size, type, 0);
    return 1;
}

void PbUseGlobal(lua_State* L, bool global) {
    StateBox* current = PushCurrent(L);
    bool isGlobal = current->db == GlobalDatabase();
    if (global == isGlobal) {
        lua_pop(L, 1);
        return;
    }
    if (global) {
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kLocalKey);
        if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kGlobalBoxKey) != LUA_TUSERDATA) {
            lua_pop(L, 1);
            PushState(L, GlobalDatabase());
            lua_pushvalue(L, -1);
            lua_rawsetp(L, LUA_REGISTRYINDEX, &kGlobalBoxKey);
        }
    } else {
        lua_pop(L, 1);
        if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kLocalKey) != LUA_TUSERDATA) {
            lua_pop(L, 1);
            PushState(L, std::make_shared<PbDatabase>());
        }
    }
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kCurrentKey);
}

}  // namespace luamodules

int OpenPb(lua_State* L) {
    EnsureWireMetatables(L);
    Options(L);
    PushCurrent(L);
    lua_pop(L, 1);
    const luaL_Reg functions[] = {
        {"load", Load},       {"loadfile", LoadFile},     {"encode", Encode},         {"decode", Decode},
        {"pack", Pack},       {"unpack", Unpack},         {"clear", Clear},           {"type", Type},
        {"types", Types},     {"field", Field},           {"fields", Fields},         {"enum", Enum},
        {"option", Option},   {"state", State},           {"defaults", Defaults},     {"hook", Hook},
        {"encode_hook", EncodeHook}, {"typefmt", TypeFmt}, {"tohex", PbToHex},        {"result", PbResult},
        {"fromhex", PbFromHex}, {nullptr, nullptr},
    };
    luaL_newlibtable(L, functions);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kOptionsKey);
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kScratchKey) != LUA_TUSERDATA) {
        lua_pop(L, 1);
        NewBox<ScratchBox>(L);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kScratchKey);
    }
    luaL_setfuncs(L, functions, 2);
    return 1;
}

}  // namespace engine
