// The baseline of the bound-call benchmark: this file builds the binding without the patch check.
#define KELVO_LUA_BINDING_PATCH_CHECK 0
#include "bench/patch/PatchBenchClass.h"

void RegisterUncheckedScale(engine::LuaEnv& env) {
    env.Class<PatchBenchClass>("PatchBench").Static("Unchecked", [](int value) { return value * 3 + 1; });
}
