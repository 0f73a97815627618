// The "pb" Lua module: protocol-buffer encoding and decoding of Lua tables through libprotobuf's
// descriptor pool and dynamic messages, driven by FileDescriptorSets loaded at run time.
#include "engine/luamodules/LuaBox.h"
#include "engine/luamodules/LuaModules.h"

#include <lauxlib.h>
#include <lua.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>

#include <climits>
#include <cstdlib>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace engine {
namespace {

namespace gp = google::protobuf;
using luamodules::NewBox;

// Parsing refuses messages nested deeper than this (libprotobuf's own recursion limit), so encoding
// refuses them too; it also stops a table that contains itself.
constexpr int kMaxDepth = 100;
constexpr const char* kStateKey = "kelvo.pb.state";

class CollectErrors : public gp::DescriptorPool::ErrorCollector {
public:
    void AddError(const std::string& filename, const std::string& element, const gp::Message*, ErrorLocation,
                  const std::string& message) override {
        if (!text.empty()) {
            text += "; ";
        }
        text += filename + ": " + element + ": " + message;
    }
    std::string text;
};

// One generation of loaded types. Messages keep the generation they were made from alive, so a
// load or clear between their creation and their collection never frees descriptors under them.
struct Schema {
    gp::DescriptorPool pool;
    std::unique_ptr<gp::DynamicMessageFactory> factory;  // declared last: goes before the pool
};

enum class Defaults { Auto, None, Use };

struct PbState {
    std::vector<std::string> order;  // file names, first load first
    std::map<std::string, gp::FileDescriptorProto> files;
    std::shared_ptr<Schema> schema;
    std::set<std::string> hidden;  // full names (no leading dot) removed by clear(name)
    bool enumAsName = true;
    Defaults defaults = Defaults::Auto;
};

struct MessageBox {
    std::shared_ptr<Schema> schema;  // declared first: outlives the message
    std::unique_ptr<gp::Message> message;
    std::string bytes;
};

PbState& State(lua_State* L) { return *static_cast<PbState*>(lua_touserdata(L, lua_upvalueindex(1))); }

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
    if (schema.pool.FindFileByName(name) != nullptr) {
        return true;
    }
    if (depth > static_cast<int>(files.size())) {
        error = "import cycle through " + name;
        return false;
    }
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
    if (size > static_cast<size_t>(INT_MAX) || !set.ParseFromArray(data, static_cast<int>(size))) {
        error = "not a valid FileDescriptorSet";
        return false;
    }
    std::map<std::string, gp::FileDescriptorProto> files = state.files;
    std::vector<std::string> order = state.order;
    for (const gp::FileDescriptorProto& file : set.file()) {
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
    schema->factory = std::make_unique<gp::DynamicMessageFactory>(&schema->pool);
    for (const gp::FileDescriptorProto& file : set.file()) {
        for (const std::string& type : TypesOf(schema->pool.FindFileByName(file.name()))) {
            state.hidden.erase(type);
        }
    }
    state.files = std::move(files);
    state.order = std::move(order);
    state.schema = std::move(schema);
    return true;
}

const char* StripDot(const char* name) { return name[0] == '.' ? name + 1 : name; }

const gp::Descriptor* FindMessage(PbState& state, const char* name) {
    name = StripDot(name);
    if (!state.schema || state.hidden.count(name) != 0) {
        return nullptr;
    }
    return state.schema->pool.FindMessageTypeByName(name);
}

const gp::EnumDescriptor* FindEnum(PbState& state, const char* name) {
    name = StripDot(name);
    if (!state.schema || state.hidden.count(name) != 0) {
        return nullptr;
    }
    return state.schema->pool.FindEnumTypeByName(name);
}

[[noreturn]] void FieldError(lua_State* L, const gp::FieldDescriptor* field, int idx, const char* expected) {
    luaL_error(L, "pb.encode: field '%s': %s expected, got %s", field->full_name().c_str(), expected,
               luaL_typename(L, idx));
    abort();  // luaL_error does not return
}

// Table -> message. Raises Lua errors directly: the frames below the message box own nothing.
class Filler {
public:
    Filler(lua_State* L, gp::MessageFactory* factory) : L(L), m_factory(factory) {}

    void Fill(int idx, gp::Message* message, int depth) {
        if (depth > kMaxDepth) {
            luaL_error(L, "pb.encode: messages nested deeper than %d (a table that contains itself?)", kMaxDepth);
        }
        if (!lua_checkstack(L, 6)) {
            luaL_error(L, "pb.encode: out of Lua stack");
        }
        idx = lua_absindex(L, idx);
        const gp::Descriptor* type = message->GetDescriptor();
        lua_pushnil(L);
        while (lua_next(L, idx)) {
            // Keys that name no field are ignored, as are non-string keys.
            const gp::FieldDescriptor* field =
                lua_type(L, -2) == LUA_TSTRING ? type->FindFieldByName(lua_tostring(L, -2)) : nullptr;
            if (field != nullptr) {
                if (field->is_map()) {
                    FillMap(-1, message, field, depth);
                } else if (field->is_repeated()) {
                    FillRepeated(-1, message, field, depth);
                } else {
                    Set(-1, message, field, false, depth);
                }
            }
            lua_pop(L, 1);
        }
    }

private:
    void FillRepeated(int idx, gp::Message* message, const gp::FieldDescriptor* field, int depth) {
        if (lua_type(L, idx) != LUA_TTABLE) {
            FieldError(L, field, idx, "table");
        }
        idx = lua_absindex(L, idx);
        lua_Integer size = static_cast<lua_Integer>(lua_rawlen(L, idx));
        for (lua_Integer i = 1; i <= size; ++i) {
            lua_rawgeti(L, idx, i);
            Set(-1, message, field, true, depth);
            lua_pop(L, 1);
        }
    }

    void FillMap(int idx, gp::Message* message, const gp::FieldDescriptor* field, int depth) {
        if (lua_type(L, idx) != LUA_TTABLE) {
            FieldError(L, field, idx, "table");
        }
        idx = lua_absindex(L, idx);
        const gp::Reflection* reflection = message->GetReflection();
        const gp::FieldDescriptor* keyField = field->message_type()->map_key();
        const gp::FieldDescriptor* valueField = field->message_type()->map_value();
        lua_pushnil(L);
        while (lua_next(L, idx)) {
            gp::Message* entry = reflection->AddMessage(message, field, m_factory);
            Set(-2, entry, keyField, false, depth);
            Set(-1, entry, valueField, false, depth + 1);
            lua_pop(L, 1);
        }
    }

    lua_Integer Integer(int idx, const gp::FieldDescriptor* field, lua_Integer low, lua_Integer high) {
        int isNumber = 0;
        lua_Integer value = lua_tointegerx(L, idx, &isNumber);
        if (!isNumber) {
            FieldError(L, field, idx, "integer");
        }
        if (value < low || value > high) {
            luaL_error(L, "pb.encode: field '%s': integer %I out of range", field->full_name().c_str(),
                       static_cast<LUAI_UACINT>(value));
        }
        return value;
    }

    double Number(int idx, const gp::FieldDescriptor* field) {
        int isNumber = 0;
        lua_Number value = lua_tonumberx(L, idx, &isNumber);
        if (!isNumber) {
            FieldError(L, field, idx, "number");
        }
        return value;
    }

    int EnumNumber(int idx, const gp::FieldDescriptor* field) {
        const gp::EnumDescriptor* type = field->enum_type();
        if (lua_type(L, idx) == LUA_TSTRING) {
            const gp::EnumValueDescriptor* value = type->FindValueByName(lua_tostring(L, idx));
            if (value == nullptr) {
                luaL_error(L, "pb.encode: field '%s': '%s' is not a value of %s", field->full_name().c_str(),
                           lua_tostring(L, idx), type->full_name().c_str());
            }
            return value->number();
        }
        int number = static_cast<int>(Integer(idx, field, INT32_MIN, INT32_MAX));
        // Open enums keep numbers they do not name; closed ones cannot carry them.
        bool open = type->file()->syntax() == gp::FileDescriptor::SYNTAX_PROTO3;
        if (!open && type->FindValueByNumber(number) == nullptr) {
            luaL_error(L, "pb.encode: field '%s': %d is not a value of %s", field->full_name().c_str(), number,
                       type->full_name().c_str());
        }
        return number;
    }

    void Set(int idx, gp::Message* message, const gp::FieldDescriptor* field, bool add, int depth) {
        const gp::Reflection* r = message->GetReflection();
        using F = gp::FieldDescriptor;
        switch (field->cpp_type()) {
            case F::CPPTYPE_INT32: {
                auto value = static_cast<int32_t>(Integer(idx, field, INT32_MIN, INT32_MAX));
                add ? r->AddInt32(message, field, value) : r->SetInt32(message, field, value);
                break;
            }
            case F::CPPTYPE_UINT32: {
                auto value = static_cast<uint32_t>(Integer(idx, field, 0, UINT32_MAX));
                add ? r->AddUInt32(message, field, value) : r->SetUInt32(message, field, value);
                break;
            }
            case F::CPPTYPE_INT64: {
                auto value = static_cast<int64_t>(Integer(idx, field, LUA_MININTEGER, LUA_MAXINTEGER));
                add ? r->AddInt64(message, field, value) : r->SetInt64(message, field, value);
                break;
            }
            case F::CPPTYPE_UINT64: {
                // Lua integers are signed: values above 2^63-1 travel as their two's-complement bits.
                auto value = static_cast<uint64_t>(Integer(idx, field, LUA_MININTEGER, LUA_MAXINTEGER));
                add ? r->AddUInt64(message, field, value) : r->SetUInt64(message, field, value);
                break;
            }
            case F::CPPTYPE_DOUBLE: {
                double value = Number(idx, field);
                add ? r->AddDouble(message, field, value) : r->SetDouble(message, field, value);
                break;
            }
            case F::CPPTYPE_FLOAT: {
                auto value = static_cast<float>(Number(idx, field));
                add ? r->AddFloat(message, field, value) : r->SetFloat(message, field, value);
                break;
            }
            case F::CPPTYPE_BOOL: {
                if (lua_type(L, idx) != LUA_TBOOLEAN) {
                    FieldError(L, field, idx, "boolean");
                }
                bool value = lua_toboolean(L, idx) != 0;
                add ? r->AddBool(message, field, value) : r->SetBool(message, field, value);
                break;
            }
            case F::CPPTYPE_ENUM: {
                int value = EnumNumber(idx, field);
                add ? r->AddEnumValue(message, field, value) : r->SetEnumValue(message, field, value);
                break;
            }
            case F::CPPTYPE_STRING: {
                if (lua_type(L, idx) != LUA_TSTRING) {
                    FieldError(L, field, idx, "string");
                }
                size_t size = 0;
                const char* text = lua_tolstring(L, idx, &size);
                if (add) {
                    r->AddString(message, field, std::string(text, size));
                } else {
                    r->SetString(message, field, std::string(text, size));
                }
                break;
            }
            case F::CPPTYPE_MESSAGE: {
                if (lua_type(L, idx) != LUA_TTABLE) {
                    FieldError(L, field, idx, "table");
                }
                gp::Message* child =
                    add ? r->AddMessage(message, field, m_factory) : r->MutableMessage(message, field, m_factory);
                Fill(idx, child, depth + 1);
                break;
            }
        }
    }

    lua_State* L;
    gp::MessageFactory* m_factory;
};

// Message -> table.
class Pusher {
public:
    Pusher(lua_State* L, const PbState& state, gp::MessageFactory* factory)
        : L(L), m_state(state), m_factory(factory) {}

    // Fills the table at `target`, or a new one when `target` is 0; leaves the table on the stack.
    void Push(const gp::Message& message, int target) {
        if (!lua_checkstack(L, 8)) {
            luaL_error(L, "pb.decode: out of Lua stack");
        }
        const gp::Descriptor* type = message.GetDescriptor();
        const gp::Reflection* r = message.GetReflection();
        if (target != 0) {
            lua_pushvalue(L, target);
        } else {
            lua_createtable(L, 0, type->field_count());
        }
        for (int i = 0; i < type->field_count(); ++i) {
            const gp::FieldDescriptor* field = type->field(i);
            if (field->is_repeated()) {
                int size = r->FieldSize(message, field);
                if (size == 0) {
                    continue;
                }
                lua_createtable(L, field->is_map() ? 0 : size, field->is_map() ? size : 0);
                for (int j = 0; j < size; ++j) {
                    if (field->is_map()) {
                        const gp::Message& entry = r->GetRepeatedMessage(message, field, j);
                        const gp::Descriptor* entryType = entry.GetDescriptor();
                        Value(entry, entryType->map_key(), -1);
                        Value(entry, entryType->map_value(), -1);
                        lua_rawset(L, -3);
                    } else {
                        Value(message, field, j);
                        lua_rawseti(L, -2, j + 1);
                    }
                }
            } else if (!Wanted(message, r, field)) {
                continue;
            } else {
                Value(message, field, -1);
            }
            lua_setfield(L, -2, field->name().c_str());
        }
    }

private:
    // Which unset singular fields still appear, by the default-values option (see README.md).
    bool Wanted(const gp::Message& message, const gp::Reflection* r, const gp::FieldDescriptor* field) const {
        if (r->HasField(message, field)) {
            return true;
        }
        if (field->cpp_type() == gp::FieldDescriptor::CPPTYPE_MESSAGE) {
            return false;
        }
        switch (m_state.defaults) {
            case Defaults::None:
                return false;
            case Defaults::Auto:
                return !field->has_presence();
            case Defaults::Use:
                return field->real_containing_oneof() == nullptr;
        }
        return false;
    }

    // Pushes one value: the singular field when index < 0, else element `index`.
    void Value(const gp::Message& m, const gp::FieldDescriptor* f, int index) {
        const gp::Reflection* r = m.GetReflection();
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
                lua_pushinteger(L, one ? r->GetInt64(m, f) : r->GetRepeatedInt64(m, f, index));
                break;
            case F::CPPTYPE_UINT64:
                lua_pushinteger(L,
                                static_cast<lua_Integer>(one ? r->GetUInt64(m, f) : r->GetRepeatedUInt64(m, f, index)));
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
            case F::CPPTYPE_ENUM: {
                int number = one ? r->GetEnumValue(m, f) : r->GetRepeatedEnumValue(m, f, index);
                const gp::EnumValueDescriptor* value = f->enum_type()->FindValueByNumber(number);
                if (m_state.enumAsName && value != nullptr) {
                    lua_pushstring(L, value->name().c_str());
                } else {
                    lua_pushinteger(L, number);
                }
                break;
            }
            case F::CPPTYPE_STRING: {
                // Dynamic messages store plain strings, so the scratch copy stays empty.
                std::string scratch;
                const std::string& text =
                    one ? r->GetStringReference(m, f, &scratch) : r->GetRepeatedStringReference(m, f, index, &scratch);
                lua_pushlstring(L, text.data(), text.size());
                break;
            }
            case F::CPPTYPE_MESSAGE:
                Push(one ? r->GetMessage(m, f, m_factory) : r->GetRepeatedMessage(m, f, index), 0);
                break;
        }
    }

    lua_State* L;
    const PbState& m_state;
    gp::MessageFactory* m_factory;
};

int Load(lua_State* L) {
    size_t size = 0;
    const char* data = luaL_checklstring(L, 1, &size);
    bool ok = false;
    {
        std::string error;
        try {
            ok = LoadSet(State(L), data, size, error);
        } catch (const std::exception& e) {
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
    lua_pushboolean(L, 1);
    return 1;
}

int LoadFile(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    bool read = false;
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            read = !in.bad();
            if (read) {
                lua_pushlstring(L, bytes.data(), bytes.size());
            }
        }
    }
    if (!read) {
        lua_pushboolean(L, 0);
        lua_pushfstring(L, "cannot read '%s'", path);
        return 2;
    }
    lua_replace(L, 1);
    lua_settop(L, 1);
    return Load(L);
}

int Encode(lua_State* L) {
    PbState& state = State(L);
    const char* name = luaL_checkstring(L, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    const gp::Descriptor* type = FindMessage(state, name);
    if (type == nullptr) {
        return luaL_error(L, "pb.encode: type '%s' does not exist", name);
    }
    MessageBox* box = NewBox<MessageBox>(L);
    box->schema = state.schema;
    box->message.reset(box->schema->factory->GetPrototype(type)->New());
    Filler(L, box->schema->factory.get()).Fill(2, box->message.get(), 0);
    // Partial: missing required fields are the sender's business, as on the decoding side.
    if (!box->message->SerializePartialToString(&box->bytes)) {
        return luaL_error(L, "pb.encode: cannot serialise '%s'", name);
    }
    lua_pushlstring(L, box->bytes.data(), box->bytes.size());
    box->message.reset();
    box->bytes.clear();
    return 1;
}

int Decode(lua_State* L) {
    PbState& state = State(L);
    const char* name = luaL_checkstring(L, 1);
    size_t size = 0;
    const char* data = luaL_optlstring(L, 2, "", &size);
    int target = 0;
    if (!lua_isnoneornil(L, 3)) {
        luaL_checktype(L, 3, LUA_TTABLE);
        target = 3;
    }
    const gp::Descriptor* type = FindMessage(state, name);
    if (type == nullptr) {
        return luaL_error(L, "pb.decode: type '%s' does not exist", name);
    }
    MessageBox* box = NewBox<MessageBox>(L);
    box->schema = state.schema;
    box->message.reset(box->schema->factory->GetPrototype(type)->New());
    if (size > static_cast<size_t>(INT_MAX) || !box->message->ParsePartialFromArray(data, static_cast<int>(size))) {
        return luaL_error(L, "pb.decode: bytes are not a valid '%s'", name);
    }
    Pusher(L, state, box->schema->factory.get()).Push(*box->message, target);
    box->message.reset();
    return 1;
}

int Clear(lua_State* L) {
    PbState& state = State(L);
    if (lua_isnoneornil(L, 1)) {
        state.schema.reset();
        state.files.clear();
        state.order.clear();
        state.hidden.clear();
        return 0;
    }
    const char* name = luaL_checkstring(L, 1);
    const gp::Descriptor* message = FindMessage(state, name);
    const gp::EnumDescriptor* enumType = message == nullptr ? FindEnum(state, name) : nullptr;
    if (message != nullptr) {
        state.hidden.insert(message->full_name());
    } else if (enumType != nullptr) {
        state.hidden.insert(enumType->full_name());
    }
    return 0;
}

// Pushes name, basename, kind of a type; returns the count (0 when unknown).
int PushTypeInfo(lua_State* L, PbState& state, const char* name) {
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

int Type(lua_State* L) { return PushTypeInfo(L, State(L), luaL_checkstring(L, 1)); }

int TypesNext(lua_State* L) {
    PbState& state = State(L);
    lua_Integer i = lua_tointeger(L, lua_upvalueindex(3));
    for (;;) {
        ++i;
        if (lua_rawgeti(L, lua_upvalueindex(2), i) != LUA_TSTRING) {
            return 0;
        }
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
    PbState& state = State(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_newtable(L);
    if (state.schema) {
        lua_Integer slot = 0;
        for (const std::string& file : state.order) {
            for (const std::string& type : TypesOf(state.schema->pool.FindFileByName(file))) {
                lua_pushstring(L, type.c_str());
                lua_rawseti(L, -2, ++slot);
            }
        }
    }
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, TypesNext, 3);
    return 1;
}

const gp::FieldDescriptor* FindField(lua_State* L, const gp::Descriptor* type, int idx) {
    if (lua_type(L, idx) == LUA_TNUMBER) {
        return type->FindFieldByNumber(static_cast<int>(lua_tointeger(L, idx)));
    }
    return type->FindFieldByName(luaL_checkstring(L, idx));
}

void PushDefault(lua_State* L, const gp::FieldDescriptor* f) {
    using F = gp::FieldDescriptor;
    if (!f->has_default_value()) {
        lua_pushnil(L);
        return;
    }
    switch (f->cpp_type()) {
        case F::CPPTYPE_INT32: lua_pushinteger(L, f->default_value_int32()); break;
        case F::CPPTYPE_UINT32: lua_pushinteger(L, f->default_value_uint32()); break;
        case F::CPPTYPE_INT64: lua_pushinteger(L, f->default_value_int64()); break;
        case F::CPPTYPE_UINT64: lua_pushinteger(L, static_cast<lua_Integer>(f->default_value_uint64())); break;
        case F::CPPTYPE_DOUBLE: lua_pushnumber(L, f->default_value_double()); break;
        case F::CPPTYPE_FLOAT: lua_pushnumber(L, f->default_value_float()); break;
        case F::CPPTYPE_BOOL: lua_pushboolean(L, f->default_value_bool()); break;
        case F::CPPTYPE_ENUM: lua_pushstring(L, f->default_value_enum()->name().c_str()); break;
        case F::CPPTYPE_STRING:
            lua_pushlstring(L, f->default_value_string().data(), f->default_value_string().size());
            break;
        case F::CPPTYPE_MESSAGE: lua_pushnil(L); break;
    }
}

// name, number, type, default, label, oneof name (nil outside a oneof).
int PushFieldInfo(lua_State* L, const gp::FieldDescriptor* f) {
    lua_pushstring(L, f->name().c_str());
    lua_pushinteger(L, f->number());
    if (f->message_type() != nullptr) {
        lua_pushfstring(L, ".%s", f->message_type()->full_name().c_str());
    } else if (f->enum_type() != nullptr) {
        lua_pushfstring(L, ".%s", f->enum_type()->full_name().c_str());
    } else {
        lua_pushstring(L, f->type_name());
    }
    PushDefault(L, f);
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
    const gp::Descriptor* type = FindMessage(State(L), luaL_checkstring(L, 1));
    if (type == nullptr) {
        return 0;
    }
    const gp::FieldDescriptor* field = FindField(L, type, 2);
    return field == nullptr ? 0 : PushFieldInfo(L, field);
}

int FieldsNext(lua_State* L) {
    const gp::Descriptor* type = FindMessage(State(L), lua_tostring(L, lua_upvalueindex(2)));
    lua_Integer i = lua_tointeger(L, lua_upvalueindex(3));
    if (type == nullptr || i >= type->field_count()) {
        return 0;
    }
    lua_pushinteger(L, i + 1);
    lua_replace(L, lua_upvalueindex(3));
    return PushFieldInfo(L, type->field(static_cast<int>(i)));
}

int Fields(lua_State* L) {
    luaL_checkstring(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, FieldsNext, 3);
    return 1;
}

// enum(type, name) -> number; enum(type, number) -> name; nothing when either is unknown.
int Enum(lua_State* L) {
    const gp::EnumDescriptor* type = FindEnum(State(L), luaL_checkstring(L, 1));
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
    static const char* const kNames[] = {"enum_as_name",       "enum_as_value",     "auto_default_values",
                                         "no_default_values", "use_default_values", nullptr};
    PbState& state = State(L);
    switch (luaL_checkoption(L, 1, nullptr, kNames)) {
        case 0: state.enumAsName = true; break;
        case 1: state.enumAsName = false; break;
        case 2: state.defaults = Defaults::Auto; break;
        case 3: state.defaults = Defaults::None; break;
        case 4: state.defaults = Defaults::Use; break;
    }
    return 0;
}

}  // namespace

int OpenPb(lua_State* L) {
    // One set of loaded types per lua_State, shared by every opening of the module.
    if (lua_getfield(L, LUA_REGISTRYINDEX, kStateKey) != LUA_TUSERDATA) {
        lua_pop(L, 1);
        NewBox<PbState>(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kStateKey);
    }
    const luaL_Reg functions[] = {
        {"load", Load},   {"loadfile", LoadFile}, {"encode", Encode}, {"decode", Decode},
        {"clear", Clear}, {"type", Type},         {"types", Types},   {"field", Field},
        {"fields", Fields}, {"enum", Enum},       {"option", Option}, {nullptr, nullptr},
    };
    luaL_newlibtable(L, functions);
    lua_insert(L, -2);
    luaL_setfuncs(L, functions, 1);
    return 1;
}

}  // namespace engine
