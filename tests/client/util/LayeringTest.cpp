// The client's rooms reach one another one way only: util is the ground floor and includes
// nothing of client/, nothing but boot knows boot, and where a lower room must call a higher one
// (the language manager and the SDK bridge calling Lua, the asset manager calling Lua or the
// language rules) it exposes a hook that the higher room installs. The rules are read from the
// sources' include lines, so a new upward include fails here before it tangles the build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Rule {
    const char* room;
    std::set<std::string> forbidden;  // "*": every other room
};

// Every `#include "client/<room>/..."` of the room's sources, as "file: room".
std::vector<std::string> IncludesOf(const fs::path& roomDir, const std::string& room, const Rule& rule) {
    static const std::regex include(R"(^\s*#\s*include\s*"client/([A-Za-z0-9_]+)/)");
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(roomDir)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            std::smatch match;
            if (!std::regex_search(line, match, include)) continue;
            const std::string target = match[1];
            if (target == room) continue;
            if (rule.forbidden.count("*") || rule.forbidden.count(target))
                found.push_back(fs::relative(entry.path(), roomDir.parent_path()).string() + ": " + target);
        }
    }
    return found;
}

TEST(Layering, RoomsIncludeOnlyWhatLiesBelowThem) {
    const fs::path client = fs::path(KELVO_SOURCE_TREE) / "client";
    ASSERT_TRUE(fs::is_directory(client / "util")) << client;

    const Rule rules[] = {
        {"util", {"*"}},
        {"update", {"assets", "luahost", "platform", "boot"}},
        {"assets", {"luahost", "i18n", "boot"}},
        {"i18n", {"luahost", "boot"}},
        {"platform", {"luahost", "boot"}},
        {"pools", {"luahost", "boot"}},
        {"audio", {"luahost", "boot"}},
        {"luahost", {"boot"}},
    };
    for (const Rule& rule : rules) {
        const fs::path dir = client / rule.room;
        if (!fs::is_directory(dir)) continue;
        EXPECT_EQ(IncludesOf(dir, rule.room, rule), std::vector<std::string>{}) << "client/" << rule.room << " reaches up";
    }
}

}  // namespace
