// The "protoc" Lua module: .proto text turned into descriptors at run time and loaded into "pb",
// returned as descriptor bytes, or as tables. libprotobuf's parser reads the text; the names are
// resolved here instead of by libprotobuf's linker, which refuses what game schemas rely on:
// imports that "pb" or an earlier call already has, types left to the unknown_type handler,
// imports left to unknown_import.
//
// Imports are found, in order: in this call, in the instance's `loaded` table (files parsed
// before), under its `paths`, among the files "pb" has loaded (their types resolve through it),
// among the descriptors built into libprotobuf ("google/protobuf/*.proto"), then through
// `unknown_import`. Lua code (handlers, conversions of tables) runs protected while the C++
// objects of a call are alive; errors are raised once they are gone.
#include "engine/luamodules/LuaModules.h"
#include "engine/luamodules/PbCodec.h"
#include "engine/luamodules/PbInternal.h"
#include "engine/luamodules/PbSchema.h"

#include <lauxlib.h>
#include <lua.h>

#include <google/protobuf/compiler/parser.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/stubs/logging.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {
namespace {

namespace gp = google::protobuf;
using namespace luamodules;

const char kDescriptorNamesKey = 0;  // registry: the name list of the descriptor schema

constexpr const char* kFileType = ".google.protobuf.FileDescriptorProto";

// descriptor.proto itself, for the tables of parse() and `loaded`. Built once per process from
// the descriptor libprotobuf carries; never changes afterwards.
const PbSchema& DescriptorSchema() {
    static const std::shared_ptr<const PbSchema> schema = [] {
        gp::FileDescriptorSet set;
        gp::FileDescriptorProto::descriptor()->file()->CopyTo(set.add_file());
        std::string bytes = set.SerializeAsString();
        PbDatabase db;
        size_t position = 0;
        db.Load(bytes.data(), bytes.size(), position);
        return db.Current();
    }();
    return *schema;
}

const PbOptions& TableOptions() {
    static const PbOptions options = [] {
        PbOptions o;
        o.defaults = PbDefaults::None;
        return o;
    }();
    return options;
}

// Pushes the name list of the descriptor schema (cached per lua_State).
int PushDescriptorNames(lua_State* L) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kDescriptorNamesKey) != LUA_TTABLE) {
        lua_pop(L, 1);
        PbPushNames(L, DescriptorSchema());
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kDescriptorNamesKey);
    }
    return lua_gettop(L);
}

PbContext TableContext(lua_State* L, int names) {
    PbContext ctx;
    ctx.L = L;
    ctx.schema = &DescriptorSchema();
    ctx.options = &TableOptions();
    ctx.names = names;
    return ctx;
}

// Lua function: (table) -> FileDescriptorProto bytes. Raises on a table that does not encode.
int EncodeFileTable(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    int names = PushDescriptorNames(L);
    auto* out = static_cast<PbBuffer*>(lua_newuserdatauv(L, sizeof(PbBuffer), 0));
    new (out) PbBuffer();
    // Freed below or, after an error, by the collector through this metatable.
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, [](lua_State* S) -> int {
        static_cast<PbBuffer*>(lua_touserdata(S, 1))->Free();
        return 0;
    });
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    PbEncode(TableContext(L, names), 1, *DescriptorSchema().Find(kFileType), *out);
    lua_pushlstring(L, out->data, out->size);
    out->Free();
    return 1;
}

// Pushes the table of FileDescriptorProto bytes.
void PushFileTable(lua_State* L, const std::string& bytes) {
    int names = PushDescriptorNames(L);
    PbDecode(TableContext(L, names), bytes.data(), bytes.size(), *DescriptorSchema().Find(kFileType), 0);
    lua_remove(L, names);
}

enum class Handler { None, All, Pattern, Function };

// What a call reads from the instance, before any C++ object that owns memory exists.
struct Settings {
    std::vector<std::string> paths;
    bool includeImports = false;
    Handler unknownImport = Handler::None;
    Handler unknownType = Handler::None;
    int self = 1;
    int importHandler = 0;  // stack index of the function or pattern
    int typeHandler = 0;
    int loaded = 0;  // stack index of the instance's `loaded` table
};

Handler HandlerOf(lua_State* L, int idx) {
    switch (lua_type(L, idx)) {
        case LUA_TBOOLEAN: return lua_toboolean(L, idx) ? Handler::All : Handler::None;
        case LUA_TSTRING: return Handler::Pattern;
        case LUA_TFUNCTION: return Handler::Function;
        default: return Handler::None;
    }
}

// Raises for an instance that is not a table or paths that are not a list of names; allocates
// nothing, so it may raise.
void CheckSettings(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    int type = lua_getfield(L, 1, "paths");
    if (type == LUA_TTABLE) {
        auto n = static_cast<lua_Integer>(lua_rawlen(L, -1));
        for (lua_Integer i = 1; i <= n; ++i) {
            if (lua_rawgeti(L, -1, i) != LUA_TSTRING) {
                luaL_error(L, "protoc: paths[%d] is a %s, a directory name expected", static_cast<int>(i), luaL_typename(L, -1));
            }
            lua_pop(L, 1);
        }
    } else if (type != LUA_TNIL) {
        luaL_error(L, "protoc: paths is a %s, a table expected", luaL_typename(L, -1));
    }
    lua_pop(L, 1);
}

// Reads the settings of an instance CheckSettings accepted; the handlers and `loaded` stay on the
// stack for the call.
Settings ReadSettings(lua_State* L) {
    Settings settings;
    lua_getfield(L, 1, "include_imports");
    settings.includeImports = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    lua_getfield(L, 1, "unknown_import");
    settings.unknownImport = HandlerOf(L, -1);
    settings.importHandler = lua_gettop(L);
    lua_getfield(L, 1, "unknown_type");
    settings.unknownType = HandlerOf(L, -1);
    settings.typeHandler = lua_gettop(L);
    if (lua_getfield(L, 1, "loaded") != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, 1, "loaded");
    }
    settings.loaded = lua_gettop(L);
    if (lua_getfield(L, 1, "paths") == LUA_TTABLE) {
        auto n = static_cast<lua_Integer>(lua_rawlen(L, -1));
        for (lua_Integer i = 1; i <= n; ++i) {
            lua_rawgeti(L, -1, i);
            settings.paths.emplace_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    return settings;
}

class ParseErrors : public gp::io::ErrorCollector {
public:
    ParseErrors(std::string& out, const std::string& file) : m_out(out), m_file(file) {}
    void AddError(int line, int column, const std::string& message) override {
        if (!m_out.empty()) m_out += "\n";
        m_out += m_file + ":" + std::to_string(line + 1) + ":" + std::to_string(column + 1) + ": " + message;
    }
    void AddWarning(int, int, const std::string&) override {}

private:
    std::string& m_out;
    const std::string& m_file;
};

std::string ToJsonName(const std::string& name) {
    std::string out;
    bool upper = false;
    for (char c : name) {
        if (c == '_') {
            upper = true;
        } else if (upper) {
            out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            upper = false;
        } else {
            out += c;
        }
    }
    return out;
}

// An import name that stays inside the directory it is looked up in.
bool SafeImportName(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == ".." || part.empty()) return false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return true;
}

// Sets the standard options the parser leaves uninterpreted ("packed = true", "deprecated", ...)
// as fields of their options message, as protoc does. Custom options (extensions) stay as they
// were written.
void InterpretOptions(gp::Message& options) {
    const gp::Descriptor* type = options.GetDescriptor();
    const gp::Reflection* r = options.GetReflection();
    const gp::FieldDescriptor* list = type->FindFieldByName("uninterpreted_option");
    if (list == nullptr) return;
    for (int i = 0; i < r->FieldSize(options, list);) {
        const auto& option = static_cast<const gp::UninterpretedOption&>(r->GetRepeatedMessage(options, list, i));
        const gp::FieldDescriptor* f = option.name_size() == 1 && !option.name(0).is_extension()
                                           ? type->FindFieldByName(option.name(0).name_part())
                                           : nullptr;
        bool set = f != nullptr && !f->is_repeated();
        if (set) {
            using F = gp::FieldDescriptor;
            const std::string& word = option.identifier_value();
            bool hasInt = option.has_positive_int_value() || option.has_negative_int_value();
            int64_t signedValue = option.has_negative_int_value() ? option.negative_int_value()
                                                                  : static_cast<int64_t>(option.positive_int_value());
            switch (f->cpp_type()) {
                case F::CPPTYPE_BOOL:
                    set = word == "true" || word == "false";
                    if (set) r->SetBool(&options, f, word == "true");
                    break;
                case F::CPPTYPE_ENUM: {
                    const gp::EnumValueDescriptor* value = f->enum_type()->FindValueByName(word);
                    set = value != nullptr;
                    if (set) r->SetEnum(&options, f, value);
                    break;
                }
                case F::CPPTYPE_INT32: set = hasInt; if (set) r->SetInt32(&options, f, static_cast<int32_t>(signedValue)); break;
                case F::CPPTYPE_INT64: set = hasInt; if (set) r->SetInt64(&options, f, signedValue); break;
                case F::CPPTYPE_UINT32: set = option.has_positive_int_value(); if (set) r->SetUInt32(&options, f, static_cast<uint32_t>(option.positive_int_value())); break;
                case F::CPPTYPE_UINT64: set = option.has_positive_int_value(); if (set) r->SetUInt64(&options, f, option.positive_int_value()); break;
                case F::CPPTYPE_DOUBLE: case F::CPPTYPE_FLOAT: {
                    double value = option.has_double_value() ? option.double_value() : static_cast<double>(signedValue);
                    set = option.has_double_value() || hasInt;
                    if (set && f->cpp_type() == F::CPPTYPE_DOUBLE) r->SetDouble(&options, f, value);
                    if (set && f->cpp_type() == F::CPPTYPE_FLOAT) r->SetFloat(&options, f, static_cast<float>(value));
                    break;
                }
                case F::CPPTYPE_STRING: set = option.has_string_value(); if (set) r->SetString(&options, f, option.string_value()); break;
                default: set = false; break;
            }
        }
        if (!set) {
            ++i;
            continue;
        }
        // Removes element i, keeping the order of the others.
        int last = r->FieldSize(options, list) - 1;
        for (int j = i; j < last; ++j) r->SwapElements(&options, list, j, j + 1);
        r->RemoveLast(&options, list);
    }
}

void InterpretMessageOptions(gp::DescriptorProto& message) {
    if (message.has_options()) InterpretOptions(*message.mutable_options());
    for (auto& f : *message.mutable_field()) if (f.has_options()) InterpretOptions(*f.mutable_options());
    for (auto& f : *message.mutable_extension()) if (f.has_options()) InterpretOptions(*f.mutable_options());
    for (auto& o : *message.mutable_oneof_decl()) if (o.has_options()) InterpretOptions(*o.mutable_options());
    for (auto& e : *message.mutable_enum_type()) {
        if (e.has_options()) InterpretOptions(*e.mutable_options());
        for (auto& v : *e.mutable_value()) if (v.has_options()) InterpretOptions(*v.mutable_options());
    }
    for (auto& nested : *message.mutable_nested_type()) InterpretMessageOptions(nested);
}

void InterpretFileOptions(gp::FileDescriptorProto& file) {
    if (file.has_options()) InterpretOptions(*file.mutable_options());
    for (auto& message : *file.mutable_message_type()) InterpretMessageOptions(message);
    for (auto& f : *file.mutable_extension()) if (f.has_options()) InterpretOptions(*f.mutable_options());
    for (auto& e : *file.mutable_enum_type()) {
        if (e.has_options()) InterpretOptions(*e.mutable_options());
        for (auto& v : *e.mutable_value()) if (v.has_options()) InterpretOptions(*v.mutable_options());
    }
    for (auto& service : *file.mutable_service()) {
        if (service.has_options()) InterpretOptions(*service.mutable_options());
        for (auto& method : *service.mutable_method()) if (method.has_options()) InterpretOptions(*method.mutable_options());
    }
}

enum class Kind { None, Message, Enum, Namespace };

// One call: the files it gathered and the names they declare.
class Unit {
public:
    Unit(lua_State* L, const Settings& settings, std::shared_ptr<const PbSchema> pb)
        : L(L), m_settings(settings), m_pb(std::move(pb)) {}

    std::string errors;
    std::vector<std::string> order;   // files in dependency order, imports first
    std::set<std::string> fresh;      // read from text in this call: they go to `loaded`
    std::map<std::string, gp::FileDescriptorProto> files;

    bool AddText(const std::string& name, const std::string& text) {
        gp::FileDescriptorProto proto;
        if (!ParseText(name, text, proto)) return false;
        fresh.insert(name);
        return Adopt(name, std::move(proto), 0);
    }

    // Resolves every name of every gathered file. False with `errors` filled on failure.
    bool Link() {
        for (const std::string& name : order) Declare(files[name]);
        for (const std::string& name : order) {
            gp::FileDescriptorProto& file = files[name];
            m_file = name;
            for (auto& message : *file.mutable_message_type()) LinkMessage(message, file.package());
            for (auto& extension : *file.mutable_extension()) LinkField(extension, file.package());
            for (auto& service : *file.mutable_service()) {
                for (auto& method : *service.mutable_method()) {
                    Kind kind = Kind::None;
                    std::string full = Resolve(method.input_type(), file.package(), kind, false);
                    if (!full.empty()) method.set_input_type(full);
                    full = Resolve(method.output_type(), file.package(), kind, false);
                    if (!full.empty()) method.set_output_type(full);
                }
            }
        }
        return errors.empty();
    }

    bool Fetch(const std::string& name, int depth) {
        if (files.count(name) != 0 || m_skipped.count(name) != 0) return true;
        if (depth > 64 || !m_fetching.insert(name).second) {
            Error("import cycle through '" + name + "'");
            return false;
        }
        gp::FileDescriptorProto proto;
        bool found = false;
        if (FromLoaded(name, proto, found) && found) return Adopt(name, std::move(proto), depth);
        if (!errors.empty()) return false;
        if (SafeImportName(name)) {
            for (const std::string& dir : m_settings.paths) {
                std::string text;
                std::string ignored;
                if (!ReadWholeFile(dir + "/" + name, text, ignored)) continue;
                if (!ParseText(name, text, proto)) return false;
                fresh.insert(name);
                return Adopt(name, std::move(proto), depth);
            }
        }
        if (m_pb->HasFile(name)) {
            m_skipped.insert(name);  // its types resolve through pb
            return true;
        }
        if (const gp::FileDescriptor* builtIn = gp::DescriptorPool::generated_pool()->FindFileByName(name)) {
            builtIn->CopyTo(&proto);
            builtIn->CopyJsonNameTo(&proto);
            fresh.insert(name);
            return Adopt(name, std::move(proto), depth);
        }
        return UnknownImport(name, depth);
    }

private:
    void Error(const std::string& message) {
        if (!errors.empty()) errors += "\n";
        errors += message;
    }

    bool ParseText(const std::string& name, const std::string& text, gp::FileDescriptorProto& proto) {
        std::string found;
        ParseErrors collector(found, name);
        gp::io::ArrayInputStream input(text.data(), static_cast<int>(text.size()));
        gp::io::Tokenizer tokenizer(&input, &collector);
        gp::compiler::Parser parser;
        parser.RecordErrorsTo(&collector);
        bool ok = false;
        {
            // A file without a syntax line is proto2, as the documents' examples are; the parser
            // would log a warning about it on standard error.
            gp::LogSilencer quiet;
            ok = parser.Parse(&tokenizer, &proto) && found.empty();
        }
        proto.set_name(name);
        proto.clear_source_code_info();
        // Written as protoc writes descriptors: proto2 is the absence of a syntax.
        if (proto.syntax() == "proto2") proto.clear_syntax();
        InterpretFileOptions(proto);
        if (!ok) Error(found.empty() ? name + ": cannot parse" : found);
        return ok;
    }

    bool Adopt(const std::string& name, gp::FileDescriptorProto proto, int depth) {
        std::vector<std::string> dependencies(proto.dependency().begin(), proto.dependency().end());
        files[name] = std::move(proto);
        for (const std::string& dependency : dependencies) {
            if (!Fetch(dependency, depth + 1)) return false;
        }
        order.push_back(name);
        return true;
    }

    // Runs the function at the top of the stack (with its arguments) protected; false and an
    // error recorded when it raises.
    bool Protected(int args, int results, const std::string& what) {
        if (lua_pcall(L, args, results, 0) == LUA_OK) return true;
        const char* message = lua_tostring(L, -1);
        Error(what + ": " + (message != nullptr ? message : "(error object is not a string)"));
        lua_pop(L, 1);
        return false;
    }

    // A table (or .proto text) into a FileDescriptorProto; the value is at the top (popped).
    bool FromValue(const std::string& name, gp::FileDescriptorProto& proto) {
        if (lua_type(L, -1) == LUA_TSTRING) {
            std::string text(lua_tostring(L, -1), lua_rawlen(L, -1));
            lua_pop(L, 1);
            if (!ParseText(name, text, proto)) return false;
            fresh.insert(name);
            return true;
        }
        lua_pushcfunction(L, EncodeFileTable);
        lua_insert(L, -2);
        if (!Protected(1, 1, "'" + name + "' is not a descriptor table")) return false;
        size_t size = 0;
        const char* bytes = lua_tolstring(L, -1, &size);
        bool ok = proto.ParseFromArray(bytes, static_cast<int>(size));
        lua_pop(L, 1);
        if (!ok) Error("'" + name + "' is not a descriptor table");
        if (proto.name().empty()) proto.set_name(name);
        return ok;
    }

    bool FromLoaded(const std::string& name, gp::FileDescriptorProto& proto, bool& found) {
        lua_pushlstring(L, name.data(), name.size());
        if (lua_rawget(L, m_settings.loaded) != LUA_TTABLE) {
            lua_pop(L, 1);
            found = false;
            return true;
        }
        found = FromValue(name, proto);
        return found;
    }

    // True when `name` matches the Lua pattern at `patternIdx`.
    bool Matches(int patternIdx, const std::string& name, const std::string& what) {
        lua_getglobal(L, "string");
        if (lua_type(L, -1) != LUA_TTABLE) {
            lua_pop(L, 1);
            return false;
        }
        lua_getfield(L, -1, "find");
        lua_remove(L, -2);
        lua_pushlstring(L, name.data(), name.size());
        lua_pushvalue(L, patternIdx);
        if (!Protected(2, 1, what)) return false;
        bool matched = !lua_isnil(L, -1);
        lua_pop(L, 1);
        return matched;
    }

    bool UnknownImport(const std::string& name, int depth) {
        switch (m_settings.unknownImport) {
            case Handler::All:
                m_skipped.insert(name);
                return true;
            case Handler::Pattern:
                if (Matches(m_settings.importHandler, name, "unknown_import")) {
                    m_skipped.insert(name);
                    return true;
                }
                break;
            case Handler::Function: {
                lua_pushvalue(L, m_settings.importHandler);
                lua_pushvalue(L, m_settings.self);
                lua_pushlstring(L, name.data(), name.size());
                if (!Protected(2, 1, "unknown_import")) return false;
                if (lua_isnil(L, -1) || (lua_isboolean(L, -1) && !lua_toboolean(L, -1))) {
                    lua_pop(L, 1);
                    break;
                }
                gp::FileDescriptorProto proto;
                if (!FromValue(name, proto)) return false;
                fresh.insert(name);
                return Adopt(name, std::move(proto), depth);
            }
            case Handler::None: break;
        }
        Error("module '" + name + "' not found");
        return false;
    }

    void DeclareMessage(const gp::DescriptorProto& message, const std::string& scope) {
        std::string full = scope.empty() ? message.name() : scope + "." + message.name();
        m_symbols[full] = Kind::Message;
        for (const auto& nested : message.nested_type()) DeclareMessage(nested, full);
        for (const auto& e : message.enum_type()) m_symbols[full + "." + e.name()] = Kind::Enum;
    }

    void Declare(const gp::FileDescriptorProto& file) {
        std::string package = file.package();
        for (size_t dot = package.find('.'); !package.empty(); dot = package.find('.', dot + 1)) {
            m_symbols.emplace(package.substr(0, dot), Kind::Namespace);
            if (dot == std::string::npos) break;
        }
        for (const auto& message : file.message_type()) DeclareMessage(message, package);
        for (const auto& e : file.enum_type()) m_symbols[package.empty() ? e.name() : package + "." + e.name()] = Kind::Enum;
    }

    Kind Lookup(const std::string& full) {
        auto it = m_symbols.find(full);
        if (it != m_symbols.end()) return it->second;
        if (const PbType* type = m_pb->Find(full)) return type->isEnum ? Kind::Enum : Kind::Message;
        return Kind::None;
    }

    // ".full.Name" of a type name written in `scope`, searched from the innermost scope out;
    // empty when it is nowhere (after the unknown_type handler, when `handled`).
    std::string Resolve(const std::string& written, const std::string& scope, Kind& kind, bool handled) {
        if (written.empty()) return "";
        if (written.front() == '.') {
            kind = Lookup(written.substr(1));
            if (kind == Kind::Message || kind == Kind::Enum) return written;
        } else {
            std::string outer = scope;
            for (;;) {
                std::string candidate = outer.empty() ? written : outer + "." + written;
                kind = Lookup(candidate);
                if (kind == Kind::Message || kind == Kind::Enum) return "." + candidate;
                if (outer.empty()) break;
                size_t dot = outer.rfind('.');
                outer = dot == std::string::npos ? std::string() : outer.substr(0, dot);
            }
        }
        kind = Kind::None;
        return handled ? UnknownType(written, kind) : "";
    }

    // A name let through stays as written, so that pb resolves it in its scope once a load brings
    // the type.
    std::string UnknownType(const std::string& written, Kind& kind) {
        const std::string& full = written;
        switch (m_settings.unknownType) {
            case Handler::All:
                kind = Kind::Message;
                return full;
            case Handler::Pattern:
                if (Matches(m_settings.typeHandler, written, "unknown_type")) {
                    kind = Kind::Message;
                    return full;
                }
                break;
            case Handler::Function: {
                lua_pushvalue(L, m_settings.typeHandler);
                lua_pushvalue(L, m_settings.self);
                lua_pushlstring(L, written.data(), written.size());
                if (!Protected(2, 2, "unknown_type")) return "";
                if (lua_type(L, -2) == LUA_TSTRING) {
                    std::string given = lua_tostring(L, -2);
                    const char* what = lua_tostring(L, -1);
                    kind = what != nullptr && std::string(what) == "enum" ? Kind::Enum : Kind::Message;
                    lua_pop(L, 2);
                    if (given.empty()) break;
                    return given.front() == '.' ? given : "." + given;
                }
                lua_pop(L, 2);
                break;
            }
            case Handler::None: break;
        }
        Error(m_file + ": unknown type '" + written + "'");
        return "";
    }

    void LinkField(gp::FieldDescriptorProto& field, const std::string& scope) {
        field.set_json_name(ToJsonName(field.name()));
        if (field.has_extendee()) {
            Kind kind = Kind::None;
            std::string full = Resolve(field.extendee(), scope, kind, true);
            if (!full.empty()) field.set_extendee(full);
        }
        if (!field.has_type_name()) return;
        Kind kind = Kind::None;
        std::string full = Resolve(field.type_name(), scope, kind, true);
        if (full.empty()) return;
        field.set_type_name(full);
        if (field.type() == gp::FieldDescriptorProto::TYPE_GROUP) return;
        field.set_type(kind == Kind::Enum ? gp::FieldDescriptorProto::TYPE_ENUM : gp::FieldDescriptorProto::TYPE_MESSAGE);
    }

    void LinkMessage(gp::DescriptorProto& message, const std::string& scope) {
        std::string full = scope.empty() ? message.name() : scope + "." + message.name();
        for (auto& field : *message.mutable_field()) LinkField(field, full);
        for (auto& extension : *message.mutable_extension()) LinkField(extension, full);
        for (auto& nested : *message.mutable_nested_type()) LinkMessage(nested, full);
    }

    lua_State* L;
    const Settings& m_settings;
    std::shared_ptr<const PbSchema> m_pb;
    std::unordered_map<std::string, Kind> m_symbols;
    std::set<std::string> m_fetching;
    std::set<std::string> m_skipped;  // imports left unread: known to pb, or let through
    std::string m_file;
};

enum class Want { Load, Compile, Parse };

// What a call produces, kept as bytes so that no C++ object outlives it.
struct Result {
    bool ok = false;
    std::string error;
    std::string main;                                       // the main file's FileDescriptorProto
    std::string setBytes;                                   // Load, Compile: a FileDescriptorSet
    std::vector<std::pair<std::string, std::string>> fresh;  // files to record in `loaded`
};

// Builds `name` (from `text` when given, else through the import search). Raises nothing.
Result Build(lua_State* L, const Settings& settings, const std::string& name, const std::string* text, Want want) {
    Result result;
    try {
        std::shared_ptr<const PbSchema> pb = PbCurrentSchema(L);
        Unit unit(L, settings, pb);
        bool ok = text != nullptr ? unit.AddText(name, *text) : unit.Fetch(name, 0);
        if (ok && unit.files.count(name) == 0) {
            unit.errors = "module '" + name + "' not found";
            ok = false;
        }
        if (!ok || !unit.Link()) {
            result.error = unit.errors.empty() ? "cannot compile " + name : unit.errors;
            return result;
        }
        result.main = unit.files[name].SerializeAsString();
        for (const std::string& file : unit.fresh) {
            if (unit.files.count(file) != 0) result.fresh.emplace_back(file, unit.files[file].SerializeAsString());
        }
        if (want != Want::Parse) {
            gp::FileDescriptorSet set;
            for (const std::string& file : unit.order) {
                bool wanted = file == name || (want == Want::Load ? !pb->HasFile(file) : settings.includeImports);
                if (wanted) *set.add_file() = unit.files[file];
            }
            result.setBytes = set.SerializeAsString();
        }
        result.ok = true;
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    return result;
}

// A name for text given without one: the same text always gets the same name (so loading it again
// replaces it), different texts never share one (so they never replace each other).
std::string NameForText(const char* text, size_t size) {
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ static_cast<unsigned char>(text[i])) * 1099511628211ull;
    char name[40];
    std::snprintf(name, sizeof name, "input_%016llx.proto", static_cast<unsigned long long>(hash));
    return name;
}

// Pushes the results of a build (after recording its files in `loaded`): Load -> pb.load's
// results; Compile -> bytes; Parse -> table. For a failed build pushes the message and returns -1:
// the caller raises it once the build's C++ objects are gone.
int Finish(lua_State* L, const Settings& settings, Want want, const Result& result) {
    if (!result.ok) {
        lua_pushlstring(L, result.error.data(), result.error.size());
        return -1;
    }
    for (const auto& [file, bytes] : result.fresh) {
        lua_pushlstring(L, file.data(), file.size());
        PushFileTable(L, bytes);
        lua_rawset(L, settings.loaded);
    }
    switch (want) {
        case Want::Parse: PushFileTable(L, result.main); return 1;
        case Want::Compile: lua_pushlstring(L, result.setBytes.data(), result.setBytes.size()); return 1;
        case Want::Load: {
            lua_pushlstring(L, result.setBytes.data(), result.setBytes.size());
            const char* bytes = lua_tostring(L, -1);
            int results = PbPushLoad(L, bytes, result.setBytes.size());
            if (lua_toboolean(L, -results)) {
                lua_pop(L, results);
                lua_pushboolean(L, 1);  // as documented: true, without pb.load's position
                return 1;
            }
            return results;
        }
    }
    return 0;
}

// Runs `run(settings)` and pushes its results in a frame of their own: every C++ object of the
// call is gone before its error is raised.
template <class Run>
int Isolated(lua_State* L, Want want, Run run) {
    int count = 0;
    {
        Settings settings = ReadSettings(L);
        Result result = run(settings);
        count = Finish(L, settings, want, result);
    }
    return count < 0 ? lua_error(L) : count;
}

// self:load(text [, name]), self:compile(text [, name]), self:parse(text [, name])
int FromText(lua_State* L, Want want) {
    size_t size = 0;
    luaL_checklstring(L, 2, &size);
    luaL_optstring(L, 3, nullptr);
    lua_settop(L, 3);
    CheckSettings(L);
    return Isolated(L, want, [&](const Settings& settings) {
        const char* text = lua_tostring(L, 2);
        std::string name = lua_isnil(L, 3) ? NameForText(text, size) : lua_tostring(L, 3);
        std::string source(text, size);
        return Build(L, settings, name, &source, want);
    });
}

// self:loadfile(name), ...: `name` is looked up through the include paths; a name not found there
// (or any name when there are none) is read as a path, whose directory then serves its imports.
int FromFile(lua_State* L, Want want) {
    luaL_checkstring(L, 2);
    lua_settop(L, 2);
    CheckSettings(L);
    return Isolated(L, want, [&](const Settings& settings) {
        std::string name = lua_tostring(L, 2);
        Settings local = settings;
        bool underPaths = false;
        if (SafeImportName(name)) {
            for (const std::string& dir : local.paths) {
                std::string text, error;
                if (ReadWholeFile(dir + "/" + name, text, error)) {
                    underPaths = true;
                    break;
                }
            }
        }
        if (underPaths) return Build(L, local, name, nullptr, want);
        std::string text;
        Result failed;
        if (!ReadWholeFile(name, text, failed.error)) return failed;
        size_t slash = name.find_last_of('/');
        local.paths.push_back(slash == std::string::npos ? "." : name.substr(0, slash));
        std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
        return Build(L, local, base, &text, want);
    });
}

int Load(lua_State* L) { return FromText(L, Want::Load); }
int Compile(lua_State* L) { return FromText(L, Want::Compile); }
int Parse(lua_State* L) { return FromText(L, Want::Parse); }
int LoadFile(lua_State* L) { return FromFile(L, Want::Load); }
int CompileFile(lua_State* L) { return FromFile(L, Want::Compile); }
int ParseFile(lua_State* L) { return FromFile(L, Want::Parse); }

// self:addpath(dir): appends an include path.
int AddPath(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkstring(L, 2);
    if (lua_getfield(L, 1, "paths") != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, 1, "paths");
    }
    lua_pushvalue(L, 2);
    lua_rawseti(L, -2, static_cast<lua_Integer>(lua_rawlen(L, -2)) + 1);
    lua_settop(L, 1);
    return 1;
}

// self:delpath(dir): removes every occurrence of an include path.
int DelPath(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkstring(L, 2);
    if (lua_getfield(L, 1, "paths") == LUA_TTABLE) {
        auto n = static_cast<lua_Integer>(lua_rawlen(L, -1));
        lua_Integer kept = 0;
        for (lua_Integer i = 1; i <= n; ++i) {
            lua_rawgeti(L, -1, i);
            if (lua_rawequal(L, -1, 2)) {
                lua_pop(L, 1);
            } else {
                lua_rawseti(L, -2, ++kept);
            }
        }
        for (lua_Integer i = kept + 1; i <= n; ++i) {
            lua_pushnil(L);
            lua_rawseti(L, -2, i);
        }
    }
    lua_settop(L, 1);
    return 1;
}

void InitInstance(lua_State* L, int idx) {
    idx = lua_absindex(L, idx);
    lua_newtable(L);
    lua_setfield(L, idx, "paths");
    lua_newtable(L);
    lua_setfield(L, idx, "loaded");
    lua_pushboolean(L, 0);
    lua_setfield(L, idx, "include_imports");
}

// protoc.new() -> an instance with its own include paths, loaded files and settings.
int New(lua_State* L) {
    lua_newtable(L);
    InitInstance(L, -1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_setmetatable(L, -2);
    return 1;
}

// protoc.reload(): loads the standard files built into libprotobuf (descriptor.proto and the
// well-known types) into pb. Returns true.
int Reload(lua_State* L) {
    std::string bytes;
    {
        static const char* const kFiles[] = {
            "google/protobuf/descriptor.proto", "google/protobuf/any.proto",        "google/protobuf/api.proto",
            "google/protobuf/duration.proto",   "google/protobuf/empty.proto",      "google/protobuf/field_mask.proto",
            "google/protobuf/source_context.proto", "google/protobuf/struct.proto", "google/protobuf/timestamp.proto",
            "google/protobuf/type.proto",       "google/protobuf/wrappers.proto",
        };
        gp::FileDescriptorSet set;
        std::set<std::string> added;
        // Imports first, each once.
        std::function<void(const gp::FileDescriptor*)> add = [&](const gp::FileDescriptor* file) {
            if (!added.insert(file->name()).second) return;
            for (int i = 0; i < file->dependency_count(); ++i) add(file->dependency(i));
            gp::FileDescriptorProto* proto = set.add_file();
            file->CopyTo(proto);
            file->CopyJsonNameTo(proto);
        };
        for (const char* name : kFiles) {
            if (const gp::FileDescriptor* file = gp::DescriptorPool::generated_pool()->FindFileByName(name)) add(file);
        }
        bytes = set.SerializeAsString();
    }
    lua_pushlstring(L, bytes.data(), bytes.size());
    const char* data = lua_tostring(L, -1);
    size_t size = bytes.size();
    std::string().swap(bytes);
    int results = PbPushLoad(L, data, size);
    lua_pop(L, results);
    lua_pushboolean(L, 1);
    return 1;
}

}  // namespace

int OpenProtoc(lua_State* L) {
    const luaL_Reg methods[] = {
        {"load", Load},         {"compile", Compile},         {"parse", Parse},
        {"loadfile", LoadFile}, {"compilefile", CompileFile}, {"parsefile", ParseFile},
        {"addpath", AddPath},   {"delpath", DelPath},         {"reload", Reload},
        {nullptr, nullptr},
    };
    luaL_newlib(L, methods);
    // The module is itself an instance (protoc:load(...)) and the metatable of new ones.
    InitInstance(L, -1);
    lua_createtable(L, 0, 1);
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "__index");
    lua_pushcclosure(L, New, 1);
    lua_setfield(L, -2, "new");
    return 1;
}

}  // namespace engine
