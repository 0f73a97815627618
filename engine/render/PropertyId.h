#pragma once
// Shader property names as small integers, so passes that set the same properties every frame
// ("_BlurMipDown3") look them up once. Ids are stable for the life of the process. Main thread.
#include <string>
#include <string_view>

namespace engine {

int ShaderPropertyId(std::string_view name);
// The name behind an id; empty for an id never handed out.
const std::string& PropertyName(int id);

}  // namespace engine
