// Wire-format tools of the "pb" family: the byte builder "pb.buffer", the reader "pb.slice", the
// conversions of "pb.conv", the file helpers of "pb.io", and the integer and byte arguments all
// of the pb modules share.
#include "engine/luamodules/LuaModules.h"
#include "engine/luamodules/PbInternal.h"

#include <lauxlib.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace engine {
namespace luamodules {

// Inserts the varint length of the bytes from `from` to the end in front of those bytes. With size
// 4 and from 1 the length is 3, so byte 03 lands at index 1 and the size becomes 5. A `from` past
// the end is pulled back to the end, which appends a single zero byte.
void PbBuffer::PrefixLength(size_t from) {
    if (from > size) from = size;
    // A 64-bit value needs at most ten groups of seven bits.
    uint8_t prefix[10];
    int n = 0;
    uint64_t value = size - from;
    // Low seven bits go first, with the high bit set while more follow: 300 becomes AC 02.
    while (value >= 0x80) {
        prefix[n++] = static_cast<uint8_t>((value & 0x7f) | 0x80);
        value >>= 7;
    }
    prefix[n++] = static_cast<uint8_t>(value);
    // The room must be there before the move, and `data` is read again afterwards because growing
    // may relocate it.
    Reserve(static_cast<size_t>(n));
    // Source and target overlap, so this has to be memmove, and it must run before the prefix is
    // written over the old first bytes.
    std::memmove(data + from + n, data + from, size - from);
    std::memcpy(data + from, prefix, static_cast<size_t>(n));
    size += static_cast<size_t>(n);
}

namespace {

// "#" texts: an optional sign, then "0x" and hex digits or decimal digits, within 64 bits.
bool ParseHashText(const char* text, size_t size, uint64_t& bits) {
    // `bits` is written at the very end, so a text that is refused leaves the caller's value as it
    // was. The caller has already taken off the "#".
    const char* p = text;
    const char* end = text + size;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    uint64_t value = 0;
    // At least one digit must follow "0x". A bare "0x" falls through to the decimal branch and
    // fails there on the 'x'.
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        // Sixteen hex digits fill 64 bits exactly; a longer text is refused even if it starts with
        // zeros.
        if (end - p > 16) return false;
        for (; p < end; ++p) {
            char c = *p;
            int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0) return false;
            value = value << 4 | static_cast<uint64_t>(digit);
        }
    } else {
        // An empty text, or a sign with nothing after it, is not a number.
        if (p == end) return false;
        for (; p < end; ++p) {
            if (*p < '0' || *p > '9') return false;
            auto digit = static_cast<uint64_t>(*p - '0');
            // Tests for overflow before multiplying. For digit 5 the limit is (2^64 - 1 - 5) / 10,
            // so 18446744073709551615 still passes and one more is refused.
            if (value > (UINT64_MAX - digit) / 10) return false;
            value = value * 10 + digit;
        }
    }
    if (negative) {
        // The lowest signed value is -2^63, so that magnitude is allowed. A positive text may use
        // the full unsigned range up to 2^64 - 1.
        if (value > (uint64_t{1} << 63)) return false;
        value = 0 - value;
    }
    bits = value;
    return true;
}

}  // namespace

// Turns the value at `idx` into 64 raw bits; `arg` is just the argument number for error messages.
// Returns false for a value of the wrong type or a string that is no integer, leaving the caller
// to raise with its own wording. A number with a fraction or out of range, and a malformed "#"
// text, raise here instead.
bool ToInteger(lua_State* L, int idx, int arg, uint64_t& bits) {
    int type = lua_type(L, idx);
    if (type == LUA_TNUMBER) {
        if (lua_isinteger(L, idx)) {
            bits = static_cast<uint64_t>(lua_tointeger(L, idx));
            return true;
        }
        lua_Number n = lua_tonumber(L, idx);
        // The range tests come first because converting an out-of-range double to an integer is
        // undefined. The upper bound is exclusive since 2^63 itself does not fit int64_t. The
        // round trip then rejects fractions such as 1.5.
        if (n >= -9223372036854775808.0 && n < 9223372036854775808.0 && n == static_cast<lua_Number>(static_cast<int64_t>(n))) {
            bits = static_cast<uint64_t>(static_cast<int64_t>(n));
            return true;
        }
        // Unsigned 64-bit values above 2^63 can only be floats when computed in Lua.
        if (n >= 9223372036854775808.0 && n < 18446744073709551616.0 && n == static_cast<lua_Number>(static_cast<uint64_t>(n))) {
            bits = static_cast<uint64_t>(n);
            return true;
        }
        luaL_argerror(L, arg, "number has no integer representation");
        return false;
    }
    if (type != LUA_TSTRING) return false;
    size_t size = 0;
    const char* text = lua_tolstring(L, idx, &size);
    // The "#" form carries 64-bit values that a Lua number might not hold exactly or with the
    // right sign; PushInt64 writes the same form, so its results can be passed back in.
    if (size > 0 && text[0] == '#') {
        if (!ParseHashText(text + 1, size - 1, bits)) luaL_error(L, "integer format error: '%s'", text + 1);
        return true;
    }
    int isInteger = 0;
    lua_Integer value = lua_tointegerx(L, idx, &isInteger);  // converts a copy: the string stays
    if (!isInteger) return false;
    bits = static_cast<uint64_t>(value);
    return true;
}

// Pushes 64 bits as an integer or as "#" text, depending on the mode and the size of the value. In
// the text modes 4294967295 stays an integer, while 4294967296 becomes "#4294967296" or
// "#0x100000000".
void PushInt64(lua_State* L, Int64Mode mode, uint64_t bits, bool isUnsigned) {
    auto value = static_cast<int64_t>(bits);
    // Signed values count as small from -2^31 up to 2^32 - 1, so both 32-bit ranges come out as
    // plain integers in every mode.
    bool small = isUnsigned ? bits <= UINT32_MAX : (value >= INT32_MIN && value <= static_cast<int64_t>(UINT32_MAX));
    if (mode == Int64Mode::Number || small) {
        // In Number mode an unsigned value of 2^63 or more shows up as a negative Lua integer with
        // the same bits.
        lua_pushinteger(L, static_cast<lua_Integer>(value));
        return;
    }
    bool negative = !isUnsigned && value < 0;
    // Negating in unsigned arithmetic also works for -2^63, whose magnitude has no int64_t form.
    uint64_t magnitude = negative ? 0 - bits : bits;
    // The longest text is a "#", a sign, "0x" and 16 hex digits, or a "#" and 20 decimal digits,
    // so 32 bytes leave room to spare.
    char text[32];
    if (mode == Int64Mode::Hex) {
        std::snprintf(text, sizeof text, "#%s0x%" PRIX64, negative ? "-" : "", magnitude);
    } else {
        std::snprintf(text, sizeof text, "#%s%" PRIu64, negative ? "-" : "", magnitude);
    }
    lua_pushstring(L, text);
}

namespace {

// The state behind a pb.slice: its own copy of the bytes and a stack of nested windows onto them.
// `enter` pushes a window, `leave` pops one, and reads move the cursor of the last one.
struct Slice {
    // Offsets into `data`, not into the enclosing view, with begin <= pos <= end. `end` is
    // exclusive.
    struct View {
        size_t begin;
        size_t pos;
        size_t end;
    };
    std::string data;
    std::vector<View> views;  // views.back() is the current one; never empty
};

// Null when the value is not a slice, so callers can try one type after another without raising.
Slice* TestSlice(lua_State* L, int idx) { return static_cast<Slice*>(luaL_testudata(L, idx, kSliceMeta)); }

}  // namespace

PbBuffer* TestBuffer(lua_State* L, int idx) { return static_cast<PbBuffer*>(luaL_testudata(L, idx, kBufferMeta)); }

// Null means the argument was missing or nil, and `size` is then left untouched.
const char* OptBytes(lua_State* L, int idx, size_t* size) {
    if (lua_isnoneornil(L, idx)) return nullptr;
    return CheckBytes(L, idx, size);
}

// Lends the bytes of a string, buffer or slice without copying. The pointer holds only while the
// value stays on the stack and, for a buffer or slice, until it is changed. Numbers are refused,
// although Lua could turn them into strings.
const char* CheckBytes(lua_State* L, int idx, size_t* size) {
    if (lua_type(L, idx) == LUA_TSTRING) return lua_tolstring(L, idx, size);
    if (PbBuffer* buffer = TestBuffer(L, idx)) {
        *size = buffer->size;
        // A buffer that has no storage yields an empty string rather than null, so callers can do
        // pointer arithmetic on the result.
        return buffer->data != nullptr ? buffer->data : "";
    }
    if (Slice* slice = TestSlice(L, idx)) {
        // A slice stands for its unread bytes, from the cursor to the end of the current view;
        // bytes already read are left out.
        const Slice::View& view = slice->views.back();
        *size = view.end - view.pos;
        return slice->data.data() + view.pos;
    }
    luaL_typeerror(L, idx, "string/buffer/slice");
    return nullptr;
}

// Reads into a local string and swaps it in at the end, so on failure `bytes` keeps its old
// contents and `error` holds the path and the system's reason.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::string content;
    char chunk[16384];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) content.append(chunk, n);
    // A directory opens for reading on Linux and fails on the first read (EISDIR).
    bool failed = std::ferror(file) != 0;
    // Taken before fclose, which may set errno itself.
    int savedErrno = errno;
    std::fclose(file);
    if (failed) {
        error = path + ": " + std::strerror(savedErrno);
        return false;
    }
    bytes.swap(content);
    return true;
}

// Writes upper-case pairs with one space between them: bytes 10 and 255 give "0A FF". No bytes
// give an empty string. PbFromHex reads this form back.
void PushHex(lua_State* L, const char* data, size_t size) {
    static const char kDigits[] = "0123456789ABCDEF";
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (size_t i = 0; i < size; ++i) {
        if (i != 0) luaL_addchar(&b, ' ');
        // Plain char may be signed; without the cast a byte above 127 would shift to a negative
        // index into the digits.
        auto byte = static_cast<unsigned char>(data[i]);
        luaL_addchar(&b, kDigits[byte >> 4]);
        luaL_addchar(&b, kDigits[byte & 15]);
    }
    luaL_pushresult(&b);
}

// Turns the optional 1-based, inclusive bounds at two stack positions into a 0-based half-open
// range, by the rules of string.sub. For size 5, bounds 2 and -2 give begin 1 and end 4, three
// bytes. Missing bounds mean the whole range.
void SubRange(lua_State* L, int iIdx, int jIdx, size_t size, size_t& begin, size_t& end) {
    auto length = static_cast<lua_Integer>(size);
    lua_Integer i = luaL_optinteger(L, iIdx, 1);
    lua_Integer j = luaL_optinteger(L, jIdx, -1);
    // A start before the first byte is pulled up to it: with size 5, -10 gives -4 and then 1.
    if (i < 0) i = std::max<lua_Integer>(length + i + 1, 1);
    if (i == 0) i = 1;
    if (j < 0) j = length + j + 1;
    if (j > length) j = length;
    // Also catches a start past the end and an end before the first byte, since `j` is at most the
    // length and may be zero or less here. The empty range is reported as 0, 0, not at the place
    // asked for.
    if (i > j) {
        begin = end = 0;
        return;
    }
    begin = static_cast<size_t>(i - 1);
    end = static_cast<size_t>(j);
}

namespace {

// ---- pack -----------------------------------------------------------------------------------

const char* LetterType(char letter) {
    switch (letter) {
        case 'v': return "varint";
        case 'd': return "fixed32";
        case 'q': return "fixed64";
        case 'i': return "int32";
        case 'u': return "uint32";
        case 'j': return "sint32";
        case 'x': return "fixed32";
        case 'y': return "sfixed32";
        case 'I': return "int64";
        case 'U': return "uint64";
        case 'J': return "sint64";
        case 'X': return "fixed64";
        case 'Y': return "sfixed64";
        case 'f': return "float";
        case 'F': return "double";
        case 'b': return "bool";
        default: return "bytes";
    }
}

// The stack index and the reported argument number are the same here, because pack takes its
// values straight from the call's arguments.
uint64_t PackInteger(lua_State* L, int arg, char letter) {
    uint64_t bits = 0;
    if (!ToInteger(L, arg, arg, bits)) {
        luaL_argerror(L, arg,
                      lua_pushfstring(L, "number/'#number' expected for type '%s', got %s", LetterType(letter), luaL_typename(L, arg)));
    }
    return bits;
}

// Accepts numbers and strings Lua can convert, such as "1.5", but not the "#" texts that the
// integer letters take.
double PackReal(lua_State* L, int arg, char letter) {
    int isNumber = 0;
    lua_Number value = lua_tonumberx(L, arg, &isNumber);
    if (!isNumber) {
        luaL_argerror(L, arg, lua_pushfstring(L, "number expected for type '%s', got %s", LetterType(letter), luaL_typename(L, arg)));
    }
    return value;
}

// Writes the values `fmt` describes from arguments `first`.. into `out`. The first run (Write =
// false) checks the format and every argument without writing, so that a bad one raises before
// the buffer changes; the second cannot fail.
template <bool Write>
void PackFormat(lua_State* L, PbBuffer& out, const char* fmt, int first) {
    constexpr int kMaxNesting = 100;
    // Holds what Open returned for the brackets still unclosed, innermost last, so that ')' closes
    // the most recent one.
    size_t open[kMaxNesting];
    int nesting = 0;
    int arg = first;
    for (const char* c = fmt; *c != '\0'; ++c) {
        char letter = *c;
        switch (letter) {
            case ' ': case '\t': case '\n': case '\r': continue;
            case '(':
                if (nesting == kMaxNesting) luaL_error(L, "format nested deeper than %d '('", kMaxNesting);
                // The checking run still counts the nesting but leaves the buffer alone, so a
                // dummy 0 is stored.
                open[nesting++] = Write ? out.Open() : 0;
                continue;
            case ')':
                if (nesting == 0) luaL_error(L, "unexpected ')' in format");
                --nesting;
                if (Write) out.Close(open[nesting]);
                continue;
            case '#': {
                // Turns everything from a 1-based offset to the end of the buffer into
                // length-prefixed bytes. Offset 1 wraps the whole buffer, and a negative one
                // counts from the end.
                lua_Integer offset = luaL_checkinteger(L, arg++);
                if (Write) {
                    // The offset is resolved in the writing run because it refers to the size
                    // after the earlier letters have been written. Out-of-range offsets are
                    // clamped rather than refused.
                    auto size = static_cast<lua_Integer>(out.size);
                    if (offset < 0) offset = size + offset + 1;
                    offset = std::clamp<lua_Integer>(offset, 1, size + 1);
                    out.PrefixLength(static_cast<size_t>(offset - 1));
                }
                continue;
            }
            default: break;
        }
        switch (letter) {
            case 'v': case 'I': case 'U': {
                uint64_t bits = PackInteger(L, arg, letter);
                if (Write) out.Varint(bits);
                break;
            }
            case 'i': {
                // Keeps the low 32 bits and then extends the sign to 64, as protobuf wants for
                // int32: -1 goes out as ten bytes, not five.
                auto bits = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(PackInteger(L, arg, letter))));
                if (Write) out.Varint(bits);
                break;
            }
            case 'u': {
                // Cutting to 32 bits without extending the sign makes -1 go out as 4294967295, in
                // five bytes.
                uint64_t bits = static_cast<uint32_t>(PackInteger(L, arg, letter));
                if (Write) out.Varint(bits);
                break;
            }
            case 'j': {
                // Zigzag maps small negative numbers to small varints: -1 becomes 1 and 1 becomes
                // 2, one byte each.
                uint32_t bits = ZigZag32(static_cast<int32_t>(PackInteger(L, arg, letter)));
                if (Write) out.Varint(bits);
                break;
            }
            case 'J': {
                uint64_t bits = ZigZag64(static_cast<int64_t>(PackInteger(L, arg, letter)));
                if (Write) out.Varint(bits);
                break;
            }
            case 'b':
                // A missing argument raises, but an explicit nil is accepted and written as false.
                luaL_checkany(L, arg);
                if (Write) out.Byte(lua_toboolean(L, arg) ? 1 : 0);
                break;
            case 'd': case 'x': case 'y': {
                // Three letters share one encoding because the four bytes are the same for signed
                // and unsigned; they differ when unpacked.
                auto bits = static_cast<uint32_t>(PackInteger(L, arg, letter));
                if (Write) out.Fixed32(bits);
                break;
            }
            case 'q': case 'X': case 'Y': {
                uint64_t bits = PackInteger(L, arg, letter);
                if (Write) out.Fixed64(bits);
                break;
            }
            case 'f': {
                // Rounds to single precision; the memcpy then takes the bit pattern without
                // breaking aliasing rules.
                auto value = static_cast<float>(PackReal(L, arg, letter));
                uint32_t bits;
                std::memcpy(&bits, &value, 4);
                if (Write) out.Fixed32(bits);
                break;
            }
            case 'F': {
                double value = PackReal(L, arg, letter);
                uint64_t bits;
                std::memcpy(&bits, &value, 8);
                if (Write) out.Fixed64(bits);
                break;
            }
            // 's' puts a varint length before the bytes, 'c' writes them bare. That is why
            // unpacking 'c' needs a count from the caller and 's' does not.
            case 's': case 'c': {
                size_t size = 0;
                const char* bytes = CheckBytes(L, arg, &size);
                if (Write) {
                    // The argument may be this very buffer: copy through a string first.
                    if (bytes >= out.data && bytes < out.data + out.capacity) {
                        // Growing the buffer could free the memory `bytes` points to, and writing
                        // the length would alter what is being copied. The argument is looked up
                        // again in this run, so it includes what earlier letters have just
                        // appended.
                        std::string copy(bytes, size);
                        if (letter == 's') out.Varint(size);
                        out.Append(copy.data(), size);
                    } else {
                        if (letter == 's') out.Varint(size);
                        out.Append(bytes, size);
                    }
                }
                break;
            }
            default: luaL_error(L, "invalid formater: '%c'", letter);
        }
        ++arg;
    }
    // Found in the checking run, so an unclosed bracket raises before the buffer changes.
    if (nesting != 0) luaL_error(L, "unmatch '(' in format");
}

// ---- unpack ---------------------------------------------------------------------------------

// Reads from the current view of a slice. A failure puts the cursor back where the call found it
// before raising, so a failed unpack reads nothing.
class ViewReader {
public:
    // Keeps references to the slice's string and view, so neither may be replaced while the reader
    // is in use. The cursor saved here is where the whole unpack call began.
    ViewReader(lua_State* L, const std::string& data, Slice::View& view) : L(L), m_data(data), m_view(view), m_saved(view.pos) {}

    // The arguments are evaluated before the body runs, so a Position() passed in names the value
    // that failed, even though the cursor then goes back to the start of the call.
    [[noreturn]] void Fail(const char* fmt, ...) {
        m_view.pos = m_saved;
        va_list args;
        va_start(args, fmt);
        lua_pushvfstring(L, fmt, args);
        va_end(args);
        // lua_error does not return; the abort after it is there to satisfy [[noreturn]].
        lua_error(L);
        std::abort();
    }

    // 1-based and counted from the start of the current view, not from the start of the slice's
    // bytes.
    int Position() const { return static_cast<int>(m_view.pos - m_view.begin) + 1; }

    // Works on a local position and moves the cursor once the last byte is found, so a failure
    // reports where the varint starts. Bytes AC 02 give 0x2c | 2 << 7 = 300.
    uint64_t Varint() {
        size_t pos = m_view.pos;
        uint64_t value = 0;
        // Shifts run from 0 to 63, which is ten bytes. In the tenth only the lowest bit still fits
        // and the rest is shifted out; if that byte asks for an eleventh, the read fails.
        for (int shift = 0; shift < 64; shift += 7) {
            if (pos >= m_view.end) break;
            auto byte = static_cast<unsigned char>(m_data[pos++]);
            value |= static_cast<uint64_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) {
                m_view.pos = pos;
                return value;
            }
        }
        Fail("invalid varint value at offset %d", Position());
    }

    uint64_t Fixed(int size) {
        // Compares with what remains instead of adding to the cursor, so the test cannot overflow.
        if (m_view.end - m_view.pos < static_cast<size_t>(size)) {
            Fail(size == 4 ? "invalid fixed32 value at offset %d" : "invalid fixed64 value at offset %d", Position());
        }
        uint64_t value = 0;
        // Assembles the value from little-endian bytes one at a time, which needs no alignment and
        // gives the same result on every host.
        for (int i = 0; i < size; ++i) value |= static_cast<uint64_t>(static_cast<unsigned char>(m_data[m_view.pos + i])) << (8 * i);
        m_view.pos += static_cast<size_t>(size);
        return value;
    }

    // Length-prefixed bytes: their offset, with the cursor after them.
    size_t Bytes(size_t& size) {
        // Taken before the length is read so that the error points at the length prefix.
        int at = Position();
        size_t pos = m_view.pos;
        uint64_t length = 0;
        bool ok = false;
        for (int shift = 0; shift < 64; shift += 7) {
            if (pos >= m_view.end) break;
            auto byte = static_cast<unsigned char>(m_data[pos++]);
            length |= static_cast<uint64_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) {
                ok = true;
                break;
            }
        }
        // The length comes from the data and may be huge; comparing it with the bytes left avoids
        // a sum that could wrap around.
        if (!ok || length > m_view.end - pos) Fail("invalid bytes value at offset %d", at);
        m_view.pos = pos + static_cast<size_t>(length);
        size = static_cast<size_t>(length);
        return pos;
    }

    // Takes a count of bytes with no prefix. The negative test comes first because the cast would
    // turn -1 into an enormous count.
    size_t Raw(lua_Integer count) {
        if (count < 0 || static_cast<uint64_t>(count) > m_view.end - m_view.pos) Fail("invalid sub string at offset %d", Position());
        size_t at = m_view.pos;
        m_view.pos += static_cast<size_t>(count);
        return at;
    }

    // Moves to a 1-based position of the view (negative from its end), kept within the view.
    void MoveTo(lua_Integer position) {
        auto length = static_cast<lua_Integer>(m_view.end - m_view.begin);
        // In a view of five bytes -1 becomes 5, the last byte. The highest position allowed is 6,
        // just past the end, where nothing is left to read.
        if (position < 0) position = length + position + 1;
        position = std::clamp<lua_Integer>(position, 1, length + 1);
        m_view.pos = m_view.begin + static_cast<size_t>(position - 1);
    }

private:
    lua_State* L;
    const std::string& m_data;
    Slice::View& m_view;
    size_t m_saved;
};

// Pushes the values that `fmt` reads from the current view; returns their count.
int UnpackFormat(lua_State* L, Slice& slice, const char* fmt, int first) {
    Slice::View& view = slice.views.back();
    ViewReader reader(L, slice.data, view);
    // Read once, so one call gives its 64-bit results in a single form.
    Int64Mode mode = CurrentInt64Mode(L);
    int arg = first;
    int count = 0;
    for (const char* c = fmt; *c != '\0'; ++c) {
        char letter = *c;
        if (letter == ' ' || letter == '\t' || letter == '\n' || letter == '\r') continue;
        // Lua guarantees a C function just a small number of free slots, and the format can ask
        // for more results than that.
        if (!lua_checkstack(L, 1)) reader.Fail("too many results to unpack");
        switch (letter) {
            // 'v' and 'q' give a Lua integer whatever the mode is, so values from 2^63 up appear
            // negative. 'U' and 'X' read the same bytes but follow the int64 mode.
            case 'v': lua_pushinteger(L, static_cast<lua_Integer>(reader.Varint())); break;
            // The 32-bit letters keep the low half of the varint, which undoes the ten-byte form
            // that pack writes for a negative 'i'.
            case 'i': lua_pushinteger(L, static_cast<int32_t>(reader.Varint())); break;
            case 'u': lua_pushinteger(L, static_cast<uint32_t>(reader.Varint())); break;
            case 'j': lua_pushinteger(L, UnZigZag32(static_cast<uint32_t>(reader.Varint()))); break;
            case 'I': PushInt64(L, mode, reader.Varint(), false); break;
            case 'U': PushInt64(L, mode, reader.Varint(), true); break;
            case 'J': PushInt64(L, mode, static_cast<uint64_t>(UnZigZag64(reader.Varint())), false); break;
            case 'b': lua_pushboolean(L, reader.Varint() != 0); break;
            case 'd': case 'x': lua_pushinteger(L, static_cast<uint32_t>(reader.Fixed(4))); break;
            case 'y': lua_pushinteger(L, static_cast<int32_t>(reader.Fixed(4))); break;
            case 'q': lua_pushinteger(L, static_cast<lua_Integer>(reader.Fixed(8))); break;
            case 'X': PushInt64(L, mode, reader.Fixed(8), true); break;
            case 'Y': PushInt64(L, mode, reader.Fixed(8), false); break;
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
                size_t size = 0;
                size_t at = reader.Bytes(size);
                lua_pushlstring(L, slice.data.data() + at, size);
                break;
            }
            case 'c': {
                int isInteger = 0;
                lua_Integer size = lua_tointegerx(L, arg++, &isInteger);
                if (!isInteger) reader.Fail("bad argument #%d to 'unpack' (number expected, got %s)", arg - 1, luaL_typename(L, arg - 1));
                size_t at = reader.Raw(size);
                lua_pushlstring(L, slice.data.data() + at, static_cast<size_t>(size));
                break;
            }
            // Reports the cursor without moving it; the number can be handed to '*' later to come
            // back.
            case '@': lua_pushinteger(L, reader.Position()); break;
            case '*': case '+': {
                int isInteger = 0;
                lua_Integer target = lua_tointegerx(L, arg++, &isInteger);
                if (!isInteger) reader.Fail("bad argument #%d to 'unpack' (number expected, got %s)", arg - 1, luaL_typename(L, arg - 1));
                // '*' takes an absolute position and '+' a distance from the cursor. Both are kept
                // within the view, so a jump too far forward stops at its end.
                reader.MoveTo(letter == '+' ? reader.Position() + target : target);
                continue;  // moves, yields nothing
            }
            default: reader.Fail("invalid formater: '%c'", letter);
        }
        ++count;
    }
    return count;
}

// ---- pb.buffer ------------------------------------------------------------------------------

PbBuffer& CheckBuffer(lua_State* L, int idx) { return *static_cast<PbBuffer*>(luaL_checkudata(L, idx, kBufferMeta)); }

// Checks the byte arguments from..top, then replaces the buffer's contents with them (the buffer
// itself may be one of them).
void ResetBuffer(lua_State* L, PbBuffer& buffer, int from) {
    int top = lua_gettop(L);
    size_t size = 0;
    size_t total = 0;
    for (int i = from; i <= top; ++i) {
        // The first pass raises on a bad argument while nothing has been allocated; a raise later
        // would jump past the release of `fresh`.
        CheckBytes(L, i, &size);
        total += size;
    }
    PbBuffer fresh;
    fresh.Reserve(total);
    for (int i = from; i <= top; ++i) {
        const char* data = CheckBytes(L, i, &size);
        fresh.Append(data, size);
    }
    // Freed after the last copy, for the reason above. The assignment then hands the new storage
    // to the userdata, which becomes its owner.
    buffer.Free();
    buffer = fresh;
}

// new(...) / buffer(...): the module table comes first when called as buffer(...).
int BufferNew(lua_State* L) {
    // The upvalue is the module table, which Lua passes first when the module is called. For
    // buffer("a", "b") the values start at 2, for buffer.new("a", "b") at 1.
    int from = lua_rawequal(L, 1, lua_upvalueindex(1)) ? 2 : 1;
    int top = lua_gettop(L);
    size_t size = 0;
    for (int i = from; i <= top; ++i) CheckBytes(L, i, &size);
    auto* buffer = new (lua_newuserdatauv(L, sizeof(PbBuffer), 0)) PbBuffer();
    luaL_setmetatable(L, kBufferMeta);
    // Slides the new buffer under the arguments, so that they form one run from `from + 1` to the
    // top, as ResetBuffer expects.
    lua_insert(L, from);
    ResetBuffer(L, *buffer, from + 1);
    lua_settop(L, from);
    return 1;
}

// Leaves the buffer itself as the result, so calls can be chained.
int BufferReset(lua_State* L) {
    ResetBuffer(L, CheckBuffer(L, 1), 2);
    lua_settop(L, 1);
    return 1;
}

int BufferLen(lua_State* L) {
    lua_pushinteger(L, static_cast<lua_Integer>(CheckBuffer(L, 1).size));
    return 1;
}

// Values start at argument 3, after the buffer and the format. Returns the buffer for chaining.
int BufferPack(lua_State* L) {
    PbBuffer& buffer = CheckBuffer(L, 1);
    const char* fmt = luaL_checkstring(L, 2);
    PackFormat<false>(L, buffer, fmt, 3);
    PackFormat<true>(L, buffer, fmt, 3);
    lua_settop(L, 1);
    return 1;
}

// Copies out a range, by default everything, and leaves the contents in place.
int BufferResult(lua_State* L) {
    PbBuffer& buffer = CheckBuffer(L, 1);
    size_t begin = 0, end = 0;
    SubRange(L, 2, 3, buffer.size, begin, end);
    lua_pushlstring(L, buffer.data + begin, end - begin);
    return 1;
}

int BufferToHex(lua_State* L) {
    PbBuffer& buffer = CheckBuffer(L, 1);
    size_t begin = 0, end = 0;
    SubRange(L, 2, 3, buffer.size, begin, end);
    PushHex(L, buffer.data + begin, end - begin);
    return 1;
}

// Gives up the storage without waiting for the collector. The userdata lives on and __gc will call
// Free again, so Free has to cope with being called twice.
int BufferDelete(lua_State* L) {
    CheckBuffer(L, 1).Free();
    return 0;
}

int BufferToString(lua_State* L) {
    lua_pushfstring(L, "pb.Buffer: %p", lua_touserdata(L, 1));
    return 1;
}

int BufferGc(lua_State* L) {
    static_cast<PbBuffer*>(lua_touserdata(L, 1))->Free();
    return 0;
}

// Serves both as the functions of the module and as the methods of a buffer, so buffer.len(b) and
// b:len() are the same call.
const luaL_Reg kBufferMethods[] = {
    {"reset", BufferReset},   {"len", BufferLen},       {"pack", BufferPack}, {"result", BufferResult},
    {"tohex", BufferToHex},   {"delete", BufferDelete}, {nullptr, nullptr},
};

// ---- pb.slice -------------------------------------------------------------------------------

Slice& CheckSlice(lua_State* L, int idx) { return *static_cast<Slice*>(luaL_checkudata(L, idx, kSliceMeta)); }

// Points the slice at a copy of bytes i..j of the argument at `idx` (string.sub bounds; nothing
// gives an empty slice). Checks everything before changing the slice.
void SetSliceData(lua_State* L, Slice& slice, int idx) {
    size_t size = 0;
    const char* data = lua_isnoneornil(L, idx) ? "" : CheckBytes(L, idx, &size);
    size_t begin = 0, end = 0;
    SubRange(L, idx + 1, idx + 2, size, begin, end);
    // Copied before the swap, because the source may be this slice's own bytes. The error checks
    // come earlier, so no raise can skip the destructor of `copy`.
    std::string copy(data + begin, end - begin);
    slice.data.swap(copy);
    // Drops the views entered before, since their offsets belonged to the old bytes, and uses the
    // size after the swap.
    slice.views.assign(1, Slice::View{0, 0, slice.data.size()});
}

int SliceNew(lua_State* L) {
    int from = lua_rawequal(L, 1, lua_upvalueindex(1)) ? 2 : 1;
    // Fills missing arguments with nil. Without this the userdata pushed next could land where a
    // bound is expected.
    lua_settop(L, from + 2);
    auto* slice = new (lua_newuserdatauv(L, sizeof(Slice), 0)) Slice();
    // Readers use views.back() without a test, so even a slice with no bytes needs one view.
    slice->views.assign(1, Slice::View{0, 0, 0});
    luaL_setmetatable(L, kSliceMeta);
    SetSliceData(L, *slice, from);
    return 1;
}

int SliceReset(lua_State* L) {
    lua_settop(L, 4);
    SetSliceData(L, CheckSlice(L, 1), 2);
    lua_settop(L, 1);
    return 1;
}

// s:unpack(fmt, ...); slice.unpack(data, fmt, ...) also takes a string or a buffer, read from its
// start.
int SliceUnpack(lua_State* L) {
    // Puts a temporary slice in place of the string or buffer; at index 1 it stays reachable while
    // the values are read from it. A real slice is used as it is, and its cursor moves on.
    if (TestSlice(L, 1) == nullptr && (lua_type(L, 1) == LUA_TSTRING || TestBuffer(L, 1) != nullptr)) {
        size_t size = 0;
        const char* data = CheckBytes(L, 1, &size);
        PushSlice(L, data, size);
        lua_replace(L, 1);
    }
    Slice& slice = CheckSlice(L, 1);
    const char* fmt = luaL_checkstring(L, 2);
    return UnpackFormat(L, slice, fmt, 3);
}

// enter(): reads length-prefixed bytes and makes them the current view (the outer cursor moves
// past them). enter(i [, j]): makes positions i..j of the current view (1-based, inclusive,
// negative from its end) the current view; the outer cursor stays.
int SliceEnter(lua_State* L) {
    Slice& slice = CheckSlice(L, 1);
    constexpr size_t kMaxLevels = 1000;
    // Bounds the memory that a loop of enter calls without leave can use.
    if (slice.views.size() >= kMaxLevels) return luaL_error(L, "level exceeds %d", static_cast<int>(kMaxLevels));
    Slice::View& outer = slice.views.back();
    Slice::View inner{};
    if (lua_isnoneornil(L, 2)) {
        // A local cursor, so if the length is bad the outer view stays where it was.
        size_t pos = outer.pos;
        uint64_t size = 0;
        bool ok = false;
        for (int shift = 0; shift < 64; shift += 7) {
            if (pos >= outer.end) break;
            auto byte = static_cast<unsigned char>(slice.data[pos++]);
            size |= static_cast<uint64_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) {
                ok = true;
                break;
            }
        }
        if (!ok || size > outer.end - pos) {
            return luaL_error(L, "bytes wireformat expected at offset %d", static_cast<int>(outer.pos - outer.begin) + 1);
        }
        // With bytes 03 61 62 63 FF and the cursor at 0, the inner view becomes 1..4 and the outer
        // cursor moves to 4, the FF. It is moved now because push_back below may invalidate
        // `outer`.
        inner = Slice::View{pos, pos, pos + static_cast<size_t>(size)};
        outer.pos = inner.end;
    } else {
        auto length = static_cast<lua_Integer>(outer.end - outer.begin);
        lua_Integer i = luaL_checkinteger(L, 2);
        lua_Integer j = luaL_optinteger(L, 3, -1);
        if (i < 0) i = length + i + 1;
        if (j < 0) j = length + j + 1;
        // `i` may be one past the end and `j` one less than `i`, so impossible ranges become empty
        // views instead of errors. In five bytes, enter(4, 2) gives `j` = 3 and an empty view at
        // offset 3.
        i = std::clamp<lua_Integer>(i, 1, length + 1);
        j = std::clamp<lua_Integer>(j, i - 1, length);
        inner = Slice::View{outer.begin + static_cast<size_t>(i - 1), outer.begin + static_cast<size_t>(i - 1),
                            outer.begin + static_cast<size_t>(j)};
    }
    slice.views.push_back(inner);
    lua_settop(L, 1);
    return 1;
}

// leave([n]): back out of n entered views (default 1; never past the first); returns the slice
// and the new level. Asking for more levels than there are raises.
int SliceLeave(lua_State* L) {
    Slice& slice = CheckSlice(L, 1);
    lua_Integer count = luaL_optinteger(L, 2, 1);
    auto level = static_cast<lua_Integer>(slice.views.size());
    if (count > level) return luaL_error(L, "level (%d) exceed max level %d", static_cast<int>(count), static_cast<int>(level));
    // With three views, leave(3) stops at the first one and leave(4) has already raised. A count
    // of zero or less pops nothing.
    for (lua_Integer i = 0; i < count && slice.views.size() > 1; ++i) slice.views.pop_back();
    lua_settop(L, 1);
    lua_pushinteger(L, static_cast<lua_Integer>(slice.views.size()));
    return 2;
}

// level() -> the number of views (1 before any enter); level(n) -> the cursor, first and last
// position of view n, 1-based in the slice's bytes (negative n counts from the current view).
int SliceLevel(lua_State* L) {
    Slice& slice = CheckSlice(L, 1);
    auto levels = static_cast<lua_Integer>(slice.views.size());
    if (lua_isnoneornil(L, 2)) {
        lua_pushinteger(L, levels);
        return 1;
    }
    lua_Integer level = luaL_checkinteger(L, 2);
    if (level < 0) level = levels + level + 1;
    // An unknown level gives no results at all, rather than an error.
    if (level < 1 || level > levels) return 0;
    const Slice::View& view = slice.views[static_cast<size_t>(level - 1)];
    lua_pushinteger(L, static_cast<lua_Integer>(view.pos + 1));
    lua_pushinteger(L, static_cast<lua_Integer>(view.begin + 1));
    // `end` is exclusive and 0-based, which equals the inclusive 1-based last position. An empty
    // view therefore reports a last position one below its first.
    lua_pushinteger(L, static_cast<lua_Integer>(view.end));
    return 3;
}

// Counts the unread bytes of the current view, so it shrinks as values are unpacked.
int SliceLen(lua_State* L) {
    const Slice::View& view = CheckSlice(L, 1).views.back();
    lua_pushinteger(L, static_cast<lua_Integer>(view.end - view.pos));
    return 1;
}

// result([i [, j]]): bytes i..j of the current view (1-based, inclusive, negative from its end);
// by default from the cursor to the end, the bytes not read yet.
struct Bytes {
    // Borrowed from the slice's string; valid until the slice is reset or deleted.
    const char* data;
    size_t size;
};

// The bytes that result and tohex name: arguments 2 and 3 as a range of the current view, or the
// bytes from the cursor to its end.
Bytes SliceRange(lua_State* L) {
    Slice& slice = CheckSlice(L, 1);
    const Slice::View& view = slice.views.back();
    size_t begin = view.pos, end = view.end;
    // Giving either bound switches from the unread bytes to the whole view, so result(1) returns
    // bytes that have already been read as well. The cursor does not move.
    if (!lua_isnoneornil(L, 2) || !lua_isnoneornil(L, 3)) {
        SubRange(L, 2, 3, view.end - view.begin, begin, end);
        // SubRange counts from the start of the view, while the data pointer needs offsets into
        // the whole string.
        begin += view.begin;
        end += view.begin;
    }
    return {slice.data.data() + begin, end - begin};
}

int SliceResult(lua_State* L) {
    const Bytes b = SliceRange(L);
    lua_pushlstring(L, b.data, b.size);
    return 1;
}

int SliceToHex(lua_State* L) {
    const Bytes b = SliceRange(L);
    PushHex(L, b.data, b.size);
    return 1;
}

int SliceDelete(lua_State* L) {
    Slice& slice = CheckSlice(L, 1);
    // Swapping with an empty temporary gives the memory back; clear() would normally keep it.
    std::string().swap(slice.data);
    // Keeps the one view the other methods rely on, so a deleted slice behaves like an empty one
    // and can be reset.
    slice.views.assign(1, Slice::View{0, 0, 0});
    return 0;
}

int SliceToString(lua_State* L) {
    lua_pushfstring(L, "pb.Slice: %p", lua_touserdata(L, 1));
    return 1;
}

int SliceGc(lua_State* L) {
    // The object was built in memory owned by Lua, so its destructor is run by hand and Lua frees
    // the block itself.
    static_cast<Slice*>(lua_touserdata(L, 1))->~Slice();
    return 0;
}

const luaL_Reg kSliceMethods[] = {
    {"reset", SliceReset}, {"unpack", SliceUnpack}, {"enter", SliceEnter},   {"leave", SliceLeave},
    {"level", SliceLevel}, {"len", SliceLen},       {"result", SliceResult}, {"tohex", SliceToHex},
    {"delete", SliceDelete}, {nullptr, nullptr},
};

void MakeMeta(lua_State* L, const char* name, const luaL_Reg* methods, lua_CFunction gc, lua_CFunction len,
              lua_CFunction tostring) {
    // The metatable is already registered under this name when this returns 0. Popping it and
    // stopping makes repeated calls harmless and leaves the stack level.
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
    // Methods live in a table of their own, so scripts cannot reach __gc and the like through a
    // buffer or slice.
    lua_newtable(L);
    luaL_setfuncs(L, methods, 0);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
}

// ---- pb.conv --------------------------------------------------------------------------------

uint64_t ConvArg(lua_State* L) {
    uint64_t bits = 0;
    if (!ToInteger(L, 1, 1, bits)) luaL_typeerror(L, 1, "number/string");
    return bits;
}

// Numeric strings are converted, but "#" texts raise here.
double ConvReal(lua_State* L) {
    int isNumber = 0;
    lua_Number value = lua_tonumberx(L, 1, &isNumber);
    if (!isNumber) luaL_typeerror(L, 1, "number/string");
    return value;
}

// Keeps the low 32 bits and reads them as signed: 4294967295 gives -1.
int ConvInt32(lua_State* L) {
    lua_pushinteger(L, static_cast<int32_t>(ConvArg(L)));
    return 1;
}
// Keeps the low 32 bits and reads them as unsigned: -1 gives 4294967295.
int ConvUInt32(lua_State* L) {
    lua_pushinteger(L, static_cast<uint32_t>(ConvArg(L)));
    return 1;
}
// Cuts to 32 bits before the zigzag step: -2 gives 3.
int ConvEncodeSInt32(lua_State* L) {
    lua_pushinteger(L, ZigZag32(static_cast<int32_t>(ConvArg(L))));
    return 1;
}
int ConvDecodeSInt32(lua_State* L) {
    lua_pushinteger(L, UnZigZag32(static_cast<uint32_t>(ConvArg(L))));
    return 1;
}
// Zigzag results use the whole unsigned range, so they are pushed as unsigned: -2^63 gives 2^64 -
// 1, which the text modes show with no minus sign.
int ConvEncodeSInt64(lua_State* L) {
    PushInt64(L, CurrentInt64Mode(L), ZigZag64(static_cast<int64_t>(ConvArg(L))), true);
    return 1;
}
int ConvDecodeSInt64(lua_State* L) {
    PushInt64(L, CurrentInt64Mode(L), static_cast<uint64_t>(UnZigZag64(ConvArg(L))), false);
    return 1;
}
// Returns the bit pattern of the single-precision value as an integer: 1.0 gives 0x3F800000, or
// 1065353216.
int ConvEncodeFloat(lua_State* L) {
    auto value = static_cast<float>(ConvReal(L));
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    lua_pushinteger(L, bits);
    return 1;
}
int ConvDecodeFloat(lua_State* L) {
    auto bits = static_cast<uint32_t>(ConvArg(L));
    float f;
    std::memcpy(&f, &bits, 4);
    lua_pushnumber(L, f);
    return 1;
}
int ConvEncodeDouble(lua_State* L) {
    double value = ConvReal(L);
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    PushInt64(L, CurrentInt64Mode(L), bits, true);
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

int PushFileError(lua_State* L, const char* path, int error) {
    lua_pushnil(L);
    lua_pushfstring(L, "%s: %s", path, std::strerror(error));
    return 2;
}

// read([path]) -> the whole file (standard input without a path), or nil and a message.
int IoRead(lua_State* L) {
    const char* path = luaL_optstring(L, 1, nullptr);
    FILE* file = path != nullptr ? std::fopen(path, "rb") : stdin;
    if (file == nullptr) return PushFileError(L, path, errno);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    // A directory opens but fails on read; the FILE is closed before anything below can raise
    // (luaL_Buffer growth only raises on memory exhaustion).
    for (;;) {
        char* chunk = luaL_prepbuffer(&b);
        size_t n = std::fread(chunk, 1, LUAL_BUFFERSIZE, file);
        luaL_addsize(&b, n);
        // A short read means end of file or an error; ferror below tells which.
        if (n < LUAL_BUFFERSIZE) break;
    }
    bool failed = std::ferror(file) != 0;
    int savedErrno = errno;
    if (path != nullptr) std::fclose(file);
    else std::clearerr(file);
    // The unfinished buffer may leave a value below these two results, which does no harm because
    // Lua takes the results from the top.
    if (failed) return PushFileError(L, path != nullptr ? path : "stdin", savedErrno);
    luaL_pushresult(&b);
    return 1;
}

// The bytes of a write argument: strings (numbers as Lua writes them), buffers, slices.
const char* WriteArg(lua_State* L, int i, size_t* size) {
    if (lua_type(L, i) == LUA_TNUMBER) {
        lua_pushvalue(L, i);
        lua_replace(L, i);
        // lua_tolstring converts the number in its stack slot, so the text stays reachable there
        // and a second call finds a string.
        return lua_tolstring(L, i, size);
    }
    return CheckBytes(L, i, size);
}

// Stops at the first short write and leaves errno for the caller. Earlier arguments may have been
// written by then.
bool WriteAll(lua_State* L, FILE* file, int from) {
    int top = lua_gettop(L);
    for (int i = from; i <= top; ++i) {
        size_t size = 0;
        const char* data = WriteArg(L, i, &size);
        if (std::fwrite(data, 1, size, file) != size) return false;
    }
    return true;
}

// write(...) -> true: the bytes to standard output.
int IoWrite(lua_State* L) {
    size_t size = 0;
    // Goes through the arguments once before writing, so a bad one raises while nothing has been
    // printed yet.
    for (int i = 1; i <= lua_gettop(L); ++i) WriteArg(L, i, &size);
    // Flushing here brings a delayed write error to light while it can still be returned.
    bool ok = WriteAll(L, stdout, 1) && std::fflush(stdout) == 0;
    if (!ok) return PushFileError(L, "stdout", errno);
    lua_pushboolean(L, 1);
    return 1;
}

// dump(path, ...) -> true, or nil and a message: the bytes into a new or truncated file. Every
// argument is checked before the file is opened.
int IoDump(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    size_t size = 0;
    // Besides checking, this turns numbers into strings, so WriteAll has nothing left to raise
    // about while the file is open.
    for (int i = 2; i <= lua_gettop(L); ++i) WriteArg(L, i, &size);
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return PushFileError(L, path, errno);
    bool ok = WriteAll(L, file, 2);
    int savedErrno = errno;
    // fclose comes first in the expression so that it runs even after a failed write. It can fail
    // itself, since it writes out what is still buffered.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) return PushFileError(L, path, savedErrno != 0 ? savedErrno : errno);
    lua_pushboolean(L, 1);
    return 1;
}

// Makes the module table callable: module(...) is module.new(...).
void MakeCallable(lua_State* L) {
    lua_createtable(L, 0, 1);
    lua_getfield(L, -2, "new");
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, -2);
}

}  // namespace

// May be called repeatedly, since MakeMeta skips what exists, so each module that hands out
// buffers or slices can call it when opened.
void EnsureWireMetatables(lua_State* L) {
    MakeMeta(L, kBufferMeta, kBufferMethods, BufferGc, BufferLen, BufferToString);
    MakeMeta(L, kSliceMeta, kSliceMethods, SliceGc, SliceLen, SliceToString);
}

// Leaves a new slice on the stack holding its own copy of the bytes, so the source may go away
// afterwards.
void PushSlice(lua_State* L, const char* data, size_t size) {
    // Without the metatable the new userdata would have no methods and its destructor would not
    // run.
    EnsureWireMetatables(L);
    auto* slice = new (lua_newuserdatauv(L, sizeof(Slice), 0)) Slice();
    luaL_setmetatable(L, kSliceMeta);
    slice->data.assign(data, size);
    slice->views.assign(1, Slice::View{0, 0, size});
}

// Takes a string, buffer or slice with optional bounds. For a slice the bounds count from its
// cursor, as CheckBytes lends just the unread bytes.
int PbToHex(lua_State* L) {
    size_t size = 0;
    const char* data = CheckBytes(L, 1, &size);
    size_t begin = 0, end = 0;
    SubRange(L, 2, 3, size, begin, end);
    PushHex(L, data + begin, end - begin);
    return 1;
}

int PbResult(lua_State* L) {
    size_t size = 0;
    const char* data = CheckBytes(L, 1, &size);
    size_t begin = 0, end = 0;
    SubRange(L, 2, 3, size, begin, end);
    lua_pushlstring(L, data + begin, end - begin);
    return 1;
}

// Pairs digits of either case and skips white space, even inside a pair: "0A ff" and "0 Aff" both
// give bytes 10 and 255.
int PbFromHex(lua_State* L) {
    size_t size = 0;
    const char* text = luaL_checklstring(L, 1, &size);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    // The first digit of an unfinished pair, or -1 between pairs.
    int high = -1;
    for (size_t i = 0; i < size; ++i) {
        char c = text[i];
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
            return luaL_error(L, "'%c' at position %d is not a hex digit", c, static_cast<int>(i + 1));
        }
        if (high < 0) {
            high = digit;
        } else {
            luaL_addchar(&b, static_cast<char>(high << 4 | digit));
            high = -1;
        }
    }
    // A digit without a partner would otherwise be dropped silently.
    if (high >= 0) return luaL_error(L, "odd number of hex digits");
    luaL_pushresult(&b);
    return 1;
}

}  // namespace luamodules

using namespace luamodules;

int OpenPbBuffer(lua_State* L) {
    EnsureWireMetatables(L);
    luaL_newlib(L, kBufferMethods);
    // The module table becomes the upvalue of `new`, which is how BufferNew tells buffer(...) from
    // buffer.new(...).
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, BufferNew, 1);
    lua_setfield(L, -2, "new");
    // Must follow the line that sets "new", because the metatable takes the function from that
    // field.
    MakeCallable(L);
    return 1;
}

int OpenPbSlice(lua_State* L) {
    EnsureWireMetatables(L);
    luaL_newlib(L, kSliceMethods);
    // As in pb.buffer, the upvalue lets SliceNew recognise a call through the module table itself.
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, SliceNew, 1);
    lua_setfield(L, -2, "new");
    MakeCallable(L);
    return 1;
}

int OpenPbConv(lua_State* L) {
    // The 32-bit integer pairs share one function for both directions, since either way the work
    // is to keep the low 32 bits with the right sign.
    const luaL_Reg functions[] = {
        {"encode_int32", ConvInt32},         {"decode_int32", ConvInt32},
        {"encode_uint32", ConvUInt32},       {"decode_uint32", ConvUInt32},
        {"encode_sint32", ConvEncodeSInt32}, {"decode_sint32", ConvDecodeSInt32},
        {"encode_sint64", ConvEncodeSInt64}, {"decode_sint64", ConvDecodeSInt64},
        {"encode_float", ConvEncodeFloat},   {"decode_float", ConvDecodeFloat},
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

}  // namespace engine
