#pragma once
// Internal to the "pb" family of modules ("pb", "pb.buffer", "pb.slice", "pb.conv", "pb.io",
// "protoc"): the wire-format primitives, the byte arguments they share, and the door through which
// "protoc" reads and extends the schemas "pb" has loaded. Included only by those modules' sources,
// so the protobuf headers it pulls in stay out of the rest of the build.
#include <lua.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine::luamodules {

// Metatable names of the byte builder and the byte reader userdata.
constexpr const char* kBufferMeta = "pb.Buffer";
constexpr const char* kSliceMeta = "pb.Slice";

inline uint64_t ZigZag(int64_t value) {
    return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
}
inline int64_t UnZigZag(uint64_t value) {
    return static_cast<int64_t>(value >> 1) ^ -static_cast<int64_t>(value & 1);
}

void PutVarint(std::string& out, uint64_t value);
void PutFixed32(std::string& out, uint32_t value);
void PutFixed64(std::string& out, uint64_t value);
// Inserts the varint length of out[from..] in front of it (the nested-message framing).
void FrameFrom(std::string& out, size_t from);

// Reads an integer argument the way integer fields accept it: a Lua integer, a float with an
// integral value, or a text ("123", "-5", "0x1f", and "#hex" for the raw 64 bits). Unsigned fields
// take decimal texts up to 2^64-1. Returns false when the value is none of these.
bool ToInteger64(lua_State* L, int idx, bool unsignedField, uint64_t& bits);

// Bytes of a string, a pb.Buffer or a pb.Slice (the unread rest of its current view); raises a Lua
// error naming argument `idx` for anything else. The pointer lives as long as the argument.
const char* CheckBytes(lua_State* L, int idx, size_t* size);
// Optional form: nullptr when the argument is none or nil.
const char* OptBytes(lua_State* L, int idx, size_t* size);

// The builder's byte string when `idx` is a pb.Buffer, else nullptr.
std::string* TestBuffer(lua_State* L, int idx);
// Creates the metatables of pb.Buffer and pb.Slice once per lua_State.
void EnsureWireMetatables(lua_State* L);

// Appends values formatted by `fmt` (the pack format letters) from arguments `first`.. to `out`.
// Raises a Lua error on a bad letter or argument; `out` then holds a partial result.
void PackFormat(lua_State* L, std::string& out, const char* fmt, int first);

// Reads a whole regular file; false and a message ("cannot read 'path': reason") otherwise, a
// directory included. Raises nothing.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error);

// Hex text of bytes: two upper-case digits per byte, separated by spaces.
std::string ToHex(const char* data, size_t size);

// i, j of string.sub applied to a length: the chosen range [begin, end) in bytes.
void SubRange(lua_State* L, int iIdx, int jIdx, size_t size, size_t& begin, size_t& end);

// pb.pack, pb.unpack, pb.tohex, pb.result and pb.fromhex, which share the wire tools.
int PbPack(lua_State* L);
int PbUnpack(lua_State* L);
int PbToHex(lua_State* L);
int PbResult(lua_State* L);
int PbFromHex(lua_State* L);

// What "protoc" needs of "pb", on the state current in L: the serialised files loaded so far, and
// loading a serialised FileDescriptorSet with pb.load's semantics (false plus an error text on
// failure, the loaded schemas then unchanged). Both raise nothing; they must not be called while a
// Lua error could unwind through the caller's C++ frames holding memory.
std::vector<std::string> PbLoadedFiles(lua_State* L);
bool PbLoadSet(lua_State* L, const std::string& bytes, std::string& error);

}  // namespace engine::luamodules
