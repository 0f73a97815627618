#pragma once
// The class whose bound statics the patch benchmark calls from Lua.
#include "engine/lua/LuaEnv.h"

struct PatchBenchClass {};

// Binds PatchBench.Unchecked (the same body as PatchBench.Checked) built without the patch check.
void RegisterUncheckedScale(engine::LuaEnv& env);
