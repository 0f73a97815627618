#pragma once
// Materials that draw one atlas page through a material other than the page's own: a base
// material (or, without one, a new material of `defaultShader`) showing the page's picture. One
// such material is shared by every drawer asking for the same base and picture, which is what lets
// neighbouring skeletons of one page batch. The cache holds its materials weakly: they live as
// long as a drawer uses them. Main thread.
#include <memory>

#include "engine/packs/Material.h"
#include "engine/packs/Texture.h"

namespace engine {

std::shared_ptr<Material> PageMaterialFor(const std::shared_ptr<Material>& base, const char* defaultShader,
                                          const std::shared_ptr<Texture>& picture);

}  // namespace engine
