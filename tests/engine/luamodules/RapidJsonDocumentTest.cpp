// "rapidjson" files, encode limits, Document with JSON Pointer, SchemaDocument and SchemaValidator,
// as game code calls them. Each case runs in a fresh lua_State.
#include "tests/engine/luamodules/LuaFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo::test {
namespace {

// Supplies two things to the cases: a directory with a prepared file, and a Lua prelude that tells
// them where it is. The cases run in states of their own, so the prelude text is the way they
// learn the path.
class RapidJsonDocumentTest : public LuaFixture {
protected:
    RapidJsonDocumentTest() {
        // EF BB BF is the UTF-8 byte-order mark and E4 B8 AD is 中. A C++ hex escape takes in all
        // hex digits that follow it, so the characters after \xBF and \xAD matter: "{" and the
        // quote end the escapes, where a letter from a to f would be swallowed.
        m_dir.Write("bom.json", "\xEF\xBB\xBF{\"a\": [1, \"\xE4\xB8\xAD\"]}");
        // Built at run time because the directory is known only once m_dir exists. The final
        // newline separates the prelude from whatever is appended to it.
        m_prelude = "json = require 'rapidjson'\ndir = '" + m_dir.path().string() + "'\n";
    }

    // Holds bom.json and the files that the dump and save cases name; some cases also use the
    // directory itself, or a missing one below it, to provoke errors.
    TempDir m_dir;
    // Goes before each case of the first two tests; SchemaValidation extends a copy of it.
    std::string m_prelude;
};

TEST_F(RapidJsonDocumentTest, FilesAndEncodeLimits) {
    // Depth counts the outer table as level 1, so {{}} has two levels and passes max_depth = 2,
    // while {{{}}} has three and does not. Exceeding the limit is a returned failure, nil from
    // encode and false from dump, each with a message, whereas a bad max_depth raises an error.
    // 1990.0 and -0.0 are written as 1990 and 0; 1e300 is integral too but far beyond 64 bits, so
    // it keeps its float form.
    CheckCases({
        {"load skips a UTF-8 byte-order mark", R"(return json.load(dir .. "/bom.json"))", "{a={1,中}}"},
        {"so does decode", "return json.decode('\\xEF\\xBB\\xBF[1]')", "{1}"},
        {"load of a directory: nil and a message", R"(return select(2, json.load(dir)):match("Is a directory"))", "Is a directory"},
        {"max_depth allows that many levels", R"(return json.encode({{}}, {max_depth = 2}))", "[{}]"},
        {"max_depth refuses one more", R"(return json.encode({{{}}}, {max_depth = 2}))",
         "nil, nesting deeper than 2 (a table that contains itself?)"},
        {"max_depth applies to dump", R"(return json.dump({{}}, dir .. "/d.json", {max_depth = 1}))",
         "false, nesting deeper than 1 (a table that contains itself?)"},
        {"max_depth must be a sensible integer", R"(json.encode({}, {max_depth = 0}))",
         "error: max_depth must be an integer from 1 to 1000"},
        {"max_depth of the wrong type", R"(json.encode({}, {max_depth = "x"}))", "error: max_depth must be an integer"},
        {"integral floats as integers, others as floats", R"(return json.encode({1990.0, -0.0, 0.5, 1e300}))",
         "[1990,0,0.5,1e300]"},
    }, m_prelude);
}

// Failures come in two kinds. Parsing, reading and saving return nil and a message, and a failed
// parse leaves the old content in place. A constructor given bad text or a bad value, a malformed
// pointer and a wrong receiver raise an error instead.
TEST_F(RapidJsonDocumentTest, DocumentAndPointer) {
    // Pointer indexes start at 0, unlike Lua's, so "/a/0" is "apple". In a token "~1" stands for
    // "/" and "~0" for "~", so "k~0~1" finds the key "k~/"; a leading "#" is accepted as well.
    // Setting "/list/2" in a new document fills the two places before it with null. Error offsets
    // also count from 0: '{"a":' fails at 5, its end, and of 1001 opening brackets the one at
    // offset 1000 is too many. Empty arrays and objects are both empty Lua tables, so encoding
    // them again checks that the difference survived.
    CheckCases({
        {"get by pointer, with a default",
         R"(local d = json.Document('{"a":["apple","air"],"n":1990.0,"o":{"k~/":true}}')
            return d:get("/a/0"), d:get("/n"), d:get("/missing", "dflt"), d:get("/a/9"), d:get("/o/k~0~1"), d:get("#/a/1"))",
         "apple, 1990.0, dflt, nil, true, air"},
        {"get without a pointer gives the whole document", R"(return json.Document({b = {1, 2}}):get())", "{b={1,2}}"},
        {"get with a default does not change the document",
         R"(local d = json.Document('{}'); d:get("/x", 5); return d:stringify())", "{}"},
        {"set creates the parents",
         R"(local d = json.Document()
            d:set("/a/b/0", 5); d:set("/a/c", {x = true}); d:set("/list/2", "z")
            return d:stringify())",
         R"({"a":{"b":[5],"c":{"x":true}},"list":[null,null,"z"]})"},
        {"set with '-' appends", R"(local d = json.Document('{"l":[1]}'); d:set("/l/-", 2); return d:stringify())",
         R"({"l":[1,2]})"},
        {"set of the root replaces the document", R"(local d = json.Document('[1]'); d:set("", {k = "v"}); return d:stringify())",
         R"({"k":"v"})"},
        {"set of a string stores a string", R"(local d = json.Document('{}'); d:set("/s", "[1]"); return d:get("/s"), d:stringify())",
         R"([1], {"s":"[1]"})"},
        {"stringify pretty", R"(return json.Document('{"a":[1]}'):stringify({pretty = true}))",
         "{\n    \"a\": [\n        1\n    ]\n}"},
        {"a failed parse keeps the document",
         R"(local d = json.Document('{"a":1}'); local ok, err = d:parse('{"a":'); return ok, err, d:get("/a"))",
         "nil, Invalid value. (at offset 5), 1"},
        {"parse replaces the document", R"(local d = json.Document('{"a":1}'); return d:parse('[true]'), d:stringify())",
         "true, [true]"},
        {"parseFile skips a byte-order mark", R"(local d = json.Document(); return d:parseFile(dir .. "/bom.json"), d:get("/a/1"))",
         "true, 中"},
        {"parseFile of a missing file", R"(local d = json.Document('1')
            local ok, err = d:parseFile(dir .. "/none.json"); return ok, err:find("No such file", 1, true) ~= nil, d:get())",
         "nil, true, 1"},
        {"save then load", R"(local d = json.Document({k = "v"}); local ok = d:save(dir .. "/s.json", {pretty = true})
            return ok, json.load(dir .. "/s.json").k)",
         "true, v"},
        {"save into a missing directory", R"(local v, err = json.Document('1'):save(dir .. "/no/s.json")
            return v, err:match("^cannot write") ~= nil)",
         "nil, true"},
        {"a copy is independent", R"(local a = json.Document('{"x":1}'); local b = json.Document(a); b:set("/x", 2)
            return a:get("/x"), b:get("/x"))",
         "1, 2"},
        {"a value that cannot be encoded leaves the document",
         R"(local d = json.Document('{"x":1}'); local ok = pcall(d.set, d, "/y", print); return ok, d:stringify())",
         R"(false, {"x":1})"},
        {"decoded containers keep their shape", R"(local v = json.Document('{"e":[],"o":{}}'):get(); return json.encode(v.e), json.encode(v.o))",
         "[], {}"},
        {"tostring", R"(return (tostring(json.Document()):match("^rapidjson%.Document: ")))", "rapidjson.Document: "},
        {"bad text", R"(json.Document('{x'))", "error: rapidjson.Document: Missing a name for object member. (at offset 1)"},
        {"bad value", R"(json.Document(print))", "error: string, table or rapidjson.Document expected, got function"},
        {"a table holding a bad value", R"(json.Document({print}))", "error: rapidjson.Document: unsupported value type : function"},
        {"pointer without a leading slash", R"(json.Document('{}'):get("a"))",
         "error: invalid JSON pointer 'a': a token must begin with '/' at offset 0"},
        {"pointer with a bad escape", R"(json.Document('{}'):set("/~2", 1))", "error: invalid escape"},
        {"pointer that is too long", R"(json.Document('{}'):set(string.rep("/a", 1001), 1))", "error: has more than 1000 tokens"},
        {"text nested too deeply", R"(return json.Document():parse(string.rep("[", 1001) .. string.rep("]", 1001)))",
         "nil, nesting deeper than 1000 (at offset 1000)"},
        {"methods check their receiver", R"(json.Document().get(5))", "error: rapidjson.Document expected"},
        {"set needs a value", R"(json.Document():set("/a"))", "error: bad argument #2 to 'set' (value expected)"},
    }, m_prelude);
}

TEST_F(RapidJsonDocumentTest, SchemaValidation) {
    // m_prelude has to come first because these lines use json. schema and validator are globals,
    // so each case gets a newly built pair: name is a required string, age an optional integer of
    // at least 0.
    const std::string prelude = m_prelude + R"LUA(
        schema = json.SchemaDocument({type = "object", required = {"name"},
            properties = {name = {type = "string"}, age = {type = "integer", minimum = 0}}})
        validator = json.SchemaValidator(schema)
    )LUA";
    // validate takes a Document, JSON text or a Lua table. It returns true, or false with the
    // failed keyword, the place in the document and the place in the schema; a document that is
    // not JSON raises an error instead. A recursive schema is accepted if each round goes deeper
    // into the document: {"id":1,"c":{"id":2,"c":{}}} is followed to '#/c/c', where id is missing.
    // A "$ref" to "#" at the root never descends, so it is refused. The keep-alive case collects
    // twice because Lua frees an object with a finalizer only in the cycle after the finalizer has
    // run.
    CheckCases({
        {"valid", R"(return validator:validate(json.Document('{"name":"a","age":3}')))", "true"},
        {"a minimum", R"(return validator:validate(json.Document('{"name":"a","age":-1}')))",
         "false, invalid 'minimum' at document '#/age', schema '#/properties/age'"},
        {"a required member", R"(return validator:validate('{"age":1}'))",
         "false, invalid 'required' at document '#', schema '#'"},
        {"a type", R"(return validator:validate({name = 5}))",
         "false, invalid 'type' at document '#/name', schema '#/properties/name'"},
        {"the validator is reusable after a failure", R"(validator:validate('{}'); return validator:validate('{"name":"b"}'))",
         "true"},
        {"a schema from text or from a Document",
         R"(local a = json.SchemaValidator(json.SchemaDocument('{"type":"string"}'))
            local b = json.SchemaValidator(json.SchemaDocument(json.Document('{"enum":[1,2]}')))
            return a:validate('"x"'), b:validate('2'), b:validate('3'))",
         "true, true, false, invalid 'enum' at document '#', schema '#'"},
        {"the validator keeps its schema alive",
         R"(local v = json.SchemaValidator(json.SchemaDocument('{"type":"string"}'))
            collectgarbage(); collectgarbage()
            return v:validate('1'))",
         "false, invalid 'type' at document '#', schema '#'"},
        {"a schema that is not JSON", R"(json.SchemaDocument('{'))", "error: rapidjson.SchemaDocument: "},
        {"a recursive schema through properties",
         R"(local v = json.SchemaValidator(json.SchemaDocument('{"properties":{"c":{"$ref":"#"}},"required":["id"]}'))
            return v:validate('{"id":1,"c":{"id":2,"c":{}}}'))",
         "false, invalid 'required' at document '#/c/c', schema '#'"},
        {"a pattern", R"(local v = json.SchemaValidator(json.SchemaDocument('{"pattern":"^a+$"}'))
            return v:validate('"aaa"'), v:validate('"ab"'))",
         "true, false, invalid 'pattern' at document '#', schema '#'"},
        // Schemas RapidJSON's compiler cannot take safely (it aborts or crashes on them) are refused.
        {"an unbalanced pattern", R"(json.SchemaDocument('{"pattern":"("}'))", "error: unsupported pattern '('"},
        {"a quantifier with nothing before it", R"(json.SchemaDocument({patternProperties = {["{2}"] = {}}}))",
         "error: unsupported pattern '{2}'"},
        {"a huge repeat count", R"(json.SchemaDocument('{"pattern":"a{2000}"}'))", "error: unsupported pattern 'a{2000}'"},
        {"a subschema that is not an object", R"(json.SchemaDocument('{"items":[true]}'))",
         "error: the schema at '#/items/0' is not an object"},
        {"a reference to something that is not a schema", R"(json.SchemaDocument('{"$ref":"#/x","x":5}'))",
         "error: the schema at '#/x' is not an object"},
        {"a reference to itself", R"(json.SchemaDocument('{"$ref":"#"}'))",
         "error: schema references loop without descending into the document"},
        {"a loop through allOf", R"(json.SchemaDocument('{"definitions":{"a":{"allOf":[{"$ref":"#"}]}},"$ref":"#/definitions/a"}'))",
         "error: schema references loop"},
        {"a document that is not JSON", R"(validator:validate('{'))", "error: rapidjson.SchemaValidator:validate: "},
        {"a validator needs a schema", R"(json.SchemaValidator({}))", "error: rapidjson.SchemaDocument expected"},
        {"validate needs a validator", R"(validator.validate({}, '1'))", "error: rapidjson.SchemaValidator expected"},
    }, prelude);
}

}  // namespace
}  // namespace kelvo::test
