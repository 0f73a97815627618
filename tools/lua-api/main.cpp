// kelvo-lua-api: the game author's reference of everything the client binds for Lua, written from
// the binding registrations themselves (RegisterClientBindings on a fresh environment).
//
//   kelvo-lua-api                 prints the reference
//   kelvo-lua-api --write FILE    writes it (docs/lua-api.md)
//   kelvo-lua-api --check FILE    exit 1 when FILE differs from what the bindings give now, or when
//                                 a bound member has no recorded signature or names a class Lua
//                                 cannot see
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "client/luahost/bindings/ClientBindings.h"
#include "engine/lua/LuaApiReference.h"
#include "engine/lua/LuaEnv.h"

using namespace kelvo;

namespace {

constexpr const char* kHeader = R"(# Lua API reference

Every class, member and enumeration the client binds for a Lua game, with the Lua types of the
arguments and results. This file is written by `kelvo-lua-api` from the binding registrations
(client/luahost/bindings); do not edit it by hand. After changing a binding, run
`build/bin/kelvo-lua-api --write docs/lua-api.md`; the test suite fails while this file is stale.
How a game is put together is in [lua-game.md](lua-game.md).

Notation:

- `Class(...)` calls a constructor, `Class.name(...)` a static function, `obj:name(...)` a method,
  `obj.name` and `Class.name` read (and, unless marked read-only, write) a property.
- `(A, B): R` takes an A and a B and returns an R; no `: R` returns nothing. Several lines with one
  name are overloads, chosen by the number and Lua types of the arguments.
- `number` is any Lua number, `integer` one with an integer value, `{T}` a sequence of T (no holes),
  `{[K]: V}` a table from K to V, `T?` a T or nil, `any` any Lua value, `class` a class table
  (`Image`) or its name (`"Image"`). A class name as a type is an object of that class or of a
  class derived from it; object results are nil when there is no object, and an object destroyed
  while Lua holds it reads as nil in `IsNull(obj)`.
- Enumerations are tables of integers; a parameter typed by an enumeration takes one of its values.
- A class with a base has every member of the base too.

)";

std::string Reference(std::vector<std::string>& problems) {
    engine::LuaEnv env;
    RegisterClientBindings(env);
    return std::string(kHeader) + engine::WriteLuaApiReference(env, &problems);
}

bool ReadFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

// The first line where the two texts part, for the message.
std::string FirstDifference(const std::string& a, const std::string& b) {
    std::istringstream x(a), y(b);
    std::string la, lb;
    for (int line = 1;; ++line) {
        const bool ga = static_cast<bool>(std::getline(x, la)), gb = static_cast<bool>(std::getline(y, lb));
        if (!ga && !gb) return "(no difference)";
        if (!ga || !gb || la != lb)
            return "line " + std::to_string(line) + ":\n  file:     " + (ga ? la : "(end)") + "\n  bindings: " + (gb ? lb : "(end)");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> problems;
    const std::string text = Reference(problems);
    for (const std::string& p : problems) std::cerr << "kelvo-lua-api: " << p << "\n";

    if (args.empty()) {
        std::cout << text;
        return problems.empty() ? 0 : 1;
    }
    if (args.size() == 2 && args[0] == "--write") {
        std::ofstream out(args[1], std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::cerr << "kelvo-lua-api: cannot write " << args[1] << "\n";
            return 2;
        }
        return problems.empty() ? 0 : 1;
    }
    if (args.size() == 2 && args[0] == "--check") {
        std::string committed;
        if (!ReadFile(args[1], committed)) {
            std::cerr << "kelvo-lua-api: cannot read " << args[1] << "\n";
            return 2;
        }
        if (committed != text) {
            std::cerr << "kelvo-lua-api: " << args[1] << " is stale; first difference at " << FirstDifference(committed, text)
                      << "\nRegenerate it: build/bin/kelvo-lua-api --write " << args[1] << "\n";
            return 1;
        }
        return problems.empty() ? 0 : 1;
    }
    std::cerr << "usage: kelvo-lua-api [--write FILE | --check FILE]\n";
    return 2;
}
