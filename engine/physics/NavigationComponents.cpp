/*
 * Moves navigation settings between scene fields and components, and puts meshes in and out of
 * NavMesh. A path read from the fields is only remembered; enabling the component loads the mesh
 * from the open packs and adds it. The handle is non-zero while the mesh is added, and disabling
 * or replacing it gives the handle back.
 */
#include "engine/physics/NavigationComponents.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/packs/Pack.h"
#include "engine/packs/TextAsset.h"
#include "engine/physics/Collider.h"
#include "engine/physics/NavMesh.h"

namespace engine {

void NavigationStatic::ApplyFields(const FieldMap& f) {
    const int64_t a = f.GetInt("area", area);
    // The range is checked on the 64-bit value before narrowing, since 4294967296 cast to int
    // would pass as 0. A bad value leaves the area as it was.
    if (a >= 0 && a < NavMesh::kAreaCount) area = static_cast<int>(a);
    else Log::Warning("NavigationStatic: 'area' must be 0 to 15");
}

void NavigationStatic::WriteFields(FieldMap& f) const { f.values["area"] = static_cast<int64_t>(area); }

void NavigationMesh::SetData(std::shared_ptr<const NavMeshData> data) {
    if (m_handle) NavMesh::RemoveData(m_handle);
    m_handle = 0;
    m_data = std::move(data);
    // On a disabled component the new mesh just waits here until OnEnable adds it.
    if (m_data && isActiveAndEnabled()) m_handle = NavMesh::AddData(m_data);
}

void NavigationMesh::Load() {
    if (m_data || m_path.empty()) return;
    for (const auto& pack : Pack::GetAllLoadedPacks()) {
        // The first pack holding the path decides: if loading fails there, later packs are not
        // tried.
        if (!pack->Contains(m_path)) continue;
        std::string error;
        auto asset = pack->LoadAsset<TextAsset>(m_path, &error);
        if (!asset) {
            Log::Error("NavigationMesh: '" + m_path + "' cannot be loaded: " + error);
            return;
        }
        m_data = NavMeshData::FromBytes(asset->text(), &error);
        if (!m_data) Log::Error("NavigationMesh: '" + m_path + "' is not usable: " + error);
        return;
    }
    Log::Error("NavigationMesh: '" + m_path + "' is in no open pack");
}

void NavigationMesh::OnEnable() {
    Load();
    if (m_data && !m_handle) m_handle = NavMesh::AddData(m_data);
}

void NavigationMesh::OnDisable() {
    if (m_handle) NavMesh::RemoveData(m_handle);
    m_handle = 0;
}

void NavigationMesh::ApplyFields(const FieldMap& f) {
    if (f.Has("data")) {
        m_path = f.GetString("data");
        m_data.reset();
    }
}

void NavigationMesh::WriteFields(FieldMap& f) const {
    if (!m_path.empty()) f.values["data"] = m_path;
}

void NavigationMesh::CopyRuntimeFrom(const Component& original) {
    // Shares the mesh but not the handle, so the copy adds its own entry. A mesh given through
    // SetData has no path to reload from and would otherwise be lost in the copy.
    if (auto* o = dynamic_cast<const NavigationMesh*>(&original); o && !m_data) m_data = o->m_data;
}

void RegisterPhysicsComponents() {
    ComponentRegistry::Register<BoxCollider>();
    ComponentRegistry::Register<SphereCollider>();
    ComponentRegistry::Register<CapsuleCollider>();
    ComponentRegistry::Register<NavigationStatic>();
    ComponentRegistry::Register<NavigationMesh>();
}

}  // namespace engine
