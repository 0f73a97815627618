#pragma once
// The native Lua modules built into the engine: "rapidjson" (JSON), "pb" (protocol buffers over
// dynamic messages) and "lpeg" (parsing expression grammars, with its companion "re").
//
// Each opener is a lua_CFunction that leaves the module table on the stack and returns 1; they work
// on any lua_State and need nothing from the engine's class binding. All of them run on the thread
// that owns the lua_State. Errors reach Lua as Lua errors or as nil/false plus a message, never as
// C++ exceptions.
struct lua_State;

namespace engine {

int OpenRapidJson(lua_State* L);
int OpenPb(lua_State* L);
int OpenLpeg(lua_State* L);
// The companions of "pb": "pb.buffer" (byte builder), "pb.slice" (byte reader), "pb.conv" (integer
// and float conversions), "pb.io" (whole-file reads and writes), and "protoc" (.proto text compiled
// by libprotobuf's parser and loaded into "pb").
int OpenPbBuffer(lua_State* L);
int OpenPbSlice(lua_State* L);
int OpenPbConv(lua_State* L);
int OpenPbIo(lua_State* L);
int OpenProtoc(lua_State* L);
// "pb.unsafe": decoding from (pointer, length) pairs that its touserdata handed out, and the
// switch to the process-wide type database.
int OpenPbUnsafe(lua_State* L);

// Puts the openers into package.preload under "rapidjson", "pb", "pb.buffer", "pb.slice", "pb.conv",
// "pb.io", "pb.unsafe", "protoc" and "lpeg", plus "re" (the regex-like front end of LPeg), so that `require`
// finds them without any search path.
void RegisterNativeModules(lua_State* L);

}  // namespace engine
