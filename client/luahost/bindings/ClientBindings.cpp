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
    RegisterWidgets(env);
    RegisterInteraction(env);
    RegisterSkeleton(env);
    RegisterNet(env);
    // The engine rooms the screens stand on: curves first, since tweens and particles take them.
    RegisterAnim(env);
    RegisterRender(env);
    RegisterTween(env);
    RegisterPhysics(env);
    RegisterParticles(env);
    // Language-specific textures on the visuals above.
    RegisterLanguageEffect(env);
    RegisterDiagnostics(env);
    // Battle helpers and rendering effects, on the cameras, curves and colliders above.
    RegisterBattle(env);
    RegisterEffects(env);
}
