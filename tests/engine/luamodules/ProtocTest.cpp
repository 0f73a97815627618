// "protoc": .proto text and files compiled by libprotobuf's parser and loaded into "pb". The
// descriptor sets protoc itself made at build time are the reference for compiled bytes. Each case
// runs in a fresh lua_State.
#include "tests/engine/luamodules/LuaFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo::test {
namespace {

// The literals and path macros join into one Lua chunk: the first raw string ends with an opening
// quote, the pieces between the paths close and reopen it, and the last one starts with the
// closing quote. Wrapping the first piece in std::string makes "+" a string concatenation. The
// names are Lua globals, because MalformedTextRaisesOrLoads runs this as a chunk of its own and
// uses them in the next. p searches only proto_dir; cases about other search paths make their own
// instance.
const std::string kPrelude = std::string(R"LUA(
    proto_dir, schema_path, common_path, extra_path = ")LUA") + KELVO_TEST_PROTO_DIR + "\", \"" +
                             KELVO_TEST_DESCRIPTOR_SET + "\", \"" + KELVO_TEST_COMMON_SET + "\", \"" +
                             KELVO_TEST_EXTRA_SET + R"LUA("
    pb, protoc = require "pb", require "protoc"
    p = protoc.new()
    p.paths = {proto_dir}
    function slurp(path) local f = assert(io.open(path, "rb")); local s = f:read("a"); f:close(); return s end
    M = 'syntax = "proto3"; package a; message M { int32 x = 1; repeated string tags = 2; }'
)LUA";

// Adds nothing to LuaFixture. Setup lives in kPrelude instead of a constructor, as it has to run
// again in the new state of each case.
class ProtocTest : public LuaFixture {};

// Compiled output is compared byte for byte with protoc's files, so a change in field order or an
// extra default in a descriptor fails here even if pb would load it equally well. The other cases
// check the effect in pb, mostly by encoding and decoding a message of the type just loaded.
TEST_F(ProtocTest, CompilesAndLoadsTheTestSchemas) {
    // A case is a name, a Lua chunk and the expected text of its results: values joined by ", ",
    // strings without quotes, table keys in sorted order, as in {tags={t},x=5}. Parentheses around
    // a call such as (pb.type("a.M")) keep only its first result; without them the further ones
    // would join the text. In the addpath case "x" is added twice and removed by one delpath,
    // which leaves proto_dir as the single path. The reload case needs descriptor.proto in pb
    // because compile returns a FileDescriptorSet, which pb can decode only once it knows that
    // type.
    CheckCases({
        {"compilefile gives protoc's own bytes (extensions, groups, packed, maps included)",
         R"(return p:compilefile("kelvo_common.proto") == slurp(common_path), p:compilefile("kelvo_extra.proto") == slurp(extra_path))",
         "true, true"},
        {"include_imports adds the imports, as protoc --include_imports does",
         R"(local alone = p:compilefile("kelvo_game.proto")
            p.include_imports = true
            return p:compilefile("kelvo_game.proto") == slurp(schema_path), #alone < #slurp(schema_path))",
         "true, true"},
        {"loadfile brings a file and its imports into pb",
         R"(local ok = p:loadfile("kelvo_game.proto")
            local bytes = pb.encode("kelvo.test.Player", {id = 3, items = {{id = 1}}, email = "e"})
            return ok, pb.decode("kelvo.test.Player", bytes).items, pb.decode("kelvo.test.Player", bytes).contact)",
         "true, {{id=1}}, email"},
        {"a file extending a message of an earlier load",
         R"(assert(p:loadfile("kelvo_common.proto"))
            local ok = p:loadfile("kelvo_extra.proto")
            return ok, pb.decode("kelvo.test.Item", pb.encode("kelvo.test.Item", {id = 1, bonus = 2})).bonus)",
         "true, 2"},
        {"a file read by its path, its imports from its directory",
         R"(local q = protoc.new()
            return q:loadfile(proto_dir .. "/kelvo_game.proto"), (pb.type("kelvo.test.Item")))",
         "true, .kelvo.test.Item"},
        {"text importing what pb.loadfile loaded before, with no include path",
         R"(assert(pb.loadfile(common_path))
            local q = protoc.new()
            local ok = q:load('syntax = "proto2"; import "kelvo_common.proto"; message W { optional kelvo.test.Item item = 1; }')
            return ok, pb.decode("W", pb.encode("W", {item = {id = 4}})).item.id)",
         "true, 4"},
        {"compiled text loads through pb.load",
         R"(local ok = pb.load(p:compile(M))
            return ok, pb.decode("a.M", pb.encode("a.M", {x = 5, tags = {"t"}})))",
         "true, {tags={t},x=5}"},
        {"the module is an instance too",
         R"(return protoc:load(M), (pb.type("a.M")))", "true, .a.M"},
        {"the same text twice replaces itself; different texts both stay",
         R"(assert(p:load(M)); assert(p:load(M))
            local ok = p:load('syntax = "proto3"; message Other { bool b = 1; }')
            return ok, (pb.type("a.M")), (pb.type("Other")))",
         "true, .a.M, .Other"},
        {"well-known imports are built in",
         R"(local ok = p:load('syntax = "proto3"; import "google/protobuf/timestamp.proto"; ' ..
                            'message T { google.protobuf.Timestamp at = 1; }')
            return ok, pb.decode("T", pb.encode("T", {at = {seconds = 5}})).at.seconds)",
         "true, 5"},
        {"parse gives the descriptor as a table",
         R"(return p:parse(M, "m.proto"))",
         "{message_type={{field={{json_name=x,label=LABEL_OPTIONAL,name=x,number=1,type=TYPE_INT32},"
         "{json_name=tags,label=LABEL_REPEATED,name=tags,number=2,type=TYPE_STRING}},name=M}},"
         "name=m.proto,package=a,syntax=proto3}"},
        {"parsefile resolves type names",
         R"(local t = p:parsefile("kelvo_game.proto")
            for _, f in ipairs(t.message_type[1].field) do if f.name == "items" then return f.type_name, t.dependency end end)",
         ".kelvo.test.Item, {kelvo_common.proto}"},
        {"reload brings descriptor.proto into pb",
         R"(protoc.reload()
            return pb.decode("google.protobuf.FileDescriptorSet", p:compile(M, "m.proto")).file[1].name)",
         "m.proto"},
        {"addpath and delpath", R"(local q = protoc.new(); q:addpath("x"); q:addpath(proto_dir); q:addpath("x"); q:delpath("x")
            return q.paths[1] == proto_dir, #q.paths, (q:loadfile("kelvo_common.proto")))",
         "true, 1, true"},
    }, kPrelude);
}

// unknown_import may be a function, called with the instance and the import's name, or true. A
// function's string is compiled as the imported file, nothing returned means "not found", and an
// error it raises is passed on with the prefix "unknown_import: ". With true the missing import is
// tolerated and stays in the dependency list.
TEST_F(ProtocTest, ImportHooksAndErrors) {
    CheckCases({
        {"unknown_import gives the text of an import",
         R"(local asked = {}
            p.unknown_import = function(self, name)
                asked[#asked + 1] = name
                return self == p and 'syntax = "proto3"; package dep; message D { int32 v = 1; }' or nil
            end
            local ok = p:load('syntax = "proto3"; import "dep.proto"; message U { dep.D d = 1; }')
            return ok, asked, pb.decode("U", pb.encode("U", {d = {v = 2}})).d.v)",
         "true, {dep.proto}, 2"},
        {"unknown_import raising is reported as an import error",
         R"(p.unknown_import = function() error("boom") end
            p:load('syntax = "proto3"; import "dep.proto"; message U { int32 x = 1; }'))",
         "error: unknown_import: test:1: boom"},
        {"unknown_import giving nothing", R"(p.unknown_import = function() end
            p:load('syntax = "proto3"; import "dep.proto"; message U { int32 x = 1; }'))",
         "error: module 'dep.proto' not found"},
        {"a syntax error names file, line and column",
         R"(p:load('syntax = "proto3";\nmessage { }', "bad.proto"))", "error: bad.proto:2:9: Expected message name."},
        {"an unknown type", R"(p:compile('syntax = "proto3"; message A { Nope n = 1; }', "t.proto"))",
         "error: t.proto: unknown type 'Nope'"},
        {"unknown_type = true lets unknown types through compile",
         R"(p.unknown_type = true
            local t = p:parse('syntax = "proto3"; message A { Nope n = 1; }', "t.proto")
            return t.message_type[1].field[1].type_name)",
         "Nope"},
        {"unknown_import = true lets a missing import through compile",
         R"(p.unknown_import = true
            local t = p:parse('syntax = "proto3"; import "none.proto"; message A { int32 x = 1; }', "t.proto")
            return t.dependency, t.message_type[1].name)",
         "{none.proto}, A"},
        {"a missing import", R"(p:load('syntax = "proto3"; import "none.proto";'))",
         "error: module 'none.proto' not found"},
        {"a missing file", R"(p:loadfile("none.proto"))", "error: none.proto: No such file or directory"},
        {"a directory", R"(p:loadfile(proto_dir))", "error: Is a directory"},
        {"a type defined again by another file takes the newer definition",
         R"(assert(p:load(M))
            local ok = p:load('syntax = "proto3"; package a; message M { string x = 1; }', "other.proto")
            return ok, pb.field("a.M", "x"))",
         "true, x, 1, string, nil, optional"},
        {"text must be a string", R"(p:load(nil))", "error: bad argument #1 to 'load' (string expected, got nil)"},
        {"self must be a table", R"(protoc.load("x", "y"))", "error: bad argument #1 to 'load' (table expected, got string)"},
        {"paths must be names", R"(p.paths = {5}; p:load(M))", "error: protoc: paths[1] is a number, a directory name expected"},
        {"paths must be a table", R"(p.paths = "x"; p:load(M))", "error: protoc: paths is a string, a table expected"},
        {"an include path outside the tree is not reachable by '..'",
         R"(local q = protoc.new(); q.paths = {proto_dir .. "/x"}
            q:load('syntax = "proto3"; import "../kelvo_common.proto";'))",
         "error: module '../kelvo_common.proto' not found"},
    }, kPrelude);
}

// .proto text cut short or with a character changed: protoc:load raises one Lua error (a text)
// or loads; it never takes the process down, and pb keeps working.
TEST_F(ProtocTest, MalformedTextRaisesOrLoads) {
    // Runs the prelude once instead of going through CheckCases: all inputs below share one state,
    // so damage left by an early input would show in a later one or in the final check. Without
    // its globals the next chunk could not run, hence the ASSERT.
    ASSERT_EQ(Run(kPrelude), "");
    // gsub binds tighter than "..", so imports are removed only from the text of kelvo_game.proto,
    // and the concatenation drops gsub's second result, the count. Of the 400 inputs every fourth
    // is a prefix, possibly empty, and the other 300 have one character replaced from an alphabet
    // of .proto punctuation, digits, letters, a newline and the bytes 0 and 255. Each input gets
    // its own instance and file name, while pb is shared. Since an input that loads may redefine
    // types, kelvo_game.proto is loaded again before Player is tried.
    EXPECT_EQ(Run(R"LUA(
        local text = slurp(proto_dir .. "/kelvo_extra.proto") .. slurp(proto_dir .. "/kelvo_game.proto"):gsub("import[^\n]*", "")
        local seed = 99
        local function random(n) seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n end
        local alphabet = "{}[]();=<>.,\"'0123456789abcxyz _\n\0\255"
        local failed = 0
        for i = 1, 400 do
            local input
            if i % 4 == 0 then
                input = text:sub(1, random(#text))
            else
                local at = random(#text) + 1
                local c = random(#alphabet) + 1
                input = text:sub(1, at - 1) .. alphabet:sub(c, c) .. text:sub(at + 1)
            end
            local q = protoc.new()
            q.paths = {proto_dir}
            local ok, err = pcall(q.load, q, input, "fuzzed" .. i .. ".proto")
            if not ok then
                assert(type(err) == "string", "error is not a text")
                failed = failed + 1
            end
        end
        assert(failed > 50, "failed " .. failed)
        assert(p:loadfile("kelvo_game.proto"))
        eq(pb.decode("kelvo.test.Player", pb.encode("kelvo.test.Player", {id = 6})).id, 6, "after")
    )LUA"),
              "");
}

}  // namespace
}  // namespace kelvo::test
