/*
 * Empties and searches a scene's list of root objects. Lookups skip roots already marked
 * destroyed, which can stay in the list until DestroyAll drops them.
 */
#include "engine/core/Scene.h"

#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"

namespace engine {

Scene::~Scene() { DestroyAll(); }

std::vector<SceneObject*> Scene::GetRootObjects() const {
    std::vector<SceneObject*> out;
    for (auto& root : m_roots)
        if (!root->IsDestroyed()) out.push_back(root.get());
    return out;
}

SceneObject* Scene::FindRoot(const std::string& name) const {
    for (auto& root : m_roots)
        if (!root->IsDestroyed() && root->name() == name) return root.get();
    return nullptr;
}

void Scene::AdoptRoot(std::unique_ptr<SceneObject> object) {
    object->SetSceneRecursive(this);
    m_roots.push_back(std::move(object));
}

void Scene::DestroyAll() {
    // The last root is fetched afresh on each pass, because destroying one can change the list and
    // would invalidate an iterator.
    while (!m_roots.empty()) {
        SceneObject* root = m_roots.back().get();
        if (root->IsDestroyed()) {
            m_roots.pop_back();
            continue;
        }
        Object::DestroyImmediate(root);
    }
    m_loaded = false;
}

}  // namespace engine
