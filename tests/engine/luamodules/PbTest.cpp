// "pb" against protoc itself: bytes it reads back and bytes it wrote, then bad input of every kind.
#include "tests/engine/luamodules/LuaFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kelvo::test {
namespace {

// Built by this folder's CMakeLists.txt from tests/data/proto with protoc.
const char* const kDescriptorSet = KELVO_TEST_DESCRIPTOR_SET;
// Path of the protoc program, fixed when the tests are compiled; only Protoc below runs it.
const char* const kProtoc = KELVO_PROTOC;
// Used twice in that command, as the -I include root and as the folder of kelvo_game.proto. The
// Lua chunks here never read it, because pb takes its types from compiled descriptor sets.
const char* const kProtoDir = KELVO_TEST_PROTO_DIR;

// Gives each test its own object with "pb" as a Lua global and the kelvo.test types loaded. Tests
// pass bytes between Lua chunks, through Run, Eval and SetGlobal, and the real protoc, through
// Protoc, so encoder and decoder are each checked against an independent implementation before
// being checked against each other.
class PbTest : public LuaFixture {
protected:
    PbTest() {
        // Has to precede the chunk below, which reads schema_path. The global stays set, and the
        // malformed-schema test opens the same file through it.
        SetGlobal("schema_path", kDescriptorSet);
        // pb is assigned without "local" so that later chunks of the same test see it. gtest's
        // ASSERT macros return from the function and cannot be used in a constructor, so a failed
        // load is only recorded here and the test body still runs.
        EXPECT_EQ(Run("pb = require 'pb'; assert(pb.loadfile(schema_path))"), "");
    }

    // Runs protoc on the test schema with `input` on stdin; returns stdout, or "" after a test failure.
    std::string Protoc(const std::string& mode, const std::string& input) {
        // The input goes through a file because it can hold zero bytes, as the token field does,
        // which a command line cannot carry. Both file names are fixed, so a second call in one
        // test overwrites the files of the first.
        std::string in = m_dir.Write("in.bin", input);
        std::string out = (m_dir / "out.bin").string();
        // With --decode=TYPE protoc turns binary input into text format, with --encode=TYPE text
        // into binary. The redirections need a shell, which std::system provides.
        std::string command = std::string(kProtoc) + " " + mode + " -I" + kProtoDir + " " + kProtoDir +
                              "/kelvo_game.proto < '" + in + "' > '" + out + "'";
        int status = std::system(command.c_str());
        EXPECT_EQ(status, 0) << command;
        // The shell creates out.bin even when protoc fails, so the file is read only after exit
        // status 0 and a partial result never reaches a comparison.
        return status == 0 ? TempDir::Read(out) : std::string();
    }

    TempDir m_dir;
};

TEST_F(PbTest, EncodedBytesReadBackByProtoc) {
    // The values sit where a lossy encoder would show. 9007199254740993 is 2^53+1, which a double
    // cannot hold; guid -1 must come out as 2^64-1; "\255" is a decimal escape in Lua and prints
    // as octal \377; enums are given both by name and by number (job = 2 is MAGE). not_a_field is
    // not in the schema and must leave no trace. Each map has a single entry, so the expected text
    // does not depend on the iteration order of a Lua table.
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
    // rfind with position 0 only tests whether the string starts with "ERROR". Stopping here keeps
    // a Lua error text from being handed to protoc as message bytes.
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

TEST_F(PbTest, DecodesProtocEncodedBytes) {
    // The doubled backslashes reach protoc as text-format octal escapes: \344\270\255 is E4 B8 AD,
    // the UTF-8 form of 中. phone is above 2147483647, so reading it as a signed 32-bit number
    // would turn 4000000000 into -294967296.
    std::string bytes = Protoc("--encode=kelvo.test.Player",
                               "id: 5 name: \"B\\344\\270\\255\" gold: -5000000000 guid: 18446744073709551615\n"
                               "delta: -70000 online: true token: \"\\000\\377\" job: WARRIOR scores: [4, 5]\n"
                               "items { id: 9 } items { id: 3 label: \"x\" rarity: RARE }\n"
                               "stats { key: \"str\" value: 12 } stats { key: \"dex\" value: -1 }\n"
                               "waypoints { key: -1 value { x: 0.25 y: 1e100 } }\n"
                               "phone: 4000000000 history: [MAGE, JOB_NONE] friends { name: \"Cy\" }\n");
    // Protoc returns "" on failure, and "" is also a valid empty message. Without this stop the
    // chunk below would report wrong fields instead of the failed command.
    ASSERT_FALSE(bytes.empty());
    SetGlobal("bytes", bytes);
    // The same bytes are decoded under three default modes. pb.option changes the mode for the
    // decodes after it, so the checks of the initial mode must stay ahead of the first call. Item
    // shows the difference: its unset label is nil at first and "none", the declared default,
    // under use_default_values. Under no_default_values even proto3 fields such as stamp read nil,
    // while id, which the bytes carry, is still 5.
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
        eq(p.phone, 4000000000, "phone"); eq(p.contact, "phone", "oneof name")
        eq(p.history[1], "MAGE", "history[1]"); eq(p.history[2], "JOB_NONE", "history[2]")
        eq(p.friends[1].name, "Cy", "friends[1].name")

        -- auto_default_values: proto3 messages read unset fields as their zero values, proto2
        -- messages (Item) only what the bytes carry; fields with presence only when set.
        eq(p.stamp, 0, "stamp"); eq(p.friends[1].id, 0, "friends[1].id"); eq(p.friends[1].job, "JOB_NONE", "job")
        eq(p.friends[1].token, "", "friends[1].token"); eq(p.friends[1].online, false, "online")
        eq(p.items[1].label, nil, "proto2 label"); eq(p.items[1].count, nil, "proto2 count")
        eq(p.email, nil, "email"); eq(p.level, nil, "level"); eq(p.pos, nil, "pos")
        eq(p.friends[1].tags, nil, "friends[1].tags"); eq(p.friends[1].stats, nil, "friends[1].stats")

        pb.option("use_default_values")
        local d = pb.decode("kelvo.test.Player", bytes)
        eq(d.items[1].label, "none", "declared default"); eq(d.items[1].count, 1, "declared default")
        eq(d.items[1].rarity, "COMMON", "enum default"); eq(d.email, nil, "unset oneof member")
        eq(d.pos, nil, "unset message")

        pb.option("no_default_values")
        d = pb.decode("kelvo.test.Player", bytes)
        eq(d.stamp, nil, "stamp"); eq(d.friends[1].id, nil, "friends[1].id"); eq(d.id, 5, "id")
    )LUA"),
              "");
}

TEST_F(PbTest, LuaRoundTripAndDecodeIntoTable) {
    // Names work with or without the leading dot. 0.1 returns unchanged from the double in
    // waypoints but as 0.10000000149011612 from the float in pos. Decoding into a given table
    // keeps unrelated keys, yet target.id goes from 99 to 0: the bytes carry only name, and the
    // proto3 default overwrites the old value. The table that contains itself would recurse
    // without end if the encoder had no limit of 100 levels.
    EXPECT_EQ(Run(R"LUA(
        local source = {id = -2, gold = math.mininteger, guid = math.maxinteger, job = 7, phone = 0,
                        waypoints = {[0] = {}, [3] = {y = 0.1}}, stats = {[""] = 0},
                        pos = {x = 0.1}, friends = {{friends = {{name = "deep"}}}}, token = ""}
        local p = pb.decode(".kelvo.test.Player", pb.encode(".kelvo.test.Player", source))
        eq(p.id, -2, "id"); eq(p.gold, math.mininteger, "gold"); eq(p.guid, math.maxinteger, "guid")
        eq(p.job, 7, "an enum number without a name stays a number")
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
        local cycle = {}
        cycle.friends = {cycle}
        fails("nested deeper than 100", pb.encode, "kelvo.test.Player", cycle)
    )LUA"),
              "");
}

// Random bytes, and valid messages cut or with one byte changed, decoded as every type of the
// test schemas: each raises one of the decoder's own errors or decodes; what decodes encodes again
// and decodes back to the same table.
TEST_F(PbTest, BadBytesRaiseDecodeErrorsAndWhatDecodesRoundTrips) {
    // Loading the second descriptor set next to the one from the constructor widens the sweep,
    // since the chunk takes its list of types from pb.types().
    SetGlobal("extra_path", KELVO_TEST_EXTRA_SET);
    // The generator has a fixed seed, so its numbers repeat from run to run: 12345 becomes
    // 1406932606, and random(40) makes the first input 6 bytes long. The product stays below 2^63,
    // so nothing wraps. Only the first decode is under pcall; an error while encoding again or
    // decoding back fails the test. same() treats two NaNs as equal, because random bytes can form
    // one, and its second loop finds keys that exist only after the round trip. The final assert
    // proves that both outcomes really occurred.
    EXPECT_EQ(Run(R"LUA(
        assert(pb.loadfile(extra_path))
        local seed = 12345
        local function random(n) seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n end
        local function bytes(n) local t = {} for i = 1, n do t[i] = string.char(random(256)) end return table.concat(t) end
        local known = {"invalid varint value", "type mismatch for ", "unfinished bytes", "invalid bytes length",
                       "invalid fixed32 value", "invalid fixed64 value", "unknown type <unknown>", "end of group",
                       "unfinished group", "nested deeper than"}
        local function same(a, b, path)
            if type(a) ~= "table" or type(b) ~= "table" then
                if a ~= b and not (a ~= a and b ~= b) then error(path .. ": " .. tostring(a) .. " ~= " .. tostring(b)) end
                return
            end
            for k, v in pairs(a) do same(v, b[k], path .. "." .. tostring(k)) end
            for k in pairs(b) do if a[k] == nil then error(path .. "." .. tostring(k) .. " only after the round trip") end end
        end
        local samples = {
            pb.encode("kelvo.test.Player", {id = 1, name = "n", items = {{id = 2, label = "l"}}, stats = {a = 1},
                                            waypoints = {[1] = {x = 1}}, friends = {{id = 3}}, scores = {1, 2}}),
            pb.encode("kelvo.test.Envelope", {m1 = {a = 1}, item = {id = 1, bonus = 2}, packed_ids = {1, 2}, extra = {x = 1}, names = {[1] = "a"}}),
        }
        local types, decoded, failed = {}, 0, 0
        for name, _, kind in pb.types() do if kind ~= "enum" then types[#types + 1] = name end end
        local function try(typeName, input)
            local ok, value = pcall(pb.decode, typeName, input)
            if not ok then
                assert(type(value) == "string", "error is not a text")
                for _, text in ipairs(known) do if value:find(text, 1, true) then failed = failed + 1; return end end
                error("unexpected error from " .. typeName .. ": " .. value)
            end
            decoded = decoded + 1
            same(value, pb.decode(typeName, pb.encode(typeName, value)), typeName)
        end
        for _, typeName in ipairs(types) do
            for _ = 1, 150 do try(typeName, bytes(random(40))) end
            for _, sample in ipairs(samples) do
                for cut = 0, #sample - 1 do try(typeName, sample:sub(1, cut)) end
                for _ = 1, 40 do
                    local at = random(#sample) + 1
                    try(typeName, sample:sub(1, at - 1) .. string.char(random(256)) .. sample:sub(at + 1))
                end
            end
        end
        assert(decoded > 100 and failed > 100, ("decoded %d, failed %d"):format(decoded, failed))
    )LUA"),
              "");
}

// Schema bytes that are no FileDescriptorSet, or one cut short or changed: pb.load returns false
// and a position inside the bytes, or loads; the schemas loaded before keep working either way.
TEST_F(PbTest, MalformedSchemasAreRefusedOrLoadedWithoutHarm) {
    // "\10" is the tag of field 1 with a length, so "\10\255\255\255\255\15" announces 4294967295
    // bytes and then ends. A position may be #input + 1, one past the end, which makes 1 the only
    // valid answer for "". Cuts advance by 7 bytes to limit the number of loads. A changed set
    // that still loads may have replaced real definitions, which is why the true set is loaded
    // again before the last check.
    EXPECT_EQ(Run(R"LUA(
        local f = assert(io.open(schema_path, "rb")); local set = f:read("a"); f:close()
        local seed = 777
        local function random(n) seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n end
        local refused = 0
        local function try(input)
            local ok, position = pb.load(input)
            assert(math.type(position) == "integer" and position >= 1 and position <= #input + 1, "position")
            if not ok then refused = refused + 1 end
        end
        local inputs = {"", "\255", "\10\255\255\255\255\15", ("\10\1"):rep(50)}
        for _, input in ipairs(inputs) do try(input) end
        for cut = 1, #set - 1, 7 do try(set:sub(1, cut)) end
        for _ = 1, 300 do
            local at = random(#set) + 1
            try(set:sub(1, at - 1) .. string.char(random(256)) .. set:sub(at + 1))
        end
        assert(refused > 50, "refused " .. refused)
        -- Whatever those did, loading the real set again gives working types.
        assert(pb.load(set))
        eq(pb.decode("kelvo.test.Player", pb.encode("kelvo.test.Player", {id = 4, items = {{id = 1}}})).items[1].id, 1, "after")
    )LUA"),
              "");
}

}  // namespace
}  // namespace kelvo::test
