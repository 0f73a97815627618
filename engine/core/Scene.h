/*
 * Owns a scene's root objects through unique_ptr, while its lookups hand out raw pointers that own
 * nothing.
 */
#pragma once
// A scene owns its root objects. The persistent scene holds objects marked to survive scene changes.
#include <memory>
#include <string>
#include <vector>

namespace engine {

class SceneObject;

class Scene {
public:
    Scene(std::string name, int buildIndex) : m_name(std::move(name)), m_buildIndex(buildIndex) {}
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& name() const { return m_name; }
    int buildIndex() const { return m_buildIndex; }
    int handle() const { return m_handle; }
    bool isLoaded() const { return m_loaded; }
    bool IsValid() const { return m_loaded; }

    const std::vector<std::unique_ptr<SceneObject>>& roots() const { return m_roots; }
    std::vector<SceneObject*> GetRootObjects() const;
    SceneObject* FindRoot(const std::string& name) const;

    // Engine internals.
    void AdoptRoot(std::unique_ptr<SceneObject> object);
    // Mutable so that an object can take itself out of the list or change its place in it.
    std::vector<std::unique_ptr<SceneObject>>& rootList() { return m_roots; }
    void DestroyAll();
    void SetLoaded(bool loaded) { m_loaded = loaded; }
    void SetHandle(int handle) { m_handle = handle; }

private:
    std::string m_name;
    // -1 when the scene has no entry in the build list.
    int m_buildIndex;
    // Stays 0 until SetHandle is called.
    int m_handle = 0;
    // True from construction. DestroyAll clears it, after which SetActiveScene ignores the scene.
    bool m_loaded = true;
    std::vector<std::unique_ptr<SceneObject>> m_roots;
};

}  // namespace engine
