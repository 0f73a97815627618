// The client's rooms reach one another one way only: util is the ground floor and includes
// nothing of client/, nothing but boot knows boot, and where a lower room must call a higher one
// (the language manager, the SDK bridge and the network manager calling Lua, the asset manager
// calling Lua or the language rules) it exposes a hook that the higher room installs. The rules are
// read from the sources' include lines, so a new upward include fails here before it tangles the
// build.
//
// A rule either names the rooms a room may include (`Only`), which is how every room written from
// now on is held, or the rooms it must not (`Not`), for the rooms that were here first. A room
// whose folder does not exist yet is skipped, so its rule can be written before it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

struct Rule {
    enum Kind { Only, Not };
    const char* room;
    Kind kind;
    std::set<std::string> rooms;  // with Not, "*" stands for every other room

    bool Allows(const std::string& target) const {
        if (kind == Only) return rooms.count(target) > 0;
        return !rooms.count("*") && !rooms.count(target);
    }
};

// One place in a room's sources that names another client room, as "file: room".
using Finding = std::string;

// Every `#include "client/<room>/..."` of the room's sources that its rule does not allow.
std::vector<Finding> ForbiddenIncludes(const fs::path& roomDir, const Rule& rule) {
    static const std::regex include(R"(^\s*#\s*include\s*"client/([A-Za-z0-9_]+)/)");
    std::vector<Finding> found;
    for (const auto& entry : fs::recursive_directory_iterator(roomDir)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            std::smatch match;
            if (!std::regex_search(line, match, include)) continue;
            const std::string target = match[1];
            if (target == rule.room || rule.Allows(target)) continue;
            found.push_back(fs::relative(entry.path(), roomDir.parent_path()).string() + ": " + target);
        }
    }
    return found;
}

const std::vector<Rule>& Rules() {
    static const std::vector<Rule> rules = {
        {"util", Rule::Not, {"*"}},
        {"update", Rule::Not, {"assets", "luahost", "platform", "boot"}},
        {"assets", Rule::Not, {"luahost", "i18n", "boot"}},
        {"i18n", Rule::Not, {"luahost", "boot"}},
        {"platform", Rule::Not, {"luahost", "boot"}},
        {"pools", Rule::Not, {"luahost", "boot"}},
        {"audio", Rule::Not, {"luahost", "boot"}},
        {"luahost", Rule::Not, {"boot"}},
        // Lua is reached through NetManager's dispatch hook; the event records come from the pools.
        {"net", Rule::Only, {"util", "pools"}},
        // The rooms still to come stand on engine and util, plus what they need below them; Lua
        // and the configuration record above them are reached through hooks.
        {"diagnostics", Rule::Only, {"util", "pools", "ui"}},  // stopwatch pool, pointer routing
        {"battle", Rule::Only, {"util"}},
        {"ui", Rule::Only, {"util", "assets", "i18n"}},  // sprites and fonts from packs, localised texts
        {"effects", Rule::Only, {"util"}},
    };
    return rules;
}

TEST(Layering, RoomsIncludeOnlyWhatLiesBelowThem) {
    const fs::path client = fs::path(KELVO_SOURCE_TREE) / "client";
    ASSERT_TRUE(fs::is_directory(client / "util")) << client;
    for (const Rule& rule : Rules()) {
        const fs::path dir = client / rule.room;
        if (!fs::is_directory(dir)) continue;
        EXPECT_EQ(ForbiddenIncludes(dir, rule), std::vector<Finding>{}) << "client/" << rule.room << " reaches up";
    }
}

// The check itself: a room with an include its rule forbids is reported, file and room.
TEST(Layering, AnIncludeUpTheHouseIsReported) {
    kelvo::test::TempDir dir;
    const fs::path root = dir.path();
    fs::create_directories(root / "net" / "detail");
    std::ofstream(root / "net" / "detail" / "Up.cpp") << "#include \"client/util/Settings.h\"\n"
                                                          "  #  include \"client/luahost/XLuaManager.h\"\n"
                                                          "#include \"engine/core/Log.h\"\n";
    const Rule net{"net", Rule::Only, {"util", "pools"}};
    EXPECT_EQ(ForbiddenIncludes(root / "net", net), std::vector<Finding>{"net/detail/Up.cpp: luahost"});
    const Rule old{"net", Rule::Not, {"boot"}};
    EXPECT_EQ(ForbiddenIncludes(root / "net", old), std::vector<Finding>{});
}

}  // namespace
