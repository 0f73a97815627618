// The "pb" Lua module: protocol-buffer encoding and decoding of Lua tables for schemas loaded at
// run time. libprotobuf checks and links the schemas (DescriptorPool) and parses incoming bytes
// (DynamicMessage); encoding writes the wire format directly from the descriptors, because the
// options games use (encoding zero values, per-type encode hooks) are not expressible through
// libprotobuf's serialiser.
#include "engine/luamodules/LuaBox.h"
#include "engine/luamodules/LuaModules.h"
#include "engine/luamodules/PbInternal.h"

#include <lauxlib.h>
#include <lua.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace engine {
namespace {

namespace gp = google::protobuf;
using luamodules::NewBox;

// Parsing refuses messages nested deeper than this (libprotobuf's own recursion limit), so encoding
// refuses them too; it also stops a table that contains itself.
constexpr int kMaxDepth = 100;
// Registry key under which the current state userdata is kept. PushCurrent fills it on first use
// and StateFn overwrites it to switch states, so the registry is what keeps the current state
// alive between calls.
constexpr const char* kStateKey = "kelvo.pb.state";
// Registry name of the metatable that PushNewState attaches. StateFn compares against it with
// luaL_checkudata, so a userdata of another kind is refused before it could be read as a PbState.
constexpr const char* kStateMeta = "pb.State";

// Gathers what the pool reports while it builds one file. BuildWithDependencies makes a fresh one
// per file and reads `text` only when the build returns null.
class CollectErrors : public gp::DescriptorPool::ErrorCollector {
public:
    // The pool may report several problems for one file, so messages are joined with "; " instead
    // of the last one replacing the others. One entry reads like "a.proto: Foo.bar: message".
    void AddError(const std::string& filename, const std::string& element, const gp::Message*, ErrorLocation,
                  const std::string& message) override {
        if (!text.empty()) {
            text += "; ";
        }
        text += filename + ": " + element + ": " + message;
    }
    std::string text;
};

// One generation of loaded types. Messages and encoders keep the generation they work on alive, so
// a load or clear from a hook, or between a message's creation and its collection, never frees
// descriptors under them.
struct Schema {
    gp::DescriptorPool pool;
    std::unique_ptr<gp::DynamicMessageFactory> factory;  // declared after the pool: goes first
    // Fields and extensions of each message type in field-number order, filled on first use.
    // Node-based, so references stay valid while the map grows during a nested encode.
    std::unordered_map<const gp::Descriptor*, std::vector<const gp::FieldDescriptor*>> ordered;

    // Builds the list once per type and then serves it from the map. It is what gives encoded
    // output ascending field numbers, with extensions mixed in among the declared fields. Fields
    // hidden by pb.clear stay in the list, because hiding belongs to PbState and not to a
    // generation; callers filter with Hidden.
    const std::vector<const gp::FieldDescriptor*>& Ordered(const gp::Descriptor* type) {
        auto found = ordered.find(type);
        if (found != ordered.end()) return found->second;
        std::vector<const gp::FieldDescriptor*> fields;
        for (int i = 0; i < type->field_count(); ++i) fields.push_back(type->field(i));
        std::vector<const gp::FieldDescriptor*> extensions;
        // FindAllExtensions appends the extensions of `type` that this pool knows. They may come
        // from a different file than the type, which is why type->field() alone does not give
        // them.
        pool.FindAllExtensions(type, &extensions);
        fields.insert(fields.end(), extensions.begin(), extensions.end());
        std::sort(fields.begin(), fields.end(),
                  [](const gp::FieldDescriptor* a, const gp::FieldDescriptor* b) { return a->number() < b->number(); });
        // The vector is moved into the map before the reference is taken, so the result refers to
        // the stored list and not to the local one.
        return ordered.emplace(type, std::move(fields)).first->second;
    }
};

// A loaded schema set: what pb.state saves and swaps. Per-type Lua data (defaults tables, hooks)
// lives in the state userdata's user value, so it swaps with the types it belongs to.
struct PbState {
    // Holds the same names as `files`. Building and listing follow this order, while the map would
    // give alphabetical order.
    std::vector<std::string> order;  // file names, first load first
    // The source form of each loaded file is kept because a pool cannot replace a file once built:
    // each load builds a new pool from all of these.
    std::map<std::string, gp::FileDescriptorProto> files;
    std::shared_ptr<Schema> schema;
    // Looked up by FindMessage and FindEnum, so a hidden type is gone only for look-ups by name. A
    // field of another message that uses the type still encodes and decodes through its
    // descriptor. LoadSet removes an entry when the file that declares the type is loaded again.
    std::set<std::string> hidden;        // type full names (no leading dot) removed by clear(type)
    std::set<std::string> hiddenFields;  // field full names removed by clear(type, field)
    // Must equal the number of functions in the "hooks" store. SetHook adjusts it on each change
    // and Clear zeroes it along with the store; if it fell to 0 too early, Decoder would stop
    // calling hooks that are still set.
    int hooks = 0;                       // decode hooks set, so decoding skips the look-up when 0
    int encodeHooks = 0;
};

// How an unset singular scalar reads after decoding. Auto fills in fields without presence and
// fields with a declared default, Use fills in the others outside a oneof too, None leaves them
// nil, and Metatable leaves them nil in the table itself but readable through __index.
enum class Defaults { Auto, None, Use, Metatable };
// The form PushInt64 gives to 64-bit values that do not fit 32 bits; smaller ones are plain
// integers in each mode.
enum class Int64 { Number, String, Hex };

// Options are per lua_State and survive pb.state switches.
struct PbOptions {
    bool enumAsName = true;
    Int64 int64 = Int64::Number;
    Defaults defaults = Defaults::Auto;
    bool encodeDefaults = false;
    bool decodeDefaultArray = false;
    bool decodeDefaultMessage = false;
    bool encodeOrder = false;
    bool hooks = true;
    bool encodeHooks = true;
};

// Sub-tables of a state's user value.
constexpr const char* kDefaultsStore = "defaults";    // full name -> table of default values
constexpr const char* kMetaStore = "meta";            // full name -> {__index = defaults}
constexpr const char* kHookStore = "hooks";           // full name -> function
constexpr const char* kEncodeHookStore = "enchooks";  // full name -> function
constexpr const char* kSpecialStore = "special";      // "*map", "*arr" -> metatable

// Type names are accepted with or without the leading dot, as in ".pkg.Msg" and "pkg.Msg". The
// pool and the hidden sets use the form without it.
const char* StripDot(const char* name) { return name[0] == '.' ? name + 1 : name; }

// ---- the current state ---------------------------------------------------------------------

int StateGc(lua_State* L) {
    // The collector frees the userdata's memory itself, so only the destructor is run here. A
    // schema that an EncodeBox or MessageBox still shares outlives the state.
    static_cast<PbState*>(lua_touserdata(L, 1))->~PbState();
    return 0;
}

int StateToString(lua_State* L) {
    lua_pushfstring(L, "pb.State: %p", lua_touserdata(L, 1));
    return 1;
}

// Swaps in a fresh table instead of emptying the old one, so a table that a script already
// obtained, or a metatable already set on decoded tables, keeps its contents and is merely no
// longer in the store.
void ResetStore(lua_State* L, int stateIdx, const char* which) {
    lua_getiuservalue(L, stateIdx, 1);
    lua_newtable(L);
    lua_setfield(L, -2, which);
    lua_pop(L, 1);
}

// Pushes a new, empty state.
PbState* PushNewState(lua_State* L) {
    void* memory = lua_newuserdatauv(L, sizeof(PbState), 1);
    // The object is constructed before the metatable with __gc is attached. In the other order, an
    // error raised by luaL_newmetatable's allocations would let the collector destroy memory that
    // holds no PbState.
    auto* state = new (memory) PbState();
    // True only when the name is new in this lua_State, so the two functions are set once; later
    // states find the finished metatable pushed.
    if (luaL_newmetatable(L, kStateMeta)) {
        lua_pushcfunction(L, StateGc);
        lua_setfield(L, -2, "__gc");
        lua_pushcfunction(L, StateToString);
        lua_setfield(L, -2, "__tostring");
    }
    lua_setmetatable(L, -2);
    // The user value is one table holding a sub-table per store. All five are made up front, so
    // GetStored and SetStored can index them without testing for a missing one.
    lua_newtable(L);
    for (const char* which : {kDefaultsStore, kMetaStore, kHookStore, kEncodeHookStore, kSpecialStore}) {
        lua_newtable(L);
        lua_setfield(L, -2, which);
    }
    lua_setiuservalue(L, -2, 1);
    return state;
}

// Pushes the current state (keeping it alive for the caller's frame, even if a hook switches
// states) and returns it with its stack index.
struct Current {
    PbState* state;
    int idx;
};

// Creates an empty state when the registry has none, so callers never get a null pointer. Exactly
// one value is left on the stack. It must stay there while the returned pointer is used: a hook
// may make another state current, and this slot is then what keeps the userdata from being
// collected.
Current PushCurrent(lua_State* L) {
    if (lua_getfield(L, LUA_REGISTRYINDEX, kStateKey) != LUA_TUSERDATA) {
        lua_pop(L, 1);
        PushNewState(L);
        // One copy goes to the registry and the other stays on the stack as the result.
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kStateKey);
    }
    return Current{static_cast<PbState*>(lua_touserdata(L, -1)), lua_gettop(L)};
}

// The options record is upvalue 1 of the functions OpenPb registers, and Fields passes it on as
// upvalue 1 of FieldsNext. A closure that puts something else first, as TypesNext does with its
// state, must not call this.
PbOptions& Options(lua_State* L) { return *static_cast<PbOptions*>(lua_touserdata(L, lua_upvalueindex(1))); }

// Pushes store[key] of the state at stateIdx; returns its Lua type.
int GetStored(lua_State* L, int stateIdx, const char* which, const std::string& key) {
    // The stack grows to user value, store, value; lua_replace then puts the value over the user
    // value and the pop drops the store. Just the value is left, nil included, so a caller has one
    // slot to pop whatever the type is.
    lua_getiuservalue(L, stateIdx, 1);
    lua_getfield(L, -1, which);
    lua_pushlstring(L, key.data(), key.size());
    int type = lua_rawget(L, -2);
    lua_replace(L, -3);
    lua_pop(L, 1);
    return type;
}

// store[key] = value at the top (popped).
void SetStored(lua_State* L, int stateIdx, const char* which, const std::string& key) {
    lua_getiuservalue(L, stateIdx, 1);
    lua_getfield(L, -1, which);
    lua_pushlstring(L, key.data(), key.size());
    // At this point the stack is value, user value, store, key, so -4 is the caller's value. The
    // copy is consumed by lua_rawset and the final pop removes the original with the two tables. A
    // nil value deletes the entry.
    lua_pushvalue(L, -4);
    lua_rawset(L, -3);
    lua_pop(L, 3);
}

// ---- loading -------------------------------------------------------------------------------

void ForEachType(const gp::Descriptor* type, std::vector<std::string>& names) {
    names.push_back(type->full_name());
    for (int i = 0; i < type->enum_type_count(); ++i) {
        names.push_back(type->enum_type(i)->full_name());
    }
    for (int i = 0; i < type->nested_type_count(); ++i) {
        ForEachType(type->nested_type(i), names);
    }
}

std::vector<std::string> TypesOf(const gp::FileDescriptor* file) {
    std::vector<std::string> names;
    for (int i = 0; i < file->message_type_count(); ++i) {
        ForEachType(file->message_type(i), names);
    }
    for (int i = 0; i < file->enum_type_count(); ++i) {
        names.push_back(file->enum_type(i)->full_name());
    }
    return names;
}

// Builds a file after the loaded files it imports, whatever order they were loaded in. Imports that
// were never loaded are left for the pool to report.
bool BuildWithDependencies(Schema& schema, std::map<std::string, gp::FileDescriptorProto>& files,
                           const std::string& name, int depth, std::string& error) {
    // Already built, either by an earlier name in the load order or as an import of one. Building
    // it again in the same pool would be reported as a duplicate.
    if (schema.pool.FindFileByName(name) != nullptr) {
        return true;
    }
    // A chain of distinct files cannot be deeper than the number of files, so going past it means
    // a file was reached twice. With two files importing each other the depths are a 0, b 1, a 2,
    // b 3, and 3 > 2 reports the cycle; without the test the recursion would not end.
    if (depth > static_cast<int>(files.size())) {
        error = "import cycle through " + name;
        return false;
    }
    // The name is known to be in the map: LoadSet passes names from `order`, and the recursion
    // tests files.count first. The reference stays valid during the recursion because no entry is
    // added.
    const gp::FileDescriptorProto& file = files[name];
    for (const std::string& dependency : file.dependency()) {
        if (files.count(dependency) != 0 && !BuildWithDependencies(schema, files, dependency, depth + 1, error)) {
            return false;
        }
    }
    CollectErrors errors;
    if (schema.pool.BuildFileCollectingErrors(file, &errors) == nullptr) {
        error = errors.text.empty() ? "cannot build " + name : errors.text;
        return false;
    }
    return true;
}

// Merges the files of a FileDescriptorSet into the loaded ones (a file of the same name replaces
// the old one) and builds a new generation from all of them. Nothing changes when any file fails.
bool LoadSet(PbState& state, const char* data, size_t size, std::string& error) {
    gp::FileDescriptorSet set;
    // ParseFromArray takes an int length, so a larger size is refused before the cast could turn
    // it into a negative or shortened one.
    if (size > static_cast<size_t>(INT_MAX) || !set.ParseFromArray(data, static_cast<int>(size))) {
        error = "not a valid FileDescriptorSet";
        return false;
    }
    // Work goes on in copies. A parse or link failure returns before the moves at the end, which
    // leaves the state's files, order and schema as they were.
    std::map<std::string, gp::FileDescriptorProto> files = state.files;
    std::vector<std::string> order = state.order;
    for (const gp::FileDescriptorProto& file : set.file()) {
        // The order list must be checked before the map is written, since afterwards the name is
        // always found. A replaced file keeps its old position, and a name that occurs twice in
        // one set is listed once with the later contents.
        if (files.find(file.name()) == files.end()) {
            order.push_back(file.name());
        }
        files[file.name()] = file;
    }
    auto schema = std::make_shared<Schema>();
    for (const std::string& name : order) {
        if (!BuildWithDependencies(*schema, files, name, 0, error)) {
            return false;
        }
    }
    // Created only after the pool has accepted each file. The factory makes the message prototypes
    // Decode starts from, and it refers to this pool's descriptors.
    schema->factory = std::make_unique<gp::DynamicMessageFactory>(&schema->pool);
    // Loading a file brings back what pb.clear had hidden in it. Only files of this set are
    // walked, so a type cleared from another loaded file stays hidden. The walk uses the new
    // schema, which is known to hold these files because the build succeeded.
    for (const gp::FileDescriptorProto& file : set.file()) {
        const gp::FileDescriptor* built = schema->pool.FindFileByName(file.name());
        for (const std::string& type : TypesOf(built)) {
            state.hidden.erase(type);
            const gp::Descriptor* message = schema->pool.FindMessageTypeByName(type);
            for (int i = 0; message != nullptr && i < message->field_count(); ++i) {
                state.hiddenFields.erase(message->field(i)->full_name());
            }
        }
    }
    state.files = std::move(files);
    state.order = std::move(order);
    // The state lets go of the old generation here. If an encode or decode is under way, for
    // instance when this load comes from a hook, its box still shares it and its descriptors
    // remain valid.
    state.schema = std::move(schema);
    return true;
}

// Loads into the state at stateIdx; on success the cached default tables are dropped, since the
// types they were made from may have changed. Returns 1 (true) or 2 (false, message) pushed.
int LoadInto(lua_State* L, Current current, const char* data, size_t size) {
    bool ok = false;
    {
        // The string lives only in this block, so its destructor has run before ResetStore, whose
        // allocations can raise a Lua error and skip destructors.
        std::string error;
        try {
            ok = LoadSet(*current.state, data, size, error);
        } catch (const std::exception& e) {
            // An exception must not leave through Lua's C frames, so one thrown while copying or
            // building, such as std::bad_alloc, becomes the same false-plus-message result as an
            // invalid set.
            error = e.what();
        }
        if (!ok) {
            lua_pushboolean(L, 0);
            lua_pushlstring(L, error.data(), error.size());
        }
    }
    if (!ok) {
        return 2;
    }
    ResetStore(L, current.idx, kDefaultsStore);
    ResetStore(L, current.idx, kMetaStore);
    lua_pushboolean(L, 1);
    return 1;
}

// Null covers three cases alike: nothing loaded, a type hidden by pb.clear, and an unknown name.
// The pointer belongs to the state's current schema, so code that runs Lua while using it must
// hold that schema, as the boxes of Encode and Decode do.
const gp::Descriptor* FindMessage(const PbState& state, const char* name) {
    name = StripDot(name);
    if (!state.schema || state.hidden.count(name) != 0) {
        return nullptr;
    }
    return state.schema->pool.FindMessageTypeByName(name);
}

const gp::EnumDescriptor* FindEnum(const PbState& state, const char* name) {
    name = StripDot(name);
    if (!state.schema || state.hidden.count(name) != 0) {
        return nullptr;
    }
    return state.schema->pool.FindEnumTypeByName(name);
}

// Tests for emptiness first because this runs for each field of each message, and building the
// look-up is wasted while nothing is hidden.
bool Hidden(const PbState& state, const gp::FieldDescriptor* field) {
    return !state.hiddenFields.empty() && state.hiddenFields.count(field->full_name()) != 0;
}

// ---- values shared by decoding, defaults and reflection --------------------------------------

void PushInt64(lua_State* L, const PbOptions& options, uint64_t bits, bool isUnsigned) {
    auto value = static_cast<int64_t>(bits);
    // The range depends on signedness: 4294967295 is small as uint64, while as int64 it is above
    // INT32_MAX and becomes text in the two text modes. The all-ones pattern is the small value -1
    // when signed and 18446744073709551615 when unsigned.
    bool small = isUnsigned ? bits <= UINT32_MAX : (value >= INT32_MIN && value <= INT32_MAX);
    if (options.int64 == Int64::Number || small) {
        // Lua integers are signed, so in Number mode an unsigned value above 2^63-1 appears
        // negative: 2^64-1 is pushed as -1. Integer on the encode side takes the same bits back.
        lua_pushinteger(L, static_cast<lua_Integer>(value));
        return;
    }
    char text[32];
    if (options.int64 == Int64::Hex) {
        std::snprintf(text, sizeof text, "#%llx", static_cast<unsigned long long>(bits));
    } else if (isUnsigned) {
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(bits));
    } else {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    }
    lua_pushstring(L, text);
}

void PushEnumValue(lua_State* L, const PbOptions& options, const gp::EnumDescriptor* type, int number) {
    const gp::EnumValueDescriptor* value = type->FindValueByNumber(number);
    // A number the enum does not name is pushed as an integer even when names are asked for, so
    // unknown values from newer schemas are not lost.
    if (options.enumAsName && value != nullptr) {
        lua_pushstring(L, value->name().c_str());
    } else {
        lua_pushinteger(L, number);
    }
}

// The field's default: the declared one, or the type's zero value (first value of an enum).
void PushFieldDefault(lua_State* L, const PbOptions& options, const gp::FieldDescriptor* f) {
    using F = gp::FieldDescriptor;
    switch (f->cpp_type()) {
        case F::CPPTYPE_INT32: lua_pushinteger(L, f->default_value_int32()); break;
        case F::CPPTYPE_UINT32: lua_pushinteger(L, f->default_value_uint32()); break;
        case F::CPPTYPE_INT64: PushInt64(L, options, static_cast<uint64_t>(f->default_value_int64()), false); break;
        case F::CPPTYPE_UINT64: PushInt64(L, options, f->default_value_uint64(), true); break;
        case F::CPPTYPE_DOUBLE: lua_pushnumber(L, f->default_value_double()); break;
        case F::CPPTYPE_FLOAT: lua_pushnumber(L, f->default_value_float()); break;
        case F::CPPTYPE_BOOL: lua_pushboolean(L, f->default_value_bool()); break;
        case F::CPPTYPE_ENUM:
            PushEnumValue(L, options, f->enum_type(), f->default_value_enum()->number());
            break;
        case F::CPPTYPE_STRING:
            lua_pushlstring(L, f->default_value_string().data(), f->default_value_string().size());
            break;
        // Pushed so that the function leaves one value for each type. HasDefaultSlot keeps message
        // fields out of default tables, and Decoder::Field expands absent messages itself.
        case F::CPPTYPE_MESSAGE: lua_pushnil(L); break;
    }
}

// Singular scalar fields outside a oneof: the ones a defaults table describes.
bool HasDefaultSlot(const gp::FieldDescriptor* f) {
    // real_containing_oneof is null for a proto3 `optional` field, whose oneof is only synthetic,
    // so such fields do get a slot. Members of a declared oneof do not, as a default for each
    // would make several look set.
    return !f->is_repeated() && f->cpp_type() != gp::FieldDescriptor::CPPTYPE_MESSAGE &&
           f->real_containing_oneof() == nullptr;
}

// Pushes the (cached) table of default values of a message type.
void PushDefaults(lua_State* L, int stateIdx, const PbState& state, const PbOptions& options,
                  const gp::Descriptor* type) {
    // A hit leaves the cached table on the stack as the result. A miss leaves nil, which is popped
    // before the new table is built, so both paths push one value.
    if (GetStored(L, stateIdx, kDefaultsStore, type->full_name()) == LUA_TTABLE) return;
    lua_pop(L, 1);
    lua_createtable(L, 0, type->field_count());
    for (int i = 0; i < type->field_count(); ++i) {
        const gp::FieldDescriptor* f = type->field(i);
        if (!HasDefaultSlot(f) || Hidden(state, f)) continue;
        PushFieldDefault(L, options, f);
        lua_setfield(L, -2, f->name().c_str());
    }
    // SetStored pops its value, so a copy is stored and the original remains as the result. Both
    // are the same Lua table: a script that changes the result of pb.defaults changes what the
    // Metatable option shows too.
    lua_pushvalue(L, -1);
    SetStored(L, stateIdx, kDefaultsStore, type->full_name());
}

// Pushes the metatable that makes a decoded table read its type's defaults.
void PushDefaultsMeta(lua_State* L, int stateIdx, const PbState& state, const PbOptions& options,
                      const gp::Descriptor* type) {
    if (GetStored(L, stateIdx, kMetaStore, type->full_name()) == LUA_TTABLE) return;
    lua_pop(L, 1);
    // One metatable is shared by the decoded tables of a type. Reading a missing field goes to the
    // defaults table through __index, while pairs and raw reads still show just what was decoded.
    lua_createtable(L, 0, 1);
    PushDefaults(L, stateIdx, state, options, type);
    lua_setfield(L, -2, "__index");
    lua_pushvalue(L, -1);
    SetStored(L, stateIdx, kMetaStore, type->full_name());
}

// ---- encoding ------------------------------------------------------------------------------

// Everything an encode owns; boxed because a bad value deep inside raises a Lua error (longjmp).
struct EncodeBox {
    std::shared_ptr<Schema> schema;
    std::string out;
    std::vector<std::pair<size_t, size_t>> entries;  // map entries being put in order
};

// Values are fixed by the protobuf wire format: Tag puts them into the low three bits of a field's
// tag, so they cannot be renumbered.
enum WireType { kVarint = 0, kFixed64 = 1, kLength = 2, kStartGroup = 3, kEndGroup = 4, kFixed32 = 5 };

WireType WireOf(const gp::FieldDescriptor* f) {
    using F = gp::FieldDescriptor;
    switch (f->type()) {
        case F::TYPE_FIXED64: case F::TYPE_SFIXED64: case F::TYPE_DOUBLE: return kFixed64;
        case F::TYPE_FIXED32: case F::TYPE_SFIXED32: case F::TYPE_FLOAT: return kFixed32;
        case F::TYPE_STRING: case F::TYPE_BYTES: case F::TYPE_MESSAGE: return kLength;
        case F::TYPE_GROUP: return kStartGroup;
        // The remaining types, which are the 32- and 64-bit integers, their zigzag forms, bool and
        // enum, are written as varints. This must agree with the cases of Encoder::Value, or a
        // reader would misjudge where the payload ends.
        default: return kVarint;
    }
}

// Must be called while the offending value is still at `idx`, because the message names its Lua
// type. The text carries the field's full name, which shows the place even deep inside nested
// tables.
[[noreturn]] void FieldError(lua_State* L, const gp::FieldDescriptor* field, int idx, const char* expected) {
    luaL_error(L, "pb.encode: field '%s': %s expected, got %s", field->full_name().c_str(), expected,
               luaL_typename(L, idx));
    abort();  // luaL_error does not return
}

// Writes one Lua table tree as wire bytes into the box's string. Errors leave by longjmp from deep
// inside, so frames here must not own memory while a Lua call can raise; what has to be freed sits
// in the EncodeBox. Places in the output are kept as offsets, since appending can move the
// string's buffer.
class Encoder {
public:
    Encoder(lua_State* L, const PbState& state, const PbOptions& options, int stateIdx, EncodeBox& box)
        : L(L), m_state(state), m_options(options), m_stateIdx(stateIdx), m_box(box), m_out(box.out) {}

    // Writes the fields of the table at idx (after the type's encode hook, if any).
    void Message(int idx, const gp::Descriptor* type, int depth) {
        if (depth > kMaxDepth) {
            luaL_error(L, "pb.encode: messages nested deeper than %d (a table that contains itself?)", kMaxDepth);
        }
        if (!lua_checkstack(L, 8)) {
            luaL_error(L, "pb.encode: out of Lua stack");
        }
        // The hook and the field reads below push values, which would shift a relative index.
        idx = lua_absindex(L, idx);
        // Remembered so that the last line can drop whatever the hook look-up left, be it nil, a
        // function's result or a replacement table, without tracking which path was taken.
        int top = lua_gettop(L);
        if (m_options.encodeHooks && m_state.encodeHooks > 0 &&
            GetStored(L, m_stateIdx, kEncodeHookStore, type->full_name()) == LUA_TFUNCTION) {
            lua_pushvalue(L, idx);
            lua_call(L, 1, 1);
            // A hook that returns nil keeps the original table, including changes it made to it in
            // place. A returned table is encoded in its stead and stays on the stack, where the
            // collector cannot take it during the loop.
            if (!lua_isnil(L, -1)) {
                if (!lua_istable(L, -1)) {
                    luaL_error(L, "pb.encode: encode hook of '%s' returned %s, table expected",
                               type->full_name().c_str(), luaL_typename(L, -1));
                }
                idx = lua_gettop(L);
            }
        }
        for (const gp::FieldDescriptor* f : m_box.schema->Ordered(type)) {
            if (Hidden(m_state, f)) continue;
            const std::string& key = f->name();
            // Fields are read raw, so __index is not followed. A table decoded with the defaults
            // metatable therefore encodes only the fields it really holds. Keys of the table that
            // match no field are ignored.
            lua_pushlstring(L, key.data(), key.size());
            if (lua_rawget(L, idx) != LUA_TNIL) {
                const gp::OneofDescriptor* oneof = f->real_containing_oneof();
                // A table may hold several members of one oneof. Each present member comes through
                // here, but only the one Chosen settles on is written, so the output carries at
                // most one of them.
                if (oneof == nullptr || Chosen(idx, oneof) == f) {
                    Field(lua_gettop(L), f, depth);
                }
            }
            lua_pop(L, 1);
        }
        lua_settop(L, top);
    }

private:
    // The member of a oneof that is written: the one its name key names (as decoding sets it), else
    // the lowest-numbered member present in the table.
    const gp::FieldDescriptor* Chosen(int idx, const gp::OneofDescriptor* oneof) {
        // Decoding stores the set member's name under the oneof's own name, for example t.result =
        // "error". If that text names a member of this oneof which is also present, it wins; a
        // stale or foreign name falls through to the search by number.
        lua_pushstring(L, oneof->name().c_str());
        if (lua_rawget(L, idx) == LUA_TSTRING) {
            const gp::FieldDescriptor* named = oneof->containing_type()->FindFieldByName(lua_tostring(L, -1));
            if (named != nullptr && named->containing_oneof() == oneof) {
                lua_pushstring(L, named->name().c_str());
                // Two values are on the stack here, the member's name from the oneof key and the
                // member's own value, and both are popped before either outcome.
                bool present = lua_rawget(L, idx) != LUA_TNIL;
                lua_pop(L, 2);
                if (present) return named;
            } else {
                lua_pop(L, 1);
            }
        } else {
            lua_pop(L, 1);
        }
        const gp::FieldDescriptor* chosen = nullptr;
        for (int i = 0; i < oneof->field_count(); ++i) {
            const gp::FieldDescriptor* member = oneof->field(i);
            // The members are in declaration order, which need not be number order, so the search
            // continues after a hit. With members 7 and 3 both present, 7 is taken first and then
            // replaced by 3.
            if (chosen != nullptr && member->number() > chosen->number()) continue;
            lua_pushstring(L, member->name().c_str());
            if (lua_rawget(L, idx) != LUA_TNIL) chosen = member;
            lua_pop(L, 1);
        }
        return chosen;
    }

    void Tag(const gp::FieldDescriptor* f, WireType wire) {
        // The tag is the field number shifted left by three, plus the wire type. Field 2 with
        // kLength gives (2 << 3) | 2 = 18, the single byte 0x12.
        luamodules::PutVarint(m_out, (static_cast<uint64_t>(f->number()) << 3) | wire);
    }

    void Field(int idx, const gp::FieldDescriptor* f, int depth) {
        // Must come before the repeated test, because protobuf counts a map field as repeated too
        // and its Lua table is keyed by map key, not by 1..n.
        if (f->is_map()) {
            Map(idx, f, depth);
        } else if (f->is_repeated()) {
            if (lua_type(L, idx) != LUA_TTABLE) FieldError(L, f, idx, "table");
            // The raw length decides how many elements are written, so __len is ignored and
            // non-integer keys are left out. An empty table returns before any tag, which keeps a
            // packed field from being written with length zero.
            auto size = static_cast<lua_Integer>(lua_rawlen(L, idx));
            if (size == 0) return;
            if (f->is_packed()) {
                Tag(f, kLength);
                // The payload length is known only afterwards, so the elements are written first
                // and FrameFrom inserts the length at this offset. Field 4 holding {1, 2, 300}
                // gives tag 22, then 01 02 ac 02, and ends as 22 04 01 02 ac 02.
                size_t body = m_out.size();
                for (lua_Integer i = 1; i <= size; ++i) {
                    lua_rawgeti(L, idx, i);
                    Value(lua_gettop(L), f, depth);
                    lua_pop(L, 1);
                }
                luamodules::FrameFrom(m_out, body);
            } else {
                for (lua_Integer i = 1; i <= size; ++i) {
                    lua_rawgeti(L, idx, i);
                    Tagged(lua_gettop(L), f, depth);
                    lua_pop(L, 1);
                }
            }
        } else {
            // Without presence a zero value is the absent value, and is not written unless asked.
            if (!f->has_presence() && !m_options.encodeDefaults && IsZero(idx, f)) return;
            // Reached for fields with presence even when the value is zero, since a reader can
            // tell a written zero from an absent field there.
            Tagged(idx, f, depth);
        }
    }

    void Map(int idx, const gp::FieldDescriptor* f, int depth) {
        if (lua_type(L, idx) != LUA_TTABLE) FieldError(L, f, idx, "table");
        // On the wire a map is a repeated message with the key as field 1 and the value as field
        // 2, so each pair is written as such an entry.
        const gp::FieldDescriptor* keyField = f->message_type()->map_key();
        const gp::FieldDescriptor* valueField = f->message_type()->map_value();
        // The entry list is shared by nested maps and used like a stack: a map inside a value adds
        // its own entries above this mark, sorts just those and cuts the list back before the
        // outer map goes on.
        size_t mark = m_box.entries.size();
        size_t first = m_out.size();
        lua_pushnil(L);
        while (lua_next(L, idx)) {
            int top = lua_gettop(L);
            size_t start = m_out.size();
            Tag(f, kLength);
            size_t body = m_out.size();
            // lua_next leaves the key below the value. Both go through Tagged and not Field, so a
            // zero key or value is written as well. The depth grows by one here and again in Value
            // for a message value, matching the two levels of nesting on the wire.
            Tagged(top - 1, keyField, depth + 1);
            Tagged(top, valueField, depth + 1);
            luamodules::FrameFrom(m_out, body);
            if (m_options.encodeOrder) m_box.entries.emplace_back(start, m_out.size());
            // Removes the value only; lua_next needs the key to find the next pair.
            lua_pop(L, 1);
        }
        // Without the option the entries stay in traversal order, which is valid because a
        // protobuf map has no order.
        if (!m_options.encodeOrder) return;
        // Same table contents, same bytes: entries are put in the order of their encoded bytes, as
        // Lua's traversal order depends on the table's history.
        auto begin = m_box.entries.begin() + static_cast<std::ptrdiff_t>(mark);
        const std::string& out = m_out;
        // Compares the bytes of whole entries, tag and length included. The order is therefore
        // stable for equal contents but is not the order of the keys: a shorter entry can sort
        // ahead of a longer one with a smaller key.
        std::sort(begin, m_box.entries.end(), [&out](const auto& a, const auto& b) {
            return out.compare(a.first, a.second - a.first, out, b.first, b.second - b.first) < 0;
        });
        // Nothing from here to the end of the function calls Lua, so a local string is allowed: no
        // longjmp can skip its destructor.
        std::string sorted;
        sorted.reserve(m_out.size() - first);
        for (auto it = begin; it != m_box.entries.end(); ++it) sorted.append(m_out, it->first, it->second - it->first);
        // The entries are the tail of the output from `first` on and sorting only permutes them,
        // so the length stays the same and offsets recorded by an enclosing map remain right.
        m_out.replace(first, std::string::npos, sorted);
        m_box.entries.resize(mark);
    }

    void Tagged(int idx, const gp::FieldDescriptor* f, int depth) {
        WireType wire = WireOf(f);
        Tag(f, wire);
        Value(idx, f, depth);
        // A group has no length; its end is marked by a second tag with the same number. Field 3
        // opens with 0x1b and closes with 0x1c.
        if (wire == kStartGroup) Tag(f, kEndGroup);
    }

    // Returns the 64 raw bits, so callers cast for signed use. isUnsigned matters for decimal
    // texts, which reach up to 2^64-1 only when it is set.
    uint64_t Integer(int idx, const gp::FieldDescriptor* f, bool isUnsigned) {
        uint64_t bits = 0;
        if (!luamodules::ToInteger64(L, idx, isUnsigned, bits)) {
            FieldError(L, f, idx, "integer");
        }
        return bits;
    }

    int64_t Ranged(int idx, const gp::FieldDescriptor* f, int64_t low, int64_t high) {
        // Read as signed 64-bit first and checked afterwards, so a value that is too large raises
        // an error instead of being cut to its low 32 bits. For uint32 the limits are 0 and
        // 4294967295, which also refuses negative numbers.
        auto value = static_cast<int64_t>(Integer(idx, f, false));
        if (value < low || value > high) {
            luaL_error(L, "pb.encode: field '%s': integer %I out of range", f->full_name().c_str(),
                       static_cast<LUAI_UACINT>(value));
        }
        return value;
    }

    double Number(int idx, const gp::FieldDescriptor* f) {
        int isNumber = 0;
        // lua_tonumberx also converts numeric strings, so "1.5" is accepted for a float or double
        // field. The flag is needed because a failed conversion returns 0, which is a valid value
        // too.
        lua_Number value = lua_tonumberx(L, idx, &isNumber);
        if (!isNumber) FieldError(L, f, idx, "number");
        return value;
    }

    int EnumNumber(int idx, const gp::FieldDescriptor* f) {
        const gp::EnumDescriptor* type = f->enum_type();
        if (lua_type(L, idx) == LUA_TSTRING) {
            // A string is tried as a value name first and as an integer text second, so "3" works
            // for an enum without a value of that name. The test conversion here only serves the
            // clearer message; the number itself is read by Ranged below.
            const gp::EnumValueDescriptor* value = type->FindValueByName(lua_tostring(L, idx));
            if (value != nullptr) return value->number();
            uint64_t bits = 0;
            if (!luamodules::ToInteger64(L, idx, false, bits)) {
                luaL_error(L, "pb.encode: field '%s': '%s' is not a value of %s", f->full_name().c_str(),
                           lua_tostring(L, idx), type->full_name().c_str());
            }
        }
        int number = static_cast<int>(Ranged(idx, f, INT32_MIN, INT32_MAX));
        // Open enums keep numbers they do not name; closed ones cannot carry them.
        bool open = type->file()->syntax() == gp::FileDescriptor::SYNTAX_PROTO3;
        if (!open && type->FindValueByNumber(number) == nullptr) {
            luaL_error(L, "pb.encode: field '%s': %d is not a value of %s", f->full_name().c_str(), number,
                       type->full_name().c_str());
        }
        return number;
    }

    // Tells whether a value equals what a reader assumes for an absent field. A value of the wrong
    // type gives false, which sends it on to Value, where the error is raised; returning true
    // would drop it silently.
    bool IsZero(int idx, const gp::FieldDescriptor* f) {
        using F = gp::FieldDescriptor;
        switch (f->cpp_type()) {
            case F::CPPTYPE_INT32: case F::CPPTYPE_UINT32: case F::CPPTYPE_INT64: case F::CPPTYPE_UINT64: {
                uint64_t bits = 1;
                return luamodules::ToInteger64(L, idx, true, bits) && bits == 0;
            }
            case F::CPPTYPE_DOUBLE: case F::CPPTYPE_FLOAT:
                // Negative zero has its sign bit set and other bytes than plain zero, so it counts
                // as non-zero and is written.
                return lua_type(L, idx) == LUA_TNUMBER && lua_tonumber(L, idx) == 0 && !std::signbit(lua_tonumber(L, idx));
            case F::CPPTYPE_BOOL: return lua_type(L, idx) == LUA_TBOOLEAN && !lua_toboolean(L, idx);
            case F::CPPTYPE_STRING: return lua_type(L, idx) == LUA_TSTRING && lua_rawlen(L, idx) == 0;
            case F::CPPTYPE_ENUM:
                if (lua_type(L, idx) == LUA_TSTRING) {
                    // The name is resolved so that the text of the value numbered 0 is left out
                    // just like the number 0.
                    const gp::EnumValueDescriptor* value = f->enum_type()->FindValueByName(lua_tostring(L, idx));
                    if (value != nullptr) return value->number() == 0;
                }
                return lua_type(L, idx) == LUA_TNUMBER && lua_tonumber(L, idx) == 0;
            case F::CPPTYPE_MESSAGE: return false;
        }
        return false;
    }

    // The value alone (no tag): the payload of a packed element, or what follows a tag.
    void Value(int idx, const gp::FieldDescriptor* f, int depth) {
        using F = gp::FieldDescriptor;
        switch (f->type()) {
            case F::TYPE_INT32:
                // The cast goes from a signed 64-bit value, so a negative int32 is sign-extended
                // and takes ten bytes, as the wire format requires. The zigzag form used for
                // sint32 below keeps small negatives short: -1 becomes 1 and -3 becomes 5.
                luamodules::PutVarint(m_out, static_cast<uint64_t>(Ranged(idx, f, INT32_MIN, INT32_MAX)));
                break;
            case F::TYPE_SINT32:
                luamodules::PutVarint(m_out, luamodules::ZigZag(Ranged(idx, f, INT32_MIN, INT32_MAX)));
                break;
            case F::TYPE_SFIXED32:
                luamodules::PutFixed32(m_out, static_cast<uint32_t>(Ranged(idx, f, INT32_MIN, INT32_MAX)));
                break;
            case F::TYPE_UINT32:
                luamodules::PutVarint(m_out, static_cast<uint64_t>(Ranged(idx, f, 0, UINT32_MAX)));
                break;
            case F::TYPE_FIXED32:
                luamodules::PutFixed32(m_out, static_cast<uint32_t>(Ranged(idx, f, 0, UINT32_MAX)));
                break;
            case F::TYPE_INT64: luamodules::PutVarint(m_out, Integer(idx, f, false)); break;
            case F::TYPE_SINT64: luamodules::PutVarint(m_out, luamodules::ZigZag(static_cast<int64_t>(Integer(idx, f, false)))); break;
            case F::TYPE_SFIXED64: luamodules::PutFixed64(m_out, Integer(idx, f, false)); break;
            // Lua integers are signed: values above 2^63-1 travel as their two's-complement bits.
            case F::TYPE_UINT64: luamodules::PutVarint(m_out, Integer(idx, f, true)); break;
            case F::TYPE_FIXED64: luamodules::PutFixed64(m_out, Integer(idx, f, true)); break;
            case F::TYPE_DOUBLE: {
                double value = Number(idx, f);
                uint64_t bits;
                // Copies the bit pattern, which is what the wire carries; a cast would convert the
                // value to an integer. The float case does the same after narrowing to 32 bits.
                std::memcpy(&bits, &value, 8);
                luamodules::PutFixed64(m_out, bits);
                break;
            }
            case F::TYPE_FLOAT: {
                auto value = static_cast<float>(Number(idx, f));
                uint32_t bits;
                std::memcpy(&bits, &value, 4);
                luamodules::PutFixed32(m_out, bits);
                break;
            }
            case F::TYPE_BOOL:
                if (lua_type(L, idx) != LUA_TBOOLEAN) FieldError(L, f, idx, "boolean");
                luamodules::PutVarint(m_out, lua_toboolean(L, idx) ? 1 : 0);
                break;
            case F::TYPE_ENUM:
                // Widened through int64_t so that a negative enum number is sign-extended to 64
                // bits like an int32.
                luamodules::PutVarint(m_out, static_cast<uint64_t>(static_cast<int64_t>(EnumNumber(idx, f))));
                break;
            case F::TYPE_STRING: case F::TYPE_BYTES: {
                // Tests the type instead of letting Lua convert. lua_tolstring would change a
                // number into a string in place, and for a map key that would confuse the lua_next
                // of the running traversal.
                if (lua_type(L, idx) != LUA_TSTRING) FieldError(L, f, idx, "string");
                size_t size = 0;
                const char* text = lua_tolstring(L, idx, &size);
                luamodules::PutVarint(m_out, size);
                m_out.append(text, size);
                break;
            }
            case F::TYPE_MESSAGE: {
                if (lua_type(L, idx) != LUA_TTABLE) FieldError(L, f, idx, "table");
                // Same framing as for packed fields: the nested message is written straight into
                // the shared output and its length inserted in front afterwards. An empty table
                // gives a length of 0, so the field is still present for the reader.
                size_t body = m_out.size();
                Message(idx, f->message_type(), depth + 1);
                luamodules::FrameFrom(m_out, body);
                break;
            }
            case F::TYPE_GROUP:
                if (lua_type(L, idx) != LUA_TTABLE) FieldError(L, f, idx, "table");
                Message(idx, f->message_type(), depth + 1);
                break;
        }
    }

    lua_State* L;
    const PbState& m_state;
    const PbOptions& m_options;
    int m_stateIdx;
    EncodeBox& m_box;
    // Refers to the string inside the box, so what is written here is owned by the userdata and is
    // freed by the collector if an error cuts the encode short.
    std::string& m_out;
};

// ---- decoding ------------------------------------------------------------------------------

struct MessageBox {
    std::shared_ptr<Schema> schema;  // declared first: outlives the message
    std::unique_ptr<gp::Message> message;
};

// Message -> table. Holds nothing that owns memory: hooks may raise through it.
class Decoder {
public:
    Decoder(lua_State* L, const PbState& state, const PbOptions& options, int stateIdx, Schema& schema)
        : L(L), m_state(state), m_options(options), m_stateIdx(stateIdx), m_schema(schema),
          m_factory(schema.factory.get()) {}

    // Pushes the decoded table (filling the one at `target` when it is not 0), or what the type's
    // hook made of it.
    void Message(const gp::Message& message, int target) {
        // Each nested message recurses through here, so the stack is extended per level; a plain C
        // function is only promised a small fixed number of slots.
        if (!lua_checkstack(L, 10)) {
            luaL_error(L, "pb.decode: out of Lua stack");
        }
        const gp::Descriptor* type = message.GetDescriptor();
        const gp::Reflection* r = message.GetReflection();
        // With a target, fields missing from the bytes and given no default are not touched, so
        // the table keeps what it held under those names.
        if (target != 0) {
            lua_pushvalue(L, target);
        } else {
            lua_createtable(L, 0, type->field_count());
        }
        for (int i = 0; i < type->field_count(); ++i) {
            Field(message, r, type->field(i));
        }
        if (type->extension_range_count() > 0) {
            // Extensions appear only when the bytes carry them: no defaults, no empty arrays.
            for (const gp::FieldDescriptor* f : m_schema.Ordered(type)) {
                // Ordered lists declared fields as well; those were handled by the loop above, so
                // only extensions pass. They are stored under their short name like other fields.
                if (f->is_extension() && (f->is_repeated() ? r->FieldSize(message, f) > 0 : r->HasField(message, f))) {
                    Field(message, r, f);
                }
            }
        }
        // lua_getmetatable pushes nothing when there is none and pushes the metatable otherwise,
        // which is why the other branch pops. A target table that already has a metatable keeps
        // it.
        if (m_options.defaults == Defaults::Metatable && lua_getmetatable(L, -1) == 0) {
            PushDefaultsMeta(L, m_stateIdx, m_state, m_options, type);
            lua_setmetatable(L, -2);
        } else if (m_options.defaults == Defaults::Metatable) {
            lua_pop(L, 1);
        }
        // Runs after the fields are set, so hooks of nested messages have finished before the hook
        // of the message that contains them.
        Hook(type->full_name());
    }

private:
    void Hook(const std::string& typeName) {
        if (!m_options.hooks || m_state.hooks == 0) return;
        if (GetStored(L, m_stateIdx, kHookStore, typeName) != LUA_TFUNCTION) {
            lua_pop(L, 1);
            return;
        }
        // The decoded value sits just below the function and is passed as the argument. A nil
        // result keeps that value, with any change the hook made in place; another result takes
        // over its slot, so the caller finds one value either way.
        lua_pushvalue(L, -2);
        lua_call(L, 1, 1);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
        } else {
            lua_replace(L, -2);
        }
    }

    void PushSpecialMeta(const char* which) {
        if (GetStored(L, m_stateIdx, kSpecialStore, which) == LUA_TTABLE) {
            lua_setmetatable(L, -2);
        } else {
            lua_pop(L, 1);
        }
    }

    void Field(const gp::Message& message, const gp::Reflection* r, const gp::FieldDescriptor* field) {
        if (Hidden(m_state, field)) return;
        if (field->is_repeated()) {
            int size = r->FieldSize(message, field);
            // An empty repeated field is normally left nil; with the option it becomes an empty
            // table, which then also gets the "*arr" or "*map" metatable.
            if (size == 0 && !m_options.decodeDefaultArray) return;
            lua_createtable(L, field->is_map() ? 0 : size, field->is_map() ? size : 0);
            PushSpecialMeta(field->is_map() ? "*map" : "*arr");
            for (int j = 0; j < size; ++j) {
                // Reflection shows a map as repeated entry messages. Key and value are read as
                // singular fields of the entry, so a part missing from the bytes reads as its
                // default and the key is never nil.
                if (field->is_map()) {
                    const gp::Message& entry = r->GetRepeatedMessage(message, field, j);
                    const gp::Descriptor* entryType = entry.GetDescriptor();
                    const gp::Reflection* er = entry.GetReflection();
                    Value(entry, er, entryType->map_key(), -1);
                    Value(entry, er, entryType->map_value(), -1);
                    lua_rawset(L, -3);
                } else {
                    Value(message, r, field, j);
                    lua_rawseti(L, -2, j + 1);
                }
            }
        } else if (r->HasField(message, field)) {
            Value(message, r, field, -1);
            if (const gp::OneofDescriptor* oneof = field->real_containing_oneof()) {
                // The stack is table, value, member name, so -3 is the table. This records the set
                // member under the oneof's name, which is the key Encoder::Chosen looks at first.
                lua_pushstring(L, field->name().c_str());
                lua_setfield(L, -3, oneof->name().c_str());
            }
        } else if (field->cpp_type() == gp::FieldDescriptor::CPPTYPE_MESSAGE) {
            if (!m_options.decodeDefaultMessage || field->real_containing_oneof() != nullptr ||
                !EnterDefault(field->message_type())) {
                return;
            }
            // The prototype is an empty instance of the type, so decoding it yields a table made
            // purely of defaults, expanded further by the same rules. The decrement takes the type
            // off the path that EnterDefault extended.
            Message(*m_factory->GetPrototype(field->message_type()), 0);
            --m_expanding;
        } else if (!PushUnsetDefault(field)) {
            return;
        }
        lua_setfield(L, -2, field->name().c_str());
    }

    // Absent messages expand into their defaults once per type on the path, so recursive types end.
    bool EnterDefault(const gp::Descriptor* type) {
        // Looks for the type among the ones being expanded. For a node type with a field `next` of
        // its own type, an absent `next` is expanded once, and the `next` inside that table is
        // left nil.
        for (int i = 0; i < m_expanding; ++i) {
            if (m_path[i] == type) return false;
        }
        if (m_expanding == kMaxDepth) return false;
        m_path[m_expanding++] = type;
        return true;
    }

    // The value an unset singular scalar reads as, by the default-values option; false for none.
    bool PushUnsetDefault(const gp::FieldDescriptor* f) {
        // A default for a oneof member would make the member look set.
        if (f->real_containing_oneof() != nullptr) return false;
        // For an unset proto3 `optional int32` without a declared default, Auto gives nothing and
        // Use gives 0. None and Metatable give nothing for any field; with Metatable the value
        // comes from PushDefaultsMeta instead.
        switch (m_options.defaults) {
            case Defaults::None:
            case Defaults::Metatable:
                return false;
            case Defaults::Auto:
                // Without presence the zero value is the value; proto2 fields read as their declared
                // defaults, as a generated accessor would give them.
                if (f->has_presence() && !f->has_default_value()) return false;
                break;
            case Defaults::Use:
                break;
        }
        PushFieldDefault(L, m_options, f);
        return true;
    }

    // Called right after the enum value is pushed, so the hook gets a name or a number depending
    // on the enumAsName option. Defaults filled in for unset fields do not come through here.
    void EnumHook(const gp::EnumDescriptor* type) {
        if (m_options.hooks && m_state.hooks > 0) Hook(type->full_name());
    }

    // Pushes one value: the singular field when index < 0, else element `index`.
    void Value(const gp::Message& m, const gp::Reflection* r, const gp::FieldDescriptor* f, int index) {
        // A map entry's fields and singular fields are read with -1, array elements with their
        // zero-based index. Reflection has separate getters for the two and must not be called
        // with the wrong kind.
        bool one = index < 0;
        using F = gp::FieldDescriptor;
        switch (f->cpp_type()) {
            case F::CPPTYPE_INT32:
                lua_pushinteger(L, one ? r->GetInt32(m, f) : r->GetRepeatedInt32(m, f, index));
                break;
            case F::CPPTYPE_UINT32:
                lua_pushinteger(L, one ? r->GetUInt32(m, f) : r->GetRepeatedUInt32(m, f, index));
                break;
            case F::CPPTYPE_INT64:
                PushInt64(L, m_options, static_cast<uint64_t>(one ? r->GetInt64(m, f) : r->GetRepeatedInt64(m, f, index)),
                          false);
                break;
            case F::CPPTYPE_UINT64:
                PushInt64(L, m_options, one ? r->GetUInt64(m, f) : r->GetRepeatedUInt64(m, f, index), true);
                break;
            case F::CPPTYPE_DOUBLE:
                lua_pushnumber(L, one ? r->GetDouble(m, f) : r->GetRepeatedDouble(m, f, index));
                break;
            case F::CPPTYPE_FLOAT:
                lua_pushnumber(L, one ? r->GetFloat(m, f) : r->GetRepeatedFloat(m, f, index));
                break;
            case F::CPPTYPE_BOOL:
                lua_pushboolean(L, one ? r->GetBool(m, f) : r->GetRepeatedBool(m, f, index));
                break;
            case F::CPPTYPE_ENUM:
                PushEnumValue(L, m_options, f->enum_type(),
                              one ? r->GetEnumValue(m, f) : r->GetRepeatedEnumValue(m, f, index));
                EnumHook(f->enum_type());
                break;
            case F::CPPTYPE_STRING: {
                // Dynamic messages store plain strings, so the scratch copy stays empty.
                std::string scratch;
                const std::string& text =
                    one ? r->GetStringReference(m, f, &scratch) : r->GetRepeatedStringReference(m, f, index, &scratch);
                lua_pushlstring(L, text.data(), text.size());
                break;
            }
            case F::CPPTYPE_MESSAGE:
                // A nested message always gets a new table; only the outermost one can fill a
                // table given by the caller.
                Message(one ? r->GetMessage(m, f, m_factory) : r->GetRepeatedMessage(m, f, index), 0);
                break;
        }
    }

    lua_State* L;
    const PbState& m_state;
    const PbOptions& m_options;
    int m_stateIdx;
    Schema& m_schema;  // the generation the message was parsed with, kept alive by its box
    gp::MessageFactory* m_factory;
    // Only the first m_expanding entries are meaningful. A fixed array is used because a hook's
    // error may skip destructors, which would leak a vector's memory.
    const gp::Descriptor* m_path[kMaxDepth];
    int m_expanding = 0;
};

// ---- the module's functions ----------------------------------------------------------------

int Load(lua_State* L) {
    size_t size = 0;
    const char* data = luamodules::CheckBytes(L, 1, &size);
    return LoadInto(L, PushCurrent(L), data, size);
}

int LoadFile(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    bool read = false;
    {
        std::string bytes;
        std::string error;
        read = luamodules::ReadWholeFile(path, bytes, error);
        if (read) {
            // The bytes are copied into a Lua string so that both C++ strings are gone before
            // LoadInto does work that can raise. The string stays on the stack, which keeps `data`
            // valid for the parse.
            lua_pushlstring(L, bytes.data(), bytes.size());
        } else {
            lua_pushboolean(L, 0);
            lua_pushlstring(L, error.data(), error.size());
        }
    }
    if (!read) {
        return 2;
    }
    size_t size = 0;
    const char* data = lua_tolstring(L, -1, &size);
    return LoadInto(L, PushCurrent(L), data, size);
}

int Encode(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    // An argument that is given but is not a pb.Buffer is an error instead of being ignored, since
    // the caller would otherwise wait for bytes in a place that gets none.
    std::string* target = lua_isnoneornil(L, 3) ? nullptr : luamodules::TestBuffer(L, 3);
    if (!lua_isnoneornil(L, 3) && target == nullptr) luaL_typeerror(L, 3, "pb.Buffer");
    Current current = PushCurrent(L);
    const gp::Descriptor* type = FindMessage(*current.state, name);
    if (type == nullptr) {
        return luaL_error(L, "pb.encode: type '%s' does not exist", name);
    }
    // The box stays on the stack for the whole call. If an error is raised, Lua unwinds and the
    // collector later runs its destructor.
    EncodeBox* box = NewBox<EncodeBox>(L);
    // Shares the generation `type` belongs to. An encode hook may call pb.load or pb.clear, and
    // this reference is then what keeps the descriptors alive.
    box->schema = current.state->schema;
    Encoder(L, *current.state, Options(L), current.idx, *box).Message(2, type, 0);
    // The buffer is extended only after the whole message has been encoded, so an error leaves its
    // contents unchanged by this call. The buffer itself is returned then, in place of a string.
    if (target != nullptr) {
        target->append(box->out);
        lua_pushvalue(L, 3);
    } else {
        lua_pushlstring(L, box->out.data(), box->out.size());
    }
    // Gives the memory back now; the emptied box would otherwise hold the encoded bytes until the
    // collector gets to it.
    std::string().swap(box->out);
    return 1;
}

int Decode(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    size_t size = 0;
    const char* data = luamodules::OptBytes(L, 2, &size);
    // Missing bytes count as an empty message, which decodes to a table with whatever the default
    // options fill in.
    if (data == nullptr) data = "";
    int target = 0;
    if (!lua_isnoneornil(L, 3)) {
        luaL_checktype(L, 3, LUA_TTABLE);
        target = 3;
    }
    Current current = PushCurrent(L);
    const gp::Descriptor* type = FindMessage(*current.state, name);
    if (type == nullptr) {
        return luaL_error(L, "pb.decode: type '%s' does not exist", name);
    }
    MessageBox* box = NewBox<MessageBox>(L);
    box->schema = current.state->schema;
    // The prototype comes from the factory of the generation the box holds, so message,
    // descriptors and factory belong together even if a hook loads new types later.
    box->message.reset(box->schema->factory->GetPrototype(type)->New());
    // The partial parse accepts a message whose required fields are missing; malformed bytes are
    // still refused. The input is fully consumed here, before hooks run, so they cannot disturb
    // the bytes being read.
    if (size > static_cast<size_t>(INT_MAX) || !box->message->ParsePartialFromArray(data, static_cast<int>(size))) {
        return luaL_error(L, "pb.decode: bytes are not a valid '%s'", name);
    }
    Decoder(L, *current.state, Options(L), current.idx, *box->schema).Message(*box->message, target);
    return 1;
}

// clear() empties the state; clear(type) hides a type; clear(type, field) hides one field.
int Clear(lua_State* L) {
    bool all = lua_isnoneornil(L, 1);
    const char* name = all ? nullptr : luaL_checkstring(L, 1);
    const char* fieldName = luaL_optstring(L, 2, nullptr);
    Current current = PushCurrent(L);
    PbState& state = *current.state;
    if (all) {
        state.schema.reset();
        state.files.clear();
        state.order.clear();
        state.hidden.clear();
        state.hiddenFields.clear();
        state.hooks = state.encodeHooks = 0;
        // The "special" store is left out, so metatables set for decoded maps and arrays survive
        // clear(). The hook counts above must be zeroed together with the hook stores.
        for (const char* which : {kDefaultsStore, kMetaStore, kHookStore, kEncodeHookStore}) {
            ResetStore(L, current.idx, which);
        }
        return 0;
    }
    const gp::Descriptor* message = FindMessage(state, name);
    if (fieldName != nullptr) {
        // Unknown types and fields are passed over without an error, so clearing something twice
        // does no harm.
        const gp::FieldDescriptor* field = message != nullptr ? message->FindFieldByName(fieldName) : nullptr;
        if (field != nullptr) state.hiddenFields.insert(field->full_name());
    } else if (message != nullptr) {
        state.hidden.insert(message->full_name());
    } else if (const gp::EnumDescriptor* enumType = FindEnum(state, name)) {
        state.hidden.insert(enumType->full_name());
    }
    // Cached default tables may still contain the field that was just hidden, so they are rebuilt
    // on next use.
    ResetStore(L, current.idx, kDefaultsStore);
    ResetStore(L, current.idx, kMetaStore);
    return 0;
}

// Pushes name, basename, kind of a type; returns the count (0 when unknown).
int PushTypeInfo(lua_State* L, const PbState& state, const char* name) {
    // Leaves nothing on the stack when it returns 0, which lets TypesNext simply try the next
    // name. Names are given with a leading dot, a form that StripDot accepts again in later calls.
    if (const gp::Descriptor* message = FindMessage(state, name)) {
        lua_pushfstring(L, ".%s", message->full_name().c_str());
        lua_pushstring(L, message->name().c_str());
        lua_pushstring(L, message->options().map_entry() ? "map" : "message");
        return 3;
    }
    if (const gp::EnumDescriptor* enumType = FindEnum(state, name)) {
        lua_pushfstring(L, ".%s", enumType->full_name().c_str());
        lua_pushstring(L, enumType->name().c_str());
        lua_pushstring(L, "enum");
        return 3;
    }
    return 0;
}

int Type(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    return PushTypeInfo(L, *PushCurrent(L).state, name);
}

int TypesNext(lua_State* L) {
    // The state the iteration began on is an upvalue, so a switch mid-loop does not mix states.
    const PbState& state = *static_cast<PbState*>(lua_touserdata(L, lua_upvalueindex(1)));
    lua_Integer i = lua_tointeger(L, lua_upvalueindex(3));
    for (;;) {
        ++i;
        // Reading past the end of the name list gives nil, and returning no values is what ends a
        // generic for loop.
        if (lua_rawgeti(L, lua_upvalueindex(2), i) != LUA_TSTRING) {
            return 0;
        }
        // The position is saved in the upvalue before the type is looked up, so the next call goes
        // on after this name.
        lua_pushinteger(L, i);
        lua_replace(L, lua_upvalueindex(3));
        // Types cleared since the iteration began are skipped.
        int count = PushTypeInfo(L, state, lua_tostring(L, -1));
        if (count > 0) {
            return count;
        }
        lua_pop(L, 1);
    }
}

int Types(lua_State* L) {
    Current current = PushCurrent(L);
    lua_newtable(L);
    // A state without loaded types still returns an iterator, over an empty list, so that a for
    // loop simply does nothing.
    if (current.state->schema) {
        lua_Integer slot = 0;
        for (const std::string& file : current.state->order) {
            for (const std::string& type : TypesOf(current.state->schema->pool.FindFileByName(file))) {
                lua_pushstring(L, type.c_str());
                lua_rawseti(L, -2, ++slot);
            }
        }
    }
    // The closure takes the three values on the stack in order: state, list of names, position 0.
    // TypesNext relies on that numbering.
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, TypesNext, 3);
    return 1;
}

const gp::FieldDescriptor* FindField(lua_State* L, const PbState& state, const gp::Descriptor* type, int idx) {
    const gp::FieldDescriptor* field = nullptr;
    // Only a real number is looked up as a field number; the string "5" is treated as a name. The
    // range test comes before the cast to int, so a large number cannot wrap around to a valid
    // one.
    if (lua_type(L, idx) == LUA_TNUMBER) {
        lua_Integer number = lua_tointeger(L, idx);
        if (number > 0 && number <= INT32_MAX) {
            field = type->FindFieldByNumber(static_cast<int>(number));
            if (field == nullptr) field = state.schema->pool.FindExtensionByNumber(type, static_cast<int>(number));
        }
    } else {
        const char* name = luaL_checkstring(L, idx);
        field = type->FindFieldByName(name);
        if (field == nullptr) {
            // The descriptor's own look-up covers declared fields only, so extensions are searched
            // in the ordered list, by the same short name that encoding and decoding use.
            for (const gp::FieldDescriptor* f : state.schema->Ordered(type)) {
                if (f->is_extension() && f->name() == name) field = f;
            }
        }
    }
    return field != nullptr && !Hidden(state, field) ? field : nullptr;
}

// name, number, type, declared default (nil without one), label, oneof name (nil outside a oneof).
int PushFieldInfo(lua_State* L, const PbOptions& options, const gp::FieldDescriptor* f) {
    lua_pushstring(L, f->name().c_str());
    lua_pushinteger(L, f->number());
    // Message and enum fields report the full type name with a leading dot; scalars report the
    // type's keyword, such as "int32". The result can be passed on to pb.type or pb.typefmt.
    if (f->message_type() != nullptr) {
        lua_pushfstring(L, ".%s", f->message_type()->full_name().c_str());
    } else if (f->enum_type() != nullptr) {
        lua_pushfstring(L, ".%s", f->enum_type()->full_name().c_str());
    } else {
        lua_pushstring(L, f->type_name());
    }
    if (f->has_default_value()) {
        PushFieldDefault(L, options, f);
    } else {
        // The nil holds the place of the default: the function promises six values, and leaving
        // one out would shift the label and the oneof name.
        lua_pushnil(L);
    }
    if (f->is_repeated()) {
        lua_pushstring(L, f->is_packed() ? "packed" : "repeated");
    } else {
        lua_pushstring(L, f->is_required() ? "required" : "optional");
    }
    if (f->real_containing_oneof() != nullptr) {
        lua_pushstring(L, f->real_containing_oneof()->name().c_str());
    } else {
        lua_pushnil(L);
    }
    return 6;
}

int Field(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    luaL_checkany(L, 2);
    Current current = PushCurrent(L);
    const gp::Descriptor* type = FindMessage(*current.state, name);
    if (type == nullptr) {
        return 0;
    }
    const gp::FieldDescriptor* field = FindField(L, *current.state, type, 2);
    return field == nullptr ? 0 : PushFieldInfo(L, Options(L), field);
}

int FieldsNext(lua_State* L) {
    // Upvalue 1 is the options record, as Options requires, followed by state, type name and
    // position. The type is looked up by name in each call, so a load, or a clear of the type, in
    // the middle of the loop leaves no stale descriptor behind.
    const PbState& state = *static_cast<PbState*>(lua_touserdata(L, lua_upvalueindex(2)));
    const char* name = lua_tostring(L, lua_upvalueindex(3));
    lua_Integer i = lua_tointeger(L, lua_upvalueindex(4));
    if (const gp::Descriptor* type = FindMessage(state, name)) {
        while (i < type->field_count() && Hidden(state, type->field(static_cast<int>(i)))) ++i;
        if (i >= type->field_count()) return 0;
        // Stores the position after the field being returned, so hidden fields that were skipped
        // are not looked at again.
        lua_pushinteger(L, i + 1);
        lua_replace(L, lua_upvalueindex(4));
        return PushFieldInfo(L, Options(L), type->field(static_cast<int>(i)));
    }
    if (const gp::EnumDescriptor* type = FindEnum(state, name)) {
        if (i >= type->value_count()) return 0;
        lua_pushinteger(L, i + 1);
        lua_replace(L, lua_upvalueindex(4));
        lua_pushstring(L, type->value(static_cast<int>(i))->name().c_str());
        lua_pushinteger(L, type->value(static_cast<int>(i))->number());
        return 2;
    }
    return 0;
}

// Fields of a message (as pb.field gives them), or names and numbers of an enum's values.
int Fields(lua_State* L) {
    luaL_checkstring(L, 1);
    PushCurrent(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    // Puts the options below the state, so that they become upvalue 1 and the state upvalue 2.
    lua_insert(L, -2);
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, FieldsNext, 4);
    return 1;
}

// enum(type, name) -> number; enum(type, number) -> name; nothing when either is unknown.
int Enum(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    luaL_checkany(L, 2);
    const gp::EnumDescriptor* type = FindEnum(*PushCurrent(L).state, name);
    if (type == nullptr) {
        return 0;
    }
    if (lua_type(L, 2) == LUA_TNUMBER) {
        const gp::EnumValueDescriptor* value = type->FindValueByNumber(static_cast<int>(lua_tointeger(L, 2)));
        if (value == nullptr) {
            return 0;
        }
        lua_pushstring(L, value->name().c_str());
        return 1;
    }
    const gp::EnumValueDescriptor* value = type->FindValueByName(luaL_checkstring(L, 2));
    if (value == nullptr) {
        return 0;
    }
    lua_pushinteger(L, value->number());
    return 1;
}

int Option(lua_State* L) {
    // The position of each name is the case number in the switch below, so a new option has to be
    // added to both in the same place. luaL_checkoption raises an error for a name that is not
    // listed.
    static const char* const kNames[] = {
        "enum_as_name",          "enum_as_value",           "int64_as_number",        "int64_as_string",
        "int64_as_hexstring",    "auto_default_values",     "no_default_values",      "use_default_values",
        "use_default_metatable", "encode_default_values",   "no_encode_default_values", "decode_default_array",
        "no_decode_default_array", "decode_default_message", "no_decode_default_message", "encode_order",
        "no_encode_order",       "enable_hooks",            "disable_hooks",          "enable_enchooks",
        "disable_enchooks",      nullptr};
    PbOptions& o = Options(L);
    switch (luaL_checkoption(L, 1, nullptr, kNames)) {
        case 0: o.enumAsName = true; break;
        case 1: o.enumAsName = false; break;
        case 2: o.int64 = Int64::Number; break;
        case 3: o.int64 = Int64::String; break;
        case 4: o.int64 = Int64::Hex; break;
        case 5: o.defaults = Defaults::Auto; break;
        case 6: o.defaults = Defaults::None; break;
        case 7: o.defaults = Defaults::Use; break;
        case 8: o.defaults = Defaults::Metatable; break;
        case 9: o.encodeDefaults = true; break;
        case 10: o.encodeDefaults = false; break;
        case 11: o.decodeDefaultArray = true; break;
        case 12: o.decodeDefaultArray = false; break;
        case 13: o.decodeDefaultMessage = true; break;
        case 14: o.decodeDefaultMessage = false; break;
        case 15: o.encodeOrder = true; break;
        case 16: o.encodeOrder = false; break;
        case 17: o.hooks = true; break;
        case 18: o.hooks = false; break;
        case 19: o.encodeHooks = true; break;
        case 20: o.encodeHooks = false; break;
    }
    // Default tables hold enum and 64-bit values in the form the options chose.
    Current current = PushCurrent(L);
    ResetStore(L, current.idx, kDefaultsStore);
    ResetStore(L, current.idx, kMetaStore);
    return 0;
}

// state() -> the current state; state(s) / state(nil) -> the previous one, after making s (or a
// new, empty state) current.
int StateFn(lua_State* L) {
    // Taken before PushCurrent adds to the stack. The count tells state(), which only asks, from
    // state(nil), which starts an empty state.
    int args = lua_gettop(L);
    if (args >= 1 && !lua_isnil(L, 1)) luaL_checkudata(L, 1, kStateMeta);
    PushCurrent(L);
    if (args == 0) return 1;
    if (lua_isnil(L, 1)) {
        PushNewState(L);
    } else {
        lua_pushvalue(L, 1);
    }
    // Pops the new state into the registry, which uncovers the previous one pushed earlier. That
    // one is returned, so a script can switch back by passing it in again.
    lua_setfield(L, LUA_REGISTRYINDEX, kStateKey);
    return 1;
}

bool IsSpecial(const char* name) {
    return std::strcmp(name, "*map") == 0 || std::strcmp(name, "*arr") == 0 || std::strcmp(name, "*array") == 0;
}

// defaults(type) -> the type's table of default values; defaults(type, t|nil) replaces it and
// returns the previous one. "*map" and "*arr" name the metatables of decoded maps and arrays.
int DefaultsFn(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    bool set = lua_gettop(L) >= 2;
    if (set && !lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TTABLE);
    Current current = PushCurrent(L);
    if (IsSpecial(name)) {
        // The second character is enough to tell them apart, since IsSpecial let only three names
        // through. "*array" is an alias and is stored as "*arr", the key Decoder looks up.
        std::string key = name[1] == 'a' ? "*arr" : "*map";
        GetStored(L, current.idx, kSpecialStore, key);
        if (set) {
            lua_pushvalue(L, 2);
            SetStored(L, current.idx, kSpecialStore, key);
        }
        return 1;
    }
    const gp::Descriptor* type = FindMessage(*current.state, name);
    if (type == nullptr) return luaL_error(L, "pb.defaults: type '%s' does not exist", name);
    // Pushes the present table before it is replaced, which makes it the return value. SetStored
    // pops only the copy made for it.
    PushDefaults(L, current.idx, *current.state, Options(L), type);
    if (set) {
        lua_pushvalue(L, 2);
        SetStored(L, current.idx, kDefaultsStore, type->full_name());
        // The cached metatable's __index still points at the replaced table, so it is dropped and
        // made anew at the next decode that needs it.
        lua_pushnil(L);
        SetStored(L, current.idx, kMetaStore, type->full_name());
    }
    return 1;
}

// hook(type) -> the type's decode hook; hook(type, f|nil) sets it and returns the previous one.
int SetHook(lua_State* L, const char* store, bool enumsToo, const char* who) {
    const char* name = luaL_checkstring(L, 1);
    bool set = lua_gettop(L) >= 2;
    if (set && !lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
    Current current = PushCurrent(L);
    std::string fullName;
    if (const gp::Descriptor* message = FindMessage(*current.state, name)) {
        fullName = message->full_name();
    } else if (const gp::EnumDescriptor* enumType = enumsToo ? FindEnum(*current.state, name) : nullptr) {
        fullName = enumType->full_name();
    } else {
        return luaL_error(L, "%s: type '%s' does not exist", who, name);
    }
    // The previous hook or nil stays on the stack as the return value.
    bool had = GetStored(L, current.idx, store, fullName) != LUA_TNIL;
    if (set) {
        // Compares pointers, not text, so callers have to pass the store constants themselves.
        int& count = store == kHookStore ? current.state->hooks : current.state->encodeHooks;
        // Adds one for a hook being set and takes one off for a hook that was there. A first hook
        // gives +1, replacing one gives 0, removing one gives -1, and nil where none was set gives
        // 0.
        count += (lua_isnil(L, 2) ? 0 : 1) - (had ? 1 : 0);
        lua_pushvalue(L, 2);
        SetStored(L, current.idx, store, fullName);
    }
    return 1;
}

int Hook(lua_State* L) { return SetHook(L, kHookStore, true, "pb.hook"); }
int EncodeHook(lua_State* L) { return SetHook(L, kEncodeHookStore, false, "pb.encode_hook"); }

// typefmt(type) -> the pack format letter for values of a scalar type name, a message or an enum.
int TypeFmt(lua_State* L) {
    // Scalar names are looked up before loaded types. Length-prefixed kinds share "s". The table
    // is built once and only read afterwards, so it is shared by all states.
    static const std::map<std::string, const char*> kLetters = {
        {"int32", "i"},  {"uint32", "u"},   {"sint32", "j"},  {"int64", "I"},   {"uint64", "U"},
        {"sint64", "J"}, {"fixed32", "x"},  {"sfixed32", "y"}, {"fixed64", "X"}, {"sfixed64", "Y"},
        {"bool", "b"},   {"float", "f"},    {"double", "F"},  {"string", "s"},  {"bytes", "s"},
        {"message", "s"}, {"group", "s"},   {"enum", "v"},
    };
    const char* name = luaL_checkstring(L, 1);
    auto found = kLetters.find(name);
    if (found != kLetters.end()) {
        lua_pushstring(L, found->second);
        return 1;
    }
    Current current = PushCurrent(L);
    if (FindMessage(*current.state, name) != nullptr) {
        lua_pushstring(L, "s");
        return 1;
    }
    if (FindEnum(*current.state, name) != nullptr) {
        lua_pushstring(L, "v");
        return 1;
    }
    return 0;
}

}  // namespace

namespace luamodules {

std::vector<std::string> PbLoadedFiles(lua_State* L) {
    Current current = PushCurrent(L);
    std::vector<std::string> files;
    for (const std::string& name : current.state->order) {
        // The files come out in first-load order, which need not put imports before the files that
        // use them.
        files.push_back(current.state->files.at(name).SerializeAsString());
    }
    lua_pop(L, 1);
    return files;
}

bool PbLoadSet(lua_State* L, const std::string& bytes, std::string& error) {
    int top = lua_gettop(L);
    // LoadInto leaves one value on success and two on failure, so the count alone tells the
    // outcome. The message is copied before lua_settop drops it, and the caller's stack ends as it
    // began.
    int results = LoadInto(L, PushCurrent(L), bytes.data(), bytes.size());
    bool ok = results == 1;
    if (!ok) error = lua_tostring(L, -1);
    lua_settop(L, top);
    return ok;
}

}  // namespace luamodules

int OpenPb(lua_State* L) {
    luamodules::EnsureWireMetatables(L);
    // Creates the first state at opening if there is none; a state left by an earlier opening is
    // kept with its types.
    PushCurrent(L);
    lua_pop(L, 1);
    // One options record per lua_State, shared by every opening of the module.
    if (lua_getfield(L, LUA_REGISTRYINDEX, "kelvo.pb.options") != LUA_TUSERDATA) {
        lua_pop(L, 1);
        NewBox<PbOptions>(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, "kelvo.pb.options");
    }
    const luaL_Reg functions[] = {
        {"load", Load},         {"loadfile", LoadFile},       {"encode", Encode},     {"decode", Decode},
        {"clear", Clear},       {"type", Type},               {"types", Types},       {"field", Field},
        {"fields", Fields},     {"enum", Enum},               {"option", Option},     {"state", StateFn},
        {"defaults", DefaultsFn}, {"hook", Hook},             {"encode_hook", EncodeHook}, {"typefmt", TypeFmt},
        {"pack", luamodules::PbPack}, {"unpack", luamodules::PbUnpack}, {"tohex", luamodules::PbToHex},
        {"fromhex", luamodules::PbFromHex}, {"result", luamodules::PbResult}, {nullptr, nullptr},
    };
    luaL_newlibtable(L, functions);
    // luaL_setfuncs expects the table below the upvalues, while the options were pushed first. It
    // then pops them, after making the same record upvalue 1 of each function.
    lua_insert(L, -2);
    luaL_setfuncs(L, functions, 1);
    return 1;
}

}  // namespace engine
