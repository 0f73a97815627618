// The encoder and decoder of the "pb" module. Error texts are the ones game scripts match.
#include "engine/luamodules/PbCodec.h"

#include <lauxlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace engine::luamodules {

namespace {

// Deeper nesting is refused in both directions: it bounds the C stack the recursion takes, and on
// encoding it also stops a table that contains itself.
constexpr int kMaxDepth = 100;


// Singular scalar fields declared in the message, outside oneofs: the ones a table of defaults has.
bool HasDefault(const PbField& f) {
    // A negative `oneof` means the field is in none. FillDefaults and PbPushDefaults both ask
    // here, so a decoded table and a table of defaults agree on which fields get a value.
    return !f.extension && !f.Repeated() && f.oneof < 0 && !f.proto3Optional && f.kind != kPbMessage &&
           f.kind != kPbGroup && f.kind != kPbUnknown;
}

// Pushes a field's default: the declared one, else the zero value (an enum's first value).
void PushFieldDefault(lua_State* L, const PbOptions& options, const PbField& f) {
    // Exactly one value is pushed on each path, so callers can store it straight away.
    if (f.hasDefault) {
        PbPushDeclaredDefault(L, options, f);
        return;
    }
    switch (f.kind) {
        case kPbDouble: case kPbFloat: lua_pushnumber(L, 0); break;
        case kPbBool: lua_pushboolean(L, 0); break;
        case kPbString: case kPbBytes: lua_pushliteral(L, ""); break;
        case kPbEnum: {
            // Without a declared default, `defaultBits` holds the number of the enum's first
            // value. A number with no name in the enum, or an enum whose type is not resolved, is
            // pushed as an integer.
            const PbEnumValue* value = f.type != nullptr ? f.type->ValueByNumber(static_cast<int32_t>(f.defaultBits)) : nullptr;
            if (options.enumAsName && value != nullptr) lua_pushlstring(L, value->name.data(), value->name.size());
            else lua_pushinteger(L, static_cast<lua_Integer>(static_cast<int32_t>(f.defaultBits)));
            break;
        }
        case kPbInt64: case kPbSInt64: case kPbSFixed64: PushInt64(L, options.int64, 0, false); break;
        default: lua_pushinteger(L, 0); break;
    }
}

// ---- encoding ------------------------------------------------------------------------------

class Encoder {
public:
    // An Encoder walks a Lua table by the message type and appends wire bytes to `out`. It keeps
    // references to `ctx` and `out`, so both must outlive it. It owns no memory, which lets a Lua
    // error jump out from any depth without a leak.
    Encoder(const PbContext& ctx, PbBuffer& out) : L(ctx.L), m_ctx(ctx), m_out(out) {}

    // Writes the table at `idx`, without tag or length, by going through the type's fields and
    // looking up each name. Keys the type does not know are therefore ignored, and the output
    // order is that of `type.ordered`, not of the table. `idx` must be absolute, since the pushes
    // here would shift a relative one.
    void Message(int idx, const PbType& type, int depth) {
        // The outermost message has depth 0, so depth 100 still passes and 101 raises the error.
        if (depth > kMaxDepth) {
            luaL_error(L, "message nested deeper than %d levels (a table that contains itself?)", kMaxDepth);
        }
        // Each level leaves values on the Lua stack while its children are encoded, and a C
        // function is promised just 20 free slots, so each level asks for its own.
        if (!lua_checkstack(L, 6)) luaL_error(L, "out of Lua stack while encoding");
        bool replaced = false;
        // Hooked leaves the hook function on the stack when there is one, ready for the call.
        if (m_ctx.encodeHooks && Hooked(type)) {
            lua_pushvalue(L, idx);
            lua_call(L, 1, 1);
            // A hook that returns nil keeps the original table; it may have changed that table in
            // place.
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
            } else {
                if (!lua_istable(L, -1)) {
                    Bad(-1, "table expected for type '%s', got %s", type.fullName.c_str());
                }
                // The hook's table is encoded instead of the original and stays on the stack until
                // the fields are written, which also keeps it from being collected.
                idx = lua_gettop(L);
                replaced = true;
            }
        }
        for (const PbField* f : type.ordered) {
            // `names` is the stack index of the list made by PbPushNames. Taking the key from
            // there spares building a Lua string for each field of each message.
            lua_rawgeti(L, m_ctx.names, static_cast<lua_Integer>(f->slot) + 1);
            // The look-up is raw, so values that a metatable supplies, such as the defaults
            // PushDefaultsMeta attaches, count as absent and are not written.
            if (lua_rawget(L, idx) != LUA_TNIL) Field(lua_gettop(L), *f, depth);
            lua_pop(L, 1);
        }
        if (replaced) lua_pop(L, 1);
    }

    // Writes one field with its tag or tags: a map entry by entry, a packed list under one tag,
    // another list with a tag per element, and a singular value once.
    void Field(int idx, const PbField& f, int depth) {
        if (f.Repeated()) {
            if (lua_type(L, idx) != LUA_TTABLE) {
                Bad(idx, "table expected at field '%s', got %s", f.name.c_str());
            }
            if (f.map) return Map(idx, f, depth);
            auto size = static_cast<lua_Integer>(lua_rawlen(L, idx));
            // An empty list leaves no trace in the output, not even a packed field of length zero.
            if (size == 0) return;
            if (f.packed) {
                Tag(f.number, kWireBytes);
                // The length precedes the elements but is known only once they are written, so
                // Open marks the place and Close completes it.
                size_t body = m_out.Open();
                for (lua_Integer i = 1; i <= size; ++i) {
                    // Holes below the raw length are dropped, not written as zero: a table of raw
                    // length 3 holding 5, nil, 7 gives two elements, and a reader sees 7 at
                    // position 2.
                    if (lua_rawgeti(L, idx, i) != LUA_TNIL) Value(lua_gettop(L), f, depth);
                    lua_pop(L, 1);
                }
                m_out.Close(body);
            } else {
                for (lua_Integer i = 1; i <= size; ++i) {
                    if (lua_rawgeti(L, idx, i) != LUA_TNIL) Tagged(lua_gettop(L), f, depth);
                    lua_pop(L, 1);
                }
            }
            return;
        }
        // Only singular fields reach this test. List elements and map keys and values are written
        // even when zero, since dropping a list element would shift those after it.
        if (!m_ctx.options->encodeDefaults && Skippable(f) && IsDefault(idx, f)) return;
        Tagged(idx, f, depth);
    }

private:
    // A zero value of a field without presence (proto3, outside oneofs and "optional") is left out
    // unless "encode_default_values" asks for it: a reader cannot tell it from an absent one.
    // Fields with presence are written whenever the table has them, whatever their value: a proto2
    // reader sees whether they were set (an oneof_index of 0 is not the same as none).
    static bool Skippable(const PbField& f) { return !f.Presence() && f.kind != kPbUnknown; }

    // Pushes the encode hook registered under the type's name and returns true, or leaves the
    // stack as it was and returns false. Callers test `encodeHooks` first.
    bool Hooked(const PbType& type) {
        lua_rawgeti(L, m_ctx.data, kEncodeHooks);
        lua_rawgeti(L, m_ctx.names, static_cast<lua_Integer>(type.slot) + 1);
        if (lua_rawget(L, -2) == LUA_TFUNCTION) {
            // Drops the hooks table from under the function, so that the function can be called as
            // soon as its argument is pushed.
            lua_remove(L, -2);
            return true;
        }
        lua_pop(L, 2);
        return false;
    }

    [[noreturn]] void Bad(int idx, const char* fmt, const char* what) {
        // `fmt` needs two %s: `what`, then the Lua type name. The type name is fetched before
        // lua_pushfstring pushes its result, so a relative `idx` such as -1 still means the
        // offending value.
        const char* message = lua_pushfstring(L, fmt, what, luaL_typename(L, idx));
        luaL_argerror(L, m_ctx.arg, message);
        // luaL_argerror does not return, but its declaration does not say so; the abort upholds
        // [[noreturn]] for the compiler.
        std::abort();
    }

    void Tag(int32_t number, int wire) {
        // The low three bits are the wire type and the rest the field number: field 1 with
        // length-delimited content (wire type 2) gives 1 * 8 + 2 = 10.
        m_out.Varint((static_cast<uint64_t>(static_cast<uint32_t>(number)) << 3) | static_cast<unsigned>(wire));
    }

    void Tagged(int idx, const PbField& f, int depth) {
        // A group has no length; its end is marked by a second tag with the same number. That is
        // why it is written here and not in Value, which writes what follows a single tag.
        if (f.kind == kPbGroup) {
            if (lua_type(L, idx) != LUA_TTABLE) Bad(idx, "table expected at field '%s', got %s", f.name.c_str());
            Tag(f.number, kWireGroupStart);
            Message(idx, *f.type, depth + 1);
            Tag(f.number, kWireGroupEnd);
            return;
        }
        int wire = PbWireOf(f.kind);
        // Checked before the tag is written, because a negative wire type would corrupt its bits.
        if (wire < 0) luaL_error(L, "unknown type <unknown> (%d) at field '%s'", f.kind, f.name.c_str());
        Tag(f.number, wire);
        Value(idx, f, depth);
    }

    // On the wire a map is a repeated message with a key field and a value field, so each pair
    // becomes its own length-delimited entry. Pairs come in the order of lua_next, which Lua
    // leaves unspecified, so equal tables may encode to different bytes.
    void Map(int idx, const PbField& f, int depth) {
        const PbField* key = f.type->MapKey();
        const PbField* value = f.type->MapValue();
        if (key == nullptr || value == nullptr) luaL_error(L, "map entry type '%s' has no key or value field", f.type->fullName.c_str());
        lua_pushnil(L);
        while (lua_next(L, idx)) {
            // lua_next leaves the key at top - 1 and the value at top; both indices are absolute
            // and hold while the entry is written.
            int top = lua_gettop(L);
            Tag(f.number, kWireBytes);
            size_t body = m_out.Open();
            Tagged(top - 1, *key, depth + 1);
            Tagged(top, *value, depth + 1);
            m_out.Close(body);
            // Pops the value and leaves the key, from which lua_next finds the next pair.
            lua_pop(L, 1);
        }
    }

    // Returns the value as 64 raw bits, and Value cuts them to the width of the field. An int32
    // field given 4294967301 (2^32 + 5) is thus written as 5, without an error.
    uint64_t Integer(int idx, const PbField& f) {
        uint64_t bits = 0;
        // Lua integers take this short way; floats and strings go through ToInteger, which decides
        // what forms are accepted.
        if (lua_isinteger(L, idx)) return static_cast<uint64_t>(lua_tointeger(L, idx));
        if (!ToInteger(L, idx, m_ctx.arg, bits)) Bad(idx, "number/'#number' expected for field '%s', got %s", f.name.c_str());
        return bits;
    }

    double Real(int idx, const PbField& f) {
        int isNumber = 0;
        // lua_tonumberx also accepts strings that read as numbers, so "1.5" is valid for a float
        // or double field.
        lua_Number value = lua_tonumberx(L, idx, &isNumber);
        if (!isNumber) Bad(idx, "number expected for field '%s', got %s", f.name.c_str());
        return value;
    }

    // Finds the number of an enum value: the type's hook may replace the value first, then a
    // string is looked up as a name, and a string that names nothing is tried as an integer.
    int32_t EnumNumber(int idx, const PbField& f) {
        if (m_ctx.encodeHooks && f.type != nullptr && Hooked(*f.type)) {
            lua_pushvalue(L, idx);
            lua_call(L, 1, 1);
            // Overwrites the stack slot that holds the value, so the checks below see the hook's
            // result. The script's table keeps what it had.
            if (!lua_isnil(L, -1)) lua_replace(L, idx);
            else lua_pop(L, 1);
        }
        int type = lua_type(L, idx);
        uint64_t bits = 0;
        if (type == LUA_TSTRING) {
            size_t size = 0;
            const char* name = lua_tolstring(L, idx, &size);
            if (f.type != nullptr) {
                if (const PbEnumValue* value = f.type->ValueByName(std::string_view(name, size))) return value->number;
            }
            // Numbers the enum does not name travel as they are, in any integer form.
            if (!ToInteger(L, idx, m_ctx.arg, bits)) {
                luaL_argerror(L, m_ctx.arg, lua_pushfstring(L, "can not encode unknown enum '%s' at field '%s'", name, f.name.c_str()));
            }
            return static_cast<int32_t>(bits);
        }
        // Turns away tables, booleans and the like before ToInteger; the next line catches numbers
        // that have no integer form.
        if (type != LUA_TNUMBER) Bad(idx, "number/string expected at enum field '%s', got %s", f.name.c_str());
        if (!ToInteger(L, idx, m_ctx.arg, bits)) Bad(idx, "number/string expected at enum field '%s', got %s", f.name.c_str());
        return static_cast<int32_t>(bits);
    }

    // Tells whether the value equals the field's default, so that Field can leave it out. A value
    // of an unexpected type gives false: it then goes on to Value, which converts it or raises the
    // error, instead of vanishing silently.
    bool IsDefault(int idx, const PbField& f) {
        switch (f.kind) {
            case kPbInt32: case kPbUInt32: case kPbSInt32: case kPbFixed32: case kPbSFixed32: case kPbInt64:
            case kPbUInt64: case kPbSInt64: case kPbFixed64: case kPbSFixed64: {
                // Floats and numeric strings are not compared, so 0.0 or "0" in an integer field
                // is written out as a zero.
                if (lua_isinteger(L, idx)) {
                    auto bits = static_cast<uint64_t>(lua_tointeger(L, idx));
                    if (f.kind == kPbInt32 || f.kind == kPbSInt32 || f.kind == kPbSFixed32) {
                        // Compares at the width that will be written: 4294967296 in an int32 field
                        // would be sent as 0, so it counts as the default 0.
                        return static_cast<int32_t>(bits) == static_cast<int32_t>(f.defaultBits);
                    }
                    if (f.kind == kPbUInt32 || f.kind == kPbFixed32) return static_cast<uint32_t>(bits) == static_cast<uint32_t>(f.defaultBits);
                    return bits == f.defaultBits;
                }
                return false;
            }
            case kPbDouble: case kPbFloat:
                if (lua_type(L, idx) != LUA_TNUMBER) return false;
                {
                    double value = lua_tonumber(L, idx);
                    // -0.0 equals 0.0 in a comparison, yet its bits differ and a reader can tell,
                    // so the sign is compared too and -0.0 is written.
                    return value == f.defaultNumber && std::signbit(value) == std::signbit(f.defaultNumber);
                }
            case kPbBool:
                // Value also takes numbers for a bool, but a number does not count as a default
                // here: 0 is written as a false byte.
                return lua_type(L, idx) == LUA_TBOOLEAN && (lua_toboolean(L, idx) != 0) == (f.defaultBits != 0);
            case kPbString: case kPbBytes: {
                if (lua_type(L, idx) != LUA_TSTRING) return false;
                size_t size = 0;
                const char* text = lua_tolstring(L, idx, &size);
                // Compares length and bytes, so strings with embedded zeros are handled.
                return size == f.defaultText.size() && std::memcmp(text, f.defaultText.data(), size) == 0;
            }
            case kPbEnum: {
                int type = lua_type(L, idx);
                if (type == LUA_TNUMBER) return lua_isinteger(L, idx) && lua_tointeger(L, idx) == static_cast<lua_Integer>(static_cast<int64_t>(f.defaultBits));
                if (type != LUA_TSTRING || f.type == nullptr) return false;
                const PbEnumValue* value = f.type->ValueByName(lua_tostring(L, idx));
                return value != nullptr && value->number == static_cast<int32_t>(f.defaultBits);
            }
            default: return false;
        }
    }

    // The value alone (no tag): a packed element, or what follows a tag.
    void Value(int idx, const PbField& f, int depth) {
        switch (f.kind) {
            // A negative int32 is extended to 64 bits before it is written, as the wire format
            // asks, so -1 takes ten bytes.
            case kPbInt32: m_out.Varint(static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(Integer(idx, f))))); break;
            case kPbUInt32: m_out.Varint(static_cast<uint32_t>(Integer(idx, f))); break;
            // ZigZag folds the sign into the lowest bit, so small negative numbers stay short: 0,
            // -1, 1, -2 become 0, 1, 2, 3.
            case kPbSInt32: m_out.Varint(ZigZag32(static_cast<int32_t>(Integer(idx, f)))); break;
            // Both kinds share the same 64 bits; whether they are signed matters only to the
            // reader.
            case kPbInt64: case kPbUInt64: m_out.Varint(Integer(idx, f)); break;
            case kPbSInt64: m_out.Varint(ZigZag64(static_cast<int64_t>(Integer(idx, f)))); break;
            case kPbFixed32: case kPbSFixed32: m_out.Fixed32(static_cast<uint32_t>(Integer(idx, f))); break;
            case kPbFixed64: case kPbSFixed64: m_out.Fixed64(Integer(idx, f)); break;
            case kPbBool: {
                int type = lua_type(L, idx);
                if (type == LUA_TBOOLEAN) m_out.Byte(lua_toboolean(L, idx) ? 1 : 0);
                else if (type == LUA_TNUMBER) m_out.Byte(lua_tonumber(L, idx) != 0 ? 1 : 0);
                else Bad(idx, "boolean expected for field '%s', got %s", f.name.c_str());
                break;
            }
            case kPbDouble: {
                double value = Real(idx, f);
                uint64_t bits;
                // The copy takes the bit pattern of the double without breaking the aliasing
                // rules.
                std::memcpy(&bits, &value, 8);
                m_out.Fixed64(bits);
                break;
            }
            case kPbFloat: {
                // Narrowed to single precision first, so digits beyond a float are lost: 0.1 does
                // not come back as the same double.
                auto value = static_cast<float>(Real(idx, f));
                uint32_t bits;
                std::memcpy(&bits, &value, 4);
                m_out.Fixed32(bits);
                break;
            }
            case kPbString: case kPbBytes: {
                // Numbers are refused rather than converted. lua_tolstring would turn a number
                // into a string in its stack slot, and for a map key that would confuse the
                // lua_next in Map.
                if (lua_type(L, idx) != LUA_TSTRING) Bad(idx, "string expected for field '%s', got %s", f.name.c_str());
                size_t size = 0;
                const char* text = lua_tolstring(L, idx, &size);
                m_out.Varint(size);
                m_out.Append(text, size);
                break;
            }
            // Extended to 64 bits like an int32, so negative enum numbers take ten bytes as well.
            case kPbEnum: m_out.Varint(static_cast<uint64_t>(static_cast<int64_t>(EnumNumber(idx, f)))); break;
            case kPbMessage: {
                if (lua_type(L, idx) != LUA_TTABLE) Bad(idx, "table expected at field '%s', got %s", f.name.c_str());
                // The nested size is unknown until Message has run, hooks included, so the body is
                // bracketed by Open and Close.
                size_t body = m_out.Open();
                Message(idx, *f.type, depth + 1);
                m_out.Close(body);
                break;
            }
            default: luaL_error(L, "unknown type <unknown> (%d) at field '%s'", f.kind, f.name.c_str());
        }
    }

    lua_State* L;
    const PbContext& m_ctx;
    PbBuffer& m_out;
};

// ---- decoding ------------------------------------------------------------------------------

class Decoder {
public:
    // A Decoder turns wire bytes into Lua tables. The reading methods take `p` by reference and
    // move it past what they consumed; `base`, the start of the whole input, serves for offsets in
    // errors. Like the Encoder it owns no memory, since errors jump out of it, and it must not
    // outlive `ctx`.
    Decoder(const PbContext& ctx, const uint8_t* base) : L(ctx.L), m_ctx(ctx), m_opts(*ctx.options), m_base(base) {}

    // Pushes the decoded message of [p, end), or the group ending with the end tag of
    // `groupNumber` (then *p is left after it).
    void Message(const uint8_t*& p, const uint8_t* end, const PbType& type, int target, int depth, int32_t groupNumber) {
        // `target` is the absolute index of a table to fill, or 0 for a new one. `groupNumber` is
        // -1 for a message bounded by `end`. One value is left on the stack: the table, or what
        // the type's decode hook made of it.
        if (depth > kMaxDepth) luaL_error(L, "message nested deeper than %d levels at offset %d", kMaxDepth, Offset(p));
        if (!lua_checkstack(L, 8)) luaL_error(L, "out of Lua stack while decoding");
        // Pushes a second reference to the target, so that the result is on top of the stack in
        // both cases.
        if (target != 0) lua_pushvalue(L, target);
        else lua_createtable(L, 0, static_cast<int>(type.ordered.size()));
        Level level;
        level.t = lua_gettop(L);
        level.fresh = target == 0;
        int t = level.t;
        // Defaults go to the fields the bytes leave unset once they are read; a table of defaults
        // a script gave is copied first instead (its keys are the script's).
        bool defaults = WantsDefaults(type);
        // A type with more than 256 fields has no seen bits, so the unset fields could not be
        // found afterwards; its defaults are copied in before reading instead, and later fields
        // overwrite them.
        level.track = type.ordered.size() <= kSeenBits;
        if (defaults && (m_ctx.userDefaults || !level.track)) {
            CopyDefaults(t, type);
            defaults = false;
        }
        // Without a group number the message is complete when its bytes run out; a group must
        // still meet its end tag.
        bool ended = groupNumber < 0;
        while (p < end) {
            const uint8_t* at = p;
            uint64_t tag = *p;
            // Shortcut for tags of one byte, which cover field numbers 1 to 15.
            if (tag < 0x80) ++p;
            else tag = Varint(p, end);
            // Splits the tag: 18 (0x12) is field 2 with wire type 2, as 18 >> 3 = 2 and 18 & 7 =
            // 2.
            auto number = static_cast<int32_t>(static_cast<uint32_t>(tag >> 3));
            int wire = static_cast<int>(tag & 7);
            if (tag > UINT32_MAX) luaL_error(L, "invalid varint value at offset %d", Offset(at));
            if (wire == kWireGroupEnd) {
                // In a message that is not a group `groupNumber` is -1, which no accepted tag can
                // yield, so a stray end tag is an error there too.
                if (number != groupNumber) luaL_error(L, "unexpected end of group %d at offset %d", number, Offset(at));
                ended = true;
                break;
            }
            const PbField* f = type.FieldByNumber(number);
            if (f == nullptr) {
                // Unknown fields are stepped over and not kept, so decoding and encoding again
                // loses them.
                Skip(p, end, wire, number, depth);
            } else {
                Field(p, end, level, *f, wire, depth);
            }
        }
        if (!ended) luaL_error(L, "unfinished group %d at offset %d", groupNumber, Offset(p));
        // FillDefaults and Finish need the message itself on top: the hook at the end takes the
        // top value as its argument.
        lua_settop(L, t);  // the cached list, if any
        // Runs before Finish so that the decode hook sees the defaults.
        if (defaults) FillDefaults(level, type);
        Finish(t, type, depth);
    }

private:
    // One bit per field, in four 64-bit words that are cleared for each message.
    static constexpr size_t kSeenBits = 256;

    // One message being decoded: its table, the fields seen (by position in the type's ordered
    // fields, for types small enough), and the table of the repeated or map field last filled,
    // kept on the stack just above the message's table while the same field repeats.
    struct Level {
        int t = 0;
        bool fresh = false;  // a new table: a field not seen yet is not in it
        bool track = false;
        uint64_t seen[kSeenBits / 64] = {};
        // The field whose table lies at t + 1, or null when no list is cached.
        const PbField* list = nullptr;
        // Count of elements in the cached list, kept here so that appending needs no length query.
        lua_Integer listLength = 0;

        // Index 70, for example, is bit 6 of word 1. For a type that is not tracked the answer is
        // false for each field.
        bool Seen(const PbField& f) const { return track && (seen[f.index / 64] >> (f.index % 64) & 1) != 0; }
        // Certainly not in the table yet (a new table, the field not seen): no look-up needed.
        bool Unset(const PbField& f) const { return fresh && track && !Seen(f); }
        void See(const PbField& f) {
            if (track) seen[f.index / 64] |= uint64_t{1} << (f.index % 64);
        }
    };

    // Offsets count from 1 and from the start of the whole input, also inside nested messages.
    int Offset(const uint8_t* p) const { return static_cast<int>(p - m_base) + 1; }

    // Reads seven bits per byte, lowest group first, until a byte below 0x80: the bytes 0x96 0x01
    // give 22 + 1 * 128 = 150. Raises an error when the input ends first or when a tenth byte
    // still asks for more. Bits beyond the 64th are shifted out.
    uint64_t Varint(const uint8_t*& p, const uint8_t* end) {
        const uint8_t* start = p;
        uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (p >= end) break;
            uint8_t byte = *p++;
            value |= static_cast<uint64_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) return value;
        }
        // Reports where the number began, not where reading stopped.
        luaL_error(L, "invalid varint value at offset %d", Offset(start));
        return 0;
    }

    uint32_t Fixed32(const uint8_t*& p, const uint8_t* end) {
        // Compares the bytes left instead of forming p + 4, which could lie beyond the buffer.
        if (end - p < 4) luaL_error(L, "invalid fixed32 value at offset %d", Offset(p));
        uint32_t value;
        // Copied, because `p` need not be aligned.
        std::memcpy(&value, p, 4);
        p += 4;
        return value;
    }

    uint64_t Fixed64(const uint8_t*& p, const uint8_t* end) {
        if (end - p < 8) luaL_error(L, "invalid fixed64 value at offset %d", Offset(p));
        uint64_t value;
        std::memcpy(&value, p, 8);
        p += 8;
        return value;
    }

    // Reads a length prefix; returns the content's end and leaves p at its start.
    const uint8_t* Bytes(const uint8_t*& p, const uint8_t* end) {
        // The length is read here and not by Varint so that a broken one gets its own message.
        const uint8_t* at = p;
        uint64_t size = 0;
        bool ok = false;
        for (int shift = 0; shift < 64; shift += 7) {
            if (p >= end) break;
            uint8_t byte = *p++;
            size |= static_cast<uint64_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) {
                ok = true;
                break;
            }
        }
        if (!ok) luaL_error(L, "invalid bytes length: 0 (at offset %d)", Offset(at));
        // Tested before p + size is formed: a huge length would make that pointer meaningless. A
        // length of 5 with 3 bytes left ends here.
        if (size > static_cast<uint64_t>(end - p)) {
            // Formatted here: a std::string would leak when the error unwinds past it.
            char length[24];
            std::snprintf(length, sizeof length, "%llu", static_cast<unsigned long long>(size));
            luaL_error(L, "unfinished bytes (len %s at offset %d)", length, Offset(p));
        }
        return p + size;
    }

    // Moves `p` past the value of a field nobody wants. The readers are called for their bounds
    // checks as much as for moving on, so cut-off data fails here just as in a known field.
    void Skip(const uint8_t*& p, const uint8_t* end, int wire, int32_t number, int depth) {
        switch (wire) {
            case kWireVarint: Varint(p, end); return;
            case kWire64: Fixed64(p, end); return;
            case kWire32: Fixed32(p, end); return;
            case kWireBytes: p = Bytes(p, end); return;
            case kWireGroupStart: {
                // Unknown groups recurse too, so they need the same bound as Message.
                if (depth > kMaxDepth) luaL_error(L, "message nested deeper than %d levels at offset %d", kMaxDepth, Offset(p));
                for (;;) {
                    const uint8_t* at = p;
                    if (p >= end) luaL_error(L, "unfinished group %d at offset %d", number, Offset(p));
                    uint64_t tag = Varint(p, end);
                    if (tag > UINT32_MAX) luaL_error(L, "invalid varint value at offset %d", Offset(at));
                    auto inner = static_cast<int32_t>(tag >> 3);
                    if ((tag & 7) == kWireGroupEnd) {
                        // Groups nest strictly: an end tag has to close the innermost open group.
                        if (inner != number) luaL_error(L, "unexpected end of group %d at offset %d", inner, Offset(at));
                        return;
                    }
                    // Each inner field is skipped by its own wire type; an inner group checks its
                    // own end tag.
                    Skip(p, end, static_cast<int>(tag & 7), inner, depth + 1);
                }
            }
            // Reached for wire types that have no layout to skip by.
            default: luaL_error(L, "unknown type <unknown> (0) at offset %d", Offset(p));
        }
    }

    // Raises the error for a field whose wire type does not fit its kind. `at` is the position
    // just after the tag.
    [[noreturn]] void Mismatch(const uint8_t* at, const PbField& f, int wire) {
        int expected = PbWireOf(f.kind);
        if (f.kind == kPbUnknown && (wire == 6 || wire == 7)) {
            luaL_error(L, "unknown type <unknown> (0) at offset %d", Offset(at));
        }
        luaL_error(L, "type mismatch for %sfield '%s' at offset %d, %s expected for type %s, got %s",
                   f.Repeated() ? "repeated " : "", f.name.c_str(), Offset(at), PbWireName(expected), PbKindName(f.kind),
                   PbWireName(wire));
        std::abort();
    }

    // Pushes the field's name from the shared list; slots count from 0 and Lua positions from 1.
    void PushKey(const PbField& f) { lua_rawgeti(L, m_ctx.names, static_cast<lua_Integer>(f.slot) + 1); }

    // Makes the table of a repeated or map field the level's cached list (at level.t + 1), looking
    // it up in the message or creating it.
    // `size` is how many elements the bytes ahead are seen to hold: a new table is made that big.
    void UseList(Level& level, const PbField& f, int size) {
        // The same field again: its table is still at t + 1 and `listLength` is current.
        if (level.list == &f) return;
        // Drops the table of the field cached before; it is already stored in its message.
        lua_settop(L, level.t);
        PushKey(f);
        // An unset field skips the look-up and leaves its key on the stack; otherwise lua_rawget
        // puts the value in the key's place. One slot is taken either way, and the pop below
        // clears it.
        bool present = !level.Unset(f) && lua_rawget(L, level.t) == LUA_TTABLE;
        if (present) {
            // New elements go after those already there: with three in the list, the next one gets
            // index 4.
            level.listLength = static_cast<lua_Integer>(lua_rawlen(L, -1));
        } else {
            lua_pop(L, 1);
            if (f.map) lua_createtable(L, 0, size);
            else lua_createtable(L, size, 0);
            SetSpecialMeta(f.map ? "*map" : "*array");
            PushKey(f);
            lua_pushvalue(L, -2);
            // Stored in the message before it has elements. The reference left at t + 1 is to the
            // same table, so whatever is added through it shows up in the message.
            lua_rawset(L, level.t);
            level.listLength = 0;
        }
        level.See(f);
        level.list = &f;
    }

    // How many length-delimited values of field `number` follow one another from the value at p
    // (its tag just read): at least 1, at most kRunLook. Reads ahead only; errors are left to the
    // reading itself.
    static constexpr int kRunLook = 256;
    int RunLength(const uint8_t* p, const uint8_t* end, int32_t number) {
        uint32_t tag = static_cast<uint32_t>(number) << 3 | kWireBytes;
        // The count is only a size hint for a new table. If field 2 is a string and the bytes
        // after its first tag are 01 'a' 12 01 'b' 18, the tag 0x12 repeats once and 0x18 differs,
        // so the result is 2.
        int count = 1;
        while (count < kRunLook) {
            uint64_t size = 0;
            if (!PeekVarint(p, end, size) || size > static_cast<uint64_t>(end - p)) break;
            p += size;
            uint64_t next = 0;
            if (!PeekVarint(p, end, next) || next != tag) break;
            ++count;
        }
        return count;
    }

    // The element count of packed bytes at p (their length first), as far as they are whole.
    int PackedCount(const uint8_t* p, const uint8_t* end, int wire) {
        uint64_t size = 0;
        // Gives 0, meaning no hint, for broken lengths and for more than 1 MiB, so that a length
        // prefix cannot demand a huge table up front. The table still grows as elements arrive.
        if (!PeekVarint(p, end, size) || size > static_cast<uint64_t>(end - p) || size > (1u << 20)) return 0;
        if (wire == kWire32) return static_cast<int>(size / 4);
        if (wire == kWire64) return static_cast<int>(size / 8);
        int count = 0;
        // Each varint ends with exactly one byte below 0x80, so counting those counts the
        // elements: 96 01 05 holds two.
        for (const uint8_t* q = p; q < p + size; ++q) count += *q < 0x80 ? 1 : 0;
        return count;
    }

    // Reads like Varint but returns false where that raises an error. `p` may have moved even
    // then, so callers pass a copy.
    static bool PeekVarint(const uint8_t*& p, const uint8_t* end, uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (p >= end) return false;
            uint8_t byte = *p++;
            value |= static_cast<uint64_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) return true;
        }
        return false;
    }

    void SetSpecialMeta(const char* which) {
        // `m_special` was settled once in PbDecode; when the state has no such metatables this
        // saves a look-up for each list.
        if (m_ctx.data == 0 || !m_special) return;
        lua_rawgeti(L, m_ctx.data, kSpecialMeta);
        if (lua_getfield(L, -1, which) == LUA_TTABLE) {
            // The stack is now the list, the store, the metatable. Setting it on -3 pops it, and
            // the next line drops the store, leaving the list on top.
            lua_setmetatable(L, -3);
            lua_pop(L, 1);
        } else {
            lua_pop(L, 2);
        }
    }

    // Reads one value, or one packed run, of a known field and stores it in the message's table.
    // The tag has been read, so `p` is at the value or its length.
    void Field(const uint8_t*& p, const uint8_t* end, Level& level, const PbField& f, int wire, int depth) {
        const uint8_t* at = p;
        int t = level.t;
        int expected = PbWireOf(f.kind);
        if (!f.Repeated()) {
            if (wire != expected) Mismatch(at, f, wire);
            // The key goes below the value, in the order lua_rawset wants them.
            PushKey(f);
            if (f.kind == kPbMessage || f.kind == kPbGroup) {
                // A message seen twice merges into the first, as the wire format defines.
                int existing = 0;
                if (!level.Unset(f)) {
                    lua_pushvalue(L, -1);
                    // `existing` is the stack index of the table to merge into, or 0 to have
                    // Message create one.
                    existing = lua_rawget(L, t) == LUA_TTABLE ? lua_gettop(L) : 0;
                    if (existing == 0) lua_pop(L, 1);
                }
                if (f.kind == kPbGroup) {
                    Message(p, end, *f.type, existing, depth + 1, f.number);
                } else {
                    const uint8_t* inner = Bytes(p, end);
                    Message(p, inner, *f.type, existing, depth + 1, -1);
                    p = inner;
                }
                // Message pushed its result above the old reference; with that removed, key and
                // value are neighbours again.
                if (existing != 0) lua_remove(L, existing);
            } else {
                Value(p, end, f, depth);
            }
            // A scalar that occurs more than once is overwritten, so the last one stays.
            lua_rawset(L, t);
            level.See(f);
            if (f.oneof >= 0) OneofMember(t, f);
            return;
        }
        if (f.map) {
            if (wire != kWireBytes) Mismatch(at, f, wire);
            // Further entries of the same map find the cached table, so the look-ahead runs once
            // per run and not once per entry.
            if (level.list != &f) UseList(level, f, RunLength(p, end, f.number));
            const uint8_t* inner = Bytes(p, end);
            MapEntry(p, inner, *f.type, depth + 1);
            // MapEntry left key and value on top. An entry with a key already present replaces the
            // earlier one.
            lua_rawset(L, t + 1);
            p = inner;
            return;
        }
        // Scalars of a repeated field come packed or one by one, whatever the declaration says.
        bool packed = wire == kWireBytes && (expected == kWireVarint || expected == kWire32 || expected == kWire64);
        // Strings, bytes and messages cannot be packed, as their elements are length-delimited
        // themselves; they must match here.
        if (!packed && wire != expected) Mismatch(at, f, wire);
        if (packed) {
            // No elements (a zero length, however it is written): the same as no field at all.
            const uint8_t* q = p;
            uint64_t length = 1;
            if (PeekVarint(q, end, length) && length == 0) {
                p = q;
                return;
            }
        }
        if (level.list != &f) {
            int size = 0;
            if (packed) size = PackedCount(p, end, expected);
            else if (wire == kWireBytes) size = RunLength(p, end, f.number);
            UseList(level, f, size);
        }
        int list = t + 1;
        // A reference, so the count survives this call and the next element of the field continues
        // from it.
        lua_Integer& n = level.listLength;
        if (packed) {
            const uint8_t* inner = Bytes(p, end);
            while (p < inner) {
                // Bounded by `inner`, so an element cut off by the packed length raises an error
                // instead of reading into the next field.
                Value(p, inner, f, depth);
                lua_rawseti(L, list, ++n);
            }
            p = inner;
        } else if (f.kind == kPbGroup) {
            // Target 0: elements of a list each get a table of their own and are not merged.
            Message(p, end, *f.type, 0, depth + 1, f.number);
            lua_rawseti(L, list, ++n);
        } else if (f.kind == kPbMessage) {
            const uint8_t* inner = Bytes(p, end);
            Message(p, inner, *f.type, 0, depth + 1, -1);
            p = inner;
            lua_rawseti(L, list, ++n);
        } else {
            Value(p, end, f, depth);
            lua_rawseti(L, list, ++n);
        }
    }

    // Names `f` as its oneof's member in the table. A oneof holds one member: the one read last
    // stays, and a member read before it goes, as in every protobuf reader.
    void OneofMember(int t, const PbField& f) {
        // The table holds the oneof's own name as a key whose value is the name of the member set.
        // If members a and then b of a oneof `kind` arrive, kind goes from "a" to "b" and a is
        // removed.
        const std::string& oneof = f.owner->oneofs[static_cast<size_t>(f.oneof)];
        lua_pushlstring(L, oneof.data(), oneof.size());
        lua_pushvalue(L, -1);
        if (lua_rawget(L, t) == LUA_TSTRING) {
            size_t size = 0;
            const char* before = lua_tolstring(L, -1, &size);
            // The same member read again must stay, as its new value has just been stored.
            if (std::string_view(before, size) != f.name) {
                lua_pushnil(L);
                lua_rawset(L, t);  // t[previous member] = nil
            } else {
                lua_pop(L, 1);
            }
        } else {
            lua_pop(L, 1);
        }
        PushKey(f);
        lua_rawset(L, t);
    }

    // Pushes key and value of one map entry; absent parts read as their zero values.
    void MapEntry(const uint8_t*& p, const uint8_t* end, const PbType& entry, int depth) {
        // Reads the entry like a small message whose two fields go to stack slots instead of a
        // table. On return the key is at base + 1 and the value at base + 2, as lua_rawset in
        // Field expects.
        const PbField* keyField = entry.MapKey();
        const PbField* valueField = entry.MapValue();
        if (keyField == nullptr || valueField == nullptr) {
            luaL_error(L, "map entry type '%s' has no key or value field", entry.fullName.c_str());
        }
        int base = lua_gettop(L);
        // Two placeholders, so that key and value may arrive in either order, or not at all.
        lua_pushnil(L);
        lua_pushnil(L);
        while (p < end) {
            const uint8_t* at = p;
            uint64_t tag = Varint(p, end);
            if (tag > UINT32_MAX) luaL_error(L, "invalid varint value at offset %d", Offset(at));
            auto number = static_cast<int32_t>(tag >> 3);
            int wire = static_cast<int>(tag & 7);
            const PbField* f = number == 1 ? keyField : number == 2 ? valueField : nullptr;
            if (f == nullptr) {
                Skip(p, end, wire, number, depth);
                continue;
            }
            const uint8_t* valueAt = p;
            if (wire != PbWireOf(f->kind)) Mismatch(valueAt, *f, wire);
            if (f->kind == kPbMessage) {
                const uint8_t* inner = Bytes(p, end);
                Message(p, inner, *f->type, 0, depth + 1, -1);
                p = inner;
            } else if (f->kind == kPbGroup) {
                Message(p, end, *f->type, 0, depth + 1, f->number);
            } else {
                Value(p, end, *f, depth);
            }
            // The field number, 1 or 2, is also the slot, and a part that occurs twice overwrites
            // the first.
            lua_replace(L, base + number);
        }
        for (int i = 1; i <= 2; ++i) {
            // A nil slot means that the part was absent. A key must be filled in, since nil cannot
            // be a table key.
            if (!lua_isnil(L, base + i)) continue;
            const PbField& f = i == 1 ? *keyField : *valueField;
            if (f.kind == kPbMessage || f.kind == kPbGroup) {
                const uint8_t* none = end;
                // Decodes an empty range, so an absent message value passes through the same
                // defaults and hooks as one that was sent empty.
                Message(none, end, *f.type, 0, depth + 1, -1);
            } else {
                PushZero(f);
            }
            lua_replace(L, base + i);
        }
    }

    // The enum value as a name (from the name list) or as a number, by the options.
    void PushEnumName(const PbField& f, int32_t number) {
        // Numbers the enum does not name come out as integers, also when names are asked for, so
        // newer values are not lost.
        const PbEnumValue* value = m_opts.enumAsName && f.type != nullptr ? f.type->ValueByNumber(number) : nullptr;
        if (value != nullptr) {
            // An enum's value names lie together in the name list from `valueSlot` on: with
            // valueSlot 10, the third value is at 10 + 2 + 1 = 13.
            lua_rawgeti(L, m_ctx.names, static_cast<lua_Integer>(f.type->valueSlot + (value - f.type->values.data())) + 1);
        } else {
            lua_pushinteger(L, number);
        }
    }

    void PushEnum(const PbField& f, int32_t number) {
        PushEnumName(f, number);
        // The hook gets the name or the number, whichever was pushed above.
        if (m_ctx.decodeHooks && f.type != nullptr) Hook(*f.type);
    }

    // Pushes one scalar value of the field's type (string and bytes included).
    void Value(const uint8_t*& p, const uint8_t* end, const PbField& f, int depth) {
        switch (f.kind) {
            // Keeps the low 32 bits, which undoes the sign extension: the ten bytes of -1 give -1
            // again.
            case kPbInt32: lua_pushinteger(L, static_cast<int32_t>(Varint(p, end))); break;
            case kPbUInt32: lua_pushinteger(L, static_cast<uint32_t>(Varint(p, end))); break;
            // Undoes the ZigZag step of the encoder: 1 becomes -1 and 2 becomes 1.
            case kPbSInt32: lua_pushinteger(L, UnZigZag32(static_cast<uint32_t>(Varint(p, end)))); break;
            // The option chooses the Lua form of 64-bit values; the last argument tells whether
            // the bits are unsigned.
            case kPbInt64: PushInt64(L, m_opts.int64, Varint(p, end), false); break;
            case kPbUInt64: PushInt64(L, m_opts.int64, Varint(p, end), true); break;
            case kPbSInt64: PushInt64(L, m_opts.int64, static_cast<uint64_t>(UnZigZag64(Varint(p, end))), false); break;
            case kPbBool: lua_pushboolean(L, Varint(p, end) != 0); break;
            case kPbEnum: PushEnum(f, static_cast<int32_t>(Varint(p, end))); break;
            case kPbFixed32: lua_pushinteger(L, Fixed32(p, end)); break;
            case kPbSFixed32: lua_pushinteger(L, static_cast<int32_t>(Fixed32(p, end))); break;
            case kPbFloat: {
                uint32_t bits = Fixed32(p, end);
                float value;
                std::memcpy(&value, &bits, 4);
                lua_pushnumber(L, value);
                break;
            }
            case kPbFixed64: PushInt64(L, m_opts.int64, Fixed64(p, end), true); break;
            case kPbSFixed64: PushInt64(L, m_opts.int64, Fixed64(p, end), false); break;
            case kPbDouble: {
                uint64_t bits = Fixed64(p, end);
                double value;
                std::memcpy(&value, &bits, 8);
                lua_pushnumber(L, value);
                break;
            }
            case kPbString: case kPbBytes: {
                const uint8_t* inner = Bytes(p, end);
                // Lua makes its own copy of the bytes, so the result does not depend on the input
                // buffer afterwards.
                lua_pushlstring(L, reinterpret_cast<const char*>(p), static_cast<size_t>(inner - p));
                p = inner;
                break;
            }
            default: luaL_error(L, "unknown type <unknown> (%d) at offset %d", f.kind, Offset(p));
        }
        (void)depth;
    }

    // The value of an absent map key or value. Unlike PushFieldDefault it does not look at
    // declared defaults, and an enum goes through its decode hook.
    void PushZero(const PbField& f) {
        switch (f.kind) {
            case kPbDouble: case kPbFloat: lua_pushnumber(L, 0); break;
            case kPbBool: lua_pushboolean(L, 0); break;
            case kPbString: case kPbBytes: lua_pushliteral(L, ""); break;
            case kPbEnum: PushEnum(f, static_cast<int32_t>(f.defaultBits)); break;
            case kPbInt64: case kPbSInt64: case kPbSFixed64: PushInt64(L, m_opts.int64, 0, false); break;
            default: lua_pushinteger(L, 0); break;
        }
    }

    bool WantsDefaults(const PbType& type) const {
        switch (m_opts.defaults) {
            // By default only proto3 messages are filled. The metatable mode ends in the default
            // branch, because Finish serves it without writing fields.
            case PbDefaults::Auto: return type.proto3;
            case PbDefaults::Use: return true;
            default: return false;
        }
    }

    // PbPushDefaults may return a table shared by all messages of the type, so its pairs are
    // copied. The copy is shallow: a table among the values is shared.
    void CopyDefaults(int t, const PbType& type) {
        PbPushDefaults(m_ctx, type);
        int defaults = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, defaults)) {
            // Turns key, value into key, key, value, so that lua_rawset uses up one key and the
            // other remains for lua_next.
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, t);
        }
        lua_pop(L, 1);
    }

    // Sets the fields the bytes left unset to their defaults (the values of PbPushDefaults).
    void FillDefaults(const Level& level, const PbType& type) {
        for (const PbField* f : type.ordered) {
            // Needs the seen bits; Message calls this only for types that are tracked.
            if (level.Seen(*f) || !HasDefault(*f)) continue;
            PushKey(*f);
            // Takes the enum's name from the shared list instead of building the string again, and
            // runs no decode hook on it.
            if (f->kind == kPbEnum && !f->hasDefault) PushEnumName(*f, static_cast<int32_t>(f->defaultBits));
            else PushFieldDefault(L, m_opts, *f);
            lua_rawset(L, level.t);
        }
    }

    // The options that fill absent fields after the bytes are read, then the type's hook.
    void Finish(int t, const PbType& type, int depth) {
        if (m_opts.decodeDefaultArray || m_opts.decodeDefaultMessage) {
            for (const PbField* f : type.ordered) {
                bool list = f->Repeated() && m_opts.decodeDefaultArray;
                // Messages inside a oneof are left out, as filling one in would look as if that
                // member had been sent.
                bool message = !f->Repeated() && m_opts.decodeDefaultMessage && f->oneof < 0 &&
                               (f->kind == kPbMessage || f->kind == kPbGroup) && f->type != nullptr;
                if (!list && !message) continue;
                PushKey(*f);
                if (lua_rawget(L, t) != LUA_TNIL) {
                    lua_pop(L, 1);
                    continue;
                }
                lua_pop(L, 1);
                if (list) {
                    lua_newtable(L);
                    SetSpecialMeta(f->map ? "*map" : "*array");
                } else {
                    // Refused when this type is already being expanded; nothing has been pushed
                    // yet, so the field just stays nil.
                    if (!EnterDefault(f->type)) continue;
                    const uint8_t* none = m_base;
                    // An empty range makes Message build the table from defaults alone; it calls
                    // Finish in turn, which expands the messages inside.
                    Message(none, none, *f->type, 0, depth + 1, -1);
                    // Takes the type off the path again, so that a sibling field of the same type
                    // can expand too.
                    --m_expanding;
                }
                PushKey(*f);
                // The new value is on top; this moves the key beneath it for lua_rawset.
                lua_insert(L, -2);
                lua_rawset(L, t);
            }
        }
        if (m_opts.defaults == PbDefaults::Metatable && !type.isMap) {
            // A metatable already on the table, such as one on a target the script passed in, is
            // respected.
            if (lua_getmetatable(L, t)) {
                lua_pop(L, 1);
            } else {
                PushDefaultsMeta(type);
                lua_setmetatable(L, t);
            }
        }
        // Last, so that the hook sees the finished message. What it returns becomes the result,
        // whatever its type.
        if (m_ctx.decodeHooks) Hook(type);
    }

    // Absent messages expand into defaults once per type on the way down, so recursive types end.
    bool EnterDefault(const PbType* type) {
        // For a type Node with a field `next` of type Node, the outer message gets an empty
        // `next`, but inside that one Node is on the path and its `next` stays nil.
        for (int i = 0; i < m_expanding; ++i) {
            if (m_path[i] == type) return false;
        }
        // `m_path` has room for kMaxDepth types; beyond that, expansion stops without an error.
        if (m_expanding == kMaxDepth) return false;
        m_path[m_expanding++] = type;
        return true;
    }

    // Pushes the metatable whose __index is the type's table of defaults. It is built once per
    // type and then shared, so each further message costs a look-up and no new table.
    void PushDefaultsMeta(const PbType& type) {
        lua_rawgeti(L, m_ctx.data, kDefaultsMeta);
        lua_rawgeti(L, m_ctx.names, static_cast<lua_Integer>(type.slot) + 1);
        if (lua_rawget(L, -2) == LUA_TTABLE) {
            lua_remove(L, -2);
            return;
        }
        lua_pop(L, 1);
        lua_createtable(L, 0, 1);
        PbPushDefaults(m_ctx, type);
        lua_setfield(L, -2, "__index");
        lua_rawgeti(L, m_ctx.names, static_cast<lua_Integer>(type.slot) + 1);
        lua_pushvalue(L, -2);
        // Stores the new metatable under the type's name; the stack from the bottom is store,
        // metatable, name, metatable, which makes the store -4.
        lua_rawset(L, -4);
        // Removes the store, leaving the metatable as the one value pushed.
        lua_remove(L, -2);
    }

    // Replaces the value on top with what the type's decode hook makes of it (when it returns one).
    void Hook(const PbType& type) {
        lua_rawgeti(L, m_ctx.data, kDecodeHooks);
        lua_rawgeti(L, m_ctx.names, static_cast<lua_Integer>(type.slot) + 1);
        // Without a hook the look-up result and the store are popped and the value stays as it
        // was.
        if (lua_rawget(L, -2) != LUA_TFUNCTION) {
            lua_pop(L, 2);
            return;
        }
        lua_remove(L, -2);
        lua_pushvalue(L, -2);
        // A plain call: an error in the hook leaves the whole decoding, which is another reason
        // why nothing here may own memory.
        lua_call(L, 1, 1);
        // Nil keeps the decoded value, so a hook can change a table in place and return nothing.
        if (lua_isnil(L, -1)) lua_pop(L, 1);
        else lua_replace(L, -2);
    }

public:
    bool m_special = false;  // the state has "*map" or "*array" metatables

private:
    lua_State* L;
    const PbContext& m_ctx;
    const PbOptions& m_opts;
    const uint8_t* m_base;
    // The types being expanded by Finish, outermost first; entries from `m_expanding` on are not
    // set.
    const PbType* m_path[kMaxDepth];
    int m_expanding = 0;
};

}  // namespace

// Pushes the list that `PbContext::names` refers to by stack index. A name's place is its slot
// plus one, and fields, types and enum values all draw on this one list, so it has to match the
// schema in use.
void PbPushNames(lua_State* L, const PbSchema& schema) {
    const auto& names = schema.names();
    lua_createtable(L, static_cast<int>(names.size()), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        lua_pushlstring(L, names[i]->data(), names[i]->size());
        lua_rawseti(L, -2, static_cast<lua_Integer>(i) + 1);
    }
}

void PbEncode(const PbContext& ctx, int idx, const PbType& type, PbBuffer& out) {
    // The index is made absolute here, since the Encoder pushes onto the same stack.
    Encoder(ctx, out).Message(lua_absindex(ctx.L, idx), type, 0);
}

void PbEncodeField(const PbContext& ctx, int idx, const PbField& field, PbBuffer& out) {
    // Writes the field with its tag, lists and maps included, as it would stand inside a message.
    Encoder(ctx, out).Field(lua_absindex(ctx.L, idx), field, 0);
}

void PbDecode(const PbContext& ctx, const char* data, size_t size, const PbType& type, int target) {
    lua_State* L = ctx.L;
    const auto* p = reinterpret_cast<const uint8_t*>(data);
    Decoder decoder(ctx, p);
    if (ctx.data != 0) {
        lua_rawgeti(L, ctx.data, kSpecialMeta);
        lua_pushnil(L);
        // Asks lua_next for a first pair, just to learn whether the store has any.
        decoder.m_special = lua_next(L, -2) != 0;
        // A hit leaves store, key and value, hence 3; an empty store leaves only itself, as
        // lua_next popped the nil.
        lua_settop(L, lua_gettop(L) - (decoder.m_special ? 3 : 1));
    }
    // Depth 0 and no group. Empty input is valid and gives a message of defaults or an empty
    // table, by the options.
    decoder.Message(p, p + size, type, target == 0 ? 0 : lua_absindex(L, target), 0, -1);
}

void PbPushDeclaredDefault(lua_State* L, const PbOptions& options, const PbField& f) {
    // Nil tells the caller that the field declares no default, unlike PushFieldDefault, which
    // falls back to zero.
    if (!f.hasDefault) {
        lua_pushnil(L);
        return;
    }
    switch (f.kind) {
        case kPbDouble: case kPbFloat: lua_pushnumber(L, f.defaultNumber); break;
        case kPbBool: lua_pushboolean(L, f.defaultBits != 0); break;
        case kPbString: case kPbBytes: lua_pushlstring(L, f.defaultText.data(), f.defaultText.size()); break;
        case kPbEnum: {
            const PbEnumValue* value = f.type != nullptr ? f.type->ValueByNumber(static_cast<int32_t>(f.defaultBits)) : nullptr;
            if (options.enumAsName && value != nullptr) lua_pushlstring(L, value->name.data(), value->name.size());
            else lua_pushinteger(L, static_cast<lua_Integer>(f.defaultBits));
            break;
        }
        case kPbInt64: case kPbSInt64: case kPbSFixed64: PushInt64(L, options.int64, f.defaultBits, false); break;
        case kPbUInt64: case kPbFixed64: PushInt64(L, options.int64, f.defaultBits, true); break;
        case kPbInt32: case kPbSInt32: case kPbSFixed32:
            // `defaultBits` is a 64-bit store for all integer kinds; the cast brings back the
            // signed 32-bit value, so -1 is pushed as -1 and not as 4294967295.
            lua_pushinteger(L, static_cast<int32_t>(f.defaultBits));
            break;
        case kPbUInt32: case kPbFixed32: lua_pushinteger(L, static_cast<uint32_t>(f.defaultBits)); break;
        default: lua_pushnil(L); break;
    }
}

void PbPushDefaults(const PbContext& ctx, const PbType& type) {
    lua_State* L = ctx.L;
    if (ctx.data != 0) {
        // The script's own defaults come first and so win over the generated ones. The table found
        // is pushed itself, not a copy, so callers must not change it.
        for (int store : {kUserDefaults, kDefaultsCache}) {
            lua_rawgeti(L, ctx.data, store);
            lua_rawgeti(L, ctx.names, static_cast<lua_Integer>(type.slot) + 1);
            if (lua_rawget(L, -2) == LUA_TTABLE) {
                lua_remove(L, -2);
                return;
            }
            // Drops the look-up result and the store before the next store is tried.
            lua_pop(L, 2);
        }
    }
    const PbOptions& options = *ctx.options;
    lua_createtable(L, 0, static_cast<int>(type.fields.size()));
    // Fields for which HasDefault is false are missing from the table: lists, messages, and
    // members of oneofs among them.
    for (const PbField& f : type.fields) {
        if (!HasDefault(f)) continue;
        PushFieldDefault(L, options, f);
        lua_setfield(L, -2, f.name.c_str());
    }
    if (ctx.data != 0) {
        // Kept for the next call. A cached table is returned without a look at the options, though
        // its enum and 64-bit values have the form chosen when it was built, so the cache is good
        // only while those options stay the same.
        lua_rawgeti(L, ctx.data, kDefaultsCache);
        lua_rawgeti(L, ctx.names, static_cast<lua_Integer>(type.slot) + 1);
        lua_pushvalue(L, -3);
        lua_rawset(L, -3);
        // Pops the cache and leaves the new table as the result.
        lua_pop(L, 1);
    }
}

}  // namespace engine::luamodules
