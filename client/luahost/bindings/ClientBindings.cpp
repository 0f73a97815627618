#include "client/luahost/bindings/ClientBindings.h"

#include "client/luahost/bindings/BindingSupport.h"

void RegisterClientBindings(engine::LuaEnv& env) {
    using namespace kelvo::bindings;
    // Engine classes first: the framework's components and assets derive from them.
    RegisterEngine(env);
    RegisterBoot(env);
    RegisterAssets(env);
    RegisterLaterUpdate(env);
    RegisterPools(env);
    RegisterI18n(env);
    RegisterAudio(env);
    RegisterPlatform(env);
    RegisterUtility(env);
    RegisterLuaHost(env);
    RegisterUi(env);
    RegisterNet(env);
    RegisterDiagnostics(env);
}
