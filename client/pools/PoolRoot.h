#pragma once
// Named parking nodes for pooled scene objects, all under one hidden root object "_PoolRootObj".
// The root is inactive, so everything parked under any of its nodes is inactive too; it is marked
// to survive scene changes. When the root has been destroyed (a scene load while it was not
// persistent, or someone destroying it) the next Get rebuilds it and the old names are forgotten.
//
// Process-wide; main thread. Nodes are engine objects: hold them as engine::Ref, never across a
// frame as raw pointers.
#include <string>
#include <unordered_map>

#include "engine/core/Object.h"
#include "engine/core/SceneObject.h"

namespace kelvo {

class PoolRoot {
public:
    static constexpr const char* kRootName = "_PoolRootObj";

    // The node registered under `name`, created (under the root, at the root's origin) when the
    // name is new or its node has been destroyed. Null only when no player is running.
    static engine::SceneObject* Get(const std::string& name);
    // Destroys the named node and everything under it at once, and forgets the name.
    static void Destroy(const std::string& name);

    // The current root node; null before the first Get or once it has been destroyed.
    static engine::SceneObject* root() { return m_RootObjBaseTran.get(); }

private:
    static void EnsureRoot();

    static engine::Ref<engine::SceneObject> m_RootObjBaseTran;
    static std::unordered_map<std::string, engine::Ref<engine::SceneObject>> m_RootObjList;
};

}  // namespace kelvo
