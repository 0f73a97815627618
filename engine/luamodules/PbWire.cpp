// Wire-format tools of the "pb" family: the byte builder "pb.buffer", the reader "pb.slice", the
// conversions of "pb.conv", the file helpers of "pb.io", and the pack/unpack format letters that
// pb.pack / pb.unpack share with them.
#include "engine/luamodules/LuaModules.h"
#include "engine/luamodules/PbInternal.h"

#include <lauxlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace engine {
namespace luamodules {

// Emits seven bits per byte, lowest group first, with the high bit set on bytes that have a
// successor. 300 is 0x12C: the low group 44 becomes 0xAC, the remaining 2 is written as 0x02, so
// the output is AC 02. Zero still produces one byte, because the last append sits outside the
// loop.
void PutVarint(std::string& out, uint64_t value) {
    // A 64-bit value splits into at most ten groups of seven bits (nine groups hold 63), so ten
    // bytes are enough for the largest input.
    char bytes[10];
    int n = 0;
    while (value >= 0x80) {
        bytes[n++] = static_cast<char>((value & 0x7f) | 0x80);
        value >>= 7;
    }
    bytes[n++] = static_cast<char>(value);
    out.append(bytes, n);
}

// Shifting instead of copying memory fixes the byte order as little-endian whatever the host uses:
// 1 becomes 01 00 00 00.
void PutFixed32(std::string& out, uint32_t value) {
    char bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    out.append(bytes, 4);
}

void PutFixed64(std::string& out, uint64_t value) {
    char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    out.append(bytes, 8);
}

// Turns the bytes from offset `from` to the end into a length-delimited field by inserting their
// count in front of them. With out = 08 01 61 62 and from = 2 the length is 2 and the result is 08
// 01 02 61 62. The payload shifts right, so offsets beyond `from` are stale afterwards, while
// offsets up to `from` still hold. `from` must not exceed the current size.
void FrameFrom(std::string& out, size_t from) {
    std::string length;
    PutVarint(length, out.size() - from);
    out.insert(from, length);
}

namespace {

// Parses a whole string as a 64-bit integer: decimal, 0x hex with an optional sign, or '#'
// followed by raw hex. Blanks and tabs around the number are ignored, but other leftover
// characters make it fail. The result is a bit pattern, so negative numbers come back in two's
// complement. `bits` is meaningful only when the function returns true.
bool ParseText(const char* text, size_t size, bool unsignedField, uint64_t& bits) {
    const char* end = text + size;
    while (text < end && (*text == ' ' || *text == '\t')) ++text;
    while (end > text && (end[-1] == ' ' || end[-1] == '\t')) --end;
    if (text == end) return false;
    if (*text == '#') {  // raw 64 bits in hex, as int64_as_hexstring writes them
        auto [p, ec] = std::from_chars(text + 1, end, bits, 16);
        // The length test refuses a lone '#', and p == end refuses trailing characters such as the
        // 'g' in "#12g".
        return ec == std::errc() && p == end && end - text > 1;
    }
    bool negative = *text == '-';
    const char* digits = negative || *text == '+' ? text + 1 : text;
    int base = 10;
    // Needs at least one character after the prefix. A bare "0x" therefore stays in base 10, where
    // parsing stops at the 'x' and the string is refused.
    if (end - digits > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits += 2;
    }
    uint64_t magnitude = 0;
    auto [p, ec] = std::from_chars(digits, end, magnitude, base);
    // from_chars does not accept a sign for an unsigned type, so a second sign as in "--5" fails
    // here, as does a value beyond 64 bits.
    if (ec != std::errc() || p != end || digits == end) return false;
    if (negative) {
        // A magnitude of exactly 2^63 is allowed because it is INT64_MIN; one more has no signed
        // 64-bit form. Negative text is accepted for unsigned fields too, so "-1" gives 64 one
        // bits.
        if (magnitude > (uint64_t{1} << 63)) return false;
        bits = 0 - magnitude;
        return true;
    }
    // Decimal text above INT64_MAX needs an unsigned field. Hex text is exempt because it is taken
    // as a bit pattern: "0xFFFFFFFFFFFFFFFF" is accepted for a signed field and means -1.
    if (!unsignedField && base == 10 && magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
    bits = magnitude;
    return true;
}

}  // namespace

// Converts a Lua number or string to 64 bits without raising, so callers choose their own error
// message. Signed and unsigned values share `bits`; `unsignedField` merely widens the accepted
// range. Other Lua types return false.
bool ToInteger64(lua_State* L, int idx, bool unsignedField, uint64_t& bits) {
    switch (lua_type(L, idx)) {
        case LUA_TNUMBER: {
            if (lua_isinteger(L, idx)) {
                bits = static_cast<uint64_t>(lua_tointeger(L, idx));
                return true;
            }
            lua_Number n = lua_tonumber(L, idx);
            lua_Integer i = 0;
            // The range test inside lua_numbertointeger has to come first, since casting an
            // out-of-range float is undefined. The comparison back to float then rejects
            // fractions: 3.0 passes as 3, while 3.5 truncates to 3 and fails.
            if (lua_numbertointeger(n, &i) && static_cast<lua_Number>(i) == n) {
                bits = static_cast<uint64_t>(i);
                return true;
            }
            // Unsigned 64-bit values above 2^63 arrive as floats when computed in Lua.
            if (unsignedField && n >= 9223372036854775808.0 && n < 18446744073709551616.0 && n == static_cast<lua_Number>(static_cast<uint64_t>(n))) {
                bits = static_cast<uint64_t>(n);
                return true;
            }
            return false;
        }
        case LUA_TSTRING: {
            size_t size = 0;
            const char* text = lua_tolstring(L, idx, &size);
            return ParseText(text, size, unsignedField, bits);
        }
        default:
            return false;
    }
}

namespace {

// Owns its bytes and describes nested regions of them. Views hold offsets into `data`, not
// pointers, so they don't depend on where the string keeps its storage.
struct Slice {
    // Zero-based offsets with begin <= pos <= end. `end` is exclusive and `pos` is the next byte
    // to read. The remaining length is computed as end - pos in unsigned arithmetic, so a `pos`
    // past `end` would wrap to a huge count.
    struct View {
        size_t begin;
        size_t pos;
        size_t end;
    };
    std::string data;
    std::vector<View> views;  // views.back() is the current one; never empty once set up
};

Slice* TestSlice(lua_State* L, int idx) { return static_cast<Slice*>(luaL_testudata(L, idx, kSliceMeta)); }

}  // namespace

std::string* TestBuffer(lua_State* L, int idx) {
    return static_cast<std::string*>(luaL_testudata(L, idx, kBufferMeta));
}

// Returns null for a missing or nil argument and leaves *size untouched in that case, so callers
// must test the pointer before using the size.
const char* OptBytes(lua_State* L, int idx, size_t* size) {
    if (lua_isnoneornil(L, idx)) return nullptr;
    return CheckBytes(L, idx, size);
}

// Gives a uniform view of a string, buffer or slice without copying. The pointer is borrowed: it
// holds only while the Lua value is alive and the buffer or slice is not modified. Numbers are
// refused rather than converted, because the type must be exactly string. Anything unsuitable
// raises a Lua error.
const char* CheckBytes(lua_State* L, int idx, size_t* size) {
    if (lua_type(L, idx) == LUA_TSTRING) return lua_tolstring(L, idx, size);
    if (std::string* buffer = TestBuffer(L, idx)) {
        *size = buffer->size();
        return buffer->data();
    }
    // A slice stands for the unread rest of its current view, not its whole data. After two bytes
    // of a five-byte view have been read, three are returned.
    if (Slice* slice = TestSlice(L, idx)) {
        const Slice::View& view = slice->views.back();
        *size = view.end - view.pos;
        return slice->data.data() + view.pos;
    }
    luaL_typeerror(L, idx, "string, pb.Buffer or pb.Slice");
    return nullptr;
}

// Collects the file in a local string and swaps it into `bytes` at the end, so a failed read
// leaves the caller's `bytes` unchanged and sets `error`.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    std::string content;
    char chunk[16384];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) content.append(chunk, n);
    // A directory opens for reading on Linux and fails on the first read (EISDIR).
    bool failed = std::ferror(file) != 0;
    // fclose may overwrite errno, so the cause of the read failure is saved before closing.
    int savedErrno = errno;
    std::fclose(file);
    if (failed) {
        error = "cannot read '" + path + "': " + std::strerror(savedErrno);
        return false;
    }
    bytes.swap(content);
    return true;
}

// Writes two uppercase digits per byte with single spaces between them: the bytes 0A FF become "0A
// FF". Empty input gives an empty string.
std::string ToHex(const char* data, size_t size) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(size * 3);
    for (size_t i = 0; i < size; ++i) {
        if (i != 0) text += ' ';
        // char may be signed; without this cast a byte from 0x80 up could index kDigits with a
        // negative number.
        auto byte = static_cast<unsigned char>(data[i]);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// Turns Lua's inclusive, 1-based bounds into a zero-based range with an exclusive end, where 0 <=
// begin <= end <= size. For size 5, i = -3 and j = -1 become 3 and 5, giving begin 2 and end 5.
// Missing bounds select everything; non-integer bounds raise.
void SubRange(lua_State* L, int iIdx, int jIdx, size_t size, size_t& begin, size_t& end) {
    auto length = static_cast<lua_Integer>(size);
    lua_Integer i = luaL_optinteger(L, iIdx, 1);
    lua_Integer j = luaL_optinteger(L, jIdx, -1);
    if (i < 0) i = std::max<lua_Integer>(length + i + 1, 1);
    if (i == 0) i = 1;
    if (j < 0) j = length + j + 1;
    if (j > length) j = length;
    // Covers a start beyond the data as well as reversed bounds. Both offsets become 0, so adding
    // `begin` to the data pointer stays in range even when `i` was far too large.
    if (i > j) {
        begin = end = 0;
        return;
    }
    begin = static_cast<size_t>(i - 1);
    end = static_cast<size_t>(j);
}

namespace {

// Raises a formatted Lua error without the source position that luaL_error would put in front.
// va_end must run before lua_error, which does not return; the abort after it satisfies
// [[noreturn]].
[[noreturn]] void Fail(lua_State* L, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    lua_pushvfstring(L, fmt, args);
    va_end(args);
    lua_error(L);
    abort();
}

// Raising counterpart of ToInteger64 for function arguments: the argument error ends the call, so
// the return is reached only with converted bits.
uint64_t IntegerArg(lua_State* L, int arg, bool unsignedValue) {
    uint64_t bits = 0;
    if (!ToInteger64(L, arg, unsignedValue, bits)) {
        luaL_argerror(L, arg, lua_pushfstring(L, "integer expected, got %s", luaL_typename(L, arg)));
    }
    return bits;
}

// Converts as signed first and then checks both limits. Callers can use limits up to UINT32_MAX,
// since these fit easily in int64_t.
int64_t RangedArg(lua_State* L, int arg, int64_t low, int64_t high) {
    auto value = static_cast<int64_t>(IntegerArg(L, arg, false));
    if (value < low || value > high) luaL_argerror(L, arg, "integer out of range");
    return value;
}

// Copying with memcpy reads the bit pattern without breaking the aliasing rules, which a pointer
// cast would do.
uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}
uint64_t DoubleBits(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return bits;
}

}  // namespace

// Walks the format and appends to `out`, taking one Lua argument per letter, starting at stack
// index `first`. Blanks and parentheses take none. For "v(vv)" with 10, 1 and 300, the group
// starts at offset 1 and holds 01 AC 02; closing it inserts the length, giving 0A 03 01 AC 02.
void PackFormat(lua_State* L, std::string& out, const char* fmt, int first) {
    constexpr int kMaxNesting = 100;
    size_t open[kMaxNesting];
    int nesting = 0;
    int arg = first;
    for (const char* c = fmt; *c != '\0'; ++c) {
        switch (*c) {
            case ' ': case '\t': case '\n': continue;
            case '(':
                if (nesting == kMaxNesting) Fail(L, "pb.pack: '(' nested deeper than %d", kMaxNesting);
                // Remembers where the group's payload starts. Its length is unknown until the
                // matching ')' and is inserted then.
                open[nesting++] = out.size();
                continue;
            case ')':
                if (nesting == 0) Fail(L, "pb.pack: unmatched ')' in format");
                // Groups close innermost first. The insertion happens at or after the starts of
                // the groups still open, so the offsets left in `open` remain correct.
                FrameFrom(out, open[--nesting]);
                continue;
            default: break;
        }
        switch (*c) {
            // Only 'I' applies the signed limit; 'v' and 'U' also accept decimal strings and
            // floats from 2^63 up.
            case 'v': case 'I': case 'U': PutVarint(out, IntegerArg(L, arg, *c != 'I')); break;
            // A negative value is sign-extended to 64 bits before encoding, so -1 takes ten bytes.
            // The 'i' reader gets it back by keeping the low 32 bits.
            case 'i': PutVarint(out, static_cast<uint64_t>(RangedArg(L, arg, INT32_MIN, INT32_MAX))); break;
            case 'u': PutVarint(out, static_cast<uint64_t>(RangedArg(L, arg, 0, UINT32_MAX))); break;
            case 'j': PutVarint(out, ZigZag(RangedArg(L, arg, INT32_MIN, INT32_MAX))); break;
            case 'J': PutVarint(out, ZigZag(static_cast<int64_t>(IntegerArg(L, arg, false)))); break;
            case 'b':
                // lua_toboolean treats a missing argument as false, so this check is what
                // separates a forgotten argument from an explicit nil or false.
                luaL_checkany(L, arg);
                PutVarint(out, lua_toboolean(L, arg) ? 1 : 0);
                break;
            // Takes the signed and unsigned 32-bit ranges together: -1 and 4294967295 both produce
            // FF FF FF FF.
            case 'd': case 'x': PutFixed32(out, static_cast<uint32_t>(RangedArg(L, arg, INT32_MIN, UINT32_MAX))); break;
            case 'y': PutFixed32(out, static_cast<uint32_t>(RangedArg(L, arg, INT32_MIN, INT32_MAX))); break;
            case 'q': case 'X': PutFixed64(out, IntegerArg(L, arg, true)); break;
            case 'Y': PutFixed64(out, IntegerArg(L, arg, false)); break;
            case 'f': PutFixed32(out, FloatBits(static_cast<float>(luaL_checknumber(L, arg)))); break;
            case 'F': PutFixed64(out, DoubleBits(luaL_checknumber(L, arg))); break;
            case 's': case 'c': {
                size_t size = 0;
                const char* bytes = CheckBytes(L, arg, &size);
                // 's' and 'c' differ only here: 's' writes a length prefix, 'c' writes the bare
                // bytes, whose count the reader must then be told.
                if (*c == 's') PutVarint(out, size);
                out.append(bytes, size);
                break;
            }
            default: Fail(L, "pb.pack: invalid format letter '%c'", *c);
        }
        // Reached only by letters that used an argument; the `continue` statements in the first
        // switch skip it.
        ++arg;
    }
    if (nesting != 0) Fail(L, "pb.pack: unmatched '(' in format");
}

namespace {

// ---- reading ---------------------------------------------------------------------------------

class ViewReader {
public:
    ViewReader(lua_State* L, const std::string& data, Slice::View& view) : L(L), m_data(data), m_view(view) {}

    uint64_t Varint() {
        uint64_t value = 0;
        // The shifts 0, 7, ... 63 allow ten bytes. If the tenth still has its continuation bit
        // set, the loop ends and the value is refused.
        for (int shift = 0; shift < 64; shift += 7) {
            if (m_view.pos >= m_view.end) Fail(L, "pb.unpack: truncated varint at position %d", Position());
            auto byte = static_cast<unsigned char>(m_data[m_view.pos++]);
            value |= static_cast<uint64_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) return value;
        }
        Fail(L, "pb.unpack: varint longer than 10 bytes before position %d", Position());
    }

    // Assembles a little-endian value of `size` bytes, at most eight. The bounds check covers the
    // whole value first, so a short view raises before the position moves.
    uint64_t Fixed(int size) {
        Need(size, "fixed-size value");
        uint64_t value = 0;
        for (int i = 0; i < size; ++i) {
            value |= static_cast<uint64_t>(static_cast<unsigned char>(m_data[m_view.pos + i])) << (8 * i);
        }
        m_view.pos += size;
        return value;
    }

    // Returns the offset of `size` bytes and skips them.
    size_t Take(size_t size, const char* what) {
        Need(size, what);
        size_t at = m_view.pos;
        m_view.pos += size;
        return at;
    }

    // Positions shown to Lua are 1-based and count from the start of the slice's data, not from
    // the start of the current view.
    int Position() const { return static_cast<int>(m_view.pos + 1); }

private:
    void Need(size_t size, const char* what) {
        // Compares with the remaining count instead of computing pos + size, which could wrap
        // around for a huge size.
        if (m_view.end - m_view.pos < size) {
            Fail(L, "pb.unpack: %s at position %d needs %d bytes, %d left", what, Position(), static_cast<int>(size),
                 static_cast<int>(m_view.end - m_view.pos));
        }
    }

    lua_State* L;
    const std::string& m_data;
    Slice::View& m_view;
};

// Pushes the values that `fmt` reads from the current view; returns their count.
int UnpackFormat(lua_State* L, Slice& slice, const char* fmt, int first) {
    // This reference stays valid for the whole call because nothing here adds or removes views.
    Slice::View& view = slice.views.back();
    ViewReader reader(L, slice.data, view);
    int arg = first;
    int count = 0;
    for (const char* c = fmt; *c != '\0'; ++c) {
        if (*c == ' ' || *c == '\t' || *c == '\n') continue;
        // The number of results depends on the format, so stack space is requested before each
        // push.
        luaL_checkstack(L, 1, "pb.unpack: too many results");
        switch (*c) {
            // Lua integers are signed, so a value above INT64_MAX appears negative with the same
            // 64 bits.
            case 'v': case 'I': case 'U': lua_pushinteger(L, static_cast<lua_Integer>(reader.Varint())); break;
            case 'i': lua_pushinteger(L, static_cast<int32_t>(reader.Varint())); break;
            case 'u': lua_pushinteger(L, static_cast<uint32_t>(reader.Varint())); break;
            case 'j': lua_pushinteger(L, static_cast<int32_t>(UnZigZag(static_cast<uint32_t>(reader.Varint())))); break;
            case 'J': lua_pushinteger(L, UnZigZag(reader.Varint())); break;
            case 'b': lua_pushboolean(L, reader.Varint() != 0); break;
            case 'd': case 'x': lua_pushinteger(L, static_cast<uint32_t>(reader.Fixed(4))); break;
            case 'y': lua_pushinteger(L, static_cast<int32_t>(reader.Fixed(4))); break;
            case 'q': case 'X': case 'Y': lua_pushinteger(L, static_cast<lua_Integer>(reader.Fixed(8))); break;
            case 'f': {
                auto bits = static_cast<uint32_t>(reader.Fixed(4));
                float f;
                std::memcpy(&f, &bits, 4);
                lua_pushnumber(L, f);
                break;
            }
            case 'F': {
                uint64_t bits = reader.Fixed(8);
                double d;
                std::memcpy(&d, &bits, 8);
                lua_pushnumber(L, d);
                break;
            }
            case 's': {
                uint64_t size = reader.Varint();
                // Checked at the full 64-bit width before the cast to size_t, so narrowing cannot
                // make an oversized length look small. The printed length is capped because %d
                // expects an int.
                if (size > view.end - view.pos) {
                    Fail(L, "pb.unpack: length %d at position %d runs past the end", static_cast<int>(std::min<uint64_t>(size, INT32_MAX)), reader.Position());
                }
                size_t at = reader.Take(static_cast<size_t>(size), "bytes");
                lua_pushlstring(L, slice.data.data() + at, static_cast<size_t>(size));
                break;
            }
            case 'c': {
                // Raw bytes carry no length of their own, so the count comes from the next Lua
                // argument. The negative check must precede the cast, which would turn -1 into an
                // enormous size.
                lua_Integer size = luaL_checkinteger(L, arg++);
                luaL_argcheck(L, size >= 0, arg - 1, "negative byte count");
                size_t at = reader.Take(static_cast<size_t>(size), "raw bytes");
                lua_pushlstring(L, slice.data.data() + at, static_cast<size_t>(size));
                break;
            }
            case '@': lua_pushinteger(L, reader.Position()); break;
            // '*' jumps to an absolute position and '+' moves relative to the current one. The
            // target may be view.end + 1, meaning everything has been read, but it may not leave
            // the current view.
            case '*': case '+': {
                lua_Integer target = luaL_checkinteger(L, arg++);
                if (*c == '+') target += reader.Position();
                if (target < static_cast<lua_Integer>(view.begin + 1) || target > static_cast<lua_Integer>(view.end + 1)) {
                    Fail(L, "pb.unpack: position %d is outside the current view (%d to %d)", static_cast<int>(target),
                         static_cast<int>(view.begin + 1), static_cast<int>(view.end + 1));
                }
                view.pos = static_cast<size_t>(target - 1);
                continue;  // moves, yields nothing
            }
            default: Fail(L, "pb.unpack: invalid format letter '%c'", *c);
        }
        ++count;
    }
    return count;
}

// ---- pb.buffer ------------------------------------------------------------------------------

std::string& CheckBuffer(lua_State* L, int idx) { return *static_cast<std::string*>(luaL_checkudata(L, idx, kBufferMeta)); }

// Pushes a new, empty buffer. The string is constructed before the metatable is attached, so __gc
// cannot meet raw memory; from then on Lua owns it, and an error raised later still releases it.
// The metatable must already be registered.
std::string& NewBuffer(lua_State* L) {
    void* memory = lua_newuserdatauv(L, sizeof(std::string), 0);
    auto* bytes = new (memory) std::string();
    luaL_setmetatable(L, kBufferMeta);
    return *bytes;
}

void AppendAll(lua_State* L, std::string& out, int from) {
    int top = lua_gettop(L);
    for (int i = from; i <= top; ++i) {
        size_t size = 0;
        const char* bytes = CheckBytes(L, i, &size);
        out.append(bytes, size);
    }
}

int BufferNew(lua_State* L) {
    // buffer:new(...) passes the module table (the upvalue) first; it is not data.
    int from = lua_rawequal(L, 1, lua_upvalueindex(1)) ? 2 : 1;
    std::string& bytes = NewBuffer(L);
    // Moves the new buffer below the data arguments, which shift up by one. That is why AppendAll
    // starts at from + 1 and settop(from) leaves the buffer on top as the result.
    lua_insert(L, from);
    AppendAll(L, bytes, from + 1);
    lua_settop(L, from);
    return 1;
}

int BufferReset(lua_State* L) {
    std::string& bytes = CheckBuffer(L, 1);
    int top = lua_gettop(L);
    size_t size = 0;
    // This pass exists only to raise on a bad argument while no local string is alive, since an
    // error jump can skip C++ destructors. The old contents survive a failed call.
    for (int i = 2; i <= top; ++i) CheckBytes(L, i, &size);
    // Every argument is valid, so nothing below raises; a local copy handles reset(b, b).
    std::string fresh;
    for (int i = 2; i <= top; ++i) {
        const char* data = CheckBytes(L, i, &size);
        fresh.append(data, size);
    }
    bytes.swap(fresh);
    lua_settop(L, 1);
    return 1;
}

int BufferLen(lua_State* L) {
    lua_pushinteger(L, static_cast<lua_Integer>(CheckBuffer(L, 1).size()));
    return 1;
}

int BufferPack(lua_State* L) {
    std::string& bytes = CheckBuffer(L, 1);
    const char* fmt = luaL_checkstring(L, 2);
    PackFormat(L, bytes, fmt, 3);
    lua_settop(L, 1);
    return 1;
}

// result / tohex on any byte source, with string.sub-style bounds.
int BytesResult(lua_State* L) {
    size_t size = 0;
    const char* data = CheckBytes(L, 1, &size);
    size_t begin = 0, end = 0;
    SubRange(L, 2, 3, size, begin, end);
    lua_pushlstring(L, data + begin, end - begin);
    return 1;
}

int BytesToHex(lua_State* L) {
    size_t size = 0;
    const char* data = CheckBytes(L, 1, &size);
    size_t begin = 0, end = 0;
    SubRange(L, 2, 3, size, begin, end);
    std::string text = ToHex(data + begin, end - begin);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// Swapping with an empty string gives up the storage, where clear() would normally keep the
// capacity. The object stays a valid empty buffer, so it can be filled again and __gc can still
// destroy it.
int BufferDelete(lua_State* L) {
    std::string().swap(CheckBuffer(L, 1));
    return 0;
}

int BufferToString(lua_State* L) {
    lua_pushfstring(L, "pb.Buffer: %p", lua_touserdata(L, 1));
    return 1;
}

// Runs the destructor only; the memory block belongs to Lua, which frees it after the finalizer.
int BufferGc(lua_State* L) {
    static_cast<std::string*>(lua_touserdata(L, 1))->~basic_string();
    return 0;
}

const luaL_Reg kBufferMethods[] = {
    {"reset", BufferReset}, {"len", BufferLen},       {"pack", BufferPack}, {"result", BytesResult},
    {"tohex", BytesToHex},  {"delete", BufferDelete}, {nullptr, nullptr},
};

// ---- pb.slice -------------------------------------------------------------------------------

Slice& CheckSlice(lua_State* L, int idx) { return *static_cast<Slice*>(luaL_checkudata(L, idx, kSliceMeta)); }

// Points the slice at a copy of bytes i..j of the argument at `idx` (string.sub bounds).
void SetSliceData(lua_State* L, Slice& slice, int idx) {
    size_t size = 0;
    // Missing data means an empty slice, not an error.
    const char* data = lua_isnoneornil(L, idx) ? "" : CheckBytes(L, idx, &size);
    size_t begin = 0, end = 0;
    SubRange(L, idx + 1, idx + 2, size, begin, end);
    // The copy is complete before the old data is replaced, so a slice may be reset from its own
    // bytes. Arguments have been checked by now, and the views are rebuilt after the swap because
    // old offsets mean nothing in the new data.
    std::string copy(data + begin, end - begin);
    slice.data.swap(copy);
    slice.views.assign(1, Slice::View{0, 0, slice.data.size()});
}

int SliceNew(lua_State* L) {
    int from = lua_rawequal(L, 1, lua_upvalueindex(1)) ? 2 : 1;  // as in BufferNew
    lua_settop(L, from + 2);  // data, i, j stay where SetSliceData looks for them
    void* memory = lua_newuserdatauv(L, sizeof(Slice), 0);
    auto* slice = new (memory) Slice();
    // Sets up one empty view before SetSliceData, which may raise on a bad argument and leave this
    // object to the collector.
    slice->views.assign(1, Slice::View{0, 0, 0});
    luaL_setmetatable(L, kSliceMeta);
    SetSliceData(L, *slice, from);
    return 1;
}

int SliceReset(lua_State* L) {
    SetSliceData(L, CheckSlice(L, 1), 2);
    lua_settop(L, 1);
    return 1;
}

int SliceUnpack(lua_State* L) {
    Slice& slice = CheckSlice(L, 1);
    const char* fmt = luaL_checkstring(L, 2);
    return UnpackFormat(L, slice, fmt, 3);
}

// enter(): reads a length and makes those bytes the current view. enter(i, j): makes positions
// i..j of the current view (absolute, 1-based) the current view. Either way the outer view moves past.
int SliceEnter(lua_State* L) {
    Slice& slice = CheckSlice(L, 1);
    constexpr size_t kMaxLevels = 100;
    // Counts the outermost view too, so 100 enters are allowed on top of it.
    if (slice.views.size() > kMaxLevels) return luaL_error(L, "pb.slice: enter nested deeper than %d", int(kMaxLevels));
    Slice::View outer = slice.views.back();
    Slice::View inner{};
    if (lua_isnoneornil(L, 2)) {
        // The length is read through a copy, so a truncated or oversized length raises without
        // moving the slice. For 03 61 62 63 08, the probe stops at 1, the inner view covers
        // offsets 1 to 4, and the outer position becomes 4.
        Slice::View probe = outer;
        ViewReader reader(L, slice.data, probe);
        uint64_t size = reader.Varint();
        if (size > probe.end - probe.pos) {
            return luaL_error(L, "pb.slice: length %d at position %d runs past the end", int(std::min<uint64_t>(size, INT32_MAX)),
                              static_cast<int>(outer.pos + 1));
        }
        inner = Slice::View{probe.pos, probe.pos, probe.pos + static_cast<size_t>(size)};
    } else {
        lua_Integer i = luaL_checkinteger(L, 2);
        lua_Integer j = luaL_optinteger(L, 3, static_cast<lua_Integer>(outer.end));
        // j = i - 1 is accepted and gives an empty view. The bounds are those of the whole current
        // view, so bytes already read can be entered again.
        if (i < static_cast<lua_Integer>(outer.begin + 1) || j > static_cast<lua_Integer>(outer.end) || j < i - 1) {
            return luaL_error(L, "pb.slice: range %d..%d is outside the current view (%d to %d)", int(i), int(j),
                              static_cast<int>(outer.begin + 1), static_cast<int>(outer.end));
        }
        inner = Slice::View{static_cast<size_t>(i - 1), static_cast<size_t>(i - 1), static_cast<size_t>(j)};
    }
    // Must happen before the push, while back() is still the outer view. Leaving then just pops,
    // and reading resumes after the entered bytes.
    slice.views.back().pos = inner.end;
    slice.views.push_back(inner);
    lua_settop(L, 1);
    return 1;
}

// leave([n]): back out of n entered views (default 1); returns the slice and the new level.
int SliceLeave(lua_State* L) {
    Slice& slice = CheckSlice(L, 1);
    lua_Integer count = luaL_optinteger(L, 2, 1);
    while (count-- > 0 && slice.views.size() > 1) slice.views.pop_back();
    lua_settop(L, 1);
    lua_pushinteger(L, static_cast<lua_Integer>(slice.views.size()));
    return 2;
}

// level() -> current depth (1 outside any enter); level(n) -> position, begin, end of level n.
int SliceLevel(lua_State* L) {
    Slice& slice = CheckSlice(L, 1);
    if (lua_isnoneornil(L, 2)) {
        lua_pushinteger(L, static_cast<lua_Integer>(slice.views.size()));
        return 1;
    }
    lua_Integer level = luaL_checkinteger(L, 2);
    // An unknown level returns no values instead of raising.
    if (level < 1 || level > static_cast<lua_Integer>(slice.views.size())) return 0;
    const Slice::View& view = slice.views[static_cast<size_t>(level - 1)];
    lua_pushinteger(L, static_cast<lua_Integer>(view.pos + 1));
    lua_pushinteger(L, static_cast<lua_Integer>(view.begin + 1));
    // The exclusive zero-based end equals the inclusive 1-based end, so no 1 is added.
    lua_pushinteger(L, static_cast<lua_Integer>(view.end));
    return 3;
}

int SliceLen(lua_State* L) {
    const Slice::View& view = CheckSlice(L, 1).views.back();
    lua_pushinteger(L, static_cast<lua_Integer>(view.end - view.pos));
    return 1;
}

int SliceDelete(lua_State* L) {
    Slice& slice = CheckSlice(L, 1);
    std::string().swap(slice.data);
    // Leaves one empty view in place because the other methods call views.back() without checking.
    slice.views.assign(1, Slice::View{0, 0, 0});
    return 0;
}

int SliceToString(lua_State* L) {
    lua_pushfstring(L, "pb.Slice: %p", lua_touserdata(L, 1));
    return 1;
}

int SliceGc(lua_State* L) {
    static_cast<Slice*>(lua_touserdata(L, 1))->~Slice();
    return 0;
}

const luaL_Reg kSliceMethods[] = {
    {"reset", SliceReset}, {"unpack", SliceUnpack}, {"enter", SliceEnter}, {"leave", SliceLeave},
    {"level", SliceLevel}, {"len", SliceLen},       {"result", BytesResult}, {"tohex", BytesToHex},
    {"delete", SliceDelete}, {nullptr, nullptr},
};

// Registers a userdata type once per Lua state. If the name already exists, the metatable that
// luaL_newmetatable pushed is popped and nothing changes, so repeated calls are harmless. The
// methods go into a separate __index table, which keeps the metamethods out of method lookup.
void MakeMeta(lua_State* L, const char* name, const luaL_Reg* methods, lua_CFunction gc, lua_CFunction len,
              lua_CFunction tostring) {
    if (!luaL_newmetatable(L, name)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushcfunction(L, gc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, len);
    lua_setfield(L, -2, "__len");
    lua_pushcfunction(L, tostring);
    lua_setfield(L, -2, "__tostring");
    lua_newtable(L);
    luaL_setfuncs(L, methods, 0);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
}

// ---- pb.conv --------------------------------------------------------------------------------

uint64_t ConvArg(lua_State* L) { return IntegerArg(L, 1, true); }

// Keeps the low 32 bits and reads them as signed: 4294967295 becomes -1. Encoding and decoding
// share this function.
int ConvInt32(lua_State* L) {
    lua_pushinteger(L, static_cast<int32_t>(ConvArg(L)));
    return 1;
}
int ConvUInt32(lua_State* L) {
    lua_pushinteger(L, static_cast<uint32_t>(ConvArg(L)));
    return 1;
}
// Zigzag interleaves the signs so that small negatives stay short: -1 becomes 1 and -2 becomes 3.
// The input is cut to 32 bits first, so the result fits in 32 bits too.
int ConvEncodeSInt32(lua_State* L) {
    lua_pushinteger(L, static_cast<uint32_t>(ZigZag(static_cast<int32_t>(ConvArg(L)))));
    return 1;
}
int ConvDecodeSInt32(lua_State* L) {
    lua_pushinteger(L, static_cast<int32_t>(UnZigZag(static_cast<uint32_t>(ConvArg(L)))));
    return 1;
}
int ConvEncodeSInt64(lua_State* L) {
    lua_pushinteger(L, static_cast<lua_Integer>(ZigZag(static_cast<int64_t>(ConvArg(L)))));
    return 1;
}
int ConvDecodeSInt64(lua_State* L) {
    lua_pushinteger(L, UnZigZag(ConvArg(L)));
    return 1;
}
// Returns the bit pattern as an integer after rounding to single precision: 1.0 gives 0x3F800000.
int ConvEncodeFloat(lua_State* L) {
    lua_pushinteger(L, FloatBits(static_cast<float>(luaL_checknumber(L, 1))));
    return 1;
}
int ConvDecodeFloat(lua_State* L) {
    auto bits = static_cast<uint32_t>(ConvArg(L));
    float f;
    std::memcpy(&f, &bits, 4);
    lua_pushnumber(L, f);
    return 1;
}
// The 64 bits are returned as a signed Lua integer, so doubles with the sign bit set give negative
// numbers.
int ConvEncodeDouble(lua_State* L) {
    lua_pushinteger(L, static_cast<lua_Integer>(DoubleBits(luaL_checknumber(L, 1))));
    return 1;
}
int ConvDecodeDouble(lua_State* L) {
    uint64_t bits = ConvArg(L);
    double d;
    std::memcpy(&d, &bits, 8);
    lua_pushnumber(L, d);
    return 1;
}

// ---- pb.io ----------------------------------------------------------------------------------

int PushFileError(lua_State* L, const char* what, const char* path) {
    lua_pushnil(L);
    lua_pushfstring(L, "%s '%s': %s", what, path, std::strerror(errno));
    return 2;
}

// read([path]) -> the whole file (standard input without a path), or nil and a message.
int IoRead(lua_State* L) {
    const char* path = luaL_optstring(L, 1, nullptr);
    FILE* file = path != nullptr ? std::fopen(path, "rb") : stdin;
    if (file == nullptr) return PushFileError(L, "cannot open", path);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    // A directory opens but fails on read; errors are checked after the loop. The FILE is closed
    // before anything below can raise (luaL_Buffer growth only raises on memory exhaustion).
    for (;;) {
        char* chunk = luaL_prepbuffer(&b);
        size_t n = std::fread(chunk, 1, LUAL_BUFFERSIZE, file);
        luaL_addsize(&b, n);
        // fread returns a short count only at end of file or on an error; ferror tells them apart
        // after the loop.
        if (n < LUAL_BUFFERSIZE) break;
    }
    bool failed = std::ferror(file) != 0;
    int savedErrno = errno;
    if (path != nullptr) std::fclose(file);
    if (failed) {
        // PushFileError takes its text from errno, which the fclose above may have changed.
        errno = savedErrno;
        return PushFileError(L, "cannot read", path != nullptr ? path : "stdin");
    }
    luaL_pushresult(&b);
    return 1;
}

// Stops at the first short write. Callers check the argument types beforehand, so CheckBytes does
// not raise here while a file is open.
bool WriteAll(lua_State* L, FILE* file, int from) {
    int top = lua_gettop(L);
    for (int i = from; i <= top; ++i) {
        size_t size = 0;
        const char* data = CheckBytes(L, i, &size);
        if (std::fwrite(data, 1, size, file) != size) return false;
    }
    return true;
}

// write(...) -> true: the bytes to standard output.
int IoWrite(lua_State* L) {
    size_t size = 0;
    // Checks every argument first, so a bad one raises before a single byte has been written.
    for (int i = 1; i <= lua_gettop(L); ++i) CheckBytes(L, i, &size);
    bool ok = WriteAll(L, stdout, 1) && std::fflush(stdout) == 0;
    if (!ok) return PushFileError(L, "cannot write", "stdout");
    lua_pushboolean(L, 1);
    return 1;
}

// dump(path, ...) -> true, or nil and a message: the bytes into a new or truncated file.
int IoDump(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    size_t size = 0;
    // Must run before fopen: "wb" truncates an existing file, and an error raised after opening
    // would skip fclose.
    for (int i = 2; i <= lua_gettop(L); ++i) CheckBytes(L, i, &size);
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return PushFileError(L, "cannot open", path);
    bool ok = WriteAll(L, file, 2);
    // fclose comes first in the expression so that it runs even after a failed write. Its result
    // counts too, because buffered bytes may fail to reach the disk only at this point.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) return PushFileError(L, "cannot write", path);
    lua_pushboolean(L, 1);
    return 1;
}

}  // namespace

// Can be called repeatedly, since MakeMeta skips types that exist. The pack and unpack entry
// points call it themselves, so they do not depend on pb.buffer or pb.slice having been opened.
void EnsureWireMetatables(lua_State* L) {
    MakeMeta(L, kBufferMeta, kBufferMethods, BufferGc, BufferLen, BufferToString);
    MakeMeta(L, kSliceMeta, kSliceMethods, SliceGc, SliceLen, SliceToString);
}

}  // namespace luamodules

using namespace luamodules;

int OpenPbBuffer(lua_State* L) {
    EnsureWireMetatables(L);
    luaL_newlib(L, kBufferMethods);
    lua_pushvalue(L, -1);
    // The module table becomes the upvalue of `new`, which lets BufferNew tell buffer:new(x) from
    // buffer.new(x). The same method list fills this table, so buffer.len(b) works like b:len().
    lua_pushcclosure(L, BufferNew, 1);
    lua_setfield(L, -2, "new");
    return 1;
}

int OpenPbSlice(lua_State* L) {
    EnsureWireMetatables(L);
    luaL_newlib(L, kSliceMethods);
    lua_pushvalue(L, -1);
    // SliceNew compares its first argument with this upvalue to recognise a call written with a
    // colon.
    lua_pushcclosure(L, SliceNew, 1);
    lua_setfield(L, -2, "new");
    return 1;
}

int OpenPbConv(lua_State* L) {
    const luaL_Reg functions[] = {
        {"encode_int32", ConvInt32},        {"decode_int32", ConvInt32},
        {"encode_uint32", ConvUInt32},      {"decode_uint32", ConvUInt32},
        {"encode_sint32", ConvEncodeSInt32}, {"decode_sint32", ConvDecodeSInt32},
        {"encode_sint64", ConvEncodeSInt64}, {"decode_sint64", ConvDecodeSInt64},
        {"encode_float", ConvEncodeFloat},  {"decode_float", ConvDecodeFloat},
        {"encode_double", ConvEncodeDouble}, {"decode_double", ConvDecodeDouble},
        {nullptr, nullptr},
    };
    luaL_newlib(L, functions);
    return 1;
}

int OpenPbIo(lua_State* L) {
    const luaL_Reg functions[] = {{"read", IoRead}, {"write", IoWrite}, {"dump", IoDump}, {nullptr, nullptr}};
    luaL_newlib(L, functions);
    return 1;
}

// Shared with "pb": pb.pack, pb.unpack, pb.tohex, pb.result, pb.fromhex.
namespace luamodules {

int PbPack(lua_State* L) {
    const char* fmt = luaL_checkstring(L, 1);
    EnsureWireMetatables(L);
    std::string& bytes = NewBuffer(L);  // owns the partial result if an argument is bad
    PackFormat(L, bytes, fmt, 2);
    lua_pushlstring(L, bytes.data(), bytes.size());
    return 1;
}

int PbUnpack(lua_State* L) {
    size_t size = 0;
    // Rejects missing data here, because SliceNew would accept nil as an empty slice.
    CheckBytes(L, 1, &size);
    const char* fmt = luaL_checkstring(L, 2);
    EnsureWireMetatables(L);
    // Pushed without an upvalue, so SliceNew's comparison is false and argument 1 is taken as
    // data. The slice copies the bytes; if the caller passes a slice, its unread part is copied
    // and its own position does not move.
    lua_pushcfunction(L, SliceNew);
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    // The slice stays on the stack (below the results) until the call returns.
    return UnpackFormat(L, CheckSlice(L, -1), fmt, 3);
}

int PbToHex(lua_State* L) { return BytesToHex(L); }
int PbResult(lua_State* L) { return BytesResult(L); }

// Joins digits in pairs, high half first, and accepts both cases. Whitespace is skipped even
// inside a pair, so "4 a6F" gives the bytes 4A 6F. Other characters raise with their 1-based
// position.
int PbFromHex(lua_State* L) {
    size_t size = 0;
    const char* text = luaL_checklstring(L, 1, &size);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    // Holds the first digit of an unfinished pair, or -1 between pairs. A value left over after
    // the loop means an odd number of digits.
    int high = -1;
    for (size_t i = 0; i < size; ++i) {
        char c = text[i];
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
            return luaL_error(L, "pb.fromhex: '%c' at position %d is not a hex digit", c, static_cast<int>(i + 1));
        }
        if (high < 0) {
            high = digit;
        } else {
            luaL_addchar(&b, static_cast<char>(high << 4 | digit));
            high = -1;
        }
    }
    if (high >= 0) return luaL_error(L, "pb.fromhex: odd number of hex digits");
    luaL_pushresult(&b);
    return 1;
}

}  // namespace luamodules
}  // namespace engine
