// The "rapidjson" Lua module: JSON text <-> Lua values through RapidJSON's writer and SAX reader,
// and RapidJSON's documents, JSON Pointer and JSON Schema.
#include "engine/luamodules/HandedPointers.h"
#include "engine/luamodules/LuaBox.h"
#include "engine/luamodules/LuaModules.h"

#include <lauxlib.h>
#include <lua.h>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/internal/dtoa.h>
#include <rapidjson/internal/itoa.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/pointer.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/schema.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {
namespace {

using luamodules::NewBox;

// Deeper documents are refused: the encoder recurses on the C stack, and both directions keep a
// few Lua stack slots per level. A table that contains itself ends here too.
constexpr int kMaxDepth = 1000;

constexpr const char* kObjectMeta = "rapidjson.object";
constexpr const char* kArrayMeta = "rapidjson.array";
constexpr const char* kJsonType = "__jsontype";

const char kEncodeBoxKey = 0;  // registry: the writer reused between encodes
const char kDecodeBoxKey = 0;  // registry: the reader reused between decodes

// rapidjson.null is the light userdata NULL, as other JSON modules' null: the same value in every
// lua_State, and equal across modules.
bool IsNull(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TLIGHTUSERDATA && lua_touserdata(L, idx) == nullptr; }

enum class Shape { Unmarked, Object, Array };

struct EncodeOptions {
    bool pretty = false;
    bool sortKeys = false;
    bool emptyTableAsArray = false;
    int maxDepth = kMaxDepth;
};

// The compact JSON text writer: the same text RapidJSON's Writer makes (its number formatting,
// its escapes), written straight into one growing buffer. The encoder puts the separators itself,
// which spares the per-value bookkeeping of a general writer.
class CompactWriter {
public:
    ~CompactWriter() { std::free(m_data); }

    void Clear() { m_size = 0; }
    const char* data() const { return m_data; }
    size_t size() const { return m_size; }
    void Release() {
        std::free(m_data);
        m_data = nullptr;
        m_size = m_capacity = 0;
    }

    void Separator() { Put(','); }
    void Null() { Literal("null", 4); }
    void Bool(bool value) { value ? Literal("true", 4) : Literal("false", 5); }
    void Int64(int64_t value) {
        Reserve(24);
        m_size = static_cast<size_t>(rapidjson::internal::i64toa(value, m_data + m_size) - m_data);
    }
    void Double(double value) {
        Reserve(32);
        m_size = static_cast<size_t>(rapidjson::internal::dtoa(value, m_data + m_size) - m_data);
    }
    void String(const char* text, size_t size) {
        Reserve(size * 6 + 2);
        char* p = m_data + m_size;
        *p++ = '"';
        size_t i = 0;
        // Eight bytes at a time while none of them needs an escape (no control character, '"'
        // or '\\'): the common case of text.
        while (i + 8 <= size) {
            uint64_t word;
            std::memcpy(&word, text + i, 8);
            constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
            uint64_t control = (word - kOnes * 0x20) & ~word;
            uint64_t quote = word ^ (kOnes * '"');
            uint64_t slash = word ^ (kOnes * '\\');
            uint64_t special = (control | ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash)) & kHigh;
            if (special != 0) break;
            std::memcpy(p, text + i, 8);
            p += 8;
            i += 8;
        }
        for (; i < size; ++i) {
            auto c = static_cast<unsigned char>(text[i]);
            char escape = kEscapes[c];
            if (escape == 0) {
                *p++ = static_cast<char>(c);
                continue;
            }
            *p++ = '\\';
            *p++ = escape;
            if (escape == 'u') {
                static const char kHex[] = "0123456789ABCDEF";
                *p++ = '0';
                *p++ = '0';
                *p++ = kHex[c >> 4];
                *p++ = kHex[c & 15];
            }
        }
        *p++ = '"';
        m_size = static_cast<size_t>(p - m_data);
    }
    void Key(const char* text, size_t size) {
        String(text, size);
        Put(':');
    }
    void StartObject() { Put('{'); }
    void EndObject() { Put('}'); }
    void StartArray() { Put('['); }
    void EndArray() { Put(']'); }

private:
    // What RapidJSON's Writer escapes: control characters (the usual ones by letter), '"' and '\\'.
    static constexpr auto kEscapes = [] {
        std::array<char, 256> table{};
        for (int c = 0; c < 0x20; ++c) table[static_cast<size_t>(c)] = 'u';
        table['\b'] = 'b';
        table['\t'] = 't';
        table['\n'] = 'n';
        table['\f'] = 'f';
        table['\r'] = 'r';
        table['"'] = '"';
        table['\\'] = '\\';
        return table;
    }();

    void Reserve(size_t extra) {
        if (m_capacity - m_size < extra) Grow(extra);
    }
    [[gnu::noinline]] void Grow(size_t extra) {
        size_t grown = std::max(m_capacity * 2, m_size + extra + 256);
        char* bigger = static_cast<char*>(std::realloc(m_data, grown));
        if (bigger == nullptr) std::abort();
        m_data = bigger;
        m_capacity = grown;
    }
    void Put(char c) {
        Reserve(1);
        m_data[m_size++] = c;
    }
    void Literal(const char* text, size_t size) {
        Reserve(size);
        std::memcpy(m_data + m_size, text, size);
        m_size += size;
    }

    char* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

// RapidJSON's pretty writer behind the encoder's calls; it places separators itself.
class PrettyAdaptor {
public:
    explicit PrettyAdaptor(rapidjson::StringBuffer& buffer) : m_writer(buffer) {}
    void Separator() {}
    void Null() { m_writer.Null(); }
    void Bool(bool value) { m_writer.Bool(value); }
    void Int64(int64_t value) { m_writer.Int64(value); }
    void Double(double value) { m_writer.Double(value); }
    void String(const char* text, size_t size) { m_writer.String(text, static_cast<rapidjson::SizeType>(size)); }
    void Key(const char* text, size_t size) { m_writer.Key(text, static_cast<rapidjson::SizeType>(size)); }
    void StartObject() { m_writer.StartObject(); }
    void EndObject() { m_writer.EndObject(); }
    void StartArray() { m_writer.StartArray(); }
    void EndArray() { m_writer.EndArray(); }

private:
    rapidjson::PrettyWriter<rapidjson::StringBuffer> m_writer;
};

// What an encode works with, reused between calls. Encoding runs no Lua code (raw reads only), so
// one encode never starts inside another; `busy` tells when a previous one was cut short by a Lua
// error (memory only), and the box is then replaced.
struct EncodeBox {
    CompactWriter compact;
    rapidjson::StringBuffer prettyText;
    std::vector<std::vector<std::pair<const char*, size_t>>> keysByDepth;
    bool busy = false;
};

// Encodes Lua values. Failures (a value JSON cannot hold, nesting too deep) are returned, not
// raised: encode and dump report them as nil or false plus the message.
template <class W>
class Encoder {
public:
    Encoder(lua_State* L, W& writer, EncodeBox& box, const EncodeOptions& options, int objectMeta, int arrayMeta)
        : L(L), m_writer(writer), m_box(box), m_options(options), m_objectMeta(objectMeta), m_arrayMeta(arrayMeta) {}

    std::string error;

    bool Value(int idx, int depth) { return Typed(idx, lua_type(L, idx), depth); }

private:
    bool Typed(int idx, int type, int depth) {
        switch (type) {
            case LUA_TNIL: m_writer.Null(); return true;
            case LUA_TBOOLEAN: m_writer.Bool(lua_toboolean(L, idx) != 0); return true;
            case LUA_TNUMBER: return Number(idx);
            case LUA_TSTRING: {
                size_t size = 0;
                const char* text = lua_tolstring(L, idx, &size);
                m_writer.String(text, size);
                return true;
            }
            case LUA_TTABLE: return Table(idx, depth + 1);
            case LUA_TLIGHTUSERDATA:
                if (lua_touserdata(L, idx) == nullptr) {
                    m_writer.Null();
                    return true;
                }
                break;
            default: break;
        }
        return Fail(std::string("unsupported value type : ") + luaL_typename(L, idx));
    }

    bool Fail(std::string message) {
        if (error.empty()) error = std::move(message);
        return false;
    }

    bool Number(int idx) {
        if (lua_isinteger(L, idx)) {
            m_writer.Int64(static_cast<int64_t>(lua_tointeger(L, idx)));
            return true;
        }
        double value = lua_tonumber(L, idx);
        if (!std::isfinite(value)) return Fail("number is NaN or infinite: JSON cannot hold it");
        // Integral floats within the 64-bit range are written as integers ("1990", not "1990.0").
        if (value == std::floor(value) && value >= -9223372036854775808.0 && value < 9223372036854775808.0) {
            m_writer.Int64(static_cast<int64_t>(value));
            return true;
        }
        m_writer.Double(value);
        return true;
    }

    Shape MarkOf(int idx) {
        if (!lua_getmetatable(L, idx)) return Shape::Unmarked;
        Shape shape = Shape::Unmarked;
        if (lua_rawequal(L, -1, m_objectMeta)) {
            shape = Shape::Object;
        } else if (lua_rawequal(L, -1, m_arrayMeta)) {
            shape = Shape::Array;
        } else {
            lua_pushstring(L, kJsonType);
            if (lua_rawget(L, -2) == LUA_TSTRING) {
                const char* mark = lua_tostring(L, -1);
                if (std::strcmp(mark, "object") == 0) shape = Shape::Object;
                else if (std::strcmp(mark, "array") == 0) shape = Shape::Array;
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return shape;
    }

    // Arrays: tables marked so, and unmarked tables with a length; an unmarked empty table is an
    // array only with empty_table_as_array.
    bool IsArray(int idx, Shape shape) {
        if (shape != Shape::Unmarked) return shape == Shape::Array;
        if (lua_rawlen(L, idx) > 0) return true;
        if (!m_options.emptyTableAsArray) return false;
        lua_pushnil(L);
        if (lua_next(L, idx) == 0) return true;
        lua_pop(L, 2);
        return false;
    }

    bool Table(int idx, int depth) {
        if (depth > m_options.maxDepth) return Fail("nesting deeper than " + std::to_string(m_options.maxDepth) + " (a table that contains itself?)");
        if (!lua_checkstack(L, 6)) return Fail("out of Lua stack");
        idx = lua_absindex(L, idx);
        if (IsArray(idx, MarkOf(idx))) return Array(idx, depth);
        return m_options.sortKeys ? SortedObject(idx, depth) : Object(idx, depth);
    }

    bool Array(int idx, int depth) {
        // Elements 1..the raw length; holes below it are written as null.
        auto size = static_cast<lua_Integer>(lua_rawlen(L, idx));
        m_writer.StartArray();
        // Elements are fetched a run at a time and dropped together: one stack reset per run.
        constexpr int kRun = 32;
        if (!lua_checkstack(L, kRun + 6)) return Fail("out of Lua stack");
        int base = lua_gettop(L);
        int types[kRun];
        for (lua_Integer i = 1; i <= size; i += kRun) {
            int n = static_cast<int>(std::min<lua_Integer>(kRun, size - i + 1));
            for (int j = 0; j < n; ++j) types[j] = lua_rawgeti(L, idx, i + j);
            for (int j = 0; j < n; ++j) {
                if (i + j > 1) m_writer.Separator();
                int slot = base + 1 + j;
                // The scalars that fill long arrays are written here, the rest by Typed.
                if (types[j] == LUA_TBOOLEAN) {
                    m_writer.Bool(lua_toboolean(L, slot) != 0);
                } else if (types[j] == LUA_TNUMBER && lua_isinteger(L, slot)) {
                    m_writer.Int64(static_cast<int64_t>(lua_tointeger(L, slot)));
                } else if (types[j] == LUA_TLIGHTUSERDATA && lua_touserdata(L, slot) == nullptr) {
                    m_writer.Null();
                } else if (!Typed(slot, types[j], depth)) {
                    lua_settop(L, base);
                    return false;
                }
            }
            lua_settop(L, base);
        }
        m_writer.EndArray();
        return true;
    }

    // Only string keys are written; other keys and their values are left out.
    bool Object(int idx, int depth) {
        m_writer.StartObject();
        bool first = true;
        lua_pushnil(L);
        while (lua_next(L, idx)) {
            if (lua_type(L, -2) == LUA_TSTRING) {
                if (!first) m_writer.Separator();
                first = false;
                size_t size = 0;
                const char* key = lua_tolstring(L, -2, &size);
                m_writer.Key(key, size);
                int slot = lua_gettop(L);
                int type = lua_type(L, slot);
                if (type == LUA_TSTRING) {
                    const char* text = lua_tolstring(L, slot, &size);
                    m_writer.String(text, size);
                } else if (type == LUA_TNUMBER && lua_isinteger(L, slot)) {
                    m_writer.Int64(static_cast<int64_t>(lua_tointeger(L, slot)));
                } else if (type == LUA_TBOOLEAN) {
                    m_writer.Bool(lua_toboolean(L, slot) != 0);
                } else if (!Typed(slot, type, depth)) {
                    lua_pop(L, 2);
                    return false;
                }
            }
            lua_pop(L, 1);
        }
        m_writer.EndObject();
        return true;
    }

    bool SortedObject(int idx, int depth) {
        if (m_box.keysByDepth.size() <= static_cast<size_t>(depth)) m_box.keysByDepth.resize(static_cast<size_t>(depth) + 1);
        auto& keys = m_box.keysByDepth[static_cast<size_t>(depth)];
        keys.clear();
        // The key strings stay alive as keys of the table, which the encoder never changes.
        lua_pushnil(L);
        while (lua_next(L, idx)) {
            lua_pop(L, 1);
            if (lua_type(L, -1) == LUA_TSTRING) {
                size_t size = 0;
                const char* key = lua_tolstring(L, -1, &size);
                keys.emplace_back(key, size);
            }
        }
        std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
            int order = std::memcmp(a.first, b.first, std::min(a.second, b.second));
            return order != 0 ? order < 0 : a.second < b.second;
        });
        m_writer.StartObject();
        // By index: deeper levels use other entries of keysByDepth and may move this one.
        size_t count = keys.size();
        for (size_t i = 0; i < count; ++i) {
            if (i > 0) m_writer.Separator();
            auto key = m_box.keysByDepth[static_cast<size_t>(depth)][i];
            m_writer.Key(key.first, key.second);
            lua_pushlstring(L, key.first, key.second);
            lua_rawget(L, idx);
            bool ok = Value(lua_gettop(L), depth);
            lua_pop(L, 1);
            if (!ok) return false;
        }
        m_writer.EndObject();
        return true;
    }

    lua_State* L;
    W& m_writer;
    EncodeBox& m_box;
    const EncodeOptions& m_options;
    int m_objectMeta;
    int m_arrayMeta;
};

bool BoolOption(lua_State* L, int options, const char* name) {
    lua_getfield(L, options, name);
    bool on = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return on;
}

// Reads an options table (or nothing) at `idx`; raises for any other value.
EncodeOptions ParseOptions(lua_State* L, int idx) {
    EncodeOptions parsed;
    if (lua_type(L, idx) == LUA_TTABLE) {
        parsed.pretty = BoolOption(L, idx, "pretty");
        parsed.sortKeys = BoolOption(L, idx, "sort_keys");
        parsed.emptyTableAsArray = BoolOption(L, idx, "empty_table_as_array");
        if (lua_getfield(L, idx, "max_depth") != LUA_TNIL) {
            int isInteger = 0;
            lua_Integer depth = lua_tointegerx(L, -1, &isInteger);
            if (!isInteger || depth < 1 || depth > kMaxDepth) {
                luaL_error(L, "rapidjson: max_depth must be an integer from 1 to %d", kMaxDepth);
            }
            parsed.maxDepth = static_cast<int>(depth);
        }
        lua_pop(L, 1);
    } else if (!lua_isnoneornil(L, idx)) {
        luaL_typeerror(L, idx, "table");
    }
    return parsed;
}

void PushMetas(lua_State* L) {
    luaL_getmetatable(L, kObjectMeta);
    luaL_getmetatable(L, kArrayMeta);
}

// The writer box of L, fresh when the last encode did not finish.
EncodeBox& AcquireEncodeBox(lua_State* L) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kEncodeBoxKey) == LUA_TUSERDATA) {
        auto* box = static_cast<EncodeBox*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        if (!box->busy) return *box;
    } else {
        lua_pop(L, 1);
    }
    EncodeBox* box = NewBox<EncodeBox>(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kEncodeBoxKey);
    return *box;
}

// Encodes the value at `value`; pushes the text, or nil and a message.
int PushEncodedWith(lua_State* L, int value, const EncodeOptions& options) {
    value = lua_absindex(L, value);
    PushMetas(L);
    int objectMeta = lua_gettop(L) - 1;
    EncodeBox& box = AcquireEncodeBox(L);
    box.busy = true;
    bool ok = false;
    std::string error;
    const char* text = nullptr;
    size_t size = 0;
    if (options.pretty) {
        box.prettyText.Clear();
        PrettyAdaptor writer(box.prettyText);
        Encoder<PrettyAdaptor> encoder(L, writer, box, options, objectMeta, objectMeta + 1);
        ok = encoder.Value(value, 0);
        error.swap(encoder.error);
        text = box.prettyText.GetString();
        size = box.prettyText.GetSize();
    } else {
        box.compact.Clear();
        Encoder<CompactWriter> encoder(L, box.compact, box, options, objectMeta, objectMeta + 1);
        ok = encoder.Value(value, 0);
        error.swap(encoder.error);
        text = box.compact.data();
        size = box.compact.size();
    }
    lua_pop(L, 2);
    if (ok) {
        lua_pushlstring(L, text, size);
    } else {
        lua_pushnil(L);
        lua_pushlstring(L, error.data(), error.size());
    }
    // A large document's buffers are given back rather than kept for the next encode.
    if (size > (1u << 20)) {
        box.compact.Release();
        box.prettyText.ShrinkToFit();
    }
    box.busy = false;
    return ok ? 1 : 2;
}

// Forwards parse events to a document, refusing nesting deeper than kMaxDepth: deeper values could
// not be turned into Lua values, and RapidJSON frees values recursively.
// The double a number's text names, correctly rounded (std::from_chars), as Lua's own tonumber
// gives it: RapidJSON's fast conversion can be a unit in the last place off, and its exact one
// reads outside its tables on some inputs. `at` is the reader's position in [text, end) when it
// reports the number: the number's first character when the reader works on a copy of the stream
// (string streams), just past the number otherwise. False for a number too large for a double
// (the reader refuses larger exponents the same way); too small reads as the reader has it.
bool ExactNumber(const char* text, const char* end, const char* at, double approximate, double& value) {
    const char* begin = at;
    const char* last = end;
    if (at >= end || !(*at == '-' || (*at >= '0' && *at <= '9'))) {
        last = at;
        auto numeric = [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; };
        while (begin > text && numeric(begin[-1])) --begin;
    }
    value = approximate;
    auto [p, ec] = std::from_chars(begin, last, value);
    if (ec == std::errc::result_out_of_range) {
        if (std::isinf(approximate) || std::fabs(approximate) > 1) return false;
        value = approximate;
    } else if (ec != std::errc()) {
        value = approximate;
    }
    return true;
}

class DepthGuard {
public:
    // `cursor` is the reader's position in the text [text, text + size) being parsed.
    DepthGuard(rapidjson::Document& doc, const char* text, size_t size, const char* const* cursor)
        : m_doc(doc), m_text(text), m_end(text + size), m_cursor(cursor) {}
    bool Null() { return m_doc.Null(); }
    bool Bool(bool b) { return m_doc.Bool(b); }
    bool Int(int i) { return m_doc.Int(i); }
    bool Uint(unsigned u) { return m_doc.Uint(u); }
    bool Int64(int64_t i) { return m_doc.Int64(i); }
    bool Uint64(uint64_t u) { return m_doc.Uint64(u); }
    bool Double(double d) {
        double value = d;
        if (!ExactNumber(m_text, m_end, *m_cursor, d, value)) {
            numberTooBig = true;
            return false;
        }
        return m_doc.Double(value);
    }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return m_doc.RawNumber(s, n, copy); }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return m_doc.String(s, n, copy); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return m_doc.Key(s, n, copy); }
    bool StartObject() { return Enter() && m_doc.StartObject(); }
    bool EndObject(rapidjson::SizeType n) { --m_depth; return m_doc.EndObject(n); }
    bool StartArray() { return Enter() && m_doc.StartArray(); }
    bool EndArray(rapidjson::SizeType n) { --m_depth; return m_doc.EndArray(n); }

    bool tooDeep = false;
    bool numberTooBig = false;

private:
    bool Enter() {
        if (++m_depth > kMaxDepth) {
            tooDeep = true;
            return false;
        }
        return true;
    }
    rapidjson::Document& m_doc;
    const char* m_text;
    const char* m_end;
    const char* const* m_cursor;
    int m_depth = 0;
};

// Pushes a parsed value as Lua values: tables made with room for all their elements and members
// (objects and arrays marked with the metatables at objectMeta / arrayMeta), null as
// rapidjson.null, integers that fit in 64 bits as Lua integers, other numbers as floats. Of a key
// given twice, the last value stays. False, with nothing pushed, for a value nested deeper than
// kMaxDepth or when the Lua stack cannot grow.
bool PushTree(lua_State* L, const rapidjson::Value& v, int objectMeta, int arrayMeta, int depth) {
    switch (v.GetType()) {
        case rapidjson::kNullType: lua_pushlightuserdata(L, nullptr); return true;
        case rapidjson::kFalseType: lua_pushboolean(L, 0); return true;
        case rapidjson::kTrueType: lua_pushboolean(L, 1); return true;
        case rapidjson::kNumberType:
            if (v.IsInt64()) lua_pushinteger(L, static_cast<lua_Integer>(v.GetInt64()));
            else if (v.IsUint64()) lua_pushnumber(L, static_cast<lua_Number>(v.GetUint64()));
            else lua_pushnumber(L, v.GetDouble());
            return true;
        case rapidjson::kStringType: lua_pushlstring(L, v.GetString(), v.GetStringLength()); return true;
        case rapidjson::kArrayType: {
            if (depth >= kMaxDepth || !lua_checkstack(L, 4)) return false;
            rapidjson::SizeType size = v.Size();
            lua_createtable(L, static_cast<int>(size), 0);
            lua_pushvalue(L, arrayMeta);
            lua_setmetatable(L, -2);
            for (rapidjson::SizeType i = 0; i < size; ++i) {
                if (!PushTree(L, v[i], objectMeta, arrayMeta, depth + 1)) {
                    lua_pop(L, 1);
                    return false;
                }
                lua_rawseti(L, -2, static_cast<lua_Integer>(i) + 1);
            }
            return true;
        }
        case rapidjson::kObjectType: {
            if (depth >= kMaxDepth || !lua_checkstack(L, 4)) return false;
            lua_createtable(L, 0, static_cast<int>(v.MemberCount()));
            lua_pushvalue(L, objectMeta);
            lua_setmetatable(L, -2);
            for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) {
                lua_pushlstring(L, m->name.GetString(), m->name.GetStringLength());
                if (!PushTree(L, m->value, objectMeta, arrayMeta, depth + 1)) {
                    lua_pop(L, 2);
                    return false;
                }
                lua_rawset(L, -3);
            }
            return true;
        }
    }
    return false;
}

// SAX handler that builds Lua values on the stack: each container's table is made when it starts
// and takes each value as it comes. A table is made with room for as many elements or members as
// the last container of its kind at the same depth had: arrays of objects usually repeat one
// shape, and their tables then never grow while they are filled.
class Decoder {
public:
    struct Frame {
        int table;          // stack index of the container's table
        lua_Integer count;  // elements or members stored
        bool array;
    };

    // `cursor` is the reader's position in the text (parsed in place, `size` bytes); numbers are
    // read again from the text there.
    Decoder(lua_State* L, std::vector<Frame>& frames, std::vector<int>& hints, const char* text, size_t size,
            char* const* cursor, int objectMeta, int arrayMeta)
        : L(L), m_frames(frames), m_hints(hints), m_text(text), m_end(text + size), m_cursor(cursor),
          m_objectMeta(objectMeta), m_arrayMeta(arrayMeta) {}

    bool Null() {
        lua_pushlightuserdata(L, nullptr);
        return Stored();
    }
    bool Bool(bool value) {
        lua_pushboolean(L, value);
        return Stored();
    }
    bool Int(int value) { return Integer(value); }
    bool Uint(unsigned value) { return Integer(value); }
    bool Int64(int64_t value) { return Integer(value); }
    bool Uint64(uint64_t value) {
        // Above the signed range the value can only be kept as a float.
        if (value > static_cast<uint64_t>(INT64_MAX)) {
            lua_pushnumber(L, static_cast<lua_Number>(value));
            return Stored();
        }
        return Integer(static_cast<int64_t>(value));
    }
    // Numbers are converted again from their text, exactly (ExactNumber).
    bool Double(double approximate) {
        double value = approximate;
        if (!ExactNumber(m_text, m_end, *m_cursor, approximate, value)) {
            numberTooBig = true;
            return false;
        }
        lua_pushnumber(L, value);
        return Stored();
    }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
    bool String(const char* text, rapidjson::SizeType size, bool) {
        lua_pushlstring(L, text, size);
        return Stored();
    }
    bool Key(const char* text, rapidjson::SizeType size, bool) {
        lua_pushlstring(L, text, size);
        return true;
    }
    bool StartObject() { return Open(false); }
    bool EndObject(rapidjson::SizeType) { return Close(); }
    bool StartArray() { return Open(true); }
    bool EndArray(rapidjson::SizeType) { return Close(); }

    bool tooDeep = false;
    bool numberTooBig = false;

private:
    // Tables are not made larger than this from a hint alone.
    static constexpr int kMaxHint = 1 << 16;

    bool Integer(int64_t value) {
        lua_pushinteger(L, static_cast<lua_Integer>(value));
        return Stored();
    }

    int& Hint(bool array) { return m_hints[2 * m_frames.size() + (array ? 1 : 0)]; }

    bool Open(bool array) {
        if (m_frames.size() >= static_cast<size_t>(kMaxDepth) || !lua_checkstack(L, 6)) {
            tooDeep = true;
            return false;
        }
        int hint = Hint(array);
        if (array) lua_createtable(L, hint, 0);
        else lua_createtable(L, 0, hint);
        lua_pushvalue(L, array ? m_arrayMeta : m_objectMeta);
        lua_setmetatable(L, -2);
        m_frames.push_back(Frame{lua_gettop(L), 0, array});
        return true;
    }

    bool Close() {
        Frame f = m_frames.back();
        m_frames.pop_back();
        Hint(f.array) = static_cast<int>(std::min<lua_Integer>(f.count, kMaxHint));
        return Stored();
    }

    bool Stored() {
        if (m_frames.empty()) return true;  // the root value stays on the stack
        Frame& f = m_frames.back();
        ++f.count;
        if (f.array) lua_rawseti(L, f.table, f.count);
        else lua_rawset(L, f.table);  // of a key given twice, the last value stays
        return true;
    }

    lua_State* L;
    std::vector<Frame>& m_frames;
    std::vector<int>& m_hints;
    const char* m_text;
    const char* m_end;
    char* const* m_cursor;
    int m_objectMeta;
    int m_arrayMeta;
};

// The reader and document reused between decodes; as for EncodeBox, `busy` marks one cut short.
struct DecodeBox {
    rapidjson::Reader reader;
    std::vector<char> text;  // a copy of the text, parsed in place: strings are not copied again
    std::vector<Decoder::Frame> frames;
    std::vector<int> hints = std::vector<int>(2 * kMaxDepth + 2, 0);  // by depth: object, array size
    bool busy = false;
};

DecodeBox& AcquireDecodeBox(lua_State* L) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kDecodeBoxKey) == LUA_TUSERDATA) {
        auto* box = static_cast<DecodeBox*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        if (!box->busy) return *box;
    } else {
        lua_pop(L, 1);
    }
    DecodeBox* box = NewBox<DecodeBox>(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kDecodeBoxKey);
    return *box;
}

// A UTF-8 byte-order mark, which editors on some platforms put in front of JSON files.
void SkipBom(const char*& text, size_t& size) {
    if (size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        text += 3;
        size -= 3;
    }
}

// In place: the text is copied once, strings are unescaped where they lie and not copied again.
constexpr unsigned kParseFlags = rapidjson::kParseInsituFlag;
// What the documents (Document, SchemaDocument) parse with; their numbers go through ExactNumber.
constexpr unsigned kDocumentFlags = rapidjson::kParseIterativeFlag;

// Decodes text; pushes the value, or nil and a message.
int PushDecoded(lua_State* L, const char* text, size_t size) {
    SkipBom(text, size);
    PushMetas(L);
    int objectMeta = lua_gettop(L) - 1;
    DecodeBox& box = AcquireDecodeBox(L);
    box.busy = true;
    box.text.assign(text, text + size);
    box.text.push_back('\0');
    box.frames.clear();
    std::fill(box.hints.begin(), box.hints.end(), 0);
    int base = lua_gettop(L);
    rapidjson::InsituStringStream stream(box.text.data());
    Decoder decoder(L, box.frames, box.hints, box.text.data(), size, &stream.src_, objectMeta, objectMeta + 1);
    rapidjson::ParseResult result = box.reader.Parse<kParseFlags>(stream, decoder);
    size_t end = stream.Tell();
    if (box.text.capacity() > (1u << 20)) std::vector<char>().swap(box.text);
    box.busy = false;
    // The reader takes a zero byte for the end of the text; anything after one is still trailing data.
    if (result && end == size) {
        lua_replace(L, objectMeta);
        lua_settop(L, objectMeta);
        return 1;
    }
    lua_settop(L, base - 2);
    lua_pushnil(L);
    if (result) {
        const char* message = rapidjson::GetParseError_En(rapidjson::kParseErrorDocumentRootNotSingular);
        lua_pushfstring(L, "%s (at offset %d)", message, static_cast<int>(end));
    } else if (decoder.tooDeep) {
        lua_pushfstring(L, "nesting deeper than %d (at offset %d)", kMaxDepth, static_cast<int>(result.Offset()));
    } else if (decoder.numberTooBig) {
        lua_pushfstring(L, "%s (at offset %d)", rapidjson::GetParseError_En(rapidjson::kParseErrorNumberTooBig),
                        static_cast<int>(result.Offset()));
    } else {
        lua_pushfstring(L, "%s (at offset %d)", rapidjson::GetParseError_En(result.Code()), static_cast<int>(result.Offset()));
    }
    return 2;
}

// encode(value [, options]) -> text, or nil and a message for a value JSON cannot hold. Raises
// only for options that are not a table.
int Encode(lua_State* L) {
    luaL_checkany(L, 1);
    EncodeOptions options = ParseOptions(L, 2);
    return PushEncodedWith(L, 1, options);
}

// decode(text) / decode(pointer, length) -> value, or nil and a message. The pointer form reads
// only bytes that pb.unsafe.touserdata handed out.
int Decode(lua_State* L) {
    size_t size = 0;
    const char* text = nullptr;
    if (lua_type(L, 1) == LUA_TLIGHTUSERDATA && !IsNull(L, 1)) {
        text = luamodules::CheckHanded(L, 1, 2, &size);
    } else {
        text = luaL_checklstring(L, 1, &size);
    }
    return PushDecoded(L, text, size);
}

// Reads a whole regular file into a Lua string; pushes it, or nil and a message naming the file
// (a directory fails on its first read).
bool PushFile(lua_State* L, const char* path) {
    bool ok = false;
    {
        std::string bytes;
        std::string error;
        FILE* file = std::fopen(path, "rb");
        if (file != nullptr) {
            char chunk[16384];
            size_t n = 0;
            while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
            ok = std::ferror(file) == 0;
            int savedErrno = errno;
            std::fclose(file);
            errno = savedErrno;
        }
        if (ok) {
            lua_pushlstring(L, bytes.data(), bytes.size());
        } else {
            error = std::string(path) + ": " + std::strerror(errno);
            lua_pushnil(L);
            lua_pushlstring(L, error.data(), error.size());
        }
    }
    return ok;
}

// load(path) -> value, or nil and a message for a file that cannot be read or is not JSON.
int Load(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    if (!PushFile(L, path)) return 2;
    size_t size = 0;
    const char* text = lua_tolstring(L, -1, &size);
    return PushDecoded(L, text, size);
}

// dump(value, path [, options]) -> true, or false and a message when the value cannot be encoded
// or the file cannot be written.
int Dump(lua_State* L) {
    luaL_checkany(L, 1);
    const char* path = luaL_checkstring(L, 2);
    EncodeOptions options = ParseOptions(L, 3);
    if (PushEncodedWith(L, 1, options) == 2) {
        lua_pushboolean(L, 0);
        lua_replace(L, -3);
        return 2;
    }
    size_t size = 0;
    const char* text = lua_tolstring(L, -1, &size);
    FILE* file = std::fopen(path, "wb");
    bool ok = file != nullptr && std::fwrite(text, 1, size, file) == size;
    int savedErrno = errno;
    if (file != nullptr && std::fclose(file) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        lua_pushboolean(L, 0);
        lua_pushfstring(L, "%s: %s", path, std::strerror(savedErrno));
        return 2;
    }
    lua_pushboolean(L, 1);
    return 1;
}

// object([t]) / array([t]): marks t (or a new table). A table that already has a metatable gets the
// mark written into that metatable, which every table sharing it then carries too.
int Mark(lua_State* L, const char* meta, const char* mark) {
    if (lua_isnoneornil(L, 1)) {
        lua_settop(L, 0);
        lua_newtable(L);
    } else {
        luaL_checktype(L, 1, LUA_TTABLE);
        lua_settop(L, 1);
    }
    if (lua_getmetatable(L, 1)) {
        lua_pushstring(L, mark);
        lua_setfield(L, -2, kJsonType);
        lua_pop(L, 1);
    } else {
        luaL_setmetatable(L, meta);
    }
    return 1;
}

int Object(lua_State* L) { return Mark(L, kObjectMeta, "object"); }
int Array(lua_State* L) { return Mark(L, kArrayMeta, "array"); }

Shape MarkOf(lua_State* L, int idx) {
    if (!lua_getmetatable(L, idx)) return Shape::Unmarked;
    lua_pushstring(L, kJsonType);
    lua_rawget(L, -2);
    Shape shape = Shape::Unmarked;
    if (lua_type(L, -1) == LUA_TSTRING) {
        const char* mark = lua_tostring(L, -1);
        if (std::strcmp(mark, "object") == 0) shape = Shape::Object;
        else if (std::strcmp(mark, "array") == 0) shape = Shape::Array;
    }
    lua_pop(L, 2);
    return shape;
}

int IsShape(lua_State* L, Shape shape) {
    lua_pushboolean(L, lua_type(L, 1) == LUA_TTABLE && MarkOf(L, 1) == shape);
    return 1;
}

int IsObject(lua_State* L) { return IsShape(L, Shape::Object); }
int IsArray(lua_State* L) { return IsShape(L, Shape::Array); }

// ---- Document, SchemaDocument, SchemaValidator -------------------------------------------

constexpr const char* kDocumentMeta = "rapidjson.Document";
constexpr const char* kSchemaMeta = "rapidjson.SchemaDocument";
constexpr const char* kValidatorMeta = "rapidjson.SchemaValidator";

// Parses text into `doc`, which changes only on success; otherwise false and a message. Raises
// nothing.
bool ParseInto(rapidjson::Document& doc, const char* text, size_t size, std::string& error) {
    SkipBom(text, size);
    struct Generator {
        const char* text;
        size_t size;
        rapidjson::ParseResult result;
        bool tooDeep = false;
        size_t end = 0;
        bool numberTooBig = false;
        bool operator()(rapidjson::Document& d) {
            rapidjson::MemoryStream stream(text, size);
            DepthGuard guard(d, text, size, &stream.src_);
            rapidjson::Reader reader;
            result = reader.Parse<kDocumentFlags>(stream, guard);
            tooDeep = guard.tooDeep;
            numberTooBig = guard.numberTooBig;
            end = stream.Tell();
            return !result.IsError() && end == size;
        }
    } generator{text, size, {}};
    rapidjson::Document parsed;
    parsed.Populate(generator);
    if (generator.result.IsError() || generator.end != size) {
        char where[32];
        if (generator.tooDeep) {
            std::snprintf(where, sizeof where, "%d", kMaxDepth);
            error = std::string("nesting deeper than ") + where;
        } else if (generator.numberTooBig) {
            error = rapidjson::GetParseError_En(rapidjson::kParseErrorNumberTooBig);
        } else if (generator.result.IsError()) {
            error = rapidjson::GetParseError_En(generator.result.Code());
        } else {
            error = rapidjson::GetParseError_En(rapidjson::kParseErrorDocumentRootNotSingular);
        }
        std::snprintf(where, sizeof where, "%d", static_cast<int>(generator.result.IsError() ? generator.result.Offset() : generator.end));
        error += std::string(" (at offset ") + where + ")";
        return false;
    }
    doc.Swap(parsed);
    return true;
}

struct DocumentBox {
    rapidjson::Document doc;
};

struct SchemaBox {
    std::unique_ptr<rapidjson::SchemaDocument> schema;
};

struct ValidatorBox {
    std::unique_ptr<rapidjson::SchemaValidator> validator;  // uses the SchemaDocument in the user value
};

rapidjson::Document& CheckDocument(lua_State* L, int idx) {
    return static_cast<DocumentBox*>(luaL_checkudata(L, idx, kDocumentMeta))->doc;
}

template <class T>
T* NewObject(lua_State* L, const char* meta, int userValues) {
    void* memory = lua_newuserdatauv(L, sizeof(T), userValues);
    T* object = new (memory) T();
    luaL_setmetatable(L, meta);
    return object;
}

// Pushes the JSON value as a Lua value (as decode would make it).
void PushJsonValue(lua_State* L, const rapidjson::Value& value) {
    int base = lua_gettop(L);
    PushMetas(L);
    if (!PushTree(L, value, base + 1, base + 2, 0)) {
        lua_settop(L, base);
        luaL_error(L, "rapidjson: value nested deeper than %d", kMaxDepth);
    }
    lua_replace(L, base + 1);
    lua_settop(L, base + 1);
}

// Leaves on the stack the JSON text of the Lua value at idx: a string is taken as JSON text
// when `textIsJson`, anything else (strings too otherwise) is encoded. Raises, naming `who`, for a
// value that does not encode.
void PushJsonText(lua_State* L, int idx, bool textIsJson, const char* who) {
    if (textIsJson && lua_type(L, idx) == LUA_TSTRING) {
        lua_pushvalue(L, idx);
    } else if (PushEncodedWith(L, idx, EncodeOptions()) == 2) {
        lua_pushfstring(L, "%s: %s", who, lua_tostring(L, -1));
        lua_error(L);
    }
}

// Fills `doc` from the Lua value at idx (see PushJsonText); raises on bad text or values.
void FillDocument(lua_State* L, rapidjson::Document& doc, int idx, bool textIsJson, const char* who) {
    if (luaL_testudata(L, idx, kDocumentMeta) != nullptr) {
        doc.CopyFrom(CheckDocument(L, idx), doc.GetAllocator());
        return;
    }
    PushJsonText(L, idx, textIsJson, who);
    size_t size = 0;
    const char* text = lua_tolstring(L, -1, &size);
    bool ok = false;
    {
        std::string error;
        ok = ParseInto(doc, text, size, error);
        if (!ok) lua_pushfstring(L, "%s: %s", who, error.c_str());
    }
    if (!ok) lua_error(L);
    lua_pop(L, 1);
}

// Document([text | table | Document]) -> a new document: JSON text parsed (raises on bad text), a
// table converted, or a copy; null without an argument. nil, booleans and numbers are refused.
int DocumentNew(lua_State* L) {
    bool given = lua_gettop(L) >= 1;
    if (given && lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TTABLE && luaL_testudata(L, 1, kDocumentMeta) == nullptr) {
        return luaL_typeerror(L, 1, "string, table or rapidjson.Document");
    }
    lua_settop(L, 1);
    DocumentBox* box = NewObject<DocumentBox>(L, kDocumentMeta, 0);
    if (given) FillDocument(L, box->doc, 1, true, "rapidjson.Document");
    return 1;
}

// doc:parse(text) -> true, or nil and a message; the document changes only on success.
int DocumentParse(lua_State* L) {
    rapidjson::Document& doc = CheckDocument(L, 1);
    size_t size = 0;
    const char* text = luaL_checklstring(L, 2, &size);
    bool ok = false;
    {
        std::string error;
        ok = ParseInto(doc, text, size, error);
        if (!ok) lua_pushlstring(L, error.data(), error.size());
    }
    if (!ok) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    lua_pushboolean(L, 1);
    return 1;
}

// doc:parseFile(path) -> as parse; nil and a message also when the file cannot be read.
int DocumentParseFile(lua_State* L) {
    CheckDocument(L, 1);
    const char* path = luaL_checkstring(L, 2);
    if (!PushFile(L, path)) return 2;
    lua_replace(L, 2);
    lua_settop(L, 2);
    return DocumentParse(L);
}

const char* PointerErrorText(rapidjson::PointerParseErrorCode code) {
    switch (code) {
        case rapidjson::kPointerParseErrorTokenMustBeginWithSolidus: return "a token must begin with '/'";
        case rapidjson::kPointerParseErrorInvalidEscape: return "invalid escape ('~' must be followed by 0 or 1)";
        case rapidjson::kPointerParseErrorInvalidPercentEncoding: return "invalid percent encoding";
        case rapidjson::kPointerParseErrorCharacterMustPercentEncode: return "a character must be percent-encoded";
        default: return "invalid pointer";
    }
}

// Runs `use` with the pointer at idx; raises (after the pointer is gone) when it does not parse or
// has more tokens than a document may nest.
template <class Use>
void WithPointer(lua_State* L, int idx, Use use) {
    size_t size = 0;
    const char* text = luaL_optlstring(L, idx, "", &size);
    bool ok = false;
    {
        rapidjson::Pointer pointer(text, size);
        if (!pointer.IsValid()) {
            lua_pushfstring(L, "rapidjson: invalid JSON pointer '%s': %s at offset %d", text,
                            PointerErrorText(pointer.GetParseErrorCode()), static_cast<int>(pointer.GetParseErrorOffset()));
        } else if (pointer.GetTokenCount() > static_cast<size_t>(kMaxDepth)) {
            lua_pushfstring(L, "rapidjson: JSON pointer '%s' has more than %d tokens", text, kMaxDepth);
        } else {
            ok = true;
            use(pointer);
        }
    }
    if (!ok) lua_error(L);
}

// doc:get([pointer [, default]]) -> the value at pointer (the whole document by default) as a Lua
// value, or `default` (nil when not given) when nothing is there. The document is not changed.
int DocumentGet(lua_State* L) {
    rapidjson::Document& doc = CheckDocument(L, 1);
    lua_settop(L, 3);
    const rapidjson::Value* found = nullptr;
    WithPointer(L, 2, [&](const rapidjson::Pointer& pointer) { found = pointer.Get(doc); });
    // Pointers hold no references into the document, so `found` stays valid after the pointer.
    if (found == nullptr) {
        lua_pushvalue(L, 3);
        return 1;
    }
    PushJsonValue(L, *found);
    return 1;
}

// doc:set(pointer, value): puts a copy of the Lua value (or of a Document) at pointer, creating the
// objects and arrays on the way ("-" appends to an array).
int DocumentSet(lua_State* L) {
    rapidjson::Document& doc = CheckDocument(L, 1);
    luaL_checkstring(L, 2);
    luaL_checkany(L, 3);
    lua_settop(L, 3);
    // The value is converted before the pointer exists, so a bad value raises with nothing to free.
    DocumentBox* value = NewObject<DocumentBox>(L, kDocumentMeta, 0);
    FillDocument(L, value->doc, 3, false, "rapidjson.Document:set");
    WithPointer(L, 2, [&](const rapidjson::Pointer& pointer) {
        rapidjson::Value copy(value->doc, doc.GetAllocator());
        pointer.Set(doc, copy, doc.GetAllocator());
    });
    return 0;
}

// Pushes the document's text with the encode options at `options` (pretty is the one that applies).
struct DocumentTextBox {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> compact{buffer};
    rapidjson::PrettyWriter<rapidjson::StringBuffer> pretty{buffer};
};

void PushDocumentText(lua_State* L, const rapidjson::Document& doc, int options) {
    EncodeOptions parsed = ParseOptions(L, options);
    DocumentTextBox* box = NewBox<DocumentTextBox>(L);
    if (parsed.pretty) {
        doc.Accept(box->pretty);
    } else {
        doc.Accept(box->compact);
    }
    lua_pushlstring(L, box->buffer.GetString(), box->buffer.GetSize());
    lua_remove(L, -2);
}

// doc:stringify([{pretty = true}]) -> text
int DocumentStringify(lua_State* L) {
    rapidjson::Document& doc = CheckDocument(L, 1);
    PushDocumentText(L, doc, 2);
    return 1;
}

// doc:save(path [, {pretty = true}]) -> true, or nil and a message.
int DocumentSave(lua_State* L) {
    rapidjson::Document& doc = CheckDocument(L, 1);
    const char* path = luaL_checkstring(L, 2);
    PushDocumentText(L, doc, 3);
    size_t size = 0;
    const char* text = lua_tolstring(L, -1, &size);
    FILE* file = std::fopen(path, "wb");
    bool ok = file != nullptr && std::fwrite(text, 1, size, file) == size;
    int savedErrno = errno;
    if (file != nullptr && std::fclose(file) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        lua_pushnil(L);
        lua_pushfstring(L, "cannot write '%s': %s", path, std::strerror(savedErrno));
        return 2;
    }
    lua_pushboolean(L, 1);
    return 1;
}

template <class T>
int DestroyObject(lua_State* L) {
    static_cast<T*>(lua_touserdata(L, 1))->~T();
    return 0;
}

int DocumentToString(lua_State* L) {
    lua_pushfstring(L, "rapidjson.Document: %p", lua_touserdata(L, 1));
    return 1;
}

// RapidJSON's schema regex asserts (aborts) on some malformed patterns and, given a quantifier with
// nothing before it, reads an empty stack; large counts make it build huge automata. So patterns
// are checked first: brackets balanced, every quantifier after an atom, counts at most 1000.
bool PatternIsSafe(const char* p, size_t size) {
    constexpr unsigned kMaxCount = 1000;
    int depth = 0;
    bool atom = false;  // what came last can take a quantifier
    for (size_t i = 0; i < size; ++i) {
        char c = p[i];
        switch (c) {
            case '\\':
                if (++i >= size) return false;
                atom = true;
                break;
            case '[': {
                // A class ends at the first ']' after its first character; escapes may hide one.
                size_t j = i + 1;
                if (j < size && p[j] == '^') ++j;
                if (j < size && p[j] == ']') ++j;
                while (j < size && p[j] != ']') j += p[j] == '\\' ? 2 : 1;
                if (j >= size) return false;
                i = j;
                atom = true;
                break;
            }
            case '(': ++depth; atom = false; break;
            case ')':
                if (--depth < 0) return false;
                atom = true;
                break;
            case '|': atom = false; break;
            case '?': case '*': case '+':
                if (!atom) return false;
                atom = false;
                break;
            case '{': {
                if (!atom) return false;
                size_t j = i + 1;
                unsigned long n = 0;
                bool digits = false;
                while (j < size && p[j] != '}') {
                    if (p[j] >= '0' && p[j] <= '9') {
                        n = n * 10 + static_cast<unsigned long>(p[j] - '0');
                        if (n > kMaxCount) return false;
                        digits = true;
                    } else if (p[j] == ',') {
                        n = 0;
                    } else {
                        return false;
                    }
                    ++j;
                }
                if (j >= size || !digits) return false;
                i = j;
                atom = false;
                break;
            }
            case '}': case ']': return false;
            default: atom = true; break;
        }
    }
    return depth == 0;
}

// Pushes a message and returns false when a "pattern" or "patternProperties" key anywhere in the
// schema is not safe to compile.
bool CheckPatterns(lua_State* L, const rapidjson::Value& schema, int depth) {
    if (depth > kMaxDepth) return true;  // the document itself never nests deeper
    if (schema.IsArray()) {
        for (const rapidjson::Value& item : schema.GetArray()) {
            if (!CheckPatterns(L, item, depth + 1)) return false;
        }
        return true;
    }
    if (!schema.IsObject()) return true;
    for (const auto& member : schema.GetObject()) {
        const rapidjson::Value& name = member.name;
        const rapidjson::Value& value = member.value;
        if (name == "pattern" && value.IsString() && !PatternIsSafe(value.GetString(), value.GetStringLength())) {
            lua_pushfstring(L, "rapidjson.SchemaDocument: unsupported pattern '%s'", value.GetString());
            return false;
        }
        if (name == "patternProperties" && value.IsObject()) {
            for (const auto& property : value.GetObject()) {
                if (!PatternIsSafe(property.name.GetString(), property.name.GetStringLength())) {
                    lua_pushfstring(L, "rapidjson.SchemaDocument: unsupported pattern '%s'", property.name.GetString());
                    return false;
                }
            }
        }
        if (!CheckPatterns(L, value, depth + 1)) return false;
    }
    return true;
}

// RapidJSON's schema compiler leaves a subschema uninitialised when it is not an object (and then
// follows it while validating), and follows a "$ref" to a value that is not an object into an
// object-only call. Both are refused here: draft-04 schemas are objects. Pushes a message and
// returns false at the first offender.
bool CheckSchemaShapes(lua_State* L, const rapidjson::Value& root, const rapidjson::Value& schema, std::string& where,
                       int depth) {
    if (!schema.IsObject() || depth > kMaxDepth) return true;
    auto fail = [&](const std::string& at) {
        lua_pushfstring(L, "rapidjson.SchemaDocument: the schema at '%s' is not an object", at.c_str());
        return false;
    };
    auto sub = [&](const rapidjson::Value& value, const std::string& at) {
        if (!value.IsObject()) return fail(at);
        std::string inner = at;
        return CheckSchemaShapes(L, root, value, inner, depth + 1);
    };
    for (const auto& member : schema.GetObject()) {
        std::string name(member.name.GetString(), member.name.GetStringLength());
        std::string at = where + "/" + name;
        const rapidjson::Value& value = member.value;
        if (name == "properties" || name == "patternProperties" || name == "definitions") {
            if (!value.IsObject()) continue;
            for (const auto& entry : value.GetObject()) {
                if (!sub(entry.value, at + "/" + entry.name.GetString())) return false;
            }
        } else if (name == "dependencies" && value.IsObject()) {
            for (const auto& entry : value.GetObject()) {
                if (entry.value.IsObject() && !sub(entry.value, at + "/" + entry.name.GetString())) return false;
            }
        } else if (name == "additionalProperties" || name == "additionalItems") {
            if (!value.IsBool() && !sub(value, at)) return false;
        } else if (name == "not") {
            if (!sub(value, at)) return false;
        } else if (name == "items" || name == "allOf" || name == "anyOf" || name == "oneOf") {
            if (value.IsArray()) {
                for (rapidjson::SizeType i = 0; i < value.Size(); ++i) {
                    if (!sub(value[i], at + "/" + std::to_string(i))) return false;
                }
            } else if (name == "items" && !sub(value, at)) {
                return false;
            }
        } else if (name == "$ref" && value.IsString() && value.GetStringLength() > 0 && value.GetString()[0] == '#') {
            rapidjson::Pointer pointer(value.GetString(), value.GetStringLength());
            const rapidjson::Value* target = pointer.IsValid() ? pointer.Get(root) : nullptr;
            if (target != nullptr && !target->IsObject()) return fail(value.GetString());
        }
    }
    return true;
}

// Schemas that apply to the same instance as the schema object itself: local "$ref" targets, the
// members of "allOf" / "anyOf" / "oneOf", "not", and the schema values of "dependencies". A cycle of
// these never descends into the instance, and RapidJSON then recurses without end (while compiling
// for "$ref" chains, while validating for the others); "properties", "items" and the like descend,
// so recursive schemas through them stay allowed.
void SameInstanceEdges(const rapidjson::Value& root, const rapidjson::Value& v, std::vector<const rapidjson::Value*>& out) {
    auto objects = [&out](const rapidjson::Value& list) {
        if (!list.IsArray()) return;
        for (const rapidjson::Value& item : list.GetArray()) {
            if (item.IsObject()) out.push_back(&item);
        }
    };
    for (const auto& member : v.GetObject()) {
        const rapidjson::Value& value = member.value;
        if (member.name == "$ref" && value.IsString() && value.GetStringLength() > 0 && value.GetString()[0] == '#') {
            rapidjson::Pointer pointer(value.GetString(), value.GetStringLength());
            const rapidjson::Value* target = pointer.IsValid() ? pointer.Get(root) : nullptr;
            if (target != nullptr && target->IsObject()) out.push_back(target);
        } else if (member.name == "allOf" || member.name == "anyOf" || member.name == "oneOf") {
            objects(value);
        } else if (member.name == "not" && value.IsObject()) {
            out.push_back(&value);
        } else if (member.name == "dependencies" && value.IsObject()) {
            for (const auto& dependency : value.GetObject()) {
                if (dependency.value.IsObject()) out.push_back(&dependency.value);
            }
        }
    }
}

// True when the same-instance references of the schema form a cycle. Iterative: reference chains
// may be as long as the schema is big.
bool HasSameInstanceCycle(const rapidjson::Value& root) {
    std::vector<const rapidjson::Value*> objects;  // every object of the document
    std::vector<const rapidjson::Value*> pending{&root};
    while (!pending.empty()) {
        const rapidjson::Value* v = pending.back();
        pending.pop_back();
        if (v->IsObject()) {
            objects.push_back(v);
            for (const auto& member : v->GetObject()) pending.push_back(&member.value);
        } else if (v->IsArray()) {
            for (const rapidjson::Value& item : v->GetArray()) pending.push_back(&item);
        }
    }
    enum Colour { kWhite, kGrey, kBlack };
    std::unordered_map<const rapidjson::Value*, Colour> colour;
    for (const rapidjson::Value* start : objects) {
        if (colour[start] != kWhite) continue;
        // Each frame: a node and its edges, with the next edge to follow.
        struct Frame {
            const rapidjson::Value* node;
            std::vector<const rapidjson::Value*> edges;
            size_t next;
        };
        std::vector<Frame> stack;
        stack.push_back(Frame{start, {}, 0});
        SameInstanceEdges(root, *start, stack.back().edges);
        colour[start] = kGrey;
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next == top.edges.size()) {
                colour[top.node] = kBlack;
                stack.pop_back();
                continue;
            }
            const rapidjson::Value* to = top.edges[top.next++];
            Colour c = colour[to];
            if (c == kGrey) return true;
            if (c == kWhite) {
                colour[to] = kGrey;
                stack.push_back(Frame{to, {}, 0});
                SameInstanceEdges(root, *to, stack.back().edges);
            }
        }
    }
    return false;
}

// SchemaDocument([schema]) -> a compiled schema; `schema` is JSON text, a table or a Document.
// Nothing or an empty text gives the empty schema, which every document satisfies.
int SchemaNew(lua_State* L) {
    bool given = lua_gettop(L) >= 1;
    if (given && lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TTABLE && luaL_testudata(L, 1, kDocumentMeta) == nullptr) {
        return luaL_typeerror(L, 1, "string, table or rapidjson.Document");
    }
    if (!given || (lua_type(L, 1) == LUA_TSTRING && lua_rawlen(L, 1) == 0)) {
        lua_settop(L, 0);
        lua_pushliteral(L, "{}");
    }
    lua_settop(L, 1);
    DocumentBox* source = NewObject<DocumentBox>(L, kDocumentMeta, 0);
    FillDocument(L, source->doc, 1, true, "rapidjson.SchemaDocument");
    if (!CheckPatterns(L, source->doc, 0)) return lua_error(L);
    bool shapes = false;
    {
        std::string where = "#";
        shapes = CheckSchemaShapes(L, source->doc, source->doc, where, 0);
    }
    if (!shapes) return lua_error(L);
    bool cycle = HasSameInstanceCycle(source->doc);
    if (cycle) return luaL_error(L, "rapidjson.SchemaDocument: schema references loop without descending into the document");
    SchemaBox* box = NewObject<SchemaBox>(L, kSchemaMeta, 0);
    // The compiled schema keeps nothing of its source document.
    box->schema = std::make_unique<rapidjson::SchemaDocument>(source->doc);
    return 1;
}

// SchemaValidator(schemaDocument) -> a validator; it keeps the schema alive.
int ValidatorNew(lua_State* L) {
    auto* schema = static_cast<SchemaBox*>(luaL_checkudata(L, 1, kSchemaMeta));
    ValidatorBox* box = NewObject<ValidatorBox>(L, kValidatorMeta, 1);
    lua_pushvalue(L, 1);
    lua_setiuservalue(L, -2, 1);
    box->validator = std::make_unique<rapidjson::SchemaValidator>(*schema->schema);
    return 1;
}

std::string UriFragment(const rapidjson::Pointer& pointer) {
    rapidjson::StringBuffer buffer;
    pointer.StringifyUriFragment(buffer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// validator:validate(document) -> true, or false and a message naming the failed keyword, where in
// the document and where in the schema. `document` is a Document, JSON text or a Lua value.
int ValidatorValidate(lua_State* L) {
    auto* box = static_cast<ValidatorBox*>(luaL_checkudata(L, 1, kValidatorMeta));
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    const rapidjson::Document* doc = nullptr;
    if (luaL_testudata(L, 2, kDocumentMeta) != nullptr) {
        doc = &CheckDocument(L, 2);
    } else {
        DocumentBox* converted = NewObject<DocumentBox>(L, kDocumentMeta, 0);
        FillDocument(L, converted->doc, 2, true, "rapidjson.SchemaValidator:validate");
        doc = &converted->doc;
    }
    bool valid = false;
    {
        rapidjson::SchemaValidator& validator = *box->validator;
        validator.Reset();
        doc->Accept(validator);
        valid = validator.IsValid();
        if (!valid) {
            std::string message = std::string("invalid '") + validator.GetInvalidSchemaKeyword() + "' at document '" +
                                  UriFragment(validator.GetInvalidDocumentPointer()) + "', schema '" +
                                  UriFragment(validator.GetInvalidSchemaPointer()) + "'";
            validator.Reset();
            lua_pushboolean(L, 0);
            lua_pushlstring(L, message.data(), message.size());
        }
    }
    if (!valid) return 2;
    lua_pushboolean(L, 1);
    return 1;
}

void MakeClassMeta(lua_State* L, const char* name, const luaL_Reg* methods, lua_CFunction gc) {
    luaL_newmetatable(L, name);
    lua_pushcfunction(L, gc);
    lua_setfield(L, -2, "__gc");
    lua_pushstring(L, name);
    lua_setfield(L, -2, "__name");
    if (methods != nullptr) {
        lua_newtable(L);
        luaL_setfuncs(L, methods, 0);
        lua_setfield(L, -2, "__index");
    }
    lua_pop(L, 1);
}

void RegisterClasses(lua_State* L) {
    const luaL_Reg documentMethods[] = {
        {"parse", DocumentParse}, {"parseFile", DocumentParseFile}, {"get", DocumentGet}, {"set", DocumentSet},
        {"stringify", DocumentStringify}, {"save", DocumentSave}, {nullptr, nullptr},
    };
    MakeClassMeta(L, kDocumentMeta, documentMethods, DestroyObject<DocumentBox>);
    luaL_getmetatable(L, kDocumentMeta);
    lua_pushcfunction(L, DocumentToString);
    lua_setfield(L, -2, "__tostring");
    lua_pop(L, 1);
    MakeClassMeta(L, kSchemaMeta, nullptr, DestroyObject<SchemaBox>);
    const luaL_Reg validatorMethods[] = {{"validate", ValidatorValidate}, {nullptr, nullptr}};
    MakeClassMeta(L, kValidatorMeta, validatorMethods, DestroyObject<ValidatorBox>);
}

}  // namespace

int OpenRapidJson(lua_State* L) {
    luaL_newmetatable(L, kObjectMeta);
    lua_pushstring(L, "object");
    lua_setfield(L, -2, kJsonType);
    lua_pop(L, 1);
    luaL_newmetatable(L, kArrayMeta);
    lua_pushstring(L, "array");
    lua_setfield(L, -2, kJsonType);
    lua_pop(L, 1);

    const luaL_Reg functions[] = {
        {"encode", Encode}, {"decode", Decode},     {"load", Load},       {"dump", Dump},
        {"object", Object}, {"array", Array},       {"isobject", IsObject}, {"isarray", IsArray},
        {nullptr, nullptr},
    };
    RegisterClasses(L);
    luaL_newlib(L, functions);
    lua_pushcfunction(L, DocumentNew);
    lua_setfield(L, -2, "Document");
    lua_pushcfunction(L, SchemaNew);
    lua_setfield(L, -2, "SchemaDocument");
    lua_pushcfunction(L, ValidatorNew);
    lua_setfield(L, -2, "SchemaValidator");
    lua_pushlightuserdata(L, nullptr);
    lua_setfield(L, -2, "null");
    lua_pushstring(L, "rapidjson");
    lua_setfield(L, -2, "_NAME");
    // What the module reports when it is not installed by a package manager.
    lua_pushstring(L, "scm");
    lua_setfield(L, -2, "_VERSION");
    return 1;
}

}  // namespace engine
