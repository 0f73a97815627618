/*
 * Decodes a scene, builds a mesh from its navigation geometry and re-encodes the scene with a link
 * to it, assigning both results only after the last step that can fail.
 */
#include "apps/content/NavigationSources.h"

#include "engine/core/Template.h"
#include "engine/packs/AssetEncoding.h"
#include "engine/physics/NavMesh.h"
#include "engine/physics/NavMeshBuilder.h"

bool PrepareNavigation(engine::AssetType type, const std::string& entryName, std::string* bytes,
                       std::optional<NavigationEntry>* mesh, std::string* error) {
    mesh->reset();
    if (type != engine::AssetType::Scene) return true;
    std::vector<engine::TemplateNode> roots;
    if (!engine::AssetEncoding::DecodeScene(*bytes, &roots, error)) return false;
    engine::NavMeshGeometry geometry;
    if (!engine::NavMeshBuilder::Collect(roots, &geometry, error)) return false;
    // A scene without navigation geometry leaves before the encoding step, so its stored bytes
    // stay exactly as they came.
    if (geometry.triangleCount() == 0) return true;
    auto data = engine::NavMeshBuilder::Build(geometry, {}, error);
    if (!data) return false;

    std::string name = entryName;
    const std::string ext = ".scene";
    // "maps/Town.scene" becomes "maps/Town.navmesh"; a name with another ending, or just ".scene",
    // keeps its full text before the suffix.
    if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0) name.resize(name.size() - ext.size());
    name += ".navmesh";
    engine::TemplateNode holder;
    holder.name = "NavigationMesh";
    engine::ComponentData component;
    component.type = "NavigationMesh";
    component.fields.values["data"] = name;
    holder.components.push_back(std::move(component));
    roots.push_back(std::move(holder));
    *bytes = engine::AssetEncoding::EncodeScene(roots);
    *mesh = NavigationEntry{std::move(name), data->bytes()};
    return true;
}
