// "pb" as game code calls it: options, states, default tables, hooks, oneof names, loads that build
// on earlier loads, pack/unpack and the hex helpers. Each case runs in a fresh lua_State.
#include "tests/engine/luamodules/LuaFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kelvo::test {
namespace {

// Path of the protoc program, supplied by the build as a macro. The last test runs it as a
// separate process, to have the bytes read by something other than the code under test.
const char* const kProtoc = KELVO_PROTOC;
// Directory with the .proto sources. protoc needs it both to find kelvo_extra.proto and to resolve
// the import of kelvo_common.proto inside it.
const char* const kProtoDir = KELVO_TEST_PROTO_DIR;

// The full test schema, then kelvo_extra.proto from its own set: it imports kelvo_common.proto,
// which only the first load brought.
const std::string kPrelude = std::string(R"LUA(
    schema_path, common_path, extra_path = ")LUA") + KELVO_TEST_DESCRIPTOR_SET + "\", \"" +
                             KELVO_TEST_COMMON_SET + "\", \"" + KELVO_TEST_EXTRA_SET + R"LUA("
    pb = require "pb"
    assert(pb.loadfile(schema_path))
    assert(pb.loadfile(extra_path))
    P, I, E = "kelvo.test.Player", "kelvo.test.Item", "kelvo.test.Envelope"
)LUA";

// Adds nothing to LuaFixture; it gives these tests a suite name of their own while Run, SetGlobal
// and CheckCases stay reachable as protected members.
class PbOptionsTest : public LuaFixture {};

// Options are settings of the running Lua state, so a case that switches one on would change the
// cases after it. CheckCases prevents that by opening a new state and running kPrelude again
// before each case. If the prelude itself fails, CheckCases returns at once and the remaining
// cases are not run.
TEST_F(PbOptionsTest, Options) {
    // In the hex case 5000000000 becomes #12a05f200, while 7 stays a number because it fits in 32
    // bits. With encode_default_values, 72 05 0D 00 00 00 00 is pos with its x; y is missing since
    // the table never set it. The metatable case shows {id=1} because show() reads tables raw, yet
    // i.count still answers 1. The switch-back case compares lengths, not bytes, as map order is
    // open without encode_order, and its expected text starts with a comma because the first
    // result is an empty string.
    CheckCases({
        {"64-bit values as strings beyond 32 bits",
         R"(pb.option "int64_as_string"
            local p = pb.decode(P, pb.encode(P, {gold = 5000000000, guid = -1, stamp = 7, delta = -1}))
            return p.gold, p.guid, math.type(p.stamp), p.delta)",
         "5000000000, 18446744073709551615, integer, -1"},
        {"64-bit values as hex strings",
         R"(pb.option "int64_as_hexstring"
            local p = pb.decode(P, pb.encode(P, {gold = 5000000000, guid = -1, stamp = 7}))
            return p.gold, p.guid, p.stamp)",
         "#12a05f200, #ffffffffffffffff, 7"},
        {"int64_as_number switches back",
         R"(pb.option "int64_as_string"; pb.option "int64_as_number"
            return pb.decode(P, pb.encode(P, {gold = 5000000000})).gold)",
         "5000000000"},
        {"encode takes decimal, unsigned and #hex texts for integers",
         R"(local p = pb.decode(P, pb.encode(P, {gold = "-5000000000", guid = "18446744073709551615",
                                                 stamp = "#10", id = 3.0}))
            return p.gold, p.guid, p.stamp, p.id)",
         "-5000000000, -1, 16, 3"},
        {"strings of int64_as_string round-trip",
         R"(pb.option "int64_as_string"
            local p = pb.decode(P, pb.encode(P, {guid = "18446744073709551615"}))
            return pb.decode(P, pb.encode(P, p)).guid)",
         "18446744073709551615"},
        {"enum_as_value and back", R"(pb.option "enum_as_value"
            local a = pb.decode(P, pb.encode(P, {job = "MAGE"})).job
            pb.option "enum_as_name"
            return a, pb.decode(P, pb.encode(P, {job = "MAGE"})).job)",
         "2, MAGE"},
        {"auto: proto2 declared defaults, proto3 zero values",
         R"(return pb.decode(I, pb.encode(I, {id = 1})), pb.decode("kelvo.test.Player.Position", ""))",
         "{count=1,id=1,label=none}, {x=0.0,y=0.0}"},
        {"no_default_values", R"(pb.option "no_default_values"
            return pb.decode(I, pb.encode(I, {id = 1})), pb.decode("kelvo.test.Player.Position", ""))",
         "{id=1}, {}"},
        {"use_default_values also fills undeclared proto2 defaults", R"(pb.option "use_default_values"
            return pb.decode(I, pb.encode(I, {id = 1})))",
         "{count=1,id=1,label=none,rarity=COMMON}"},
        {"use_default_metatable: defaults through the metatable only",
         R"(pb.option "use_default_metatable"
            local i = pb.decode(I, pb.encode(I, {id = 1}))
            return i, i.count, i.label, i.rarity, getmetatable(i).__index == pb.defaults(I))",
         "{id=1}, 1, none, COMMON, true"},
        {"encode_default_values writes proto3 zero values",
         R"(local t = {id = 0, name = "", online = false, job = "JOB_NONE", pos = {x = 0}}
            local before = pb.tohex(pb.encode(P, t))
            pb.option "encode_default_values"
            return before, pb.tohex(pb.encode(P, t)))",
         "72 00, 08 00 12 00 30 00 40 00 72 05 0D 00 00 00 00"},
        {"decode_default_array gives empty arrays and maps",
         R"(local a = pb.decode(P, "").scores
            pb.option "decode_default_array"
            local p = pb.decode(P, "")
            return a, p.scores, p.stats, p.friends)",
         "nil, {}, {}, {}"},
        {"decode_default_message expands absent messages, not oneof members",
         R"(pb.option "decode_default_message"
            local e = pb.decode(E, "")
            return e.inner, e.item, e.m1, e.extra, pb.decode(P, "").pos)",
         "{}, {count=1,label=none}, nil, {}, {x=0.0,y=0.0}"},
        {"decode_default_message stops at recursive types",
         R"(pb.option "decode_default_message"; pb.option "no_default_values"
            return pb.decode(P, "").pos)",
         "{}"},
        {"encode_order: map entries in byte order whatever the table's history",
         R"(pb.option "encode_order"
            local a = {}
            for i = 1, 40 do a["k" .. i] = i end
            local b = {}
            for i = 40, 1, -1 do b["k" .. i] = i end
            local small = pb.tohex(pb.encode(P, {stats = {b = 2, a = 1}}))
            return pb.encode(P, {stats = a}) == pb.encode(P, {stats = b}), small)",
         "true, 62 05 0A 01 61 10 01 62 05 0A 01 62 10 02"},
        {"the no_ and enable_ options switch back to the defaults",
         R"(local t = {id = 0, stats = {b = 2, a = 1}}
            local plain, empty = pb.tohex(pb.encode(P, t)), pb.decode(E, "")
            pb.hook(I, function(x) x.hooked = true end)
            pb.encode_hook(I, function() return {id = 9} end)
            for _, o in ipairs{"encode_default_values", "decode_default_array", "decode_default_message", "encode_order",
                               "disable_hooks", "disable_enchooks"} do pb.option(o) end
            for _, o in ipairs{"no_encode_default_values", "no_decode_default_array", "no_decode_default_message",
                               "no_encode_order", "enable_hooks", "enable_enchooks"} do pb.option(o) end
            local item = pb.decode(I, pb.encode(I, {id = 1}))
            return pb.tohex(pb.encode(P, {id = 0})), pb.decode(E, ""), item.id, item.hooked, #pb.tohex(pb.encode(P, t)) == #plain, empty)",
         ", {}, 9, true, true, {}"},
        {"unknown option", R"(pb.option "nope")", "error: invalid option 'nope'"},
        {"option needs a name", R"(pb.option())", "error: bad argument #1 to 'option'"},
    }, kPrelude);
}

// Schemas, hooks and default tables belong to a pb state, not to the Lua state as a whole.
// pb.state installs another one and returns the one it replaced, so a test must keep that return
// value to be able to go back. Cases that switch states load common_path into the fresh one, which
// brings kelvo.test.Item but not kelvo.test.Player; that difference shows which state is active.
TEST_F(PbOptionsTest, StatesDefaultsAndHooks) {
    // Leaving an argument out differs from passing nil: pb.hook(I) reads the hook while pb.hook(I,
    // nil) removes it, and pb.state() reads the state while pb.state(nil) starts an empty one.
    // Replacing defaults swaps the whole table, so after {count = 42} the label reads nil, not
    // none. A decode hook may return a replacement, as in {sum=3.0} from 1.0 + 2.0, or return
    // nothing and keep the table it changed. An encode hook has no such choice and must return a
    // table. On an enum the hook receives the name, so job 2 arrives as MAGE.
    CheckCases({
        {"state(nil) starts empty; the old state comes back whole",
         R"(local full = pb.state(nil)
            local inFresh = pb.type(P)
            assert(pb.loadfile(common_path))
            local common = pb.state(full)
            local back = pb.type(P)
            pb.state(common)
            return inFresh, back, pb.type(P), (pb.type(I)), pb.state() == common)",
         "nil, .kelvo.test.Player, nil, .kelvo.test.Item, true"},
        {"hooks and defaults belong to their state",
         R"(pb.hook(I, function(t) t.hooked = true end)
            local full = pb.state(nil)
            assert(pb.loadfile(common_path))
            local fresh = pb.decode(I, pb.encode(I, {id = 1})).hooked
            pb.state(full)
            return fresh, pb.decode(I, pb.encode(I, {id = 1})).hooked)",
         "nil, true"},
        {"state rejects other values", R"(pb.state(5))", "error: pb.State expected"},
        {"defaults of a type", R"(return pb.defaults(I), pb.defaults(".kelvo.test.Player.Position"))",
         "{count=1,id=0,label=none,rarity=COMMON}, {x=0.0,y=0.0}"},
        {"defaults replaced, then used by the metatable",
         R"(pb.option "use_default_metatable"
            local old = pb.defaults(I, {count = 42})
            local i = pb.decode(I, pb.encode(I, {id = 1}))
            return old.count, i.count, i.label)",
         "1, 42, nil"},
        {"*map and *arr metatables on decoded maps and arrays",
         R"(local mt = {__index = function() return "dflt" end}
            pb.defaults("*map", mt); pb.defaults("*arr", {tag = "arr"})
            local p = pb.decode(P, pb.encode(P, {stats = {hp = 1}, scores = {1}}))
            return getmetatable(p.stats) == mt, p.stats.missing, getmetatable(p.scores).tag,
                   pb.defaults("*map") == mt, getmetatable(p.friends))",
         "true, dflt, arr, true, nil"},
        {"defaults of an unknown type", R"(pb.defaults("kelvo.test.Nope"))",
         "error: pb.defaults: type 'kelvo.test.Nope' does not exist"},
        {"defaults takes a table or nil", R"(pb.defaults(I, 5))", "error: table expected"},
        {"decode hook replaces the table",
         R"(pb.hook("kelvo.test.Player.Position", function(t) return {sum = t.x + t.y} end)
            return pb.decode(P, pb.encode(P, {pos = {x = 1, y = 2}})).pos)",
         "{sum=3.0}"},
        {"decode hook returning nothing keeps its (changed) table",
         R"(pb.hook(I, function(t) t.seen = true end)
            return pb.decode(P, pb.encode(P, {items = {{id = 4}}})).items[1].seen)",
         "true"},
        {"decode hook on an enum type", R"(pb.hook("kelvo.test.Job", function(v) return "job:" .. v end)
            return pb.decode(P, pb.encode(P, {job = 2, history = {1}})))",
         "{delta=0,gold=0,guid=0,history={job:WARRIOR},id=0,job=job:MAGE,name=,online=false,stamp=0,token=}"},
        {"hook gives the previous hook; nil removes it",
         R"(local f = function() end
            local none = pb.hook(I, f)
            return none, pb.hook(I) == f, pb.hook(I, nil) == f, pb.hook(I))",
         "nil, true, true, nil"},
        {"disable_hooks", R"(pb.hook(I, function(t) t.seen = true end); pb.option "disable_hooks"
            local a = pb.decode(I, pb.encode(I, {id = 1})).seen
            pb.option "enable_hooks"
            return a, pb.decode(I, pb.encode(I, {id = 1})).seen)",
         "nil, true"},
        {"a failing hook raises through decode", R"(pb.hook(I, function() error("boom") end)
            pb.decode(I, pb.encode(I, {id = 1})))",
         "error: boom"},
        {"hook needs a function", R"(pb.hook(I, "x"))", "error: function expected"},
        {"hook of an unknown type", R"(pb.hook("kelvo.test.Nope", print))", "error: type 'kelvo.test.Nope' does not exist"},
        {"encode hook turns a value into the table to encode",
         R"(pb.encode_hook("kelvo.test.Player.Position", function(v) return {x = v[1], y = v[2]} end)
            return pb.decode(P, pb.encode(P, {pos = {3, 4}})).pos)",
         "{x=3.0,y=4.0}"},
        {"encode hook must give a table", R"(pb.encode_hook(I, function() return 5 end)
            pb.encode(I, {id = 1}))",
         "error: encode hook of 'kelvo.test.Item' returned number, table expected"},
        {"disable_enchooks", R"(pb.encode_hook(I, function() return {id = 9} end); pb.option "disable_enchooks"
            return pb.decode(I, pb.encode(I, {id = 1})).id)",
         "1"},
    }, kPrelude);
}

// Loads add to what is already there, so the order of loads matters: the extra set is refused
// until the common set it imports is present, and a refused load leaves the known types as they
// were. Bad schema data comes back as false plus a message, so these cases compare returned values
// and need no error prefix.
TEST_F(PbOptionsTest, SchemasOneofsAndReflection) {
    // Extension tags take two bytes: field 100 as a varint is 100 << 3 = 800, written A0 06, and
    // field 101 with a length is 810, written AA 06. In the group case 33 and 34 open and close
    // field 6, and big = -3 is zigzag-coded as 5. names prints as {a} because its key 1 makes it
    // look like an array to show(). The loop from 110 to 189 defines 80 extensions, hence the
    // count of 80. Encoding twice into one buffer appends, giving 08 01 08 02.
    CheckCases({
        {"a oneof's name names the member that is set",
         R"(return pb.decode(E, pb.encode(E, {m1 = {}})), pb.decode(P, pb.encode(P, {phone = 5})).contact)",
         "{body_oneof=m1,m1={}}, phone"},
        {"encoding writes the member the oneof name names, else the lowest-numbered",
         R"(local both = {m1 = {a = 1}, m2 = {b = "x"}}
            local first = pb.decode(E, pb.encode(E, both))
            both.body_oneof = "m2"
            return first, pb.decode(E, pb.encode(E, both)))",
         "{body_oneof=m1,m1={a=1}}, {body_oneof=m2,m2={b=x}}"},
        {"a load that imports an earlier load",
         R"(pb.state(nil)
            local alone, err = pb.loadfile(extra_path)
            local kept = pb.type(E)
            assert(pb.loadfile(common_path))
            return alone, err:find("kelvo_common.proto", 1, true) ~= nil, kept, pb.loadfile(extra_path), (pb.type(E)))",
         "false, true, nil, true, .kelvo.test.Envelope"},
        {"extensions of a message from an earlier load",
         R"(local bytes = pb.encode(I, {id = 1, bonus = 9, note = "n"})
            return pb.tohex(bytes), pb.decode(I, bytes), pb.field(I, "bonus"))",
         "08 01 A0 06 09 AA 06 01 6E, {bonus=9,count=1,id=1,label=none,note=n}, bonus, 100, int32, nil, optional, nil"},
        {"every extension that is set decodes, however many",
         R"(local lines, value = {}, {id = 1}
            for i = 110, 189 do lines[#lines + 1] = "optional int32 x" .. i .. " = " .. i .. ";"; value["x" .. i] = i end
            assert(require("protoc"):load('syntax = "proto2"; import "kelvo_common.proto"; extend kelvo.test.Item { ' ..
                                          table.concat(lines, " ") .. ' }', "many.proto"))
            local decoded, count = pb.decode(I, pb.encode(I, value)), 0
            for i = 110, 189 do if decoded["x" .. i] == i then count = count + 1 end end
            return count, decoded.bonus)",
         "80, nil"},
        {"a group and a packed proto2 field",
         R"(local e = {extra = {x = 5}, packed_ids = {1, 2}, big = -3, names = {[1] = "a"}}
            local bytes = pb.encode(E, e)
            return pb.tohex(bytes), pb.decode(E, bytes))",
         "22 02 01 02 28 05 33 38 05 34 4A 05 08 01 12 01 61, {big=-3,extra={x=5},names={a},packed_ids={1,2}}"},
        {"a failed load leaves what was loaded",
         R"(local ok, err = pb.load("garbage")
            return ok, err, (pb.type(P)), (pb.type(E)))",
         "false, not a valid FileDescriptorSet, .kelvo.test.Player, .kelvo.test.Envelope"},
        {"loadfile of a directory fails", R"(return pb.loadfile("/"))", "false, cannot read '/': Is a directory"},
        {"field gives name, number, type, default, label, oneof",
         R"(return show(pb.field(I, "count")), show(pb.field(P, 16)), show(pb.field(E, "m2")))",
         "count, 3, int32, 1, optional, nil, phone, 16, uint32, nil, optional, contact, "
         "m2, 2, .kelvo.test.Envelope.M2, nil, optional, body_oneof"},
        {"fields of an enum: names and numbers",
         R"(local t = {}
            for name, number in pb.fields("kelvo.test.Job") do t[#t + 1] = name .. "=" .. number end
            return table.concat(t, " "))",
         "JOB_NONE=0 WARRIOR=1 MAGE=2"},
        {"clear(type, field) drops one field until the next load",
         R"(pb.clear(P, "name")
            local p = pb.decode(P, pb.encode(P, {id = 1, name = "x"}))
            local hidden = pb.field(P, "name")
            assert(pb.loadfile(schema_path))
            return p.name, p.id, hidden, (pb.field(P, "name")))",
         "nil, 1, nil, name"},
        {"typefmt", R"(return pb.typefmt("sint32"), pb.typefmt("fixed64"), pb.typefmt(P), pb.typefmt("kelvo.test.Job"), pb.typefmt("x"))",
         "j, X, s, v"},
        {"encode into a buffer, decode from a slice",
         R"(local buf = require("pb.buffer").new()
            pb.encode(P, {id = 1}, buf); pb.encode(P, {id = 2}, buf)
            local s = require("pb.slice").new(pb.encode(P, {id = 5}))
            return buf:tohex(), pb.decode(P, s).id)",
         "08 01 08 02, 5"},
    }, kPrelude);
}

// pack and unpack work on single wire values without a schema, so the expected bytes can be worked
// out by hand. Formats and arguments are read side by side, one letter per value, and spaces
// between letters are ignored. Out-of-range numbers, wrong types and input that ends too early
// raise errors instead of giving partial results.
TEST_F(PbOptionsTest, PackUnpackAndHex) {
    // In the first case -1 under i takes ten bytes as a varint, -2 under j is zigzag-coded as 3,
    // and 300 under u becomes AC 02. Parentheses put a length before what they enclose: 150 is 96
    // 01, so the inner part is 02 96 01, and with the 08 before it the outer length is 04. In the
    // seek case * jumps to position 2 and reads 2, then + moves back by two from position 3 and
    // reads 1. The nested case needs the ~ delimiter because its code contains the characters that
    // would end a plain raw literal.
    CheckCases({
        {"pack formats", R"(return pb.tohex(pb.pack("v s i j u b", 8, "ab", -1, -2, 300, true)))",
         "08 02 61 62 FF FF FF FF FF FF FF FF FF 01 03 AC 02 01"},
        {"fixed formats", R"(return pb.tohex(pb.pack("d y q f F", 1, -1, 2, 1.0, -2.0)))",
         "01 00 00 00 FF FF FF FF 02 00 00 00 00 00 00 00 00 00 80 3F 00 00 00 00 00 00 00 C0"},
        {"fields by number: tag and value", R"(return pb.decode(I, pb.pack("v v v s", 1 << 3, 7, 2 << 3 | 2, "sword")))",
         "{count=1,id=7,label=sword}"},
        {"nested length-delimited part", R"~(return pb.tohex(pb.pack("v(v(v))", 0x5a, 8, 150)))~", "5A 04 08 02 96 01"},
        {"unpack", R"(return pb.unpack(pb.pack("v s f F b J", 300, "xy", 0.5, -2.25, true, -5), "v s f F b J"))",
         "300, xy, 0.5, -2.25, true, -5"},
        {"unpack positions and raw bytes", R"(return pb.unpack("\8\150\1abcdef", "v @ v @ c c", 2, 3))",
         "8, 2, 150, 4, ab, cde"},
        {"unpack seeks", R"(return pb.unpack("\1\2\3", "* v + v", 2, -2))", "2, 1"},
        {"unpack past the end", R"(pb.unpack("\1", "v v"))", "error: truncated varint at position 2"},
        {"unpack a length past the end", R"(pb.unpack("\5ab", "s"))", "error: runs past the end"},
        {"pack letter", R"(pb.pack("z", 1))", "error: invalid format letter 'z'"},
        {"pack range", R"(pb.pack("i", 1 << 40))", "error: integer out of range"},
        {"pack argument type", R"(pb.pack("v", {}))", "error: integer expected, got table"},
        {"pack parentheses", R"(pb.pack("(v", 1))", "error: unmatched '('"},
        {"hex both ways", R"(return pb.fromhex("08 96 01") == "\8\150\1", pb.tohex("\8\150\1"), pb.tohex("abc", 2, 3), pb.fromhex("0a0B"))",
         "true, 08 96 01, 62 63, \n\v"},
        {"fromhex refuses other characters", R"(pb.fromhex("zz"))", "error: 'z' at position 1 is not a hex digit"},
        {"fromhex refuses a lone digit", R"(pb.fromhex("abc"))", "error: odd number of hex digits"},
        {"result", R"(return pb.result("hello", 2, -2), pb.result(require("pb.buffer").new("xyz")))", "ell, xyz"},
    }, kPrelude);
}

// A wrong argument type raises a Lua error, in contrast to pb.load("garbage"), which has the right
// type but bad content and returns false with a message. Callers can therefore test the result for
// bad data and leave misuse to pcall.
TEST_F(PbOptionsTest, BadArgumentsRaiseLuaErrors) {
    // The text after "error: " only has to occur somewhere in the message, so the position prefix
    // that Lua adds does not matter. The argument number is part of the expected text where given,
    // which pins down the argument that was rejected: encode(nil, {}) must complain about #1 and
    // encode(P, nil) about #2.
    CheckCases({
        {"encode type", R"(pb.encode(nil, {}))", "error: bad argument #1 to 'encode'"},
        {"encode table", R"(pb.encode(P, nil))", "error: bad argument #2 to 'encode'"},
        {"encode buffer", R"(pb.encode(P, {}, "x"))", "error: pb.Buffer expected"},
        {"decode bytes", R"(pb.decode(P, {}))", "error: string, pb.Buffer or pb.Slice expected"},
        {"decode target", R"(pb.decode(P, "", 5))", "error: bad argument #3 to 'decode'"},
        {"load", R"(pb.load(nil))", "error: bad argument #1 to 'load'"},
        {"loadfile", R"(pb.loadfile())", "error: bad argument #1 to 'loadfile'"},
        {"field", R"(pb.field(P))", "error: bad argument #2 to 'field'"},
        {"enum", R"(pb.enum(nil, 1))", "error: bad argument #1 to 'enum'"},
        {"fields", R"(pb.fields({}))", "error: bad argument #1 to 'fields'"},
        {"tohex", R"(pb.tohex(nil))", "error: string, pb.Buffer or pb.Slice expected"},
        {"clear field name", R"(pb.clear(P, {}))", "error: bad argument #2 to 'clear'"},
    }, kPrelude);
}

// Bytes built with pb.pack and the new schema features, read back by protoc itself.
TEST_F(PbOptionsTest, ProtocReadsExtensionsGroupsAndPackedBytes) {
    TempDir dir;
    // Handed over as a global so that the path needs no quoting or escaping inside the Lua source.
    SetGlobal("out_path", (dir / "e.bin").string());
    // Runs directly in the state opened by the fixture's constructor, without CheckCases, so the
    // prelude is joined in front of the chunk. The assert around dump turns a failed write into an
    // error text here, before protoc is started on a missing file.
    ASSERT_EQ(Run(kPrelude + R"LUA(
        local bytes = pb.encode(E, {item = {id = 2, bonus = 7}, extra = {x = 1}, packed_ids = {3, 300},
                                    big = -2, m2 = {b = "z"}, names = {[5] = "five"}})
        assert(require("pb.io").dump(out_path, bytes))
    )LUA"),
              "");
    // protoc reads the message from standard input and prints text to standard output, so the
    // shell redirects both to files. The single quotes keep spaces in the temporary path from
    // splitting it.
    std::string command = std::string(kProtoc) + " --decode=kelvo.test.Envelope -I" + kProtoDir + " " + kProtoDir +
                          "/kelvo_extra.proto < '" + (dir / "e.bin").string() + "' > '" + (dir / "e.txt").string() + "'";
    // An exit status other than 0 stops the test here, so the comparison below never looks at the
    // output of a failed run. The command is printed so that it can be repeated by hand.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // protoc names things its own way: the extension appears under its full name in brackets, the
    // group under its type name Extra although Lua calls the field extra, and the map entry as a
    // block with key and value. The packed numbers 3 and 300 are listed on separate lines, which
    // shows that both were found inside the one packed field.
    EXPECT_EQ(TempDir::Read(dir / "e.txt"),
              "m2 {\n  b: \"z\"\n}\n"
              "item {\n  id: 2\n  [kelvo.test.bonus]: 7\n}\n"
              "packed_ids: 3\npacked_ids: 300\n"
              "big: -2\n"
              "Extra {\n  x: 1\n}\n"
              "names {\n  key: 5\n  value: \"five\"\n}\n");
}

}  // namespace
}  // namespace kelvo::test
