// The native Lua modules against the C++ they stand in for, measured in one run:
//  - "pb": pb.decode of a message of about 840 bytes (nested, repeated, map and 64-bit fields)
//    into Lua tables, and pb.encode of the decoded table, against the classes protoc --cpp_out
//    generates for the same schema (ParseFromString into a new message, SerializeToString into a
//    new string);
//  - "rapidjson": rapidjson.decode and rapidjson.encode of documents of booleans, floats,
//    integers, nulls, GUID strings, long paragraphs and a mixed one, against RapidJSON's own
//    Document::Parse into a new Document and a Writer over the parsed Document into a new buffer.
// Lua calls go through lua_pcall from C++ (about 0.1 us, small against what they measure). The
// goals are on the pb message and on the set of JSON documents taken together; each document's
// own ratio is printed for information.
#include <benchmark/benchmark.h>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "bench_player.pb.h"
#include "engine/luamodules/LuaModules.h"

namespace {

// ---- the pb message --------------------------------------------------------------------------

bench::Player MakePlayer() {
    bench::Player p;
    p.set_uid(7312048123456789LL);
    p.set_name("Aria the Bright");
    p.set_level(57);
    // This value is above the signed 64-bit maximum, so the message holds a number that a Lua
    // integer can carry only as the same bits read as negative: 18446744073709500000 becomes
    // -51616.
    p.set_exp(18446744073709500000ULL);
    p.set_gold(-1234567890123LL);
    p.set_login_time(1735689600123ULL);
    p.set_online(true);
    p.set_rating(1873.25);
    // 12.5, -3.25 and 100 are exact in binary, so going from float to Lua's double and back cannot
    // change them.
    p.mutable_pos()->set_x(12.5f);
    p.mutable_pos()->set_y(-3.25f);
    p.mutable_pos()->set_z(100.0f);
    const char* itemNames[] = {"Sword", "Shield", "Helmet", "Boots", "Ring of Fire", "Amulet", "Potion", "Scroll",
                               "Lantern", "Map of the North", "Rope", "Feather", "Compass"};
    // The bound repeats the length of itemNames by hand. Raising it without adding names would
    // read past the array.
    for (int i = 0; i < 13; ++i) {
        bench::Item* item = p.add_items();
        item->set_id(1000 + i * 37);
        item->set_name(itemNames[i]);
        // Item 6 gets a count beyond 32 bits (5000000000 against a maximum of 4294967295); the
        // others get 1 to 13, so small and large values both occur.
        item->set_count(i == 6 ? 5000000000LL : i + 1);
        item->set_quality(static_cast<uint32_t>(i % 5));
        for (int g = 0; g < 3; ++g) item->add_gems(i * 10 + g + 1);
    }
    const char* counters[] = {"kills", "deaths", "quests", "logins", "crafts", "trades", "duels", "raids"};
    // Shifting by 7 more bits each time makes the values grow from 1 and 129 to 2^49 + 7. The one
    // must be an int64_t, because the last shift, 49, is wider than a 32-bit int.
    for (int i = 0; i < 8; ++i) (*p.mutable_counters())[counters[i]] = (int64_t{1} << (i * 7)) + i;
    for (int i = 0; i < 6; ++i) {
        // Indexing the map inserts the entry on first use and returns a reference to it, so the
        // setters fill the skill in place. The id repeats the map key, 100 to 105.
        bench::Skill& skill = (*p.mutable_skills())[100 + i];
        skill.set_id(100 + i);
        skill.set_level(i + 3);
        skill.set_cooldown_until(1735689600000LL + i * 1500);
    }
    for (int i = 0; i < 16; ++i) p.add_friends(7312048000000000LL + i * 104729);
    for (const char* title : {"Dragon Slayer", "Master Alchemist", "Wanderer", "Keeper of the Gate", "First Blade"}) {
        p.add_titles(title);
    }
    p.set_role(bench::Player::MAGE);
    // The bytes are not text. The length is given by hand and has to match the number of escapes,
    // since a larger one would read past the literal.
    p.set_token(std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10", 16));
    return p;
}

// The message is serialized once, on first use, so the Lua and the generated benchmarks all work
// from the same bytes and the reference stays valid for the whole run.
const std::string& PlayerBytes() {
    static const std::string bytes = MakePlayer().SerializeAsString();
    return bytes;
}

// ---- the JSON documents ----------------------------------------------------------------------

using Allocator = rapidjson::Document::AllocatorType;

// Accept walks the value and sends each element to the writer, which appends text to the buffer.
// The result is copied out because the buffer ends with this function.
std::string Stringify(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Dashes go in before digits 8, 12, 16 and 20, which gives groups of 8-4-4-4-12 and 36 characters.
// Each call takes 32 draws from the caller's generator, so changing that number changes everything
// generated later.
std::string Guid(std::mt19937_64& random) {
    static const char kHex[] = "0123456789abcdef";
    std::string guid;
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) guid += '-';
        guid += kHex[random() % 16];
    }
    return guid;
}

// Words are added until the text has at least 600 bytes. The quotes and the newline in the list
// must be escaped in JSON, and the accented words are there as multi-byte characters, so a string
// cannot be handled as plain ASCII throughout.
std::string Paragraph(std::mt19937_64& random) {
    static const char* const kWords[] = {"the", "quest", "begins", "where", "ancient", "rivers", "meet", "and",
                                         "heroes", "gather", "under", "a", "silver", "moon,", "carrying",
                                         "\"old\"", "maps;", "café", "naïve", "über", "tales\n", "of", "gold."};
    std::string text;
    while (text.size() < 600) {
        if (!text.empty()) text += ' ';
        text += kWords[random() % (sizeof kWords / sizeof kWords[0])];
    }
    return text;
}

struct JsonDoc {
    std::string name;
    std::string text;
};

// Each document is about 100 to 200 KB of text, made the same way on every run.
const std::vector<JsonDoc>& JsonDocs() {
    // Built once and const from then on, so pointers to the elements, such as those Register
    // takes, stay valid.
    static const std::vector<JsonDoc> docs = [] {
        // One generator with a fixed seed feeds the fills in turn. Adding, removing or reordering
        // a document that draws from it changes the contents of the ones after it.
        std::mt19937_64 random(42);
        std::vector<JsonDoc> out;
        // Makes an array document, lets fill append to it with the document's own allocator, and
        // keeps only the text. The text must be made before doc goes out of scope, as the
        // allocator's memory goes with it.
        auto add = [&](const char* name, auto fill) {
            rapidjson::Document doc(rapidjson::kArrayType);
            fill(doc, doc.GetAllocator());
            out.push_back({name, Stringify(doc)});
        };
        add("booleans", [&](rapidjson::Document& d, Allocator& a) {
            for (int i = 0; i < 30000; ++i) d.PushBack(random() % 2 == 0, a);
        });
        add("floats", [&](rapidjson::Document& d, Allocator& a) {
            std::uniform_real_distribution<double> spread(-1e6, 1e6);
            // Dividing by 1 to 1000 varies the magnitude and gives most values long fractions.
            for (int i = 0; i < 8000; ++i) d.PushBack(spread(random) / static_cast<double>(1 + random() % 1000), a);
        });
        add("integers", [&](rapidjson::Document& d, Allocator& a) {
            for (int i = 0; i < 20000; ++i) {
                // The shift of 0 to 59 varies the number of digits: 59 leaves five bits, so 0 to
                // 31, while 0 keeps all 64, where a set top bit already makes the value negative.
                auto value = static_cast<int64_t>(random() >> (random() % 60));
                d.PushBack(i % 3 == 0 ? -value : value, a);
            }
        });
        add("nulls", [&](rapidjson::Document& d, Allocator&) {
            for (int i = 0; i < 30000; ++i) d.PushBack(rapidjson::Value(), d.GetAllocator());
        });
        add("guids", [&](rapidjson::Document& d, Allocator& a) {
            // Passing the allocator makes the value copy the characters. Without the copy it would
            // point into the temporary string, which is gone after this statement.
            for (int i = 0; i < 4000; ++i) d.PushBack(rapidjson::Value(Guid(random).c_str(), a), a);
        });
        add("paragraphs", [&](rapidjson::Document& d, Allocator& a) {
            for (int i = 0; i < 250; ++i) d.PushBack(rapidjson::Value(Paragraph(random).c_str(), a), a);
        });
        add("mixed", [&](rapidjson::Document& d, Allocator& a) {
            for (int i = 0; i < 600; ++i) {
                rapidjson::Value o(rapidjson::kObjectType);
                o.AddMember("id", i, a);
                o.AddMember("guid", rapidjson::Value(Guid(random).c_str(), a), a);
                o.AddMember("name", rapidjson::Value(("player " + std::to_string(i)).c_str(), a), a);
                o.AddMember("active", i % 3 != 0, a);
                o.AddMember("score", static_cast<double>(random() % 100000) / 7.0, a);
                o.AddMember("note", rapidjson::Value(), a);
                rapidjson::Value tags(rapidjson::kArrayType);
                // The tag numbers wrap at 17, so object 16 gets tag16, tag0 and tag1, and the same
                // strings recur across the document.
                for (int t = 0; t < 3; ++t) tags.PushBack(rapidjson::Value(("tag" + std::to_string((i + t) % 17)).c_str(), a), a);
                // AddMember moves the value and leaves tags null, so it has to be filled before
                // this line. The same holds for pos and for o below.
                o.AddMember("tags", tags, a);
                rapidjson::Value pos(rapidjson::kObjectType);
                pos.AddMember("x", static_cast<int>(random() % 2000) - 1000, a);
                pos.AddMember("y", static_cast<double>(random() % 2000) / 4.0, a);
                o.AddMember("pos", pos, a);
                d.PushBack(o, a);
            }
        });
        return out;
    }();
    return docs;
}

// ---- the Lua side ----------------------------------------------------------------------------

// One lua_State with the native modules, the pb schema loaded, and the functions measured kept
// as references.
class LuaSide {
public:
    // The order matters: the standard libraries provide require and assert, the native modules
    // must be registered before the chunk requires them, and the references are taken only once
    // the chunk has set the globals pb and rapidjson.
    LuaSide() : L(luaL_newstate()) {
        luaL_openlibs(L);
        engine::RegisterNativeModules(L);
        std::ifstream file(KELVO_BENCH_DESCRIPTOR_SET, std::ios::binary);
        // The extra parentheses around the first argument keep this from being parsed as a
        // function declaration.
        std::string set((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Pushed with its length, because a binary descriptor set can contain zero bytes.
        lua_pushlstring(L, set.data(), set.size());
        lua_setglobal(L, "schema");
        Check(luaL_dostring(L, R"LUA(
            pb, rapidjson = require "pb", require "rapidjson"
            assert(pb.load(schema), "the benchmark schema does not load")
        )LUA"));
        pbDecode = Ref("return pb.decode");
        pbEncode = Ref("return pb.encode");
        jsonDecode = Ref("return rapidjson.decode");
        jsonEncode = Ref("return rapidjson.encode");
    }
    ~LuaSide() { lua_close(L); }

    int Ref(const char* code) {
        // The || gives 0 or 1 instead of Lua's own status code, which is enough because Check only
        // compares with LUA_OK, which is 0. If loading fails, the call is skipped and the message
        // is left on top for Check.
        Check(luaL_loadstring(L, code) || lua_pcall(L, 0, 1, 0));
        return luaL_ref(L, LUA_REGISTRYINDEX);
    }

    // Expects the error message on top of the stack when status is not LUA_OK. It ends the
    // process, so callers carry on only after success.
    void Check(int status) {
        if (status == LUA_OK) return;
        std::fprintf(stderr, "Lua error: %s\n", lua_tostring(L, -1));
        std::exit(1);
    }

    // Calls the function of `ref` with the values pushed by `args` (their count), keeping the
    // first result on the stack.
    template <class Args>
    void Call(int ref, Args args) {
        // The function has to lie below its arguments, so it is pushed before args runs. That
        // shifts relative indices by one, which is why callbacks refer to earlier values by
        // absolute index. One result is always left, nil if the function returned nothing, and the
        // caller must pop it.
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        int count = args();
        Check(lua_pcall(L, count, 1, 0));
    }

    lua_State* L;
    int pbDecode = 0, pbEncode = 0, jsonDecode = 0, jsonEncode = 0;
};

// All Lua benchmarks share this one state, so each must leave the stack empty: the JSON ones count
// on their documents starting at index 1.
LuaSide& Lua() {
    static LuaSide side;
    return side;
}

// ---- pb --------------------------------------------------------------------------------------

void PbDecodeLua(benchmark::State& state) {
    LuaSide& lua = Lua();
    lua_State* L = lua.L;
    const std::string& bytes = PlayerBytes();
    // Pushed once outside the loop, so copying the bytes into Lua is not timed.
    lua_pushlstring(L, bytes.data(), bytes.size());
    int bytesIdx = lua_gettop(L);
    for (auto _ : state) {
        lua.Call(lua.pbDecode, [&] {
            lua_pushliteral(L, "bench.Player");
            lua_pushvalue(L, bytesIdx);
            return 2;
        });
        // Without this pop the stack would grow by one table per iteration. The dropped tables
        // become garbage, so collection work that falls inside the loop is part of the measured
        // time.
        lua_pop(L, 1);
    }
    lua_settop(L, 0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void PbDecodeGenerated(benchmark::State& state) {
    const std::string& bytes = PlayerBytes();
    for (auto _ : state) {
        // A new message each time puts its allocations and destruction in the measurement, as the
        // Lua side also builds new tables for every decode.
        bench::Player player;
        bool ok = player.ParseFromString(bytes);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(player);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void PbEncodeLua(benchmark::State& state) {
    LuaSide& lua = Lua();
    lua_State* L = lua.L;
    const std::string& bytes = PlayerBytes();
    // Decodes once before timing and leaves the table on the stack as the input of every encode.
    lua.Call(lua.pbDecode, [&] {
        lua_pushliteral(L, "bench.Player");
        lua_pushlstring(L, bytes.data(), bytes.size());
        return 2;
    });
    int table = lua_gettop(L);
    size_t size = 0;
    for (auto _ : state) {
        lua.Call(lua.pbEncode, [&] {
            lua_pushliteral(L, "bench.Player");
            lua_pushvalue(L, table);
            return 2;
        });
        // For a string this is its length in bytes, and it must be read before the pop.
        size = lua_rawlen(L, -1);
        lua_pop(L, 1);
    }
    lua_settop(L, 0);
    // Only the size is compared: protobuf does not fix the order of map entries, so equal messages
    // may differ in their bytes, but reordering entries does not change the total.
    if (size != bytes.size()) state.SkipWithError("pb.encode did not give the generated code's size");
}

void PbEncodeGenerated(benchmark::State& state) {
    bench::Player player;
    player.ParseFromString(PlayerBytes());
    for (auto _ : state) {
        std::string out;
        player.SerializeToString(&out);
        benchmark::DoNotOptimize(out);
    }
}

// ---- rapidjson -------------------------------------------------------------------------------

void JsonDecodeLua(benchmark::State& state, std::vector<const JsonDoc*> docs) {
    LuaSide& lua = Lua();
    lua_State* L = lua.L;
    // The texts take indices 1 to n. The seven documents, the function and its argument fit in the
    // 20 free slots Lua guarantees to C code; a much longer list would need lua_checkstack.
    for (const JsonDoc* doc : docs) lua_pushlstring(L, doc->text.data(), doc->text.size());
    size_t bytes = 0;
    for (const JsonDoc* doc : docs) bytes += doc->text.size();
    for (auto _ : state) {
        for (int i = 1; i <= static_cast<int>(docs.size()); ++i) {
            lua.Call(lua.jsonDecode, [&] {
                lua_pushvalue(L, i);
                return 1;
            });
            if (!lua_istable(L, -1)) state.SkipWithError("rapidjson.decode failed");
            lua_pop(L, 1);
        }
    }
    lua_settop(L, 0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void JsonDecodeCpp(benchmark::State& state, std::vector<const JsonDoc*> docs) {
    size_t bytes = 0;
    for (const JsonDoc* doc : docs) bytes += doc->text.size();
    for (auto _ : state) {
        for (const JsonDoc* doc : docs) {
            rapidjson::Document parsed;
            // This Parse reads the text without modifying it, so the same text serves every
            // iteration.
            parsed.Parse(doc->text.data(), doc->text.size());
            if (parsed.HasParseError()) state.SkipWithError("Document::Parse failed");
            benchmark::DoNotOptimize(parsed);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void JsonEncodeLua(benchmark::State& state, std::vector<const JsonDoc*> docs) {
    LuaSide& lua = Lua();
    lua_State* L = lua.L;
    for (const JsonDoc* doc : docs) {
        // Each call leaves its decoded table on the stack, so document i ends up at index i for
        // the timed loop.
        lua.Call(lua.jsonDecode, [&] {
            lua_pushlstring(L, doc->text.data(), doc->text.size());
            return 1;
        });
    }
    for (auto _ : state) {
        for (int i = 1; i <= static_cast<int>(docs.size()); ++i) {
            lua.Call(lua.jsonEncode, [&] {
                lua_pushvalue(L, i);
                return 1;
            });
            if (!lua_isstring(L, -1)) state.SkipWithError("rapidjson.encode failed");
            lua_pop(L, 1);
        }
    }
    lua_settop(L, 0);
}

void JsonEncodeCpp(benchmark::State& state, std::vector<const JsonDoc*> docs) {
    // Sized up front and parsed in place, outside the timed loop, so only the writing is measured.
    std::vector<rapidjson::Document> parsed(docs.size());
    for (size_t i = 0; i < docs.size(); ++i) parsed[i].Parse(docs[i]->text.data(), docs[i]->text.size());
    for (auto _ : state) {
        for (const rapidjson::Document& doc : parsed) {
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            doc.Accept(writer);
            benchmark::DoNotOptimize(buffer.GetString());
        }
    }
}

// The names built here are the keys main passes to the reporter, so a change to one must be made
// in both places.
void Register() {
    benchmark::RegisterBenchmark("pb/decode/lua", PbDecodeLua);
    benchmark::RegisterBenchmark("pb/decode/generated", PbDecodeGenerated);
    benchmark::RegisterBenchmark("pb/encode/lua", PbEncodeLua);
    benchmark::RegisterBenchmark("pb/encode/generated", PbEncodeGenerated);
    std::vector<const JsonDoc*> all;
    for (const JsonDoc& doc : JsonDocs()) all.push_back(&doc);
    auto both = [](const std::string& name, const std::vector<const JsonDoc*>& docs) {
        benchmark::RegisterBenchmark(("json/decode/lua/" + name).c_str(), JsonDecodeLua, docs);
        benchmark::RegisterBenchmark(("json/decode/cpp/" + name).c_str(), JsonDecodeCpp, docs);
        benchmark::RegisterBenchmark(("json/encode/lua/" + name).c_str(), JsonEncodeLua, docs);
        benchmark::RegisterBenchmark(("json/encode/cpp/" + name).c_str(), JsonEncodeCpp, docs);
    };
    // One iteration handles every document, so those that take longest weigh most in the combined
    // ratio.
    both("all", all);
    for (const JsonDoc* doc : all) both(doc->name, {doc});
}

}  // namespace

int main(int argc, char** argv) {
    // Benchmarks must be registered before Run. This also generates the documents, so that work
    // stays out of the timings.
    Register();
    std::printf("pb message: %zu bytes; JSON documents:", PlayerBytes().size());
    // Integer division rounds down, so a text of 2047 bytes would show as 1 KB.
    for (const JsonDoc& doc : JsonDocs()) std::printf(" %s %zu KB", doc.name.c_str(), doc.text.size() / 1024);
    std::printf("\n");
    return kelvo::bench::Run(argc, argv, [](kelvo::bench::RatioReporter& r) {
        r.AtMostTimes("pb decode into Lua tables vs generated ParseFromString", "pb/decode/lua", "pb/decode/generated", 3.5);
        r.AtMostTimes("pb encode of Lua tables vs generated SerializeToString", "pb/encode/lua", "pb/encode/generated", 6.0);
        r.AtMostTimes("rapidjson decode of the documents vs Document::Parse", "json/decode/lua/all", "json/decode/cpp/all", 1.7);
        r.AtMostTimes("rapidjson encode of the documents vs Writer", "json/encode/lua/all", "json/encode/cpp/all", 1.15);
        // These names come from the same list Register walks, so a document added there gets its
        // two lines here without further changes.
        for (const JsonDoc& doc : JsonDocs()) {
            r.TimesOnly(("  decode " + doc.name).c_str(), "json/decode/lua/" + doc.name, "json/decode/cpp/" + doc.name);
            r.TimesOnly(("  encode " + doc.name).c_str(), "json/encode/lua/" + doc.name, "json/encode/cpp/" + doc.name);
        }
    });
}
