/*
 * Checks the Lua module "pb" against protoc and against itself. Lua scripts encode and decode
 * kelvo.test messages, and protoc reads or writes the same bytes on the other side, so a mistake
 * shared by the module's own encoder and decoder still shows. The fixture loads the descriptor set
 * before the body of each test; Protoc() then moves bytes through files in the fixture's temporary
 * directory. Values pass from C++ to Lua as globals, and a script's failure comes back as the text
 * that Run returns, which is why the scripts are compared with an empty string.
 */
#include "tests/engine/luamodules/LuaFixture.h"
#include "tests/support/TempDir.h"

#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kelvo::test {
namespace {

// Built by this folder's CMakeLists.txt from tests/data/proto with protoc.
const char* const kDescriptorSet = KELVO_TEST_DESCRIPTOR_SET;
// Protoc() puts this path and kProtoDir into a shell command without quotes, so neither may hold
// spaces or shell characters.
const char* const kProtoc = KELVO_PROTOC;
const char* const kProtoDir = KELVO_TEST_PROTO_DIR;

// GoogleTest builds a new fixture object for each test, so options set or types cleared in one
// test start afresh in the next.
class PbTest : public LuaFixture {
protected:
    // Leaves `pb` as a Lua global, not a local, because later Run and Eval calls are separate
    // chunks and would not see a local. The Lua assert turns a false result from loadfile into an
    // error that Run reports. EXPECT is used since a constructor cannot hold GoogleTest's ASSERT
    // macros.
    PbTest() {
        SetGlobal("schema_path", kDescriptorSet);
        EXPECT_EQ(Run("pb = require 'pb'; assert(pb.loadfile(schema_path))"), "");
    }

    // Runs protoc on the test schema with `input` on stdin; returns stdout, or "" after a test failure.
    std::string Protoc(const std::string& mode, const std::string& input) {
        // The input goes through a file because encoded messages can hold zero bytes and quotes,
        // which could not stand in a command line.
        std::string in = m_dir.Write("in.bin", input);
        std::string out = (m_dir / "out.bin").string();
        // protoc wants the schema file to lie under an -I directory, so kProtoDir appears twice.
        // The single quotes keep the shell from splitting the temporary paths.
        std::string command = std::string(kProtoc) + " " + mode + " -I" + kProtoDir + " " + kProtoDir +
                              "/kelvo_game.proto < '" + in + "' > '" + out + "'";
        int status = std::system(command.c_str());
        // ASSERT would not compile here, as it returns without a value and this function returns a
        // string. The failure is recorded and the caller gets "", so callers that go on to use the
        // bytes need to check for that.
        EXPECT_EQ(status, 0) << command;
        return status == 0 ? TempDir::Read(out) : std::string();
    }

    // Every Protoc call writes the same in.bin and out.bin, so a second call in one test replaces
    // the files of the first.
    TempDir m_dir;
};

// Encodes in Lua and lets protoc print the result, which tests the encoder without relying on
// pb.decode.
TEST_F(PbTest, EncodedBytesReadBackByProtoc) {
    // Several values sit on edges. gold is 2^53 + 1, which a double cannot hold, so it survives
    // only if integers never pass through floating point. guid = -1 is sent as its 64 bits and
    // printed as 2^64 - 1. Byte 255 in token prints as octal \377. Enum fields take names or
    // numbers, even mixed in one list: history {1, "MAGE", 0} prints WARRIOR, MAGE, JOB_NONE. The
    // unknown key not_a_field is ignored and raises no error.
    std::string bytes = Eval(R"LUA(
        return pb.encode("kelvo.test.Player", {
            id = 7, name = "Ann", gold = 9007199254740993, guid = -1, delta = -3, online = true,
            token = "\0\1\255", job = "MAGE", scores = {3, 1, 2}, tags = {"a", "b"},
            items = {{id = 1, label = "sword", rarity = "RARE"}, {id = 2, count = 4}},
            stats = {hp = 10}, waypoints = {[2] = {x = 1.5, y = -2.25}},
            pos = {x = 0.5}, email = "a@b.c", level = 0, history = {1, "MAGE", 0}, stamp = 1 << 40,
            friends = {{id = 8, job = 2}}, not_a_field = 5,
        })
    )LUA");
    // rfind with position 0 can match only at the very start, so this is a prefix test; the same
    // letters later in the encoded bytes would not count.
    ASSERT_EQ(bytes.rfind("ERROR", 0), std::string::npos) << bytes;
    // Text format: fields in number order; a proto3 optional set to 0 is still present; the open
    // enum history keeps its zero entry.
    EXPECT_EQ(Protoc("--decode=kelvo.test.Player", bytes),
              "id: 7\n"
              "name: \"Ann\"\n"
              "gold: 9007199254740993\n"
              "guid: 18446744073709551615\n"
              "delta: -3\n"
              "online: true\n"
              "token: \"\\000\\001\\377\"\n"
              "job: MAGE\n"
              "scores: 3\nscores: 1\nscores: 2\n"
              "tags: \"a\"\ntags: \"b\"\n"
              "items {\n  id: 1\n  label: \"sword\"\n  rarity: RARE\n}\n"
              "items {\n  id: 2\n  count: 4\n}\n"
              "stats {\n  key: \"hp\"\n  value: 10\n}\n"
              "waypoints {\n  key: 2\n  value {\n    x: 1.5\n    y: -2.25\n  }\n}\n"
              "pos {\n  x: 0.5\n}\n"
              "email: \"a@b.c\"\n"
              "level: 0\n"
              "history: WARRIOR\nhistory: MAGE\nhistory: JOB_NONE\n"
              "stamp: 1099511627776\n"
              "friends {\n  id: 8\n  job: MAGE\n}\n");
}

// The reverse direction: protoc encodes from text format and Lua decodes, so the decoder is tested
// without pb.encode.
TEST_F(PbTest, DecodesProtocEncodedBytes) {
    // The octal escapes \344\270\255 are the UTF-8 bytes E4 B8 AD of the one Chinese character
    // that the script expects in name. gold lies outside the 32-bit range, and phone = 4000000000
    // fits 32 bits only when read as unsigned. The first item and the friend set one field each,
    // which leaves the rest free for the checks on defaults.
    std::string bytes = Protoc("--encode=kelvo.test.Player",
                               "id: 5 name: \"B\\344\\270\\255\" gold: -5000000000 guid: 18446744073709551615\n"
                               "delta: -70000 online: true token: \"\\000\\377\" job: WARRIOR scores: [4, 5]\n"
                               "items { id: 9 } items { id: 3 label: \"x\" rarity: RARE }\n"
                               "stats { key: \"str\" value: 12 } stats { key: \"dex\" value: -1 }\n"
                               "waypoints { key: -1 value { x: 0.25 y: 1e100 } }\n"
                               "phone: 4000000000 history: [MAGE, JOB_NONE] friends { name: \"Cy\" }\n");
    // Needed because empty bytes are a valid empty message: after a failed protoc run the script
    // would report wrong field values instead of the real cause.
    ASSERT_FALSE(bytes.empty());
    SetGlobal("bytes", bytes);
    // The same bytes are decoded under different options, and an option stays in force until
    // another replaces it, so the order of the blocks matters. The enum_as_value decode still runs
    // with no_default_values. It turns WARRIOR into 1 and MAGE into 2. The last lines go back to
    // names and automatic defaults, and friends[1].id, which protoc was not given, reads as 0
    // again instead of nil.
    EXPECT_EQ(Run(R"LUA(
        local p = pb.decode("kelvo.test.Player", bytes)
        eq(p.id, 5, "id")
        eq(p.name, "B中", "name")
        eq(p.gold, -5000000000, "gold")
        eq(p.guid, -1, "guid (2^64-1 as signed bits)")
        eq(p.delta, -70000, "delta")
        eq(p.online, true, "online")
        eq(p.token, "\0\255", "token")
        eq(p.job, "WARRIOR", "job")
        eq(#p.scores, 2, "#scores"); eq(p.scores[2], 5, "scores[2]")
        eq(p.items[1].id, 9, "items[1].id")
        eq(p.items[2].label, "x", "items[2].label")
        eq(p.items[2].rarity, "RARE", "items[2].rarity")
        eq(p.stats.str, 12, "stats.str"); eq(p.stats.dex, -1, "stats.dex")
        eq(p.waypoints[-1].x, 0.25, "waypoints[-1].x"); eq(p.waypoints[-1].y, 1e100, "waypoints[-1].y")
        eq(p.phone, 4000000000, "phone")
        eq(p.history[1], "MAGE", "history[1]"); eq(p.history[2], "JOB_NONE", "history[2]")
        eq(p.friends[1].name, "Cy", "friends[1].name")

        -- Default handling: proto3 fields without presence read as their zero values; proto2
        -- fields with a declared default read as that default; other fields with presence (proto2
        -- optional, proto3 optional, oneof members, messages) only when set; empty repeated and
        -- map fields are absent.
        eq(p.stamp, 0, "stamp"); eq(p.friends[1].id, 0, "friends[1].id"); eq(p.friends[1].job, "JOB_NONE", "job")
        eq(p.friends[1].token, "", "friends[1].token"); eq(p.friends[1].online, false, "online")
        eq(p.items[1].label, "none", "items[1].label"); eq(p.items[1].count, 1, "items[1].count")
        eq(p.items[1].rarity, nil, "proto2 enum without a declared default")
        eq(p.email, nil, "email"); eq(p.level, nil, "level"); eq(p.pos, nil, "pos")
        eq(p.friends[1].tags, nil, "friends[1].tags"); eq(p.friends[1].stats, nil, "friends[1].stats")

        pb.option("use_default_values")
        local d = pb.decode("kelvo.test.Player", bytes)
        eq(d.items[1].label, "none", "declared default"); eq(d.items[1].count, 1, "declared default")
        eq(d.items[1].rarity, "COMMON", "enum default"); eq(d.level, 0, "proto3 optional")
        eq(d.email, nil, "unset oneof member"); eq(d.pos, nil, "unset message")

        pb.option("no_default_values")
        d = pb.decode("kelvo.test.Player", bytes)
        eq(d.stamp, nil, "stamp"); eq(d.friends[1].id, nil, "friends[1].id"); eq(d.id, 5, "id")

        pb.option("enum_as_value")
        d = pb.decode("kelvo.test.Player", bytes)
        eq(d.job, 1, "job"); eq(d.history[1], 2, "history[1]")
        pb.option("enum_as_name")
        pb.option("auto_default_values")
        eq(pb.decode("kelvo.test.Player", bytes).friends[1].id, 0, "back to auto")
    )LUA"),
              "");
}

// Covers what a round trip keeps or changes, and how decoding treats a table that already has
// content.
TEST_F(PbTest, LuaRoundTripAndDecodeIntoTable) {
    // Type names work with or without the leading dot. The value 0.1 comes back as
    // 0.10000000149011612 from pos.x, a float, but unchanged from a waypoint's y, a double. job =
    // 7 has no name in the enum, so it stays a number. When decoding into target, absent fields
    // are still given their defaults: id goes from 99 to 0 although the bytes hold only name,
    // while keep, which is no field, is untouched.
    EXPECT_EQ(Run(R"LUA(
        local source = {id = -2, gold = math.mininteger, guid = math.maxinteger, job = 7, phone = 0,
                        waypoints = {[0] = {}, [3] = {y = 0.1}}, stats = {[""] = 0},
                        pos = {x = 0.1}, friends = {{friends = {{name = "deep"}}}}, token = ""}
        local p = pb.decode(".kelvo.test.Player", pb.encode(".kelvo.test.Player", source))
        eq(p.id, -2, "id"); eq(p.gold, math.mininteger, "gold"); eq(p.guid, math.maxinteger, "guid")
        eq(p.job, 7, "unnamed open-enum value stays a number")
        eq(p.phone, 0, "oneof member set to zero is present")
        eq(p.waypoints[0].x, 0.0, "empty map value"); eq(p.waypoints[3].y, 0.1, "double")
        eq(p.stats[""], 0, "empty key")
        eq(p.pos.x, 0.10000000149011612, "float precision")
        eq(p.friends[1].friends[1].name, "deep", "recursive message")

        local target = {keep = true, id = 99}
        local same = pb.decode("kelvo.test.Player", pb.encode("kelvo.test.Player", {name = "n"}), target)
        assert(same == target, "decodes into the given table")
        eq(target.keep, true, "other keys kept"); eq(target.name, "n", "name"); eq(target.id, 0, "id")

        eq(pb.encode("kelvo.test.Player", {}), "", "empty message")
        eq(pb.decode("kelvo.test.Player").id, 0, "no bytes = empty message")
    )LUA"),
              "");
}

// Each case pairs a bad table with a part of the expected message. The first one pins the full
// field path; the others look at the reason.
TEST_F(PbTest, EncodeAndDecodeErrors) {
    // A number without a name is refused for Rarity, an enum from proto2, though Job accepts one.
    // The table that contains itself would recurse without end if there were no depth limit. An
    // enum name given as a message type counts as a type that does not exist. In "\255\255\255"
    // each byte has its continuation bit set, so the varint never ends. In "\10\5ab", byte 10 is
    // field 1 with wire type 2, and the length 5 runs past the two bytes that follow.
    EXPECT_EQ(Run(R"LUA(
        local P = "kelvo.test.Player"
        local cases = {
            {{id = "x"}, "field 'kelvo.test.Player.id': integer expected, got string"},
            {{id = 1.5}, "integer expected, got number"},
            {{id = 1 << 40}, "out of range"},
            {{phone = -1}, "out of range"},
            {{job = "PRIEST"}, "'PRIEST' is not a value of kelvo.test.Job"},
            {{online = 1}, "boolean expected"},
            {{name = {}}, "string expected, got table"},
            {{pos = 5}, "table expected, got number"},
            {{scores = 5}, "table expected"},
            {{scores = {1, "a"}}, "integer expected"},
            {{stats = {[1] = 2}}, "StatsEntry.key': string expected"},
            {{waypoints = {[1] = 2}}, "table expected"},
            {{items = {{id = 1, rarity = 3}}}, "3 is not a value of kelvo.test.Item.Rarity"},
        }
        for _, c in ipairs(cases) do fails(c[2], pb.encode, P, c[1]) end
        local cycle = {}
        cycle.friends = {cycle}
        fails("nested deeper than 100", pb.encode, P, cycle)
        fails("type 'kelvo.test.Nope' does not exist", pb.encode, "kelvo.test.Nope", {})
        fails("does not exist", pb.encode, "kelvo.test.Job", {})
        fails("not a valid 'kelvo.test.Player'", pb.decode, P, "\255\255\255")
        fails("not a valid", pb.decode, P, "\10\5ab")
    )LUA"),
              "");
}

// Checks what the module reports about loaded types, fields and enum values. Lookups take names
// with or without the leading dot, while returned type names carry it.
TEST_F(PbTest, TypeAndFieldReflection) {
    // table.pack records the number of results in n, so trailing nils are counted too. The
    // expected lists write "nil" as a string, since a real nil would make the length of the list
    // unreliable. Type names are sorted before the comparison, so the order in which pb.types
    // yields them does not matter; pb.fields is compared in the order it yields. level is a proto3
    // optional field, which descriptors place in a synthetic oneof, and the expected result shows
    // that this oneof is not reported.
    EXPECT_EQ(Run(R"LUA(
        local function pack(...) return table.pack(...) end
        local function same(got, want, what)
            eq(got.n, #want, what .. " count")
            for i = 1, #want do eq(got[i], want[i] ~= "nil" and want[i] or nil, what .. " #" .. i) end
        end
        local T = "kelvo.test."
        local typeCases = {
            {"kelvo.test.Player", {".kelvo.test.Player", "Player", "message"}},
            {".kelvo.test.Player.Position", {".kelvo.test.Player.Position", "Position", "message"}},
            {"kelvo.test.Player.StatsEntry", {".kelvo.test.Player.StatsEntry", "StatsEntry", "map"}},
            {"kelvo.test.Item.Rarity", {".kelvo.test.Item.Rarity", "Rarity", "enum"}},
        }
        for _, c in ipairs(typeCases) do same(pack(pb.type(c[1])), c[2], c[1]) end
        eq(pb.type("kelvo.test.Nope"), nil, "unknown")

        local names = {}
        for name, basename, kind in pb.types() do names[#names + 1] = name .. " " .. basename .. " " .. kind end
        table.sort(names)
        eq(table.concat(names, ", "), ".kelvo.test.Item Item message, .kelvo.test.Item.Rarity Rarity enum, " ..
            ".kelvo.test.Job Job enum, .kelvo.test.Player Player message, " ..
            ".kelvo.test.Player.Position Position message, .kelvo.test.Player.StatsEntry StatsEntry map, " ..
            ".kelvo.test.Player.WaypointsEntry WaypointsEntry map", "types")

        -- name, number, type, declared default, label, oneof
        local fieldCases = {
            {"Player", "gold", {"gold", 3, "int64", "nil", "optional", "nil"}},
            {"Player", 16, {"phone", 16, "uint32", "nil", "optional", "contact"}},
            {"Player", "scores", {"scores", 9, "int32", "nil", "packed", "nil"}},
            {"Player", "tags", {"tags", 10, "string", "nil", "repeated", "nil"}},
            {"Player", "pos", {"pos", 14, ".kelvo.test.Player.Position", "nil", "optional", "nil"}},
            {"Player", "level", {"level", 17, "int32", "nil", "optional", "nil"}},
            {"Item", "label", {"label", 2, "string", "none", "optional", "nil"}},
            {"Item", "count", {"count", 3, "int32", 1, "optional", "nil"}},
            {"Item", "id", {"id", 1, "int32", "nil", "required", "nil"}},
            {"Item", "rarity", {"rarity", 4, ".kelvo.test.Item.Rarity", "nil", "optional", "nil"}},
        }
        for _, c in ipairs(fieldCases) do
            same(pack(pb.field(T .. c[1], c[2])), c[3], c[1] .. "." .. tostring(c[2]))
        end
        eq(pb.field("kelvo.test.Item", "nope"), nil, "unknown field")

        local order = {}
        for name, number in pb.fields("kelvo.test.Item") do order[#order + 1] = name .. "=" .. number end
        eq(table.concat(order, ","), "id=1,label=2,count=3,rarity=4", "fields")

        eq(pb.enum("kelvo.test.Job", "MAGE"), 2, "by name")
        eq(pb.enum(".kelvo.test.Job", 1), "WARRIOR", "by number")
        eq(pb.enum("kelvo.test.Job", 9), nil, "unknown number")
        eq(pb.enum("kelvo.test.Item.Rarity", "RARE"), 5, "nested enum")
    )LUA"),
              "");
}

// Follows one set of types through failed loads, partial and full clearing, and reloading. The
// steps build on each other: bytes encoded before the first clear are decoded again after it and
// after the reload.
TEST_F(PbTest, LoadClearAndReload) {
    // A second file that redefines kelvo.test.Job cannot join the loaded ones.
    google::protobuf::FileDescriptorSet clash;
    // The pointers from add_file and add_enum_type belong to `clash`, so they must not be deleted
    // and are valid only while it lives.
    google::protobuf::FileDescriptorProto* file = clash.add_file();
    file->set_name("clash.proto");
    file->set_package("kelvo.test");
    file->set_syntax("proto3");
    google::protobuf::EnumDescriptorProto* job = file->add_enum_type();
    job->set_name("Job");
    job->add_value()->set_name("OTHER");
    // Changes the value added just above. A proto3 enum must start with zero, so with this number
    // the duplicate name is the only thing wrong with the file.
    job->mutable_value(0)->set_number(0);
    SetGlobal("clash", clash.SerializeAsString());

    // Loading problems come back as false plus a message, whereas using an unknown type raises an
    // error. Loading the same files twice is not a clash. MAGE still being 2 after the failed load
    // shows that the old Job was not replaced by the one holding OTHER. Clearing Item removes it
    // from lookup and listing, yet Player can still decode its items. The collector is stopped
    // around the failed encode so that the half-built message still exists when pb.clear() runs,
    // and the full collection afterwards then destroys it.
    EXPECT_EQ(Run(R"LUA(
        local P = "kelvo.test.Player"
        eq(pb.loadfile(schema_path), true, "loading the same files again")
        local ok, err = pb.load(clash)
        eq(ok, false, "clash")
        assert(err:find("kelvo.test.Job"), err)
        eq(pb.enum("kelvo.test.Job", "MAGE"), 2, "old types survive a failed load")
        ok, err = pb.load("\255not a descriptor set")
        eq(ok, false, "garbage"); assert(err:find("FileDescriptorSet"), err)
        ok, err = pb.loadfile(schema_path .. ".missing")
        eq(ok, false, "missing file"); assert(err:find("cannot read"), err)

        local bytes = pb.encode(P, {items = {{id = 4}}})
        pb.clear("kelvo.test.Item")
        eq(pb.type("kelvo.test.Item"), nil, "cleared type")
        fails("does not exist", pb.encode, "kelvo.test.Item", {id = 1})
        eq(pb.decode(P, bytes).items[1].id, 4, "types using a cleared type still work")
        for name in pb.types() do assert(name ~= ".kelvo.test.Item", "cleared type listed") end

        -- A failed encode leaves its half-built message to the collector; clearing the types first
        -- must not free what that message still points into.
        collectgarbage("stop")
        fails("table expected", pb.encode, P, {friends = {{pos = 5}}})
        pb.clear()
        collectgarbage("restart")
        collectgarbage()
        eq(pb.type(P), nil, "all cleared")
        eq(pb.types()(), nil, "nothing listed")
        fails("does not exist", pb.decode, P, bytes)
        assert(pb.loadfile(schema_path))
        eq(pb.decode(P, bytes).items[1].id, 4, "reloaded")
        eq(pb.type("kelvo.test.Item"), ".kelvo.test.Item", "reload brings cleared types back")
        eq(require("pb"), pb, "one module per state")
    )LUA"),
              "");
}

}  // namespace
}  // namespace kelvo::test
