#pragma once
// Lua tables <-> protocol-buffer bytes over a PbSchema snapshot: the encoder and decoder behind
// pb.encode / pb.decode / pb.pack / pb.unpack, and behind protoc's descriptor tables.
//
// Both work directly between the wire bytes and Lua values (no intermediate message objects).
// They hold no C++ object that owns memory on their frames: a bad value raises a Lua error
// (longjmp) from anywhere inside. The output buffer belongs to the caller, inside a Lua userdata.
// Hooks run Lua code in the middle of an encode or decode; the caller keeps the snapshot alive on
// the Lua stack for the whole call.
#include "engine/luamodules/PbInternal.h"
#include "engine/luamodules/PbSchema.h"

#include <lua.h>

namespace engine::luamodules {

enum class PbDefaults : uint8_t { Auto, None, Use, Metatable };

// pb.option settings, one record per lua_State; they stay when pb.state switches.
struct PbOptions {
    bool enumAsName = true;
    Int64Mode int64 = Int64Mode::Number;
    PbDefaults defaults = PbDefaults::Auto;
    bool encodeDefaults = false;
    bool decodeDefaultArray = false;
    bool decodeDefaultMessage = false;
    bool encodeOrder = false;  // fields are always written in field-number order
    bool hooks = false;
    bool encodeHooks = false;
};

// Slots of a state's data table (the Lua values that belong to one pb.State).
enum PbDataSlot : int {
    kDefaultsCache = 1,  // full name -> generated table of defaults (dropped when types or options change)
    kUserDefaults = 2,   // full name -> table given to pb.defaults(type, t)
    kDecodeHooks = 3,    // full name -> function
    kEncodeHooks = 4,    // full name -> function
    kSpecialMeta = 5,    // "*map" / "*array" -> metatable of decoded maps / repeated fields
    kDefaultsMeta = 6,   // full name -> {__index = defaults} for "use_default_metatable"
};

// What one encode or decode works with: stack slots of the schema's name list and of the state's
// data table (0 when there is none: no hooks, defaults built on each use).
struct PbContext {
    lua_State* L = nullptr;
    const PbSchema* schema = nullptr;
    const PbOptions* options = nullptr;
    int names = 0;
    int data = 0;
    bool decodeHooks = false;  // a decode hook is set and hooks are enabled
    bool encodeHooks = false;
    bool userDefaults = false;  // pb.defaults(type, t) has replaced some type's table of defaults
    int arg = 2;  // the argument named by errors about bad values
};

// Pushes a Lua list of the snapshot's names by slot (PbSchema::names), the `names` of a context.
void PbPushNames(lua_State* L, const PbSchema& schema);

// Appends the message in the table at `idx` to `out`.
void PbEncode(const PbContext& ctx, int idx, const PbType& type, PbBuffer& out);
// Appends one field value (as pb.pack's arguments give them) with its tag.
void PbEncodeField(const PbContext& ctx, int idx, const PbField& field, PbBuffer& out);
// Pushes the decoded message, filling the table at `target` when it is not 0.
void PbDecode(const PbContext& ctx, const char* data, size_t size, const PbType& type, int target);
// Pushes the table of default values of a message type (a user's replacement when one is set).
void PbPushDefaults(const PbContext& ctx, const PbType& type);
// Pushes a field's declared default in Lua form, or nil without one.
void PbPushDeclaredDefault(lua_State* L, const PbOptions& options, const PbField& field);

}  // namespace engine::luamodules
