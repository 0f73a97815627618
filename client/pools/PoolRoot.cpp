/*
 * Keeps a map from names to parking nodes under one inactive root. Get first makes sure the root
 * exists, adopting one already in a scene or creating it, and then finds or creates the node. The
 * map holds references that turn empty when a node is destroyed, so a stale entry is refilled on
 * the next request.
 */
#include "client/pools/PoolRoot.h"

#include "engine/core/Player.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneManager.h"

namespace kelvo {

engine::Ref<engine::SceneObject> PoolRoot::m_RootObjBaseTran;
std::unordered_map<std::string, engine::Ref<engine::SceneObject>> PoolRoot::m_RootObjList;

namespace {

// An existing root object of that name, active or not: the pool root itself is inactive, so an
// active-only search would miss it.
engine::SceneObject* FindExistingRoot() {
    if (auto* active = engine::SceneObject::Find(PoolRoot::kRootName)) return active;
    for (int i = 0; i < engine::SceneManager::sceneCount(); ++i)
        if (auto* scene = engine::SceneManager::GetSceneAt(i))
            if (auto* found = scene->FindRoot(PoolRoot::kRootName)) return found;
    if (auto* persistent = engine::SceneManager::PersistentScene())
        return persistent->FindRoot(PoolRoot::kRootName);
    return nullptr;
}

}  // namespace

void PoolRoot::EnsureRoot() {
    if (m_RootObjBaseTran) return;
    // The nodes listed here belonged to the lost root.
    m_RootObjList.clear();
    engine::SceneObject* existing = FindExistingRoot();
    if (!existing) {
        engine::SceneObject* created = engine::SceneObject::Create(kRootName);
        created->SetActive(false);
        engine::SceneObject::DontDestroyOnLoad(created);
        m_RootObjBaseTran = created;
        return;
    }
    // An adopted root brings its children along as registered nodes; if two share a name, the
    // later one wins.
    m_RootObjBaseTran = existing;
    for (const auto& child : existing->children())
        if (!child->IsDestroyed()) m_RootObjList[child->name()] = child.get();
}

engine::SceneObject* PoolRoot::Get(const std::string& name) {
    if (!engine::Player::TryCurrent()) return nullptr;
    EnsureRoot();
    // Indexing adds an empty reference for an unknown name, so new names and destroyed nodes take
    // the same creation path.
    auto& node = m_RootObjList[name];
    if (!node) {
        engine::SceneObject* created = engine::SceneObject::Create(name);
        created->SetParent(m_RootObjBaseTran.get(), false);
        node = created;
    }
    return node.get();
}

void PoolRoot::Destroy(const std::string& name) {
    auto it = m_RootObjList.find(name);
    if (it == m_RootObjList.end()) return;
    engine::Object::DestroyImmediate(it->second.get());
    m_RootObjList.erase(it);
}

}  // namespace kelvo
