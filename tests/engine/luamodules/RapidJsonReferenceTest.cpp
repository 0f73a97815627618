// "rapidjson" as its API reference describes it, one table per section (decode, encode, load, dump,
// null, object, array, Document and its methods, SchemaDocument, SchemaValidator, _NAME and
// _VERSION) and the README's table of value types; where the reference is silent or out of date,
// the rows hold what the module does (Document's argument forms, parse and parseFile returning
// nil and a message, the empty schema). Each row runs in a fresh lua_State.
#include "tests/engine/luamodules/LuaFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo::test {
namespace {

// Checks the module by running short Lua chunks and comparing what they return with expected text.
// Each test hands CheckCases rows of a label, a chunk and that text, plus this prelude. In the
// text, results are joined by ", ", tables are spelled as in {a={1,2}}, and a raised error starts
// with "error: ", so a row tells a returned "nil, message" from a raise. The prelude sets globals,
// which the rows use freely. tmp() deletes the file that os.tmpname may create, so a chunk starts
// with a path where nothing exists and removes what it writes there.
const char* const kPrelude = R"LUA(
    rapidjson = require "rapidjson"
    unsafe = require "pb.unsafe"
    function tmp() local path = os.tmpname(); os.remove(path); return path end
)LUA";

// Adds nothing to LuaFixture; it gives these tests a suite name of their own.
class RapidJsonReferenceTest : public LuaFixture {};

// Bad JSON text is an ordinary result, nil and a message, while an argument of the wrong type
// raises. Offsets count bytes from 0: '{"a":' is five bytes long, so offset 5 is the end of the
// text, where a value was still due. The number 42 is accepted because Lua converts it to the
// string "42", which then parses back to 42. 9007199254740993 is 2^53 + 1, which no double holds,
// so getting it back intact shows that integers do not pass through a float.
TEST_F(RapidJsonReferenceTest, Decode) {
    // touserdata returns a pointer and a length, and decode takes both. Asking for n + 1 bytes
    // reaches one past the end and is refused. That row calls decode through pcall, so Lua has no
    // call-site name for the function and reports the one found through the loaded module,
    // 'rapidjson.decode', where the direct call above it reports 'decode'.
    CheckCases(
        {
            {"an object or an array gives a table", R"(return rapidjson.decode('{"a":[1,2]}'), rapidjson.decode("[]"))", "{a={1,2}}, {}"},
            {"simple values give true, false, numbers and rapidjson.null",
             R"(return rapidjson.decode("true"), rapidjson.decode("false"), rapidjson.decode("12"), rapidjson.decode("0.5"), rapidjson.decode("null") == rapidjson.null)", "true, false, 12, 0.5, true"},
            {"integers become Lua integers, other numbers floats", R"(return math.type(rapidjson.decode("[3]")[1]), math.type(rapidjson.decode("[3.0]")[1]), rapidjson.decode("9007199254740993"))", "integer, float, 9007199254740993"},
            {"text that is not JSON: nil and a message", R"(return rapidjson.decode('{"a":'))", "nil, Invalid value. (at offset 5)"},
            {"a value convertible to a string is decoded", R"(return rapidjson.decode(42))", "42"},
            {"a value that is not convertible raises", R"(rapidjson.decode({}))", "error: bad argument #1 to 'decode' (string expected, got table)"},
            {"decode(lightuserdata, length) reads a C buffer",
             R"(local p, n = unsafe.touserdata('{"k": [true]}'); return rapidjson.decode(p, n))", "{k={true}}"},
            {"only a buffer handed out by touserdata is read, and only within it",
             R"(local p, n = unsafe.touserdata("[1]"); return pcall(rapidjson.decode, p, n + 1))", "false, bad argument #1 to 'rapidjson.decode' (pointer and length are not within bytes handed out by touserdata)"},
        },
        kPrelude);
}

// What a table becomes is settled in order: a __jsontype mark wins, then a length above zero makes
// an array, then empty_table_as_array decides for an empty table, and anything else is an object.
// Each kind drops what it cannot hold: {1, 2, x = 3} has length 2 and loses x, and an object keeps
// just its string keys, so {[1.5] = 1, [true] = 2, k = 3} leaves k alone.
TEST_F(RapidJsonReferenceTest, Encode) {
    // Rows whose objects have several keys ask for sort_keys, since Lua's traversal order is
    // unspecified and the text is compared exactly. Byte order puts "B" (66) before "a" (97), and
    // "a" before "ab"; nested objects are sorted too. In the NaN row the first encode is not last
    // in the return list, so Lua trims it to its nil, and select(2, ...) skips the second call's
    // nil to show its message. The self-containing table is stopped by the depth limit, hence a
    // message about nesting.
    CheckCases(
        {
            {"the reference's examples",
             R"(return rapidjson.encode({}), rapidjson.encode(rapidjson.object()), rapidjson.encode(rapidjson.array()),
                       rapidjson.encode(setmetatable({}, {__jsontype = "object"})), rapidjson.encode(setmetatable({}, {__jsontype = "array"})),
                       rapidjson.encode(true), rapidjson.encode(rapidjson.null), rapidjson.encode(123), rapidjson.encode({true, false}))", "{}, {}, [], {}, [], true, null, 123, [true,false]"},
            {"an object's keys, sorted with sort_keys", R"(return rapidjson.encode({a = true, b = false}, {sort_keys = true}))", "{\"a\":true,\"b\":false}"},
            {"a table with a length is an array, its other keys left out", R"(return rapidjson.encode({1, 2, x = 3}))", "[1,2]"},
            {"an object leaves out keys that are not strings and their values", R"(return rapidjson.encode({[1.5] = 1, [true] = 2, k = 3}))", "{\"k\":3}"},
            {"__jsontype = 'array' makes an array of 1..#t", R"(return rapidjson.encode(setmetatable({"a", "b", k = 1}, {__jsontype = "array"})))", "[\"a\",\"b\"]"},
            {"pretty", R"(return rapidjson.encode({a = {1}}, {pretty = true}))", "{\n    \"a\": [\n        1\n    ]\n}"},
            {"sort_keys, default false: keys in byte order",
             R"(return rapidjson.encode({b = 1, a = {d = 1, c = 2}, ab = 3, B = 4}, {sort_keys = true}))", "{\"B\":4,\"a\":{\"c\":2,\"d\":1},\"ab\":3,\"b\":1}"},
            {"empty_table_as_array, default false", R"(return rapidjson.encode({}, {empty_table_as_array = true}), rapidjson.encode({a = {}}, {empty_table_as_array = true}))", "[], {\"a\":[]}"},
            {"empty_table_as_array leaves tables with keys objects", R"(return rapidjson.encode({k = 1}, {empty_table_as_array = true}))", "{\"k\":1}"},
            {"marked tables keep their kind whatever the option", R"(return rapidjson.encode(rapidjson.object(), {empty_table_as_array = true}))", "{}"},
            {"numbers: integers as integers, integral floats within 64 bits too", R"(return rapidjson.encode({1, 2.0, 2.5, -0.0, math.mininteger}))", "[1,2,2.5,0,-9223372036854775808]"},
            {"strings are escaped as JSON needs", R"(return rapidjson.encode({'q"\\\n', "\0", "é"}))", R"x(["q\"\\\n","\u0000","é"])x"},
            {"a value JSON cannot hold: nil and a message", R"(return rapidjson.encode({print}))", "nil, unsupported value type : function"},
            {"NaN and infinities: nil and a message", R"(return rapidjson.encode(0/0), select(2, rapidjson.encode({math.huge})))", "nil, number is NaN or infinite: JSON cannot hold it"},
            {"a table that contains itself: nil and a message", R"(local t = {}; t[1] = t; return rapidjson.encode(t))", "nil, nesting deeper than 1000 (a table that contains itself?)"},
            {"options that are not a table raise", R"(rapidjson.encode({}, true))", "error: bad argument #2 to 'encode' (table expected, got boolean)"},
        },
        kPrelude);
}

// The two functions report failure differently: load gives nil and a message, dump gives false and
// a message. Callers that test for nil would miss a failed dump. Arguments of the wrong type raise
// in both. For files that cannot be opened, the message is the path, a colon and the system's
// error text.
TEST_F(RapidJsonReferenceTest, LoadAndDump) {
    // Chunks that write a file keep the results in locals and remove the file before returning. In
    // the first row #back is 1 because rapidjson.null is a real value that fills index 1; a plain
    // nil would have left the table empty. "[1," is three bytes, so offset 3 is again the end of
    // the text. The rows under /no/such need that directory to be absent.
    CheckCases(
        {
            {"dump(value, filename) writes the text and returns true; load(filename) reads it",
             R"(local path = tmp(); local ok = rapidjson.dump({rapidjson.null}, path); local back = rapidjson.load(path); os.remove(path)
                return ok, back[1] == rapidjson.null, #back)", "true, true, 1"},
            {"dump takes the encode options", R"(local path = tmp(); rapidjson.dump({b = 1, a = {2}}, path, {pretty = true, sort_keys = true})
                local f = io.open(path); local text = f:read("a"); f:close(); os.remove(path); return text)",
             "{\n    \"a\": [\n        2\n    ],\n    \"b\": 1\n}"},
            {"load of a simple value", R"(local path = tmp(); rapidjson.dump(false, path); local v = rapidjson.load(path); os.remove(path); return v)", "false"},
            {"load of a file that is not JSON: nil and a message", R"(local path = tmp(); local f = io.open(path, "w"); f:write("[1,"); f:close()
                local v, err = rapidjson.load(path); os.remove(path); return v, err)", "nil, Invalid value. (at offset 3)"},
            {"load of a file that is not there: nil and a message", R"(return rapidjson.load("/no/such.json"))", "nil, /no/such.json: No such file or directory"},
            {"load of a name that is not a string raises", R"(rapidjson.load({}))", "error: bad argument #1 to 'load' (string expected, got table)"},
            {"dump of a value that cannot be encoded: false and a message", R"(return rapidjson.dump({print}, tmp()))", "false, unsupported value type : function"},
            {"dump to a file that cannot be opened: false and a message", R"(return rapidjson.dump({}, "/no/such/dir/x.json"))", "false, /no/such/dir/x.json: No such file or directory"},
            {"dump with a name that is not a string raises", R"(rapidjson.dump({}, {}))", "error: bad argument #2 to 'dump' (string expected, got table)"},
            {"dump with options that are not a table raises", R"(rapidjson.dump({}, tmp(), 5))", "error: bad argument #3 to 'dump' (table expected, got number)"},
        },
        kPrelude);
}

// The mark is the __jsontype field of the metatable. object(t) changes t itself, and when t
// already has a metatable the field is written into that one, so other tables sharing it become
// objects as well.
TEST_F(RapidJsonReferenceTest, NullObjectArray) {
    // A mark outranks the contents: {1, 2} marked as an object encodes as {} because its keys are
    // integers, and {a = 1} marked as an array encodes as [] because its length is 0. decode marks
    // what it builds, which is how an empty array returns as [] although an unmarked empty table
    // would give {}.
    CheckCases(
        {
            {"null decodes and encodes", R"(local t = rapidjson.decode("[null]"); return t[1] == rapidjson.null, rapidjson.encode({rapidjson.null}))", "true, [null]"},
            {"null is a light userdata, the same in every lua_State", R"(return type(rapidjson.null), rapidjson.null == require("rapidjson").null)", "userdata, true"},
            {"object() makes a new table marked as an object", R"(local t = rapidjson.object(); return getmetatable(t).__jsontype, rapidjson.encode(t))", "object, {}"},
            {"object(t) marks t and returns it", R"(local t = {1, 2}; return rapidjson.object(t) == t, rapidjson.encode(t))", "true, {}"},
            {"object(t) of a table with a metatable sets its __jsontype", R"(local mt = {}; local t = setmetatable({}, mt); rapidjson.object(t); return getmetatable(t) == mt, mt.__jsontype)", "true, object"},
            {"array() and array(t) the same for arrays", R"(local t = rapidjson.array({a = 1}); return getmetatable(t).__jsontype, rapidjson.encode(t), rapidjson.encode(rapidjson.array()))", "array, [], []"},
            {"decoded objects and arrays keep their kind", R"(local v = rapidjson.decode('{"o":{},"a":[]}'); return rapidjson.encode(v.o), rapidjson.encode(v.a))", "{}, []"},
        },
        kPrelude);
}

// The constructor tells a missing argument from an explicit nil: Document() holds null,
// Document(nil) raises. A string is parsed as JSON text, not stored as a string value, and a
// number raises here although decode accepts one. Pointers count array elements from 0, Lua tables
// from 1: "/a/1" is the second element, "air", while a.b[1] is the first element of b.
TEST_F(RapidJsonReferenceTest, DocumentAndPointers) {
    // A failed parse leaves the earlier document in place: after parse('{') fails, "/0" still
    // gives the 1 from "[1]". A JSON null that is present comes back as rapidjson.null, so a plain
    // nil from get means that nothing was found and no default was given. set works on a fresh
    // document too, turning its null root into an object to hold "/a".
    CheckCases(
        {
            {"Document() without an argument", R"(local d = rapidjson.Document(); return d:get() == rapidjson.null, d:stringify())", "true, null"},
            {"Document(s) parses a JSON text", R"(return rapidjson.Document('{"a":["apple","air"]}'):get("/a/1"))", "air"},
            {"Document(t) takes a Lua table", R"(return rapidjson.Document({a = {1, 2}}):get("/a/0"))", "1"},
            {"Document(nil) raises", R"(rapidjson.Document(nil))", "error: bad argument #1 to 'Document' (string, table or rapidjson.Document expected, got nil)"},
            {"Document(true) raises", R"(rapidjson.Document(true))", "error: got boolean"},
            {"Document(5) raises", R"(rapidjson.Document(5))", "error: got number"},
            {"document:parse(s): true on success", R"(local doc = rapidjson.Document(); local ok, message = doc:parse('{"a":["appke", "air"]}'); return ok, message, doc:get("/a/0"))", "true, nil, appke"},
            {"document:parse(s): nil and a message for bad JSON", R"(local doc = rapidjson.Document("[1]"); local ok, message = doc:parse('{'); return ok, message, doc:get("/0"))", "nil, Missing a name for object member. (at offset 1), 1"},
            {"document:parseFile(path): true on success", R"(local path = tmp(); rapidjson.dump({k = 1}, path); local doc = rapidjson.Document(); local ok = doc:parseFile(path); os.remove(path); return ok, doc:get("/k"))", "true, 1"},
            {"document:parseFile(path): nil and a message for a missing file", R"(return rapidjson.Document():parseFile("/no/such.json"))", "nil, /no/such.json: No such file or directory"},
            {"document:get(pointer): the element as a Lua value", R"(local a = rapidjson.Document('{"a":{"b":[null, 2]}}'):get("/a"); return a.b[1] == rapidjson.null, a.b[2])", "true, 2"},
            {"document:get(pointer, default): the default when nothing is there", R"(local d = rapidjson.Document('{}'); return d:get("/x", "dflt"), d:get("/x"))", "dflt, nil"},
            {"document:set(pointer, value)", R"(local doc = rapidjson.Document(); doc:set('/a', {'apple', 'air'}); return doc:stringify())", "{\"a\":[\"apple\",\"air\"]}"},
        },
        kPrelude);
}

// A schema goes through two steps, SchemaDocument and then SchemaValidator, and validate takes a
// Document, not a bare Lua value. On failure it returns false and a message naming the keyword
// that failed and the places in the document and the schema, where '#' is the root. In the first
// row the passing call is not last in the list, so it adds one value, and the failing call adds
// both of its own.
TEST_F(RapidJsonReferenceTest, SchemaDocumentAndValidator) {
    // As with Document, no argument is allowed while an explicit nil raises. In the shared row
    // both validators are built from one SchemaDocument with minimum 3: 4 passes in the first and
    // 2 fails in the second, so neither disturbs the other.
    CheckCases(
        {
            {"SchemaDocument from a Document", R"(local sd = rapidjson.SchemaDocument(rapidjson.Document('{"type": ["string", "number"]}'))
                local v = rapidjson.SchemaValidator(sd); return v:validate(rapidjson.Document('"x"')), v:validate(rapidjson.Document('true')))", "true, false, invalid 'type' at document '#', schema '#'"},
            {"SchemaDocument from a Lua table", R"(local v = rapidjson.SchemaValidator(rapidjson.SchemaDocument({type = {"string", "number"}})); return v:validate(rapidjson.Document("1")))", "true"},
            {"SchemaDocument from a string", R"(local v = rapidjson.SchemaValidator(rapidjson.SchemaDocument('{"type": ["string", "number"]}')); return v:validate(rapidjson.Document("[]")))", "false, invalid 'type' at document '#', schema '#'"},
            {"SchemaDocument() and SchemaDocument('') are the empty schema: every document is valid",
             R"(local a = rapidjson.SchemaValidator(rapidjson.SchemaDocument()); local b = rapidjson.SchemaValidator(rapidjson.SchemaDocument(""))
                return a:validate(rapidjson.Document('[1,{"x":null}]')), b:validate(rapidjson.Document("5")))", "true, true"},
            {"SchemaDocument(nil) raises", R"(rapidjson.SchemaDocument(nil))", "error: got nil"},
            {"SchemaDocument(5) raises", R"(rapidjson.SchemaDocument(5))", "error: got number"},
            {"a SchemaDocument is shared by validators", R"(local sd = rapidjson.SchemaDocument('{"minimum": 3}')
                local a, b = rapidjson.SchemaValidator(sd), rapidjson.SchemaValidator(sd); return a:validate(rapidjson.Document("4")), b:validate(rapidjson.Document("2")))", "true, false, invalid 'minimum' at document '#', schema '#'"},
        },
        kPrelude);
}

// In the last row {[{}] = 1, [2] = 2} has nothing at index 1 and so length 0, which rules out an
// array; neither key is a string, so the object comes out empty.
TEST_F(RapidJsonReferenceTest, NameVersionAndValueTypes) {
    // The array row encodes an empty table three ways: marked gives [], with the option gives [],
    // with neither gives {}. {7} needs no help, since its length is 1.
    CheckCases(
        {
            {"_NAME and _VERSION", R"(return rapidjson._NAME, rapidjson._VERSION)", "rapidjson, scm"},
            {"value types: null, true, false, string, number", R"(return rapidjson.encode({rapidjson.null, true, false, "s", 1, 0.5}))", "[null,true,false,\"s\",1,0.5]"},
            {"value types: a table is an array when marked, or with a length, or empty with the option",
             R"(return rapidjson.encode(rapidjson.array({})), rapidjson.encode({7}), rapidjson.encode({}, {empty_table_as_array = true}), rapidjson.encode({}))", "[], [7], [], {}"},
            {"value types: otherwise an object of its string keys", R"(return rapidjson.encode({[{}] = 1, [2] = 2}))", "{}"},
        },
        kPrelude);
}

}  // namespace
}  // namespace kelvo::test
