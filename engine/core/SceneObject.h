#pragma once
// An object in a scene: a name, an active flag, a transform, components and children.
// A scene object owns its components and children; a scene owns its root objects.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"

namespace engine {

class Scene;

class SceneObject final : public Object {
public:
    // Creates an active object as a root of the active scene, or under `parent`.
    static SceneObject* Create(std::string name, SceneObject* parent = nullptr);
    // First active object with this name in the loaded scenes; a name with '/' is a path from a root.
    static SceneObject* Find(std::string_view nameOrPath);
    // Marks a root object (or the root of this object) to survive scene changes.
    static void DontDestroyOnLoad(SceneObject* object);

    ~SceneObject() override;

    Scene* scene() const { return m_scene; }
    SceneObject* parent() const { return m_parent; }
    SceneObject* root();
    const std::vector<std::unique_ptr<SceneObject>>& children() const { return m_children; }
    int childCount() const { return static_cast<int>(m_children.size()); }
    SceneObject* GetChild(int index) const;
    // Child by relative path "A/B/C".
    SceneObject* FindChild(std::string_view path) const;
    // "Root/Child/Grandchild".
    std::string Path() const;

    // Re-parents the object (null: root of its scene). Keeps world position when asked.
    void SetParent(SceneObject* parent, bool worldPositionStays = false);
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsLastSibling() { SetSiblingIndex(childCount() - 1); }
    void SetAsFirstSibling() { SetSiblingIndex(0); }

    bool activeSelf() const { return m_activeSelf; }
    bool activeInHierarchy() const { return m_activeInHierarchy; }
    void SetActive(bool active);

    int layer = 0;
    std::string tag;

    // Transform.
    Vector3 localPosition{};
    Quaternion localRotation{};
    Vector3 localScale = Vector3::one();
    Vector3 position() const;
    void SetPosition(Vector3 world);
    Quaternion rotation() const;
    void SetRotation(Quaternion world);
    Vector3 lossyScale() const;
    Vector3 TransformPoint(Vector3 local) const;
    Vector3 InverseTransformPoint(Vector3 world) const;
    // Directions turn with the object's rotation only (no scale, no position).
    Vector3 TransformDirection(Vector3 local) const;
    Vector3 InverseTransformDirection(Vector3 world) const;
    // Rotation as Euler angles in degrees (Quaternion::Euler's order), world and local.
    Vector3 eulerAngles() const { return rotation().eulerAngles(); }
    void SetEulerAngles(Vector3 degrees) { SetRotation(Quaternion::Euler(degrees)); }
    Vector3 localEulerAngles() const { return localRotation.eulerAngles(); }
    void SetLocalEulerAngles(Vector3 degrees) { localRotation = Quaternion::Euler(degrees); }
    // Turns the object by Euler angles: about its own axes, or about the world's.
    void Rotate(Vector3 degrees, bool relativeToWorld = false);
    // Turns the object so its +z points at `worldPoint`, +y as near `worldUp` as it can; a point at
    // the object's own position leaves it as it is.
    void LookAt(Vector3 worldPoint, Vector3 worldUp = {0, 1, 0});

    // Components.
    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = component.get();
        AddComponentInstance(std::move(component));
        return raw;
    }
    // Through the registered factory; null (and an error log) for an unknown type name.
    Component* AddComponent(std::string_view typeName);
    Component* AddComponentInstance(std::unique_ptr<Component> component);

    template <class T>
    T* GetComponent() const {
        for (auto& c : m_components)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !t->IsDestroyed()) return t;
        return nullptr;
    }
    Component* GetComponent(std::string_view typeName) const;
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (auto& c : m_components)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !t->IsDestroyed()) out.push_back(t);
        return out;
    }
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !m_activeInHierarchy) return nullptr;
        if (auto* t = GetComponent<T>()) return t;
        for (auto& child : m_children)
            if (auto* t = child->GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        CollectInChildren<T>(out, includeInactive);
        return out;
    }
    template <class T>
    T* GetComponentInParent() const {
        for (const SceneObject* o = this; o; o = o->m_parent)
            if (auto* t = o->GetComponent<T>()) return t;
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return m_components; }

    // Engine internals.
    void SetSceneRecursive(Scene* scene);
    std::unique_ptr<SceneObject> DetachFromOwner();
    void RemoveDestroyedComponents();

protected:
    void DestroyDeferred() override;
    void DestroyNow() override;

private:
    friend class Scene;
    explicit SceneObject(std::string name);
    template <class T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
        if (!includeInactive && !m_activeInHierarchy) return;
        for (auto& c : m_components)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !t->IsDestroyed()) out.push_back(t);
        for (auto& child : m_children) child->CollectInChildren<T>(out, includeInactive);
    }
    void RefreshActive(bool parentActive);
    void TeardownRecursive();
    std::vector<std::unique_ptr<SceneObject>>& OwnerList();

    Scene* m_scene = nullptr;
    SceneObject* m_parent = nullptr;
    std::vector<std::unique_ptr<SceneObject>> m_children;
    std::vector<std::unique_ptr<Component>> m_components;
    bool m_activeSelf = true;
    bool m_activeInHierarchy = true;
    bool m_pendingDestroy = false;
};

}  // namespace engine
