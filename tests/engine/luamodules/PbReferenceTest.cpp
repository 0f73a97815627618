// The pb modules as their reference documents describe them, one table per section of the
// documents ("protoc", "pb" with its schema loading, type mapping, type information, defaults,
// hooks, options and states, then "pb.io", "pb.conv", "pb.slice", "pb.buffer"), and "pb.unsafe"
// and the schema forms game code relies on. Each row runs in a fresh lua_State; its result is
// rendered by show() (LuaFixture.h). Hex texts were worked out by hand from the wire format.
#include "tests/engine/luamodules/LuaFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo::test {
namespace {

// The README's example schema, loaded the way the README loads it.
const std::string kPersonPrelude = R"LUA(
    pb, protoc = require "pb", require "protoc"
    buffer, slice = require "pb.buffer", require "pb.slice"
    assert(protoc:load [[
        message Phone {
            optional string name        = 1;
            optional int64  phonenumber = 2;
        }
        message Person {
            optional string name     = 1;
            optional int32  age      = 2;
            optional string address  = 3;
            repeated Phone  contacts = 4;
        } ]])
    data = {name = "ilse", age = 18,
            contacts = {{name = "alice", phonenumber = 12312341234}, {name = "bob", phonenumber = 45645674567}}}
)LUA";

// Every field type, proto3.
const std::string kAllPrelude = R"LUA(
    pb, protoc = require "pb", require "protoc"
    assert(protoc:load([[
        syntax = "proto3";
        package t;
        enum Color { RED = 0; GREEN = 1; BLUE = 2; }
        message All {
            double d = 1; float f = 2; int32 i32 = 3; uint32 u32 = 4; fixed32 x32 = 5; sfixed32 sx32 = 6;
            sint32 s32 = 7; int64 i64 = 8; uint64 u64 = 9; fixed64 x64 = 10; sfixed64 sx64 = 11; sint64 s64 = 12;
            bool b = 13; string s = 14; bytes by = 15; All sub = 16; Color color = 17;
            repeated int32 list = 18; map<string, int32> map = 19;
            oneof choice { string name = 20; int32 code = 21; }
            optional int32 opt = 22;
        } ]], "all.proto"))
    function roundtrip(t) return pb.decode("t.All", pb.encode("t.All", t)) end
    function hex(t) return pb.tohex(pb.encode("t.All", t)) end
)LUA";

// The tests differ in the prelude they hand to CheckCases, which runs it again in the new
// lua_State of each row. Rows can therefore set options, hooks, defaults or states and leave them
// set, and the order of rows does not matter for these. What lies outside the lua_State is not
// reset: rows that write a temporary file remove it themselves, and the row that loads a schema
// into the process-wide state uses a message name found nowhere else.
class PbReferenceTest : public LuaFixture {};

// Settings such as unknown_import, unknown_type and include_imports sit on a compiler instance, so
// rows that change them first make one with protoc.new(). The types that p:load registers go into
// pb instead, where they are shared by all compilers of the same lua_State. The unknown_type =
// true row relies on this: one compiler loads H with a reference to Later, a second one loads
// Later, and the field is resolved when H is encoded.
TEST_F(PbReferenceTest, ProtocModule) {
    // In a Lua return list, a call in the middle gives one value and the last call gives all of
    // its values; parentheses cut it to one. That is why (pb.type("A")) shows ".A" and not also
    // the basename and kind, and why each select(3, pb.field(...)) gives just the type name. File
    // names gathered with pairs() are sorted first, since pairs() has no fixed order. The
    // include_imports row needs protoc.reload() before it can decode its results, because
    // FileDescriptorSet is not a known type until then.
    CheckCases(
        {
            {"protoc.new() gives a compiler instance with the documented fields",
             R"(local p = protoc.new(); return type(p.loaded), p.include_imports, p.unknown_import, p.unknown_type, p ~= protoc)",
             "table, false, nil, nil, true"},
            {"p:parse(string) gives the DescriptorProto table, names resolved",
             R"(return protoc.new():parse("package a; message M { optional int32 x = 1; optional M next = 2; }", "m.proto"))",
             "{message_type={{field={{json_name=x,label=LABEL_OPTIONAL,name=x,number=1,type=TYPE_INT32},{json_name=next,label=LABEL_OPTIONAL,name=next,number=2,type=TYPE_MESSAGE,type_name=.a.M}},name=M}},name=m.proto,package=a}"},
            {"p:compile(string) gives the binary *.pb form that pb.load takes",
             R"(local bytes = protoc.new():compile("message A { optional int32 x = 1; }", "a.proto")
                return type(bytes), pb.load(bytes) == true, (pb.type("A")))",
             "string, true, .A"},
            {"p:load(string) loads into pb and returns true",
             R"(local ok = protoc.new():load("message B { optional string s = 1; }")
                return ok, pb.decode("B", "\10\1x").s)",
             "true, x"},
            {"p.loaded holds every parsed DescriptorProto table by file name",
             R"(local p = protoc.new()
                p:load("message C {}", "c.proto")
                p:load('import "c.proto"; message D { optional C c = 1; }', "d.proto")
                local names = {}
                for name, file in pairs(p.loaded) do names[#names + 1] = name .. ":" .. file.message_type[1].name end
                table.sort(names)
                return names)",
             "{c.proto:C,d.proto:D}"},
            {"unknown_import = true gives missing imports a default without an error",
             R"(local p = protoc.new(); p.unknown_import = true
                return p:load('import "none.proto"; message E { optional int32 x = 1; }'))",
             "true"},
            {"unknown_import as a pattern: matching imports pass",
             R"(local p = protoc.new(); p.unknown_import = "^opt/"
                return p:load('import "opt/x.proto"; message F {}'))",
             "true"},
            {"unknown_import as a pattern: other imports still fail",
             R"(local p = protoc.new(); p.unknown_import = "^opt/"
                return p:load('import "other.proto"; message F {}'))",
             "error: module 'other.proto' not found"},
            {"unknown_import as a function returns the DescriptorProto table of the module",
             R"(local p = protoc.new()
                function p:unknown_import(name)
                    return protoc.new():parse("message Dep { optional int32 v = 1; }", name)
                end
                assert(p:load('import "dep.proto"; message G { optional Dep dep = 1; }'))
                return pb.decode("G", pb.encode("G", {dep = {v = 7}})).dep.v, p.loaded["dep.proto"] ~= nil)",
             "7, true"},
            {"unknown_type = true: unknown types are taken as existing ones",
             R"(local p = protoc.new(); p.unknown_type = true
                assert(p:load("message H { optional Later later = 1; }"))
                assert(protoc.new():load("message Later { optional int32 z = 1; }"))
                return pb.decode("H", pb.encode("H", {later = {z = 3}})).later.z)",
             "3"},
            {"unknown_type as a pattern: types prefixed by Foo pass",
             R"(local p = protoc.new(); p.unknown_type = "^Foo"
                return p:load("message I { optional Foo.Bar f = 1; }"))",
             "true"},
            {"unknown_type as a pattern: other unknown types raise",
             R"(local p = protoc.new(); p.unknown_type = "^Foo"
                return p:load("message J { optional Bar b = 1; }"))",
             "error: unknown type 'Bar'"},
            {"unknown_type as a function returns a type name and its kind",
             R"(assert(protoc:load("message MyT { optional int32 q = 1; } enum MyE { ZERO = 0; ONE = 1; }"))
                local p = protoc.new()
                function p:unknown_type(name) return ".My" .. name, name == "E" and "enum" or "message" end
                assert(p:load("message K { optional T t = 1; optional E e = 2; }"))
                return select(3, pb.field("K", "t")), select(3, pb.field("K", "e")),
                       pb.decode("K", pb.encode("K", {t = {q = 4}, e = "ONE"})))",
             ".MyT, .MyE, {e=ONE,t={q=4}}"},
            {"include_imports: compile adds the imported modules",
             R"(local p = protoc.new()
                p:load("message Base {}", "base.proto")
                local alone = p:compile('import "base.proto"; message Top { optional Base b = 1; }', "top.proto")
                p.include_imports = true
                local both = p:compile('import "base.proto"; message Top { optional Base b = 1; }', "top.proto")
                protoc.reload()
                local function files(set)
                    local names = {}
                    for _, f in ipairs(pb.decode("google.protobuf.FileDescriptorSet", set).file) do names[#names + 1] = f.name end
                    return names
                end
                return files(alone), files(both))",
             "{top.proto}, {base.proto,top.proto}"},
            {"protoc.reload() brings Google's standard messages into pb",
             R"(local before = pb.type("google.protobuf.Timestamp")
                return before, protoc.reload(), (pb.type("google.protobuf.Timestamp")), (pb.type("google.protobuf.FileDescriptorProto")))",
             "nil, true, .google.protobuf.Timestamp, .google.protobuf.FileDescriptorProto"},
        },
        "pb, protoc = require 'pb', require 'protoc'");
}

// Several wanted texts depend on the difference between returning nil and returning nothing. After
// pb.clear(), both pb.type calls give no values: the first stands in the middle of the return list
// and is filled up to one nil, the second is last and adds nothing, so the text is "nil" and not
// "nil, nil". For the same reason the lookup of enum number 9 leaves no trace after "1, Green",
// and pb.option renders as an empty text.
TEST_F(PbReferenceTest, PbFunctions) {
    // The README bytes can be checked by hand: 0A 04 starts the four bytes of "ilse", 10 12 is age
    // 18, and 22 0D opens the first contact, field 4 with 13 bytes. Those are 7 bytes for "alice"
    // with tag and length plus 6 for the number with its tag. The second contact has 5 + 7 = 12
    // bytes, hence 22 0C. In the pb.pack row the two nils stand for age and address, which are
    // left out, so 22 follows directly after the name.
    CheckCases(
        {
            {"the README example: encode", R"(return pb.tohex(assert(pb.encode("Person", data))))", "0A 04 69 6C 73 65 10 12 22 0D 0A 05 61 6C 69 63 65 10 F2 D5 FD EE 2D 22 0C 0A 03 62 6F 62 10 C7 F0 C6 85 AA 01"},
            {"the README example: decode", R"(return assert(pb.decode("Person", pb.encode("Person", data))))", "{age=18,contacts={{name=alice,phonenumber=12312341234},{name=bob,phonenumber=45645674567}},name=ilse}"},
            {"pb.clear() deletes every type", R"(pb.clear(); return pb.type("Person"), pb.type("Phone"))", "nil"},
            {"pb.clear(type) deletes that type only", R"(pb.clear("Phone"); return pb.type("Person"), pb.type("Phone"))", ".Person"},
            {"pb.encode(type, table, b) appends to the buffer and returns it",
             R"(local b = buffer.new("x"); local r = pb.encode("Phone", {name = "a"}, b); return r == b, b:tohex())", "true, 78 0A 01 61"},
            {"pb.decode(type, data) takes a string, a slice or a buffer",
             R"(local bytes = pb.encode("Phone", {name = "a"})
                return pb.decode("Phone", bytes).name, pb.decode("Phone", slice.new(bytes)).name, pb.decode("Phone", buffer.new(bytes)).name)",
             "a, a, a"},
            {"pb.decode(type, data, table) decodes into the given table",
             R"(local t = {keep = 1}; local r = pb.decode("Phone", pb.encode("Phone", {name = "a"}), t); return r == t, t)", "true, {keep=1,name=a}"},
            {"pb.pack(type, ...) takes the fields in field-number order",
             R"(return pb.tohex(pb.pack("Phone", "a", 5)), pb.tohex(pb.pack("Person", "n", nil, nil, {{name = "c"}})))", "0A 01 61 10 05, 0A 01 6E 22 03 0A 01 63"},
            {"pb.unpack(data, type) returns the fields in field-number order",
             R"(return pb.unpack(pb.pack("Phone", "a", 5), "Phone"))", "a, 5"},
            {"pb.unpack(data, type, ...) returns the fields asked for",
             R"(return pb.unpack(pb.encode("Person", data), "Person", "age", 1))", "18, ilse"},
            {"pb.types() iterates every type", R"(local t = {}; for name, base, kind in pb.types() do t[#t + 1] = name .. " " .. base .. " " .. kind end; return t)", "{.Phone Phone message,.Person Person message}"},
            {"pb.type(type) gives name, basename and kind", R"(return pb.type("Person"))", ".Person, Person, message"},
            {"pb.fields(type) iterates the fields", R"(local t = {}; for name, number, type in pb.fields("Phone") do t[#t + 1] = name .. number .. type end; return t)", "{name1string,phonenumber2int64}"},
            {"pb.field(type, name) gives the field's information", R"(return pb.field("Person", "contacts"))", "contacts, 4, .Phone, nil, repeated"},
            {"pb.typefmt(type) converts type names and pack formats both ways",
             R"(return pb.typefmt("int32"), pb.typefmt("sint64"), pb.typefmt("string"), pb.typefmt("i"), pb.typefmt("J"), pb.typefmt(".Phone"))", "i, J, s, int32, sint64, s"},
            {"pb.enum(type, name) and pb.enum(type, number)",
             R"(assert(protoc:load("enum Color { Red = 1; Green = 2; Blue = 3; }"))
                return pb.enum("Color", "Red"), pb.enum("Color", 2), pb.enum("Color", 9))", "1, Green"},
            {"pb.defaults(type) gives the table of defaults", R"(return pb.defaults("Phone"))", "{name=,phonenumber=0}"},
            {"pb.hook(type, f) sets and returns the previous hook", R"(local f = function() end; return pb.hook("Person", f), pb.hook("Person") == f)", "nil, true"},
            {"pb.encode_hook(type, f) the same for encoding", R"(local f = function() end; return pb.encode_hook("Person", f), pb.encode_hook("Person", nil) == f, pb.encode_hook("Person"))", "nil, true, nil"},
            {"pb.option(string) sets an option", R"(pb.option("enum_as_value"); return pb.option("int64_as_string"))", ""},
            {"pb.option of a name that is none raises", R"(pb.option("no_such_option"))", "error: invalid option 'no_such_option'"},
            {"pb.state() returns the current pb.State", R"(local s = pb.state(); return type(s), tostring(s):match("^pb.State: ") ~= nil)", "userdata, true"},
            {"pb.tohex(string) gives hex digits", R"(return pb.tohex("\0\10\255"), pb.tohex(""))", "00 0A FF, "},
        },
        kPersonPrelude);
}

// pb.load returns two values, a success flag and an offset counted from 1. On success the offset
// is one past the last byte, hence #bytes + 1; on failure it tells where reading stopped. Bad
// input is reported by false rather than by an error, so the failing rows have no "error: " text
// and the offset is compared exactly. The row with Kept checks that a failing load leaves types
// from an earlier load in place.
TEST_F(PbReferenceTest, SchemaLoading) {
    // The nested row is a hand-made schema in which each outer length is right: 8 = 2 + 6, 6 = 2 +
    // 4, 4 = 2 + 2. Just the innermost "\10\9ab" is wrong, as it promises 9 bytes and has 2. Its
    // length byte is the eighth byte of the input, so the wanted offset is 8 and not the 2 of the
    // outermost length. In the truncated row the outermost length itself exceeds the 10 bytes
    // kept, which gives 2. "\255" is a varint that never ends, so reading stops at 1.
    CheckCases(
        {
            {"pb.load returns true and the offset after the schema",
             R"(local bytes = protoc.new():compile("message A {}", "a.proto"); local ok, pos = pb.load(bytes); return ok, pos == #bytes + 1)", "true, true"},
            {"a truncated schema: false and where reading stopped",
             R"(local bytes = protoc.new():compile("message A { optional int32 x = 1; }", "a.proto"); return pb.load(bytes:sub(1, 10)))", "false, 2"},
            {"a fault inside a nested declaration is placed where it is",
             R"(return pb.load("\10\8" .. "\34\6" .. "\18\4" .. "\10\9ab"))", "false, 8"},
            {"bytes that are no schema at all", R"(return pb.load("\255"))", "false, 1"},
            {"a failed load changes nothing",
             R"(assert(protoc:load("message Kept { optional int32 x = 1; }")); pb.load("\10\5x"); return (pb.type("Kept")))", ".Kept"},
            {"pb.loadfile reads a *.pb file",
             R"(local path = os.tmpname(); local f = io.open(path, "wb"); f:write(protoc.new():compile("message L {}", "l.proto")); f:close()
                local ok = pb.loadfile(path); os.remove(path); return ok, (pb.type("L")))", "true, .L"},
        },
        "pb, protoc = require 'pb', require 'protoc'");
}

// roundtrip() and hex() come from kAllPrelude and encode as t.All, which is proto3. Decoding
// therefore fills absent plain fields with defaults, as roundtrip({}).b shows with false. The long
// text of the nested message row shows which fields get none: lists, maps, message fields, oneof
// members and the field marked optional are missing from it. The float is tested with 0.5 because
// that value has an exact 32-bit form; 0.1 would come back changed, so it is used for the double.
TEST_F(PbReferenceTest, TypeMapping) {
    // A negative int32 is widened to 64 bits before it is written, so -1 takes ten bytes after its
    // tag 18 (3 * 8), while sint32 maps -1 to 1 and needs one. AC 02 is 300: 0x2C is 44, plus 2 *
    // 128. Field numbers from 16 on need two tag bytes: color is 17 * 8 = 136, written 88 01. In
    // the oneof row "\162\1" is 20 * 8 + 2 for name and "\168\1" is 21 * 8 for code; the later
    // member wins and name is gone. A uint64 with all bits set reads as -1 because Lua integers
    // are signed.
    CheckCases(
        {
            {"double and float are numbers", R"(local t = roundtrip({d = 0.1, f = 0.5}); return t.d, t.f, math.type(t.f))", "0.1, 0.5, float"},
            {"32-bit integers are integers", R"(local t = roundtrip({i32 = -5, u32 = 4294967295, x32 = 7, sx32 = -7, s32 = -2147483648}); return t.i32, t.u32, t.x32, t.sx32, t.s32)", "-5, 4294967295, 7, -7, -2147483648"},
            {"32-bit wire forms", R"(return hex({i32 = -1}), hex({s32 = -1}), hex({sx32 = -2}), hex({u32 = 300}))", "18 FF FF FF FF FF FF FF FF FF 01, 38 01, 35 FE FF FF FF, 20 AC 02"},
            {"64-bit integers are integers", R"(local t = roundtrip({i64 = math.mininteger, u64 = -1, x64 = 1 << 62, sx64 = -3, s64 = -(1 << 40)}); return t.i64, t.u64, t.x64, t.sx64, t.s64)", "-9223372036854775808, -1, 4611686018427387904, -3, -1099511627776"},
            {"64-bit values may be given as '#' texts, decimal or hex",
             R"(local t = roundtrip({u64 = "#18446744073709551615", i64 = "#-9223372036854775808", x64 = "#0xFFFFFFFFFFFFFFFF", s64 = "#-0x10"})
                return t.u64, t.i64, t.x64, t.s64)", "-1, -9223372036854775808, -1, -16"},
            {"numeric texts and integral floats are integers too", R"(local t = roundtrip({i32 = "12", i64 = 3.0, u32 = "0x10"}); return t.i32, t.i64, t.u32)", "12, 3, 16"},
            {"bool is a boolean", R"(local t = roundtrip({b = true}); return t.b, roundtrip({}).b)", "true, false"},
            {"string and bytes are strings, zero bytes kept", R"(local t = roundtrip({s = "a\0b", by = "\255\0"}); return #t.s, t.by == "\255\0")", "3, true"},
            {"message is a table", R"(return roundtrip({sub = {i32 = 1, sub = {s = "deep"}}}).sub)", "{b=false,by=,color=RED,d=0.0,f=0.0,i32=1,i64=0,s=,s32=0,s64=0,sub={b=false,by=,color=RED,d=0.0,f=0.0,i32=0,i64=0,s=deep,s32=0,s64=0,sx32=0,sx64=0,u32=0,u64=0,x32=0,x64=0},sx32=0,sx64=0,u32=0,u64=0,x32=0,x64=0}"},
            {"enum is a name or a number", R"(return roundtrip({color = "BLUE"}).color, roundtrip({color = 1}).color)", "BLUE, GREEN"},
            {"an enum number the enum does not declare encodes and decodes as that number",
             R"(return hex({color = 7}), roundtrip({color = 7}).color, roundtrip({color = "#9"}).color)", "88 01 07, 7, 9"},
            {"repeated fields are lists, maps are tables", R"(local t = roundtrip({list = {3, 1, 2}, map = {a = 1, b = 2}}); return t.list, t.map)", "{3,1,2}, {a=1,b=2}"},
            {"oneof: the decoded table names the member set", R"(local t = roundtrip({code = 0}); return t.code, t.choice, t.name)", "0, code, nil"},
            {"oneof: a member read after another replaces it", R"(local t = pb.decode("t.All", "\162\1\1x\168\1\5"); return t.code, t.choice, t.name)", "5, code, nil"},
            {"proto3 optional: present when set, even to zero", R"(return roundtrip({opt = 0}).opt, roundtrip({}).opt)", "0, nil"},
        },
        kAllPrelude);
}

// A schema with the shapes type information shows: a package, nesting, a oneof, a map, declared
// defaults, packed and plain repeated fields.
const std::string kInfoPrelude = R"LUA(
    pb, protoc = require "pb", require "protoc"
    assert(protoc:load([[
        package game;
        message Unit {
            enum Kind { SOLDIER = 1; MAGE = 2; }
            message Pos { optional float x = 1; optional float y = 2; }
            required int32 id = 1;
            optional Kind kind = 2 [default = MAGE];
            optional string name = 3 [default = "nobody"];
            repeated int32 marks = 4 [packed = true];
            repeated Pos path = 5;
            map<string, int64> stats = 6;
            oneof target { int32 unit = 7; string place = 8; }
        } ]], "unit.proto"))
)LUA";

// Rows put the results of pb.type and pb.field in braces so that every returned value is captured,
// also from calls in the middle of the list. render() prints list items up to the first nil and
// the rest as key=value. A field without a declared default returns nil as its fourth value, so
// its label shows as 5=optional, as in {id,1,int32,5=optional}; kind has the default MAGE and
// prints as a plain list. select("#", ...) tells no values, 0, from one nil, 1.
TEST_F(PbReferenceTest, TypeInformation) {
    // The map field stats brings a type of its own, .game.Unit.StatsEntry with kind "map", and the
    // field itself is labelled repeated because a map is sent as a list of entries. The two values
    // after the label appear for members of a oneof: target is the first oneof of Unit, so its
    // index is 1. The rows that iterate do not sort what they collect, so they also pin the order
    // in which pb.types and pb.fields deliver. A default of an enum field is given by name, MAGE,
    // not as 2.
    CheckCases(
        {
            {"pb.type: full name, basename, kind; with or without the leading dot",
             R"(return {pb.type("game.Unit")}, {pb.type(".game.Unit.Pos")}, {pb.type("game.Unit.Kind")}, {pb.type("game.Unit.StatsEntry")})",
             "{.game.Unit,Unit,message}, {.game.Unit.Pos,Pos,message}, {.game.Unit.Kind,Kind,enum}, {.game.Unit.StatsEntry,StatsEntry,map}"},
            {"pb.type of a type that is not loaded gives nothing", R"(return select("#", pb.type("game.Nope")))", "0"},
            {"pb.types iterates like pb.type on every type",
             R"(local t = {}; for name, basename, kind in pb.types() do t[#t + 1] = name .. "|" .. basename .. "|" .. kind end; return t)", "{.game.Unit|Unit|message,.game.Unit.Pos|Pos|message,.game.Unit.StatsEntry|StatsEntry|map,.game.Unit.Kind|Kind|enum}"},
            {"pb.field: name, number, type, default, label", R"(return {pb.field("game.Unit", "kind")}, {pb.field("game.Unit", "name")}, {pb.field("game.Unit", "id")})", "{kind,2,.game.Unit.Kind,MAGE,optional}, {name,3,string,nobody,optional}, {id,1,int32,5=optional}"},
            {"pb.field: packed, repeated and map labels", R"(return {pb.field("game.Unit", "marks")}, {pb.field("game.Unit", "path")}, {pb.field("game.Unit", "stats")})", "{marks,4,int32,5=packed}, {path,5,.game.Unit.Pos,5=repeated}, {stats,6,.game.Unit.StatsEntry,5=repeated}"},
            {"pb.field: a oneof member adds the oneof's name and index", R"(return pb.field("game.Unit", "place"))", "place, 8, string, nil, optional, target, 1"},
            {"pb.field by number", R"(return pb.field("game.Unit", 7))", "unit, 7, int32, nil, optional, target, 1"},
            {"pb.field of a field that is none gives nothing", R"(return select("#", pb.field("game.Unit", "nope")))", "0"},
            {"pb.fields iterates the fields; the caller takes what it needs",
             R"(local t = {}; for name, number, type in pb.fields("game.Unit") do t[#t + 1] = name .. "=" .. number .. ":" .. type end; return t)", "{id=1:int32,kind=2:.game.Unit.Kind,name=3:string,marks=4:int32,path=5:.game.Unit.Pos,stats=6:.game.Unit.StatsEntry,unit=7:int32,place=8:string}"},
            {"pb.fields of an enum iterates its values",
             R"(local t = {}; for name, number in pb.fields("game.Unit.Kind") do t[#t + 1] = name .. "=" .. number end; return t)", "{SOLDIER=1,MAGE=2}"},
            {"pb.enum maps names and values", R"(return pb.enum("game.Unit.Kind", "MAGE"), pb.enum("game.Unit.Kind", 1), pb.enum("game.Unit.Kind", "NONE"))", "2, SOLDIER"},
        },
        kInfoPrelude);
}

// The rows look at one table of defaults from three sides: pb.defaults returns it,
// use_default_values copies from it into decoded tables, and use_default_metatable makes it the
// __index of their metatable. Passing nil as the second argument differs from leaving it out:
// pb.defaults("TestDefault") reads, while pb.defaults("TestDefault", nil) drops a replacement. The
// names "*map" and "*array" stand for no message type but hold the metatables given to decoded
// maps and lists.
TEST_F(PbReferenceTest, DefaultValues) {
    // The schema has no syntax line and so is proto2, which is needed because proto3 does not
    // allow declared defaults. Each declared default differs from the zero value of its type, so a
    // row can tell 777 or "foo" from a mere 0 or "". 0.125 has an exact binary form and prints
    // unchanged after going through a float. The list and the map have no entry in the wanted
    // defaults table; they are there for the "*map" and "*array" rows.
    const std::string prelude = R"LUA(
        pb, protoc = require "pb", require "protoc"
        assert(protoc:load [[
            message TestDefault {
                optional int32 defaulted_int = 10 [ default = 777 ];
                optional bool defaulted_bool = 11 [ default = true ];
                optional string defaulted_str = 12 [ default = "foo" ];
                optional float defaulted_num = 13 [ default = 0.125 ];
                repeated int32 list = 14;
                map<string, int32> map = 15;
            } ]])
    )LUA";
    // In the metatable row "\80\5" sets field 10 (10 * 8 = 80) to 5, so defaulted_int is a real
    // entry, while defaulted_str is found through __index and rawget gives nil. In the replacing
    // row the new table has just defaulted_int = 1: the call hands back the table read before, and
    // both the decoded message and the next pb.defaults show 1. The last row first sets a
    // metatable and then clears it, since a nil without that step would prove nothing.
    CheckCases(
        {
            {"pb.defaults(type): the README example", R"(return pb.defaults("TestDefault"))", "{defaulted_bool=true,defaulted_int=777,defaulted_num=0.125,defaulted_str=foo}"},
            {"the same table each time", R"(return pb.defaults("TestDefault") == pb.defaults("TestDefault"))", "true"},
            {"use_default_metatable: the defaults show through the decoded table",
             R"(pb.option("use_default_metatable")
                local t = pb.decode("TestDefault", "\80\5")
                return t.defaulted_int, t.defaulted_str, rawget(t, "defaulted_str"), getmetatable(t).__index == pb.defaults("TestDefault"))", "5, foo, nil, true"},
            {"pb.defaults(type, t) replaces the table and returns the old one",
             R"(local old = pb.defaults("TestDefault")
                local back = pb.defaults("TestDefault", {defaulted_int = 1})
                pb.option("use_default_values")
                return back == old, pb.decode("TestDefault", "").defaulted_int, pb.defaults("TestDefault").defaulted_int)", "true, 1, 1"},
            {"pb.defaults(type, nil) goes back to the built table",
             R"(pb.defaults("TestDefault", {defaulted_int = 1}); pb.defaults("TestDefault", nil); return pb.defaults("TestDefault").defaulted_int)", "777"},
            {"pb.defaults('*map') and ('*array'): metatables of decoded maps and arrays, whatever the options",
             R"(local mm, am = {kind = "map"}, {kind = "array"}
                pb.defaults("*map", mm); pb.defaults("*array", am)
                local t = pb.decode("TestDefault", pb.encode("TestDefault", {list = {1}, map = {a = 1}}))
                return getmetatable(t.list) == am, getmetatable(t.map) == mm, getmetatable(t), pb.defaults("*map") == mm)", "true, true, nil, true"},
            {"pb.defaults('*array', nil) clears it",
             R"(pb.defaults("*array", {}); pb.defaults("*array", nil)
                return getmetatable(pb.decode("TestDefault", pb.encode("TestDefault", {list = {1}})).list))", "nil"},
        },
        prelude);
}

// Decode and encode hooks are stored apart and switched apart: enable_hooks affects decoding,
// enable_enchooks affects encoding. Registering a hook is not enough to have it run, so several
// rows measure once before the option is set and once after. In both directions a returned value
// replaces the original, and a hook that returns nothing leaves it in place, including changes the
// hook made to the table itself, as the row with t.seen shows.
TEST_F(PbReferenceTest, Hooks) {
    // This text is added behind kPersonPrelude because it uses protoc, pb and data, which that
    // part defines. bytes is made before a row sets any hook or option, so the decode rows start
    // from plain data that no encode hook has touched. Face holds the enum Mood as a field, since
    // a hook on an enum type runs for a value inside a message. Both new types come from one load
    // call without a syntax line.
    const std::string prelude = kPersonPrelude + R"LUA(
        assert(protoc:load("enum Mood { CALM = 0; ANGRY = 1; } message Face { optional Mood mood = 1; }"))
        bytes = pb.encode("Person", data)
    )LUA";
    // data has two contacts, so one decode of Person runs the Phone hook twice: the wanted "0, 2"
    // is none before the option and two after it. The row on previous hooks depends on Lua working
    // through the return list from left to right: set f (nil before), set g (gives f), read (gives
    // g), clear with nil (gives g), read again (nil). The ALICE row returns tables with just a
    // name, so the numbers are missing after decoding. For the enum, "mad" becomes ANGRY, which is
    // 1, and is written 08 01.
    CheckCases(
        {
            {"hooks run only with enable_hooks",
             R"(local seen = 0; pb.hook("Phone", function(t) seen = seen + 1 end)
                pb.decode("Person", bytes); local off = seen
                pb.option("enable_hooks"); pb.decode("Person", bytes)
                return off, seen)", "0, 2"},
            {"a decode hook gets the decoded table, after decoding; what it returns replaces it",
             R"(pb.option("enable_hooks")
                pb.hook("Phone", function(t) return t.name .. "#" .. t.phonenumber end)
                return pb.decode("Person", bytes).contacts)", "{alice#12312341234,bob#45645674567}"},
            {"a hook returning nothing keeps the table", R"(pb.option("enable_hooks"); pb.hook("Phone", function(t) t.seen = true end); return pb.decode("Person", bytes).contacts[2].seen)", "true"},
            {"pb.hook returns the original hook in every case",
             R"(local f, g = function() end, function() end
                return pb.hook("Phone", f), pb.hook("Phone", g) == f, pb.hook("Phone") == g, pb.hook("Phone", nil) == g, pb.hook("Phone"))", "nil, true, true, true, nil"},
            {"disable_hooks turns them off again",
             R"(pb.option("enable_hooks"); pb.hook("Person", function() return "hooked" end); pb.option("disable_hooks"); return type(pb.decode("Person", bytes)))", "table"},
            {"the README's make_hook helper",
             R"(pb.option("enable_hooks")
                local function make_hook(name, func) return pb.hook(name, function(t) return func(name, t) end) end
                make_hook("Phone", function(name, t) return name .. ":" .. t.name end)
                return pb.decode("Person", bytes).contacts)", "{Phone:alice,Phone:bob}"},
            {"decode hooks of an enum type get the value",
             R"(pb.option("enable_hooks"); pb.hook("Mood", function(v) return v:lower() end); return pb.decode("Face", "\8\1").mood)", "angry"},
            {"encode hooks run only with enable_enchooks, before the message is encoded",
             R"(pb.encode_hook("Phone", function(t) return {name = t.name:upper()} end)
                local off = pb.decode("Person", pb.encode("Person", data)).contacts[1].name
                pb.option("enable_enchooks")
                return off, pb.decode("Person", pb.encode("Person", data)).contacts)", "alice, {{name=ALICE},{name=BOB}}"},
            {"an encode hook returning nothing encodes the original value",
             R"(pb.option("enable_enchooks"); pb.encode_hook("Phone", function(t) end); return pb.tohex(pb.encode("Person", {contacts = {{name = "x"}}})))", "22 03 0A 01 78"},
            {"encode hooks of an enum type replace the value",
             R"(pb.option("enable_enchooks"); pb.encode_hook("Mood", function(v) return v == "mad" and "ANGRY" or v end); return pb.tohex(pb.encode("Face", {mood = "mad"})))", "08 01"},
            {"disable_enchooks", R"(pb.option("enable_enchooks"); pb.encode_hook("Phone", function() return {name = "z"} end); pb.option("disable_enchooks"); return pb.tohex(pb.encode("Person", {contacts = {{name = "x"}}})))", "22 03 0A 01 78"},
        },
        prelude);
}

// Options belong to the current pb state, so a row can decode with the default, set an option and
// decode the same bytes again to show both results. Rows marked "(default)" set nothing or set the
// option back, and so pin the behaviour that callers get without asking. Changing a default in the
// module thus shows up here, even where the option itself still works.
TEST_F(PbReferenceTest, Options) {
    // Two has no syntax line and is proto2, next to the proto3 message t.All from kAllPrelude, so
    // rows can compare how the two treat defaults. Its fields each serve some row: big and ubig
    // for the 64-bit text forms, child for a message that contains itself, list for absent arrays,
    // n with a default that is not 0, and e for an enum whose default is its first value. It has
    // no package, so rows name it plainly "Two".
    const std::string prelude = kAllPrelude + R"LUA(
        assert(protoc:load([[
            message Two {
                optional int64 big = 1;
                optional uint64 ubig = 2;
                optional Two child = 3;
                repeated int32 list = 4;
                optional int32 n = 5 [default = 5];
                enum E { A = 0; B = 1; }
                optional E e = 6;
            } ]], "two.proto"))
    )LUA";
    // The text forms of 64-bit numbers start where 32 bits end: 7 and 4294967295 stay integers,
    // while -(1 << 40) becomes "#-1099511627776" or "#-0x10000000000". With encode_default_values,
    // 18 00 is field 3 with zero and 72 00 is field 14 (14 * 8 + 2 = 114) with an empty string;
    // the text begins with ", " because the first encoding was empty. n = 5 equals its declared
    // default and is still written as 28 05, since proto2 keeps track of set fields. With
    // decode_default_message the message type contains itself, and the wanted text shows it
    // stopping after one child.
    CheckCases(
        {
            {"enum_as_name (default) / enum_as_value",
             R"(local bytes = pb.encode("t.All", {color = "GREEN"}); local a = pb.decode("t.All", bytes).color
                pb.option("enum_as_value"); return a, pb.decode("t.All", bytes).color)", "GREEN, 1"},
            {"int64_as_number (default): integers",
             R"(return pb.decode("Two", pb.encode("Two", {big = 1 << 40, ubig = -1})))", "{big=1099511627776,ubig=-1}"},
            {"int64_as_string: '#' and decimal digits beyond 32 bits",
             R"(pb.option("int64_as_string")
                return pb.decode("Two", pb.encode("Two", {big = -(1 << 40), ubig = "#18446744073709551615"})), pb.decode("Two", pb.encode("Two", {big = 7})).big)", "{big=#-1099511627776,ubig=#18446744073709551615}, 7"},
            {"int64_as_hexstring: '#0x' and hex digits beyond 32 bits",
             R"(pb.option("int64_as_hexstring")
                return pb.decode("Two", pb.encode("Two", {big = -(1 << 40), ubig = -1})), pb.decode("Two", pb.encode("Two", {ubig = 4294967295})).ubig)", "{big=#-0x10000000000,ubig=#0xFFFFFFFFFFFFFFFF}, 4294967295"},
            {"every routine takes '#' texts whatever the option", R"(pb.option("int64_as_number"); return pb.decode("Two", pb.encode("Two", {big = "#-5", ubig = "#0x10"})))", "{big=-5,ubig=16}"},
            {"auto_default_values (default): defaults for proto3, none for proto2",
             R"(return pb.decode("t.All", "").i32, pb.decode("Two", ""))", "0, {}"},
            {"no_default_values", R"(pb.option("no_default_values"); return pb.decode("t.All", ""))", "{}"},
            {"use_default_values: proto2 too", R"(pb.option("use_default_values"); return pb.decode("Two", ""))", "{big=0,e=A,n=5,ubig=0}"},
            {"use_default_metatable: defaults through the metatable, nothing copied",
             R"(pb.option("use_default_metatable"); local t = pb.decode("Two", ""); return next(t), t.n, t.e)", "nil, 5, A"},
            {"encode_default_values / no_encode_default_values (default)",
             R"(local plain = pb.tohex(pb.encode("t.All", {i32 = 0, s = "", b = false, color = "RED"}))
                pb.option("encode_default_values")
                return plain, pb.tohex(pb.encode("t.All", {i32 = 0, s = ""})))", ", 18 00 72 00"},
            {"proto2 fields are written whenever set, even to their default: a proto2 reader sees that they were set",
             R"(return pb.tohex(pb.encode("Two", {n = 5})), pb.tohex(pb.encode("Two", {n = 0})))", "28 05, 28 00"},
            {"decode_default_array with no_default_values: absent arrays decode as empty tables",
             R"(pb.option("no_default_values"); local before = pb.decode("Two", "").list
                pb.option("decode_default_array"); return before, pb.decode("Two", "").list)", "nil, {}"},
            {"no_decode_default_array (default)", R"(pb.option("decode_default_array"); pb.option("no_decode_default_array"); pb.option("no_default_values"); return pb.decode("Two", "").list)", "nil"},
            {"decode_default_message: absent messages decode as their defaults; recursion stops",
             R"(pb.option("decode_default_message"); return pb.decode("Two", ""))", "{child={}}"},
            {"no_decode_default_message (default): absent messages are nil", R"(return pb.decode("Two", "").child)", "nil"},
            {"encode_order / no_encode_order: fields come in field-number order either way",
             R"(local a = pb.tohex(pb.encode("Two", {list = {1}, big = 2, n = 3}))
                pb.option("encode_order"); return a, pb.tohex(pb.encode("Two", {n = 3, list = {1}, big = 2})))", "08 02 20 01 28 03, 08 02 20 01 28 03"},
        },
        prelude);
}

// A state holds the loaded types, and pb.state(nil) takes it away without destroying it as long as
// the script keeps the returned object. Right after that no state is current and pb.state()
// returns nil; the next routine that needs one creates it. Types do not move along: Person is
// unknown in the new state and known again once the old state is set. A row that swaps states must
// put the right one back before it encodes.
TEST_F(PbReferenceTest, MultipleState) {
    // In the README row inNew is {2=.Other,3=Other,4=message} because pb.type("Person") gives
    // nothing there, which leaves a nil in slot 1. In the swapping row the call pb.type("x") looks
    // idle but makes the new state; without it b would be nil, and pb.state(b) would discard the
    // current state instead of setting one. In the encoding row pcall keeps the failure in the new
    // state from ending the chunk, so that state a can be set again and age = 1 encodes as 10 01.
    CheckCases(
        {
            {"pb.state() returns the current state, the same object each time",
             R"(local s = pb.state(); return s == pb.state(), type(s))", "true, userdata"},
            {"pb.state(nil) discards the current state and returns it; none is current after",
             R"(local s = pb.state(); local old = pb.state(nil); return old == s, pb.state())", "true, nil"},
            {"routines called after pb.state(nil) make a new default state",
             R"(pb.state(nil); local fresh = pb.type("Person"); local now = pb.state(); return fresh, type(now))", "nil, userdata"},
            {"an old state can be used again after pb.state(nil): the README example",
             R"(local old = pb.state(nil)
                assert(pb.load(protoc.new():compile("message Other { optional int32 o = 1; }", "other.proto")))
                local inNew = {pb.type("Person"), pb.type("Other")}
                local new = pb.state(old)
                return inNew, (pb.type("Person")), pb.type("Other"), new ~= old)", "{2=.Other,3=Other,4=message}, .Person, nil, true"},
            {"pb.state(s) sets a state and returns the old one; states can be swapped back",
             R"(local a = pb.state(); pb.state(nil); pb.type("x"); local b = pb.state()
                local prev = pb.state(a); local back = pb.state(b)
                return prev == b, back == a, pb.state() == b)", "true, true, true"},
            {"encoding works in the state that is current",
             R"(local a = pb.state(); pb.state(nil); local ok = pcall(pb.encode, "Person", {}); pb.state(a)
                return ok, pb.tohex(pb.encode("Person", {age = 1})))", "false, 10 01"},
            {"pb.state takes nothing else", R"(pb.state({}))", "error: pb.State expected, got table"},
        },
        kPersonPrelude);
}

// The module is stored as pio so that the io library of Lua stays usable in the rows. Failures
// come back as nil and a message and are not raised, so the wanted texts have no "error: " prefix
// and are compared in full, path included. Their wording after the path is that of the C library
// for the system error, so these rows assume a POSIX system with English messages.
TEST_F(PbReferenceTest, PbIo) {
    // The first row joins a string with a zero byte, a plain string and a buffer into the four
    // bytes "a", 0, "b", 255. It compares them inside Lua, so the result is readable text, and it
    // removes the file before returning. Reading "/" covers a path that exists but has no content
    // to read. The failing dump names a directory that does not exist, which shows that dump does
    // not create it. The row for io.write passes an empty string, so nothing appears among the
    // test output.
    CheckCases(
        {
            {"io.dump(name, ...) writes binary data and returns true; io.read(name) reads it back",
             R"(local path = os.tmpname()
                local ok = pio.dump(path, "a\0", "b", buffer.new("\255"))
                local back = pio.read(path); os.remove(path)
                return ok, back == "a\0b\255")", "true, true"},
            {"io.read of a missing file: nil and a message", R"(return pio.read("/no/such/file"))", "nil, /no/such/file: No such file or directory"},
            {"io.read of a directory: nil and a message", R"(return pio.read("/"))", "nil, /: Is a directory"},
            {"io.dump to a place that cannot be written: nil and a message", R"(return pio.dump("/no/such/dir/file", "x"))", "nil, /no/such/dir/file: No such file or directory"},
            {"io.write(...) writes to standard output and returns true", R"(return pio.write(""))", "true"},
        },
        "pio, buffer = require 'pb.io', require 'pb.buffer'");
}

// The functions work on the bits of a number and pass the result around as a Lua integer.
// encode_float(1.5) thus gives an integer, which the row prints with %x, and decode_float takes
// such an integer back. Lua has no unsigned 64-bit type, so an all-ones result reads as -1 unless
// int64_as_string turns it into text; pb is loaded in the prelude for the row that sets this
// option.
TEST_F(PbReferenceTest, PbConv) {
    // The 32-bit functions drop the upper bits: 0x17FFFFFFF keeps 0x7FFFFFFF, which is 2147483647,
    // and 0x80000000 has just the sign bit and becomes -2147483648. Zig-zag counts 0, -1, 1, -2 as
    // 0, 1, 2, 3, so that small negative numbers stay short; the smallest int32 lands on
    // 4294967295. 0.1 has no exact float form, and after the trip through 32 bits it prints as
    // 0.10000000149012. The -0.0 in the double row checks that the sign bit survives, which a
    // comparison with 0 would not notice.
    CheckCases(
        {
            {"encode_int32 / decode_int32: the low 32 bits, signed",
             R"(return conv.encode_int32(-1), conv.encode_int32(0x80000000), conv.decode_int32(0xFFFFFFFF), conv.decode_int32(0x17FFFFFFF))", "-1, -2147483648, -1, 2147483647"},
            {"encode_uint32 / decode_uint32: the low 32 bits, unsigned",
             R"(return conv.encode_uint32(-1), conv.decode_uint32(0x100000001), conv.encode_uint32(4294967295))", "4294967295, 1, 4294967295"},
            {"encode_sint32 / decode_sint32: zig-zag",
             R"(return conv.encode_sint32(0), conv.encode_sint32(-1), conv.encode_sint32(1), conv.encode_sint32(-2147483648), conv.decode_sint32(4294967295), conv.decode_sint32(3))", "0, 1, 2, 4294967295, -2147483648, -2"},
            {"encode_sint64 / decode_sint64: zig-zag over 64 bits",
             R"(return conv.encode_sint64(-1), conv.encode_sint64(math.mininteger), conv.decode_sint64(-1), conv.decode_sint64(2))", "1, -1, -9223372036854775808, 1"},
            {"sint64 with int64_as_string: the unsigned result as a '#' text",
             R"(pb.option("int64_as_string"); return conv.encode_sint64(math.mininteger), conv.decode_sint64("#18446744073709551615"))", "#18446744073709551615, #-9223372036854775808"},
            {"encode_float / decode_float: the bits of a float",
             R"(return string.format("%x", conv.encode_float(1.5)), conv.decode_float(0x3FC00000), conv.decode_float(conv.encode_float(0.1)))", "3fc00000, 1.5, 0.10000000149012"},
            {"encode_double / decode_double: the bits of a double",
             R"(return string.format("%x", conv.encode_double(1.5)), conv.decode_double(0x3FF8000000000000), conv.decode_double(conv.encode_double(-0.0)))", "3ff8000000000000, 1.5, -0.0"},
            {"all of them take '#' texts and numeric texts", R"(return conv.decode_uint32("#0xFFFFFFFF"), conv.encode_int32("12"), conv.decode_double("#0x3FF0000000000000"))", "4294967295, 12, 1.0"},
            {"a float with no integer form raises", R"(conv.encode_int32(1.5))", "error: number has no integer representation"},
        },
        "pb, conv = require 'pb', require 'pb.conv'");
}

// A slice is a stack of views over the same bytes, each with a cursor, a first and a last
// position. unpack moves the cursor of the innermost view, and #s and result() without arguments
// start from that cursor. result(i, j) counts from the start of the view instead: after one byte
// of "abcd" is read, result() gives "bcd" but result(1) gives "abcd". Negative positions count
// from the end. The letters read here are the ones that buffer.pack writes.
TEST_F(PbReferenceTest, PbSlice) {
    // For "\3abc\1", enter() reads the length 3, opens bytes 2 to 4 as view 2 and moves the outer
    // cursor behind them, hence {5,1,5} and {2,2,4}. enter(2, 3) reads no length, so after leave()
    // the outer cursor is still at the start. "+v+v" with 1 and -2 skips to byte 2, reads 2, goes
    // back from 3 to 1 and reads 1. int32 takes a five-byte and a ten-byte form of -1, because the
    // low 32 bits count. The README row needs the delimiter ~ since "v(dd)" contains the end of a
    // plain raw string.
    CheckCases(
        {
            {"slice.new(data [, i [, j]]) views bytes i..j", R"(local s = slice.new("abcdef", 2, 4); return #s, s:result(), slice.new("abcdef", -2):result())", "3, bcd, ef"},
            {"the module is callable as slice.new", R"(local s = slice("abc"); return #s, s:result())", "3, abc"},
            {"a slice of a buffer or of another slice", R"(return slice.new(buffer.new("xy")):result(), slice.new(slice.new("zw")):result())", "xy, zw"},
            {"s:delete() frees the content", R"(local s = slice.new("abc"); s:delete(); return #s, s:result())", "0, "},
            {"tostring(s)", R"(return (tostring(slice.new("")):gsub("0x%x+", "ADDR")))", "pb.Slice: ADDR"},
            {"#s counts the bytes left in the current view", R"(local s = slice.new("\1\2\3"); s:unpack("v"); return #s)", "2"},
            {"s:result([i [, j]]): the bytes left, or bytes i..j of the view",
             R"(local s = slice.new("abcd"); s:unpack("c", 1); return s:result(), s:result(1), s:result(2, 3), s:result(-1))", "bcd, abcd, bc, d"},
            {"s:reset(...) points the slice at other data and returns it",
             R"(local s = slice.new("a"); local r = s:reset("bcd", 2); local empty = #slice.new("x"):reset(); return r == s, s:result(), empty)", "true, cd, 0"},
            {"s:level() counts the views; s:level(n) gives the cursor, first and last position of view n",
             R"(local s = slice.new("\3abc\1"); local before = s:level(); s:enter()
                return before, s:level(), {s:level(1)}, {s:level(2)})", "1, 2, {5,1,5}, {2,2,4}"},
            {"s:enter() reads a bytes value and enters it; s:leave() goes back after it",
             R"(local s = slice.new("\3abc\1"); local r = s:enter(); local inner = s:result()
                local back, level = s:leave(); return r == s, inner, back == s, level, s:result())", "true, abc, true, 1, \x1"},
            {"s:enter(i, j) enters bytes i..j of the view; leaving restores the cursor",
             R"(local s = slice.new("abcd"); s:enter(2, 3); local inner = s:result(); s:leave(); return inner, s:result())", "bc, abcd"},
            {"s:leave(n) leaves n levels and returns the level reached",
             R"(local s = slice.new("\4\3abc"); s:enter(); s:enter(); return select(2, s:leave(2)), s:result())", "1, "},
            {"unpack v: a varint", R"(return slice.new("\172\2"):unpack("v"))", "300"},
            {"unpack d: 4 bytes", R"(return slice.new("\1\0\0\128"):unpack("d"))", "2147483649"},
            {"unpack q: 8 bytes", R"(return slice.new(("\255"):rep(8)):unpack("q"))", "-1"},
            {"unpack s: length-delimited bytes", R"(return slice.new("\3abc"):unpack("s"))", "abc"},
            {"unpack c: a count of bytes", R"(return slice.new("abcd"):unpack("c", 2))", "ab"},
            {"unpack b: a varint as a boolean", R"(return slice.new("\1\0"):unpack("bb"))", "true, false"},
            {"unpack f: a float", R"(return slice.new("\0\0\192\63"):unpack("f"))", "1.5"},
            {"unpack F: a double", R"(return slice.new("\0\0\0\0\0\0\248\63"):unpack("F"))", "1.5"},
            {"unpack i: int32", R"(return slice.new("\255\255\255\255\15" .. ("\255"):rep(9) .. "\1"):unpack("ii"))", "-1, -1"},
            {"unpack j: sint32", R"(return slice.new("\3\4"):unpack("jj"))", "-2, 2"},
            {"unpack u: uint32", R"(return slice.new("\255\255\255\255\15"):unpack("u"))", "4294967295"},
            {"unpack x: fixed32", R"(return slice.new("\255\255\255\255"):unpack("x"))", "4294967295"},
            {"unpack y: sfixed32", R"(return slice.new("\254\255\255\255"):unpack("y"))", "-2"},
            {"unpack I: int64", R"(return slice.new(("\255"):rep(9) .. "\1"):unpack("I"))", "-1"},
            {"unpack J: sint64", R"(return slice.new("\3"):unpack("J"))", "-2"},
            {"unpack U: uint64 (int64 option applies)", R"(local a = slice.new(("\255"):rep(9) .. "\1"):unpack("U"); pb.option("int64_as_string"); return a, slice.new(("\255"):rep(9) .. "\1"):unpack("U"))", "-1, #18446744073709551615"},
            {"unpack X: fixed64", R"(return slice.new(("\255"):rep(8)):unpack("X"))", "-1"},
            {"unpack Y: sfixed64", R"(return slice.new("\254" .. ("\255"):rep(7)):unpack("Y"))", "-2"},
            {"unpack @: the cursor, from the start of the view", R"(return slice.new("\1\2"):unpack("@v@"))", "1, 1, 2"},
            {"unpack *: moves the cursor: a varint read twice", R"(return slice.new("\172\2"):unpack("v*v", 1))", "300, 300"},
            {"unpack +: moves the cursor by an amount", R"(return slice.new("\1\2\3"):unpack("+v+v", 1, -2))", "2, 1"},
            {"slice.unpack also reads a plain string or a buffer", R"(return slice.unpack("\172\2\1", "vv"), slice.unpack(buffer.new("\3abc"), "s"))", "300, abc"},
            {"a failed unpack leaves the cursor where it was", R"(local s = slice.new("\1\2"); pcall(s.unpack, s, "vvv"); return #s)", "2"},
            {"the README example: fixed32 values of a bytes field",
             R"~(local s = slice.new(buffer.new():pack("v(dd)", 10, 7, 9):result())
                local tag = s:unpack "v"; local t = {}
                if tag % 8 == 2 then s:enter(); while #s > 0 do t[#t + 1] = s:unpack "d" end; s:leave() end
                return tag, t, #s)~", "10, {7,9}, 0"},
        },
        "pb, slice, buffer = require 'pb', require 'pb.slice', require 'pb.buffer'");
}

// pack appends to the end of the buffer and returns the buffer itself, so calls can be chained and
// tohex() in a row shows what all earlier calls wrote. A failing pack takes back what it had
// already added: in the last row the first v has a valid value and the second has not, and just
// 78, the "x" from before, remains. Callers can therefore catch the error and go on with the same
// buffer.
TEST_F(PbReferenceTest, PbBuffer) {
    // Fixed-size values are written with the lowest byte first, so 0x80000001 becomes 01 00 00 80.
    // For i, -1 takes ten bytes, for j it is zig-zagged to 01, and for u 4294967295 takes five.
    // Parentheses put a length before what they enclose: "((v))" with 5 gives 01 05 inside and 02
    // 01 05 outside. "#" does so afterwards: with offset 5 the two bytes behind "head" get the
    // length 02 in front. b:reset(b, b) gives "abab", so the arguments must be read before the old
    // content is dropped.
    CheckCases(
        {
            {"buffer.new([...]) holds the concatenation of its arguments", R"(return #buffer.new(), buffer.new("ab", "c"):result())", "0, abc"},
            {"the module is callable as buffer.new", R"(local b = buffer("abc"); return #b, b:result())", "3, abc"},
            {"b:delete() frees the content", R"(local b = buffer.new("abc"); b:delete(); return #b)", "0"},
            {"tostring(b)", R"(return (tostring(buffer.new()):gsub("0x%x+", "ADDR")))", "pb.Buffer: ADDR"},
            {"b:reset() empties; b:reset(...) sets the concatenation; it returns the buffer",
             R"(local b = buffer.new("x"); local r = b:reset(); local empty = #b; b:reset("a", slice.new("b"), b); return r == b, empty, b:result())", "true, 0, ab"},
            {"b:reset with itself among the arguments", R"(local b = buffer.new("ab"); b:reset(b, b); return b:result())", "abab"},
            {"b:tohex([i [, j]]) of a range, both ends included", R"(local b = buffer.new("abc"); return b:tohex(), b:tohex(2), b:tohex(-1), b:tohex(1, 2))", "61 62 63, 62 63, 63, 61 62"},
            {"b:result([i [, j]]) of a range", R"(local b = buffer.new("abc"); return b:result(), b:result(2), b:result(-2, -2))", "abc, bc, b"},
            {"b:pack returns the buffer, so calls chain", R"(local b = buffer.new(); return b:pack("v", 1) == b, b:pack("v", 2):tohex())", "true, 01 02"},
            {"pack v", R"(return buffer.new():pack("vv", 300, -1):tohex())", "AC 02 FF FF FF FF FF FF FF FF FF 01"},
            {"pack d and q", R"(return buffer.new():pack("dq", 0x80000001, -1):tohex())", "01 00 00 80 FF FF FF FF FF FF FF FF"},
            {"pack s: length-delimited, from a string, a buffer or a slice", R"(return buffer.new():pack("sss", "ab", buffer.new("c"), slice.new("")):tohex())", "02 61 62 01 63 00"},
            {"pack c: raw bytes", R"(return buffer.new():pack("c", "ab"):tohex())", "61 62"},
            {"pack b", R"(return buffer.new():pack("bb", true, false):tohex())", "01 00"},
            {"pack f and F", R"(return buffer.new():pack("fF", 1.5, 1.5):tohex())", "00 00 C0 3F 00 00 00 00 00 00 F8 3F"},
            {"pack i, j, u", R"(return buffer.new():pack("iju", -1, -1, 4294967295):tohex())", "FF FF FF FF FF FF FF FF FF 01 01 FF FF FF FF 0F"},
            {"pack x and y", R"(return buffer.new():pack("xy", 4294967295, -2):tohex())", "FF FF FF FF FE FF FF FF"},
            {"pack I, J, U", R"(return buffer.new():pack("IJU", -1, -1, "#18446744073709551615"):tohex())", "FF FF FF FF FF FF FF FF FF 01 01 FF FF FF FF FF FF FF FF FF 01"},
            {"pack X and Y", R"(return buffer.new():pack("XY", -1, -2):tohex())", "FF FF FF FF FF FF FF FF FE FF FF FF FF FF FF FF"},
            {"pack (): a length-delimited value, nested", R"~(return buffer.new():pack("(vvv)", 1, 2, 3):tohex(), buffer.new():pack("((v))", 5):tohex())~", "03 01 02 03, 02 01 05"},
            {"pack #: prepends the length of the bytes from an offset",
             R"(local b = buffer.new("head"); b:pack("vv", 1, 2); b:pack("#", 5); return b:tohex())", "68 65 61 64 02 01 02"},
            {"what pack writes, unpack reads",
             R"(local b = buffer.new():pack("vdqsbfFijuxyIJUXY", 1, 2, 3, "s", true, 0.5, 0.25, -4, -5, 6, 7, -8, -9, -10, 11, 12, -13)
                return slice.new(b):unpack("vdqsbfFijuxyIJUXY"))", "1, 2, 3, s, true, 0.5, 0.25, -4, -5, 6, 7, -8, -9, -10, 11, 12, -13"},
            {"a pack that fails leaves the buffer as it was", R"(local b = buffer.new("x"); pcall(b.pack, b, "vv", 1, "bad"); return b:tohex())", "78"},
        },
        "pb, slice, buffer = require 'pb', require 'pb.slice', require 'pb.buffer'");
}

// touserdata hands out a pointer and a length, and load, decode and slice accept a pointer only
// together with a length that stays within such a range. A type check comes first: strings,
// numbers and tables fail with "userdata expected", while io.stdout and rapidjson.null are
// userdata and fail the range check instead, the latter even with length 0. The record of ranges
// is limited, so a script should use a pointer soon after it gets it, before many further
// touserdata calls push its range out.
TEST_F(PbReferenceTest, PbUnsafe) {
    // bytes is a global and so stays reachable for the whole row, which lets the decode rows use
    // its pointer without thinking about garbage collection. The row about lifetime does not use
    // it but builds its own string at run time. A literal would not do there, since the constants
    // of a running function keep their strings alive and the collection would have nothing to
    // free.
    const std::string prelude = kPersonPrelude + R"LUA(
        unsafe = require "pb.unsafe"
        bytes = pb.encode("Person", data)
    )LUA";
    // unsafe.decode("Person", unsafe.touserdata(bytes)) works because the inner call is the last
    // argument and passes on both pointer and length. From offset 3, "abcdef" has 6 - 3 + 1 = 4
    // bytes left. The loop hands out 256 more ranges, each with a different text, after which the
    // first one is refused. Under pcall the function has no name from a call site, so the message
    // says 'pb.unsafe.slice', and it is compared in full. The 'global' row switches back to
    // 'local' before it ends; its schema outlives the lua_State, hence the unusual message name.
    CheckCases(
        {
            {"touserdata(value) gives a light userdata and a length", R"(local p, n = unsafe.touserdata(bytes); return type(p), n == #bytes)", "userdata, true"},
            {"touserdata(value, offset): from a 1-based offset", R"(local p, n = unsafe.touserdata("abcdef", 3); return n, unsafe.slice(p, n):result())", "4, cdef"},
            {"decode(type, pointer, length) reads the bytes in place", R"(return unsafe.decode("Person", unsafe.touserdata(bytes)).contacts[2].name)", "bob"},
            {"slice(pointer, length) makes a slice of them", R"(local p, n = unsafe.touserdata("\3abc"); return unsafe.slice(p, n):unpack("s"))", "abc"},
            {"load(pointer, length) loads a schema from them",
             R"(local p, n = unsafe.touserdata(protoc.new():compile("message U { optional int32 u = 1; }", "u.proto"))
                return unsafe.load(p, n), (pb.type("U")))", "true, .U"},
            {"a shorter length reads a prefix", R"(local p = unsafe.touserdata("abcdef"); return unsafe.slice(p, 2):result())", "ab"},
            {"touserdata of a buffer or a slice", R"(local p, n = unsafe.touserdata(buffer.new("xyz")); return unsafe.slice(p, n):result())", "xyz"},
            {"the pointer keeps its string alive",
             R"(local s = ("x"):rep(100) .. "y"; local p, n = unsafe.touserdata(s); s = nil; collectgarbage(); collectgarbage()
                return unsafe.slice(p, n):result():sub(-2))", "xy"},
            {"load takes userdata only", R"(unsafe.load("abc", 3))", "error: userdata expected, got string"},
            {"decode takes userdata only", R"(unsafe.decode("Person", 5, 1))", "error: userdata expected, got number"},
            {"slice takes userdata only", R"(unsafe.slice({}, 1))", "error: userdata expected, got table"},
            {"a length past the handed-out bytes is refused",
             R"(local p, n = unsafe.touserdata("abc"); unsafe.slice(p, n + 1))", "error: not within bytes handed out by touserdata"},
            {"a pointer touserdata did not hand out is refused", R"(unsafe.slice(require("rapidjson").null, 0))", "error: not within bytes handed out by touserdata"},
            {"a full userdata is refused", R"(unsafe.decode("Person", io.stdout, 1))", "error: not within bytes handed out by touserdata"},
            {"a negative length is refused", R"(local p = unsafe.touserdata("abc"); unsafe.slice(p, -1))", "error: length must not be negative"},
            {"an offset outside the value is refused", R"(unsafe.touserdata("abc", 5))", "error: offset out of range"},
            {"only the most recent ranges stay handed out",
             R"(local first, n = unsafe.touserdata("first" .. ("!"):rep(50))
                for i = 1, 256 do unsafe.touserdata(("%d"):format(i) .. ("."):rep(50)) end
                return pcall(unsafe.slice, first, n))", "false, bad argument #1 to 'pb.unsafe.slice' (pointer and length are not within bytes handed out by touserdata)"},
            {"use('global') and use('local') switch between the process-wide state and this one",
             R"(unsafe.use("global")
                assert(protoc.new():load("message SharedByAll { optional int32 s = 1; }", "shared_by_all.proto"))
                local inGlobal = pb.type("SharedByAll")
                unsafe.use("local"); local inLocal = {pb.type("SharedByAll"), pb.type("Person")}
                unsafe.use("global"); local again = pb.type("SharedByAll")
                unsafe.use("local")
                return inGlobal, inLocal, again)", ".SharedByAll, {2=.Person,3=Person,4=message}, .SharedByAll"},
            {"use takes 'global' or 'local'", R"(unsafe.use("other"))", "error: invalid option 'other'"},
        },
        prelude);
}

// Schema shapes game code loads, beyond the documents' tables.
TEST_F(PbReferenceTest, SchemaForms) {
    // Extension 100 has the tag 100 * 8 + 2 = 802, written A2 06. Groups have no length but a
    // start and an end tag: 0B and 0C (wire types 3 and 4) around field 1, 1B and 1C around field
    // 3. In "\8\1\10\2\2\3\8\4" the 1 and 4 stand alone, and "\10\2" packs 2 and 3 between them;
    // the order is kept. The last row has an unknown field of each form: 21 with 4 bytes, 26 with
    // a length, 33 with 8 bytes, and a group from 43 to 44 with a varint inside.
    CheckCases(
        {
            {"a schema imports a file loaded by an earlier pb.load",
             R"(local p = protoc.new()
                assert(pb.load(p:compile("package base; message Id { optional int64 v = 1; }", "base.proto")))
                assert(pb.load(p:compile('import "base.proto"; message User { optional base.Id id = 1; }', "user.proto")))
                return pb.decode("User", pb.encode("User", {id = {v = 9}})).id.v)", "9"},
            {"an import loaded after the file that needs it",
             R"(local p = protoc.new(); p.unknown_import = true; p.unknown_type = true
                assert(p:load('import "later.proto"; message Uses { optional Later later = 1; }', "uses.proto"))
                local before = pcall(pb.encode, "Uses", {later = {x = 1}})
                assert(protoc.new():load("message Later { optional int32 x = 1; }", "later.proto"))
                return before, pb.decode("Uses", pb.encode("Uses", {later = {x = 1}})).later.x)", "false, 1"},
            {"protoc imports a file an earlier protoc:load loaded",
             R"(assert(protoc:load("message Early { optional int32 e = 1; }", "early.proto"))
                assert(protoc:load('import "early.proto"; message Late { optional Early early = 1; }', "late.proto"))
                return pb.decode("Late", pb.encode("Late", {early = {e = 2}})).early.e)", "2"},
            {"an extension declared inside a message scope",
             R"(assert(protoc:load([[
                    message Base { optional int32 id = 1; extensions 100 to 199; }
                    message Holder { extend Base { optional string note = 100; } } ]]))
                local bytes = pb.encode("Base", {id = 1, note = "n"})
                return pb.tohex(bytes), pb.decode("Base", bytes), pb.field("Base", "note"))", "08 01 A2 06 01 6E, {id=1,note=n}, note, 100, string, nil, optional"},
            {"extensions at file scope, of a message loaded by another call",
             R"(assert(protoc:load("message Item { optional int32 id = 1; extensions 10 to max; }", "item.proto"))
                assert(protoc:load('import "item.proto"; extend Item { optional int32 bonus = 10; }', "bonus.proto"))
                return pb.decode("Item", pb.encode("Item", {id = 1, bonus = 2})))", "{bonus=2,id=1}"},
            {"a file without a syntax line is proto2",
             R"(assert(protoc:load("message NoSyntax { optional int32 a = 1; repeated int32 r = 2; }"))
                return pb.tohex(pb.encode("NoSyntax", {a = 1, r = {1, 2}})), pb.decode("NoSyntax", ""))", "08 01 10 01 10 02, {}"},
            {"a closed proto2 enum also keeps numbers it does not declare",
             R"(assert(protoc:load("enum Rank { LOW = 1; } message Ranked { optional Rank rank = 1; }"))
                return pb.tohex(pb.encode("Ranked", {rank = 5})), pb.decode("Ranked", "\8\5").rank)", "08 05, 5"},
            {"groups encode and decode as messages",
             R"(assert(protoc:load("message G { optional group Part = 1 { optional int32 x = 2; } repeated group Rep = 3 { optional int32 y = 4; } }"))
                local bytes = pb.encode("G", {part = {x = 1}, rep = {{y = 2}, {y = 3}}})
                return pb.tohex(bytes), pb.decode("G", bytes))", "0B 10 01 0C 1B 20 02 1C 1B 20 03 1C, {part={x=1},rep={{y=2},{y=3}}}"},
            {"packed and unpacked forms are both read for repeated scalars",
             R"(assert(protoc:load("message R { repeated int32 v = 1; }"))
                return pb.decode("R", "\8\1\10\2\2\3\8\4").v)", "{1,2,3,4}"},
            {"repeated fields and maps whose entries come between other fields",
             R"(assert(protoc:load("message Mix { repeated int32 a = 1; repeated string b = 2; map<string, int32> m = 3; }"))
                local t = pb.decode("Mix", "\8\1\18\1x\26\5\10\1k\16\1\8\3\18\1y\26\5\10\1j\16\2\8\5")
                return t.a, t.b, t.m)", "{1,3,5}, {x,y}, {j=2,k=1}"},
            {"decoding into a table appends to the lists it has, as merging does",
             R"(assert(protoc:load("message L { repeated int32 a = 1; }")); return pb.decode("L", "\8\7", {a = {5, 6}}).a)", "{5,6,7}"},
            {"an empty packed field reads as no field", R"(assert(protoc:load("message P { repeated int32 v = 1; }")); return pb.decode("P", "\10\0").v, pb.decode("P", "\10\128\0").v)", "nil, nil"},
            {"a message field seen twice merges",
             R"(assert(protoc:load("message In { optional int32 a = 1; optional int32 b = 2; } message Out { optional In m = 1; }"))
                return pb.decode("Out", "\10\2\8\1" .. "\10\2\16\2").m)", "{a=1,b=2}"},
            {"fields the schema does not know are skipped", R"(assert(protoc:load("message Few { optional int32 a = 1; }")); return pb.decode("Few", "\8\1\21\0\0\0\0\26\1x\33" .. ("\0"):rep(8) .. "\43\56\1\44"))", "{a=1}"},
        },
        "pb, protoc = require 'pb', require 'protoc'");
}

}  // namespace
}  // namespace kelvo::test
