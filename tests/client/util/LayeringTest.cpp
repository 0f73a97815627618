// The client's rooms reach one another one way only: util is the ground floor and includes
// nothing of client/, nothing but boot knows boot, and where a lower room must call a higher one
// (the language manager, the SDK bridge and the network manager calling Lua, the asset manager
// calling Lua or the language rules, the update window loading through the asset manager) it
// exposes a hook that the higher room installs. The rules are read from the sources, so a new
// upward reach fails here before it tangles the build. Two kinds of reach count:
//  - an include line `#include "client/<room>/..."`;
//  - a forward declaration (`class X;`, `struct X;`) of a type that another room defines, which
//    lets a room hold a higher room's objects without including it.
//
// A rule either names the rooms a room may reach (`Only`), which is how every room written from
// now on is held, or the rooms it must not (`Not`), for the rooms that were here first. A room
// whose folder does not exist yet is skipped, so its rule can be written before it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

using namespace kelvo;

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

// One place in a room's sources that reaches another client room, as "file: room" for an include
// and "file: room (Type)" for a forward declaration.
using Finding = std::string;

std::vector<fs::path> Sources(const fs::path& roomDir) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(roomDir)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp")) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every `#include "client/<room>/..."` of the room's sources that its rule does not allow.
std::vector<Finding> ForbiddenIncludes(const fs::path& roomDir, const Rule& rule) {
    static const std::regex include(R"(^\s*#\s*include\s*"client/([A-Za-z0-9_]+)/)");
    std::vector<Finding> found;
    for (const fs::path& file : Sources(roomDir)) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            std::smatch match;
            if (!std::regex_search(line, match, include)) continue;
            const std::string target = match[1];
            if (target == rule.room || rule.Allows(target)) continue;
            found.push_back(fs::relative(file, roomDir.parent_path()).string() + ": " + target);
        }
    }
    return found;
}

// The class and struct names a source defines and forward-declares, qualified by the namespaces
// and classes around them ("kelvo::BundleRequest", "kelvo::DownloadedList::Table"). A small scan,
// not a parser: comments, literals and preprocessor lines are dropped, braces are matched, and
// `class X` counts only where a body (`{`, or a base list) or a `;` follows the name.
struct Declarations {
    std::set<std::string> defined;
    std::set<std::string> declared;
};

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsWord(const std::string& token) { return !token.empty() && IsWordChar(token[0]) && !std::isdigit(static_cast<unsigned char>(token[0])); }

std::vector<std::string> Tokens(const std::string& source) {
    std::vector<std::string> tokens;
    const std::size_t n = source.size();
    std::size_t i = 0;
    bool lineStart = true;
    while (i < n) {
        const char c = source[i];
        if (c == '\n') {
            lineStart = true;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (lineStart && c == '#') {  // a preprocessor line, with its continuations
            while (i < n && source[i] != '\n') i += source[i] == '\\' && i + 1 < n ? 2 : 1;
            continue;
        }
        lineStart = false;
        if (source.compare(i, 2, "//") == 0) {
            while (i < n && source[i] != '\n') ++i;
        } else if (source.compare(i, 2, "/*") == 0) {
            const std::size_t end = source.find("*/", i + 2);
            i = end == std::string::npos ? n : end + 2;
        } else if (c == 'R' && i + 1 < n && source[i + 1] == '"') {  // a raw string: R"delim( ... )delim"
            const std::size_t open = source.find('(', i);
            const std::string close = ")" + source.substr(i + 2, open - i - 2) + "\"";
            const std::size_t end = open == std::string::npos ? std::string::npos : source.find(close, open);
            i = end == std::string::npos ? n : end + close.size();
        } else if (c == '"' || c == '\'') {
            ++i;
            while (i < n && source[i] != c) i += source[i] == '\\' ? 2 : 1;
            ++i;
        } else if (IsWordChar(c)) {
            // A word; in a number, ' separates digits (1'000) and opens no literal.
            const std::size_t start = i;
            const bool number = std::isdigit(static_cast<unsigned char>(c)) != 0;
            while (i < n && (IsWordChar(source[i]) || (number && source[i] == '\'' && i + 1 < n && IsWordChar(source[i + 1])))) ++i;
            tokens.push_back(source.substr(start, i - start));
        } else if (source.compare(i, 2, "::") == 0) {
            tokens.emplace_back("::");
            i += 2;
        } else {
            tokens.emplace_back(1, c);
            ++i;
        }
    }
    return tokens;
}

Declarations Declared(const std::string& source) {
    Declarations out;
    const std::vector<std::string> t = Tokens(source);
    // One entry per open brace: the name it contributes to qualified names ("" for a block).
    std::vector<std::string> scopes;
    std::optional<std::string> pending;  // the namespace or class whose brace comes next
    auto qualified = [&](const std::string& name) {
        std::string q;
        for (const std::string& s : scopes)
            if (!s.empty()) q += s + "::";
        return q + name;
    };
    for (std::size_t i = 0; i < t.size(); ++i) {
        const std::string& tok = t[i];
        if (tok == "{") {
            scopes.push_back(pending.value_or(std::string()));
            pending.reset();
        } else if (tok == "}") {
            if (!scopes.empty()) scopes.pop_back();
        } else if (tok == ";") {
            pending.reset();
        } else if (tok == "namespace") {
            std::string name;  // "a::b" for a nested definition, "" for an anonymous one
            std::size_t j = i + 1;
            while (j < t.size() && t[j] != "{" && t[j] != ";" && t[j] != "=") name += t[j++];
            if (j < t.size() && t[j] == "{") pending = name;
            i = j - 1;
        } else if (tok == "class" || tok == "struct" || tok == "union") {
            const std::string before = i > 0 ? t[i - 1] : std::string();
            // `enum class`, template parameters, and elaborated types such as `struct stat st`.
            if (before == "enum" || before == "<" || before == ",") continue;
            std::string name;  // "X", or "Outer::X" for a nested class defined outside its outer one
            std::size_t j = i + 1;
            if (j < t.size() && IsWord(t[j])) {
                name = t[j++];
                while (j + 1 < t.size() && t[j] == "::" && IsWord(t[j + 1])) {
                    name += "::" + t[j + 1];
                    j += 2;
                }
            }
            if (j < t.size() && t[j] == "final") ++j;
            if (name.empty() || j >= t.size()) continue;
            if (t[j] == ";") {
                out.declared.insert(qualified(name));
            } else if (t[j] == "{" || t[j] == ":") {
                out.defined.insert(qualified(name));
                pending = name;
                i = j - 1;
                // Skip the base list: the brace that ends it opens the body.
                while (i + 1 < t.size() && t[i + 1] != "{" && t[i + 1] != ";") ++i;
            }
        }
    }
    return out;
}

// room → the types its sources define.
std::map<std::string, std::set<std::string>> DefinedTypes(const fs::path& clientDir) {
    std::map<std::string, std::set<std::string>> types;
    for (const auto& entry : fs::directory_iterator(clientDir)) {
        if (!entry.is_directory()) continue;
        std::set<std::string>& room = types[entry.path().filename().string()];
        for (const fs::path& file : Sources(entry.path())) {
            const Declarations d = Declared(ReadAll(file));
            room.insert(d.defined.begin(), d.defined.end());
        }
    }
    return types;
}

// Every forward declaration in the room's sources of a type that only rooms its rule does not
// allow define.
std::vector<Finding> ForbiddenDeclarations(const fs::path& roomDir, const Rule& rule,
                                           const std::map<std::string, std::set<std::string>>& types) {
    std::vector<Finding> found;
    auto definedIn = [&](const std::string& room, const std::string& type) {
        auto it = types.find(room);
        return it != types.end() && it->second.count(type) > 0;
    };
    for (const fs::path& file : Sources(roomDir)) {
        for (const std::string& type : Declared(ReadAll(file)).declared) {
            if (definedIn(rule.room, type)) continue;
            std::vector<std::string> owners;
            bool allowed = false;
            for (const auto& [room, defined] : types) {
                if (room == rule.room || !defined.count(type)) continue;
                owners.push_back(room);
                allowed = allowed || rule.Allows(room);
            }
            if (allowed) continue;
            for (const std::string& owner : owners)
                found.push_back(fs::relative(file, roomDir.parent_path()).string() + ": " + owner + " (" + type + ")");
        }
    }
    return found;
}

const std::vector<Rule>& Rules() {
    static const std::vector<Rule> rules = {
        {"util", Rule::Not, {"*"}},
        // The hot update, bottom to top: its file formats, the downloads, the state machine, the
        // window and boxes. The formats know no UI and no language; the download task takes its
        // failure box's texts from the state machine that runs it.
        {"updatefiles", Rule::Only, {"util"}},
        {"download", Rule::Only, {"util", "updatefiles"}},
        {"update", Rule::Only, {"util", "updatefiles", "download", "i18n"}},
        {"updateui", Rule::Only, {"util", "updatefiles", "download", "update"}},
        {"assets", Rule::Not, {"update", "updateui", "luahost", "i18n", "boot"}},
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

TEST(Layering, RoomsForwardDeclareOnlyTypesOfRoomsBelowThem) {
    const fs::path client = fs::path(KELVO_SOURCE_TREE) / "client";
    const auto types = DefinedTypes(client);
    ASSERT_TRUE(types.count("assets") && types.at("assets").count("kelvo::BundleRequest"))
        << "the scan no longer finds the classes the rooms define";
    for (const Rule& rule : Rules()) {
        const fs::path dir = client / rule.room;
        if (!fs::is_directory(dir)) continue;
        EXPECT_EQ(ForbiddenDeclarations(dir, rule, types), std::vector<Finding>{})
            << "client/" << rule.room << " holds a higher room's type";
    }
}

// The checks themselves: an include or a forward declaration its rule forbids is reported, file
// and room; one of a room below, of the room itself or of a type no room defines is not.
TEST(Layering, AnUpwardIncludeOrForwardDeclarationIsReported) {
    kelvo::test::TempDir dir;
    const fs::path root = dir.path();
    fs::create_directories(root / "net" / "detail");
    fs::create_directories(root / "luahost");
    fs::create_directories(root / "pools");
    std::ofstream(root / "net" / "detail" / "Up.cpp") << "#include \"client/util/Settings.h\"\n"
                                                          "  #  include \"client/luahost/XLuaManager.h\"\n"
                                                          "#include \"engine/core/Log.h\"\n";
    std::ofstream(root / "luahost" / "Host.h") << "namespace kelvo {\n"
                                                 "class Host final : public Base<int> {\n"
                                                 "    struct Inner { int x; };\n"
                                                 "    enum class Mode : int { A };\n"
                                                 "};\n"
                                                 "}  // namespace kelvo\n";
    std::ofstream(root / "pools" / "Pool.h") << "namespace kelvo { struct Pool {}; }\n";
    std::ofstream(root / "net" / "Client.h") << "// class Commented;\n"
                                               "namespace engine { class Host; }\n"
                                               "namespace kelvo {\n"
                                               "class Host;\n"
                                               "struct Pool;\n"
                                               "class Client;\n"
                                               "class Client { const char* s = \"class Host;\"; };\n"
                                               "template <class T> struct Box;\n"
                                               "namespace {\n"
                                               "struct stat st;\n"
                                               "}\n"
                                               "}  // namespace kelvo\n";
    const Rule net{"net", Rule::Only, {"util", "pools"}};
    EXPECT_EQ(ForbiddenIncludes(root / "net", net), std::vector<Finding>{"net/detail/Up.cpp: luahost"});
    const auto types = DefinedTypes(root);
    EXPECT_EQ(types.at("luahost"), (std::set<std::string>{"kelvo::Host", "kelvo::Host::Inner"}));
    EXPECT_EQ(ForbiddenDeclarations(root / "net", net, types), std::vector<Finding>{"net/Client.h: luahost (kelvo::Host)"});
    const Rule old{"net", Rule::Not, {"boot"}};
    EXPECT_EQ(ForbiddenIncludes(root / "net", old), std::vector<Finding>{});
    EXPECT_EQ(ForbiddenDeclarations(root / "net", old, types), std::vector<Finding>{});
}

}  // namespace
