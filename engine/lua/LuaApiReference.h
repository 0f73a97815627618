#pragma once
// The game author's reference of one environment: every class Lua can reach, with its base, its
// constructors, statics, properties, methods and enumerations and their Lua types, then the global
// functions and enumerations, as Markdown. Written from what the registrations recorded
// (LuaEnv::api), in a stable order (classes and members by name, overloads as registered), so the
// same bindings always give the same text.
//
// The text is checked against the environment's Lua tables as well: a member present there that
// no registration described (bound through the raw Lua API), or a type in a signature whose class
// was never registered, is listed in `problems`. Main thread.
#include <string>
#include <vector>

namespace engine {

class LuaEnv;

std::string WriteLuaApiReference(LuaEnv& env, std::vector<std::string>* problems);

}  // namespace engine
