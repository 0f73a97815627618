#pragma once
// The raw byte ranges scripts may pass back as (light userdata, length) pairs: "pb.unsafe" hands
// them out (touserdata) and reads them (load, decode, slice); "rapidjson".decode reads them too.
//
// A pointer from Lua is never trusted: only a range inside one that touserdata handed out is
// read, and the string it points into is kept alive by the registry while the range is listed.
// The registry keeps the most recent kMaxHandedRanges ranges of a lua_State (one per string);
// older ones are dropped and then refused like any unknown pointer. Per lua_State, on its thread.
#include <lua.h>

#include <cstddef>

namespace engine::luamodules {

constexpr size_t kMaxHandedRanges = 256;

// Pushes a light userdata pointing at byte `offset` (0-based) of the string at `idx` and lists the
// string's bytes as handed out. The caller checks that offset <= the string's length.
void HandOut(lua_State* L, int idx, size_t offset);

// The bytes named by a pointer argument and a length argument. Raises "userdata expected, got X"
// for a pointer argument of another type, and an argument error for a pointer and length that do
// not lie inside a handed-out range. Pushes the string the bytes lie in, which keeps them alive
// while it stays on the stack, whatever happens to the registry meanwhile.
const char* CheckHanded(lua_State* L, int pointerArg, int lengthArg, size_t* size);

}  // namespace engine::luamodules
