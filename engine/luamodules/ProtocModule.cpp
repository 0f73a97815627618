// The "protoc" Lua module: .proto text compiled at run time by libprotobuf's own parser and linker
// (compiler::SourceTreeDescriptorDatabase + DescriptorPool), then handed to "pb" or returned as
// descriptor bytes or tables. Imports resolve, in order: texts given to this call, the include
// paths, the schemas "pb" has already loaded, the descriptors built into libprotobuf
// ("google/protobuf/*.proto"), and last the instance's `unknown_import` hook.
#include "engine/luamodules/LuaModules.h"
#include "engine/luamodules/PbInternal.h"

#include <lauxlib.h>
#include <lua.h>

#include <google/protobuf/compiler/importer.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/descriptor_database.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace engine {
namespace {

namespace gp = google::protobuf;

// What one call needs from the instance table, read before any C++ object that owns memory
// exists, so that no Lua error can unwind through them.
struct Settings {
    std::vector<std::string> paths;
    bool includeImports = false;
    bool allowUnknown = false;  // unknown_import or unknown_type set to true
    bool hasHook = false;       // unknown_import is a function (left at stack index `hookIdx`)
    int selfIdx = 0;
    int hookIdx = 0;
};

class Errors : public gp::compiler::MultiFileErrorCollector {
public:
    explicit Errors(const std::set<std::string>& loaded) : m_loaded(loaded) {}

    void AddError(const std::string& filename, int line, int column, const std::string& message) override {
        // A file that is not in the source tree but already loaded into pb is found by the next
        // database; the source tree's "not found" for it is no error.
        if (line < 0 && m_loaded.count(filename) != 0) return;
        if (!text.empty()) text += "\n";
        text += filename;
        if (line >= 0) text += ":" + std::to_string(line + 1) + ":" + std::to_string(column + 1);
        text += ": " + message;
    }

    std::string text;

private:
    const std::set<std::string>& m_loaded;
};

// Texts given to the call, then the include paths, then the unknown_import hook. Runs inside
// libprotobuf's parser: the hook is called protected, and its errors become import errors.
class Tree : public gp::compiler::SourceTree {
public:
    Tree(lua_State* L, const Settings& settings) : L(L), m_settings(settings) {
        for (const std::string& path : settings.paths) m_disk.MapPath("", path);
    }

    std::map<std::string, std::string> texts;
    std::string hookErrors;

    gp::io::ZeroCopyInputStream* Open(const std::string& filename) override {
        auto found = texts.find(filename);
        if (found != texts.end()) return new gp::io::ArrayInputStream(found->second.data(), static_cast<int>(found->second.size()));
        if (!m_settings.paths.empty()) {
            if (gp::io::ZeroCopyInputStream* stream = m_disk.Open(filename)) return stream;
            m_lastError = m_disk.GetLastErrorMessage();
        } else {
            m_lastError = "File not found.";
        }
        if (m_settings.hasHook && CallHook(filename)) {
            const std::string& text = texts[filename];
            return new gp::io::ArrayInputStream(text.data(), static_cast<int>(text.size()));
        }
        return nullptr;
    }

    std::string GetLastErrorMessage() override { return m_lastError; }

private:
    // unknown_import(self, name) -> the file's text, or nil when it has none.
    bool CallHook(const std::string& filename) {
        if (!lua_checkstack(L, 4)) return false;
        lua_pushvalue(L, m_settings.hookIdx);
        lua_pushvalue(L, m_settings.selfIdx);
        lua_pushlstring(L, filename.data(), filename.size());
        bool ok = lua_pcall(L, 2, 1, 0) == LUA_OK;
        bool gave = ok && lua_type(L, -1) == LUA_TSTRING;
        if (gave) {
            size_t size = 0;
            const char* text = lua_tolstring(L, -1, &size);
            texts[filename].assign(text, size);
        } else if (!ok) {
            const char* message = lua_tostring(L, -1);
            hookErrors += "unknown_import hook failed for " + filename + ": " + (message ? message : "(no message)") + "\n";
        }
        lua_pop(L, 1);
        return gave;
    }

    lua_State* L;
    const Settings& m_settings;
    gp::compiler::DiskSourceTree m_disk;
    std::string m_lastError;
};

// Files in dependency order, imports first, each once.
void Closure(const gp::FileDescriptor* file, std::set<std::string>& seen, std::vector<const gp::FileDescriptor*>& out) {
    if (!seen.insert(file->name()).second) return;
    for (int i = 0; i < file->dependency_count(); ++i) Closure(file->dependency(i), seen, out);
    out.push_back(file);
}

enum class Want { Load, Compile, Parse };

struct Result {
    bool ok = false;
    std::string error;
    std::string setBytes;                      // Load, Compile: a serialised FileDescriptorSet
    std::unique_ptr<gp::FileDescriptorProto> file;  // Parse
};

// Builds `name` (whose text, when given, is `text`) and everything it imports. Raises nothing.
Result Build(lua_State* L, const Settings& settings, const std::string& name, const std::string* text, Want want) {
    Result result;
    try {
        std::vector<std::string> loadedBytes = luamodules::PbLoadedFiles(L);
        gp::SimpleDescriptorDatabase loaded;
        std::set<std::string> loadedNames;
        for (const std::string& bytes : loadedBytes) {
            gp::FileDescriptorProto proto;
            if (proto.ParseFromString(bytes) && loaded.Add(proto)) loadedNames.insert(proto.name());
        }
        Tree tree(L, settings);
        if (text != nullptr) tree.texts[name] = *text;
        Errors errors(loadedNames);
        gp::compiler::SourceTreeDescriptorDatabase source(&tree);
        source.RecordErrorsTo(&errors);
        gp::DescriptorPoolDatabase builtIn(*gp::DescriptorPool::generated_pool());
        gp::MergedDescriptorDatabase sourceOrLoaded(&source, &loaded);
        gp::MergedDescriptorDatabase all(&sourceOrLoaded, &builtIn);
        gp::DescriptorPool pool(&all, source.GetValidationErrorCollector());
        if (settings.allowUnknown) pool.AllowUnknownDependencies();
        const gp::FileDescriptor* file = pool.FindFileByName(name);
        if (file == nullptr) {
            result.error = tree.hookErrors + (errors.text.empty() ? "cannot compile " + name : errors.text);
            return result;
        }
        if (want == Want::Parse) {
            result.file = std::make_unique<gp::FileDescriptorProto>();
            file->CopyTo(result.file.get());
            file->CopyJsonNameTo(result.file.get());
            result.ok = true;
            return result;
        }
        std::vector<const gp::FileDescriptor*> files;
        std::set<std::string> seen;
        Closure(file, seen, files);
        gp::FileDescriptorSet set;
        for (const gp::FileDescriptor* f : files) {
            // Loading skips what pb already has (it would only replace it with itself); compiling
            // gives the file alone unless include_imports asks for its imports too.
            bool wanted = f == file || (want == Want::Load ? loadedNames.count(f->name()) == 0 || tree.texts.count(f->name()) != 0
                                                            : settings.includeImports);
            if (!wanted) continue;
            gp::FileDescriptorProto* proto = set.add_file();
            f->CopyTo(proto);
            f->CopyJsonNameTo(proto);
        }
        result.setBytes = set.SerializeAsString();
        result.ok = true;
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    return result;
}

// Raises when the instance at index 1 is not a table or its paths are not a list of names.
// Allocates nothing, so it may raise.
void CheckSettings(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    int type = lua_getfield(L, 1, "paths");
    if (type == LUA_TTABLE) {
        lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, -1));
        for (lua_Integer i = 1; i <= n; ++i) {
            if (lua_rawgeti(L, -1, i) != LUA_TSTRING) {
                luaL_error(L, "protoc: paths[%d] is a %s, a directory name expected", static_cast<int>(i),
                           luaL_typename(L, -1));
            }
            lua_pop(L, 1);
        }
    } else if (type != LUA_TNIL) {
        luaL_error(L, "protoc: paths is a %s, a table expected", luaL_typename(L, -1));
    }
    lua_pop(L, 1);
}

// Reads the settings of the instance at index 1, already checked by CheckSettings. unknown_import,
// when a function, is pushed and stays on the stack for the call.
Settings ReadSettings(lua_State* L) {
    Settings settings;
    settings.selfIdx = 1;
    lua_getfield(L, 1, "include_imports");
    settings.includeImports = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    lua_getfield(L, 1, "unknown_type");
    settings.allowUnknown = lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1);
    lua_pop(L, 1);
    lua_getfield(L, 1, "unknown_import");
    if (lua_type(L, -1) == LUA_TFUNCTION) {
        settings.hasHook = true;
        settings.hookIdx = lua_gettop(L);
    } else {
        settings.allowUnknown = settings.allowUnknown || (lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1));
        lua_pop(L, 1);
    }
    if (lua_getfield(L, 1, "paths") == LUA_TTABLE) {
        lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, -1));
        for (lua_Integer i = 1; i <= n; ++i) {
            lua_rawgeti(L, -1, i);
            settings.paths.emplace_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    return settings;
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

void PushProto(lua_State* L, const gp::Message& message, int depth);

void PushField(lua_State* L, const gp::Message& m, const gp::Reflection* r, const gp::FieldDescriptor* f, int index,
               int depth) {
    using F = gp::FieldDescriptor;
    bool one = index < 0;
    switch (f->cpp_type()) {
        case F::CPPTYPE_INT32: lua_pushinteger(L, one ? r->GetInt32(m, f) : r->GetRepeatedInt32(m, f, index)); break;
        case F::CPPTYPE_UINT32: lua_pushinteger(L, one ? r->GetUInt32(m, f) : r->GetRepeatedUInt32(m, f, index)); break;
        case F::CPPTYPE_INT64: lua_pushinteger(L, one ? r->GetInt64(m, f) : r->GetRepeatedInt64(m, f, index)); break;
        case F::CPPTYPE_UINT64:
            lua_pushinteger(L, static_cast<lua_Integer>(one ? r->GetUInt64(m, f) : r->GetRepeatedUInt64(m, f, index)));
            break;
        case F::CPPTYPE_DOUBLE: lua_pushnumber(L, one ? r->GetDouble(m, f) : r->GetRepeatedDouble(m, f, index)); break;
        case F::CPPTYPE_FLOAT: lua_pushnumber(L, one ? r->GetFloat(m, f) : r->GetRepeatedFloat(m, f, index)); break;
        case F::CPPTYPE_BOOL: lua_pushboolean(L, one ? r->GetBool(m, f) : r->GetRepeatedBool(m, f, index)); break;
        case F::CPPTYPE_ENUM: {
            const gp::EnumValueDescriptor* value = one ? r->GetEnum(m, f) : r->GetRepeatedEnum(m, f, index);
            lua_pushstring(L, value->name().c_str());
            break;
        }
        case F::CPPTYPE_STRING: {
            std::string scratch;
            const std::string& text =
                one ? r->GetStringReference(m, f, &scratch) : r->GetRepeatedStringReference(m, f, index, &scratch);
            lua_pushlstring(L, text.data(), text.size());
            break;
        }
        case F::CPPTYPE_MESSAGE:
            PushProto(L, one ? r->GetMessage(m, f) : r->GetRepeatedMessage(m, f, index), depth + 1);
            break;
    }
}

// A descriptor message as a table of the fields that are set (field names as in descriptor.proto,
// enums by name). Descriptors nest only as deep as the schema's own messages, within Lua's stack.
void PushProto(lua_State* L, const gp::Message& message, int depth) {
    luaL_checkstack(L, 4, "protoc: descriptor nested too deeply");
    const gp::Reflection* r = message.GetReflection();
    const gp::Descriptor* type = message.GetDescriptor();
    lua_newtable(L);
    for (int i = 0; i < type->field_count(); ++i) {
        const gp::FieldDescriptor* f = type->field(i);
        if (f->is_repeated()) {
            int size = r->FieldSize(message, f);
            if (size == 0) continue;
            lua_createtable(L, size, 0);
            for (int j = 0; j < size; ++j) {
                PushField(L, message, r, f, j, depth);
                lua_rawseti(L, -2, j + 1);
            }
        } else if (r->HasField(message, f)) {
            PushField(L, message, r, f, -1, depth);
        } else {
            continue;
        }
        lua_setfield(L, -2, f->name().c_str());
    }
}

// Pushes the results of a build: Load -> pb.load's results; Compile -> bytes; Parse -> table.
// On a compile error pushes the message and returns -1, for the caller to raise once its own C++
// objects are gone. Raises only on memory exhaustion.
int Finish(lua_State* L, Want want, Result& result) {
    if (!result.ok) {
        lua_pushlstring(L, result.error.data(), result.error.size());
        return -1;
    }
    if (want == Want::Parse) {
        PushProto(L, *result.file, 0);
        return 1;
    }
    lua_pushlstring(L, result.setBytes.data(), result.setBytes.size());
    if (want == Want::Compile) return 1;
    std::string error;
    if (!luamodules::PbLoadSet(L, result.setBytes, error)) {
        lua_pushboolean(L, 0);
        lua_pushlstring(L, error.data(), error.size());
        return 2;
    }
    lua_pushboolean(L, 1);
    return 1;
}

// Every C++ object of a call lives inside `run`'s frame; errors are raised after it has returned.
template <class Run>
int Protected(lua_State* L, Run run) {
    int count = run();
    if (count < 0) return lua_error(L);
    return count;
}

// self:load(text [, name]), self:compile(text [, name]), self:parse(text [, name])
int FromText(lua_State* L, Want want) {
    size_t size = 0;
    const char* text = luaL_checklstring(L, 2, &size);
    const char* given = luaL_optstring(L, 3, nullptr);
    lua_settop(L, 3);
    CheckSettings(L);
    return Protected(L, [&] {
        lua_settop(L, 3);
        Settings settings = ReadSettings(L);
        std::string name = given != nullptr ? given : NameForText(text, size);
        std::string source(text, size);
        Result result = Build(L, settings, name, &source, want);
        return Finish(L, want, result);
    });
}

// self:loadfile(name), ...: `name` is looked up through the include paths; a path that is not
// under them (or any path when there are none) is read directly, and its directory then serves as
// an include path for its imports.
int FromFile(lua_State* L, Want want) {
    const char* given = luaL_checkstring(L, 2);
    lua_settop(L, 2);
    CheckSettings(L);
    return Protected(L, [&] {
        lua_settop(L, 2);
        Settings settings = ReadSettings(L);
        std::string name = given;
        std::string text;
        bool direct = settings.paths.empty();
        if (!direct) {
            gp::compiler::DiskSourceTree disk;
            for (const std::string& path : settings.paths) disk.MapPath("", path);
            std::unique_ptr<gp::io::ZeroCopyInputStream> stream(disk.Open(name));
            direct = stream == nullptr;
        }
        Result result;
        if (direct) {
            if (!luamodules::ReadWholeFile(name, text, result.error)) return Finish(L, want, result);
            size_t slash = name.find_last_of('/');
            settings.paths.push_back(slash == std::string::npos ? "." : name.substr(0, slash + 1));
            if (slash != std::string::npos) name = name.substr(slash + 1);
        }
        result = Build(L, settings, name, direct ? &text : nullptr, want);
        return Finish(L, want, result);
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
        lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, -1));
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

// protoc.new() -> an instance with its own include paths and settings.
int New(lua_State* L) {
    lua_newtable(L);
    lua_newtable(L);
    lua_setfield(L, -2, "paths");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "include_imports");
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_setmetatable(L, -2);
    return 1;
}

// protoc.reload(): loads descriptor.proto into pb, so that descriptors can be decoded there.
int Reload(lua_State* L) {
    bool ok = false;
    {
        gp::FileDescriptorSet set;
        gp::FileDescriptorProto::descriptor()->file()->CopyTo(set.add_file());
        std::string error;
        ok = luamodules::PbLoadSet(L, set.SerializeAsString(), error);
        if (!ok) lua_pushlstring(L, error.data(), error.size());
    }
    if (!ok) return lua_error(L);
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
    lua_newtable(L);
    lua_setfield(L, -2, "paths");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "include_imports");
    lua_createtable(L, 0, 1);
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "__index");
    lua_pushcclosure(L, New, 1);
    lua_setfield(L, -2, "new");
    return 1;
}

}  // namespace engine
