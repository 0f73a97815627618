#pragma once
// The scene side of navigation meshes.
//
// NavigationStatic marks an object whose geometry (its MeshFilter's "vertices"/"triangles" and its
// BoxColliders) goes into the scene's navigation mesh when kelvo-content builds the scene; field
// "area" (0..15, default 0). It does nothing at run time.
//
// NavigationMesh makes a navigation mesh take part in NavMesh queries while it is enabled on an
// active object: field "data" is the path of the mesh's entry in an open pack (kelvo-content adds
// this component, on an object "NavigationMesh", to every scene it builds a mesh for), or SetData
// gives a mesh made in code. A missing or damaged entry is logged as an error and nothing is added.
//
// Main thread.
#include <memory>
#include <string>

#include "engine/core/Component.h"
#include "engine/ui/UiFields.h"

namespace engine {

class NavMeshData;

class NavigationStatic : public Component {
    KELVO_COMPONENT(NavigationStatic)
public:
    int area = 0;
    void ApplyFields(const FieldMap& fields) override;
    void WriteFields(FieldMap& fields) const override;
    uint32_t WantedCallbacks() const override { return 0; }
};

class NavigationMesh : public Component {
    KELVO_COMPONENT(NavigationMesh)
public:
    const std::string& dataPath() const { return m_path; }
    const std::shared_ptr<const NavMeshData>& data() const { return m_data; }
    // Replaces the mesh (taking part at once when enabled).
    void SetData(std::shared_ptr<const NavMeshData> data);

    void ApplyFields(const FieldMap& fields) override;
    void WriteFields(FieldMap& fields) const override;
    void CopyRuntimeFrom(const Component& original) override;
    uint32_t WantedCallbacks() const override { return 0; }
    void OnEnable() override;
    void OnDisable() override;

private:
    void Load();
    std::string m_path;
    std::shared_ptr<const NavMeshData> m_data;
    int m_handle = 0;
};

// Registers the colliders, NavigationStatic and NavigationMesh with the component factories.
// Idempotent.
void RegisterPhysicsComponents();

}  // namespace engine
