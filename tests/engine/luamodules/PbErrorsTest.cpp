// The error texts of the pb modules, situation by situation, as game scripts match them: each row
// raises the text in full (an error message may carry more around it, such as "bad argument #2 to
// 'encode' (...)"). Every situation of the list of texts the common module raises has a row.
#include "tests/engine/luamodules/LuaFixture.h"

#include <gtest/gtest.h>

namespace kelvo::test {
namespace {

// Each row runs after this chunk in the same lua_State but as a chunk of its own, so what a row
// uses must be a global here; the local p ends with the prelude. The asserts turn a failed load
// into an error text, which CheckCases reports under the row's name before it stops. Person has a
// string, an integer, a list, a map and an enum, so rows can break each of these kinds of field.
// Hole has a field whose type pb cannot find; it gets its own compiler because unknown_type is set
// on the instance.
const char* const kPrelude = R"LUA(
    pb, protoc = require "pb", require "protoc"
    buffer, slice, conv, pio = require "pb.buffer", require "pb.slice", require "pb.conv", require "pb.io"
    assert(protoc:load [[
        enum Color { RED = 0; GREEN = 1; }
        message Person {
            optional string name = 1;
            optional int32 age = 2;
            repeated int32 packs = 3;
            map<string, int32> map = 4;
            optional Color color = 5;
        } ]])
    -- A field whose type is not loaded: the compiler lets the name through.
    local p = protoc.new()
    p.unknown_type = true
    assert(p:load("message Hole { optional Missing m = 1; }"))
)LUA";

// The body is empty because LuaFixture brings what the rows need; the class gives these tests a
// suite name of their own. The base constructor already opens a lua_State, but CheckCases closes
// it and opens another for each row. Anything a test puts into L before that call is therefore
// lost, and shared setup belongs in the prelude.
class PbErrorsTest : public LuaFixture {};

// A wanted text that starts with "error: " loses those 7 characters, and the rest must occur
// somewhere in an Eval result that starts with "ERROR: ". A row may thus give just the first part
// of a text, as the map row does. Most rows return nothing, so if the call unexpectedly succeeds,
// show() gives "" and the row fails. The last row is compared exactly, because pb.io.read returns
// nil and a message instead of raising. The 'pack' row stores the result before returning it: Lua
// takes the name from the call site, and a tail call leaves none.
TEST_F(PbErrorsTest, EachSituationRaisesItsText) {
    // A tag byte is field number * 8 + wire type, and offsets count from 1. In "\8\1" the 8 is
    // field 1 with a varint, while name needs 10 (1 * 8 + 2); the fault is placed at 2, just after
    // the tag. "\29" is 3 * 8 + 5, a 32-bit value for packs. In "\10\10abc" a length of 10 meets
    // three bytes that begin at offset 3. Both "\15" (1 * 8 + 7) and "\255\1" (255 = 31 * 8 + 7)
    // carry wire type 7, which the format does not define. The "v)" row uses the delimiter R"-(
    // because its code contains the characters that would end a plain raw string.
    CheckCases(
        {
            {"encode of an unknown message type", R"(pb.encode("Foo", {}))", "error: type 'Foo' does not exists"},
            {"decode of an unknown message type", R"(pb.decode("Foo", ""))", "error: type 'Foo' does not exists"},
            {"decode with an empty type name", R"(pb.decode("", ""))", "error: type '' does not exists"},
            {"hook on an unknown type", R"(pb.hook("Foo"))", "error: type not found"},
            {"encode_hook on an unknown type", R"(pb.encode_hook("Foo", print))", "error: type not found"},
            {"defaults on an unknown type", R"(pb.defaults("Foo"))", "error: type not found"},
            {"wrong Lua type for a string field", R"(pb.encode("Person", {name = true}))",
             "error: string expected for field 'name', got boolean"},
            {"wrong Lua type for a number field", R"(pb.encode("Person", {age = "abc"}))",
             "error: number/'#number' expected for field 'age', got string"},
            {"the same, raised from pb.encode with the argument position",
             R"(local pack = pb.encode
                local bytes = pack("Person", {name = 1})
                return bytes)",
             "error: bad argument #2 to 'pack' (string expected for field 'name', got number)"},
            {"wire type of a field does not match its declared type", R"(pb.decode("Person", "\8\1"))",
             "error: type mismatch for field 'name' at offset 2, bytes expected for type string, got varint"},
            {"the same for a map field", R"(pb.decode("Person", "\32\1"))",
             "error: type mismatch for repeated field 'map' at offset 2, "},
            {"the same for a repeated field", R"(pb.decode("Person", "\29\1\2\3\4"))",
             "error: type mismatch for repeated field 'packs' at offset 2, varint expected for type int32, got 32bit"},
            {"truncated varint", R"(pb.decode("Person", "\16\128"))", "error: invalid varint value at offset 2"},
            {"overlong varint", R"(pb.decode("Person", "\16" .. ("\255"):rep(11)))", "error: invalid varint value at offset 2"},
            {"length-delimited field with a bad length", R"(pb.decode("Person", "\10"))",
             "error: invalid bytes length: 0 (at offset 2)"},
            {"length-delimited field running past the end", R"(pb.decode("Person", "\10\10abc"))",
             "error: unfinished bytes (len 10 at offset 3)"},
            {"enum field given a boolean", R"(pb.encode("Person", {color = true}))",
             "error: number/string expected at enum field 'color', got boolean"},
            {"enum field given an unknown name", R"(pb.encode("Person", {color = "foo"}))",
             "error: can not encode unknown enum 'foo' at field 'color'"},
            {"repeated field given a non-table", R"(pb.encode("Person", {packs = true}))",
             "error: table expected at field 'packs', got boolean"},
            {"map key of the wrong type", R"(pb.encode("Person", {map = {[1] = 2}}))",
             "error: string expected for field 'key', got number"},
            {"a field whose type is not loaded (encode)", R"(pb.encode("Hole", {m = {}}))", "error: unknown type <unknown>"},
            {"the same (decode)", R"(pb.decode("Hole", "\8\1"))", "error: <unknown> expected for type <unknown>, got varint"},
            {"unknown wire type on decode, a known field", R"(pb.decode("Hole", "\15"))", "error: unknown type <unknown> (0)"},
            {"unknown wire type on decode, an unknown field", R"(pb.decode("Person", "\255\1"))",
             "error: unknown type <unknown> (0)"},
            {"hook argument not a function", R"(pb.hook("Person", true))", "error: function expected, got boolean"},
            {"pb.conv given a boolean", R"(conv.encode_int32(true))", "error: number/string expected, got boolean"},
            {"integer text that does not parse", R"(pb.encode("Person", {age = "#@xyz"}))", "error: integer format error: '@xyz'"},
            {"pack format: an open '('", R"(buffer.new():pack("(v", 1))", "error: unmatch '(' in format"},
            {"pack format: a ')' without '('", R"-(buffer.new():pack("v)", 1))-", "error: unexpected ')' in format"},
            {"pack format: a letter that is none", R"(buffer.new():pack("!", 1))", "error: invalid formater: '!'"},
            {"unpack format: a letter that is none", R"(slice.new("\1"):unpack("!"))", "error: invalid formater: '!'"},
            {"pack of a wrong value for a letter", R"(buffer.new():pack("i", "abc"))",
             "error: number/'#number' expected for type 'int32', got string"},
            {"a float with no integer form where an integer is needed", R"(pb.encode("Person", {age = 1.5}))",
             "error: number has no integer representation"},
            {"slice reads past the end: bytes", R"(slice.new("\5ab"):unpack("s"))", "error: invalid bytes value at offset 1"},
            {"slice reads past the end: fixed32", R"(slice.new("ab"):unpack("d"))", "error: invalid fixed32 value at offset 1"},
            {"slice reads past the end: fixed64", R"(slice.new("\1\2\3\4\5\6\7"):unpack("q"))",
             "error: invalid fixed64 value at offset 1"},
            {"slice reads past the end: raw bytes", R"(slice.new("ab"):unpack("c", 3))", "error: invalid sub string at offset 1"},
            {"slice given a non-string", R"(slice.new(true))", "error: string/buffer/slice expected, got boolean"},
            {"decode given a non-string", R"(pb.decode("Person", true))", "error: string/buffer/slice expected, got boolean"},
            {"enter on a non-bytes field", R"(slice.new("\5ab"):enter())", "error: bytes wireformat expected at offset 1"},
            {"leave past the outermost level", R"(local s = slice.new("\3abc"); s:enter(); return s:leave(3))",
             "error: level (3) exceed max level 2"},
            {"pb.loadfile of a missing file", R"(pb.loadfile("/no/such/schema.pb"))", "error: /no/such/schema.pb"},
            {"pb.io.read of a missing file", R"(return pio.read("/no/such/data.bin"))",
             "nil, /no/such/data.bin: No such file or directory"},
        },
        kPrelude);
}

}  // namespace
}  // namespace kelvo::test
