/*
 * Turns the stored object tree into live scene objects, unless the template is destroyed.
 */
#include "engine/packs/Template.h"

namespace engine {

SceneObject* Template::Instantiate(SceneObject* parent) const {
    if (IsDestroyed()) return nullptr;
    // Qualified, since the bare name would find this member function.
    return ::engine::Instantiate(m_root, parent);
}

}  // namespace engine
