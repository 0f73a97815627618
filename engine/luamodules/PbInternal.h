#pragma once
// Internal to the "pb" family of modules ("pb", "pb.buffer", "pb.slice", "pb.conv", "pb.io",
// "pb.unsafe", "protoc"): the byte builder they write into, the integer forms scripts may pass,
// byte arguments, and the door through which "protoc" reaches the current pb state.
//
// Everything here runs on the thread that owns the lua_State. Functions taking a lua_State may
// raise Lua errors (longjmp): callers keep no C++ object that owns memory on their frames.
#include <lauxlib.h>
#include <lua.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace engine::luamodules {

class PbSchema;

// Metatable names of the byte builder and the byte reader userdata (also their tostring prefix).
constexpr const char* kBufferMeta = "pb.Buffer";
constexpr const char* kSliceMeta = "pb.Slice";

// A growable byte array that can live inside a Lua userdata (its __gc calls Free). Growth failure
// is fatal, as it is for Lua's own allocations.
struct PbBuffer {
    char* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;

    void Free() {
        std::free(data);
        data = nullptr;
        size = capacity = 0;
    }
    void Reserve(size_t extra) {
        if (capacity - size >= extra) return;
        size_t wanted = size + extra;
        size_t grown = capacity < 64 ? 64 : capacity * 2;
        if (grown < wanted) grown = wanted;
        char* bigger = static_cast<char*>(std::realloc(data, grown));
        if (bigger == nullptr) std::abort();
        data = bigger;
        capacity = grown;
    }
    void Byte(uint8_t b) {
        Reserve(1);
        data[size++] = static_cast<char>(b);
    }
    void Append(const void* bytes, size_t count) {
        if (count == 0) return;
        Reserve(count);
        std::memcpy(data + size, bytes, count);
        size += count;
    }
    void Varint(uint64_t value) {
        Reserve(10);
        char* p = data + size;
        while (value >= 0x80) {
            *p++ = static_cast<char>((value & 0x7f) | 0x80);
            value >>= 7;
        }
        *p++ = static_cast<char>(value);
        size = static_cast<size_t>(p - data);
    }
    void Fixed32(uint32_t value) {
        Reserve(4);
        for (int i = 0; i < 4; ++i) data[size++] = static_cast<char>(value >> (8 * i));
    }
    void Fixed64(uint64_t value) {
        Reserve(8);
        for (int i = 0; i < 8; ++i) data[size++] = static_cast<char>(value >> (8 * i));
    }
    // Length prefixes: Open() keeps one byte for the length of what follows; Close() writes it,
    // moving the body when the length needs more bytes.
    size_t Open() {
        Byte(0);
        return size;
    }
    void Close(size_t body) {
        size_t length = size - body;
        if (length < 0x80) {
            data[body - 1] = static_cast<char>(length);
            return;
        }
        int extra = 0;
        for (uint64_t v = length >> 7; v != 0; v >>= 7) ++extra;
        Reserve(static_cast<size_t>(extra));
        std::memmove(data + body + extra, data + body, length);
        char* p = data + body - 1;
        uint64_t value = length;
        while (value >= 0x80) {
            *p++ = static_cast<char>((value & 0x7f) | 0x80);
            value >>= 7;
        }
        *p = static_cast<char>(value);
        size += static_cast<size_t>(extra);
    }
    // Inserts the varint of the length of data[from..] at `from` (pb.buffer's "#" format).
    void PrefixLength(size_t from);
};

inline uint64_t ZigZag64(int64_t value) {
    return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
}
inline int64_t UnZigZag64(uint64_t value) { return static_cast<int64_t>(value >> 1) ^ -static_cast<int64_t>(value & 1); }
inline uint32_t ZigZag32(int32_t value) {
    return (static_cast<uint32_t>(value) << 1) ^ static_cast<uint32_t>(value >> 31);
}
inline int32_t UnZigZag32(uint32_t value) { return static_cast<int32_t>(value >> 1) ^ -static_cast<int32_t>(value & 1); }

// Reads an integer the way every pb routine takes one: a Lua integer, a float with an integral
// value, a numeric text Lua converts ("123", "0x1f"), or a "#" text ("#123", "#-5", "#0xFFFF...",
// the 64 bits unsigned up to "#18446744073709551615"). Returns false for any other value (the
// caller names what it expected); raises "integer format error: '...'" for a "#" text that is not
// a number and "number has no integer representation" (as argument `arg`) for a fractional float.
bool ToInteger(lua_State* L, int idx, int arg, uint64_t& bits);

// How 64-bit values reach Lua (pb.option "int64_as_number" / "int64_as_string" /
// "int64_as_hexstring"): values that fit in 32 bits are always integers; the others are integers,
// "#" and decimal digits, or "#0x" and upper-case hex digits ("-" after "#" for negative signed).
enum class Int64Mode : uint8_t { Number, String, Hex };
void PushInt64(lua_State* L, Int64Mode mode, uint64_t bits, bool isUnsigned);

// The int64 form currently chosen in L (shared by pb, pb.slice and pb.conv).
Int64Mode CurrentInt64Mode(lua_State* L);

// Bytes of a string, a pb.Buffer or a pb.Slice (the unread rest of its current view); raises
// "string/buffer/slice expected, got X" for anything else. The pointer lives as long as the value.
const char* CheckBytes(lua_State* L, int idx, size_t* size);
// As CheckBytes, or nullptr for none or nil.
const char* OptBytes(lua_State* L, int idx, size_t* size);
// The builder when `idx` is a pb.Buffer, else nullptr.
PbBuffer* TestBuffer(lua_State* L, int idx);
// Creates the metatables of pb.Buffer and pb.Slice once per lua_State.
void EnsureWireMetatables(lua_State* L);
// Pushes a new pb.Slice over a copy of the bytes.
void PushSlice(lua_State* L, const char* data, size_t size);

// Reads a whole regular file; false and a message naming the file otherwise (a directory
// included). Raises nothing.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error);

// Hex text of bytes: two upper-case digits per byte, separated by spaces.
void PushHex(lua_State* L, const char* data, size_t size);

// i, j of string.sub applied to a length: the chosen range [begin, end) in bytes.
void SubRange(lua_State* L, int iIdx, int jIdx, size_t size, size_t& begin, size_t& end);

// pb.tohex, pb.result and pb.fromhex, which share the wire tools.
int PbToHex(lua_State* L);
int PbResult(lua_State* L);
int PbFromHex(lua_State* L);

// What "protoc" and "pb.unsafe" need of "pb", on the state current in L (a new default one when
// there is none). PbPushLoad pushes pb.load's results for the bytes and returns their count.
std::shared_ptr<const PbSchema> PbCurrentSchema(lua_State* L);
int PbPushLoad(lua_State* L, const char* data, size_t size);
// pb.decode(type, bytes) on the bytes, for pb.unsafe.decode: pushes the table; raises as pb.decode.
int PbPushDecode(lua_State* L, int typeArg, const char* data, size_t size);
// Makes the process-wide shared database (global) or this lua_State's own (local) current.
void PbUseGlobal(lua_State* L, bool global);

}  // namespace engine::luamodules
