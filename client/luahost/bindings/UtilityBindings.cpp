// The static helpers built so far: hashing, the center-exchange cipher, the shared shader pack,
// graying (three and four arguments) and releasing cached memory.
#include "client/luahost/bindings/BindingSupport.h"
#include "client/util/Utility.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/Shader.h"

namespace kelvo::bindings {

void RegisterUtility(engine::LuaEnv& env) {
    env.Class<Utility>("Utility")
        .StaticReadOnly("ShaderPack", [] { return Utility::ShaderPack; })
        .Static("GetMD5Hash", &Utility::GetMD5Hash)
        .Static("GetCommonHash", &Utility::GetCommonHash)
        .Static("PreloadShader", &Utility::PreloadShader)
        .Static("FindShader", &Utility::FindShader)
        .Static("UnloadShaderNow", &Utility::UnloadShaderNow)
        .Static("SetGraying", [](engine::SceneObject* obj, bool isGraying, bool isGrayChildren) {
            Utility::SetGraying(obj, isGraying, isGrayChildren);
        })
        .Static("SetGraying", [](engine::SceneObject* obj, bool isGraying, engine::Color color, bool isGrayChildren) {
            Utility::SetGraying(obj, isGraying, color, isGrayChildren);
        })
        .Static("ClearMemory", &Utility::ClearMemory);
}

}  // namespace kelvo::bindings
