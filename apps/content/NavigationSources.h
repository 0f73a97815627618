#pragma once
// The build side of navigation meshes: a scene whose objects carry NavigationStatic gets its mesh
// built from their geometry (engine/physics NavMeshBuilder) and stored beside it as the entry
// "<scene entry without .scene>.navmesh" (a text asset holding the mesh's bytes,
// docs/formats/navmesh.md); the stored scene gains a root object "NavigationMesh" whose
// NavigationMesh component names that entry, so loading the scene loads its mesh.
#include <optional>
#include <string>

#include "engine/packs/Asset.h"

struct NavigationEntry {
    std::string name;
    std::string bytes;
};

// For Scene entries with static navigation geometry: rewrites `bytes` (the scene) and fills
// `mesh`. Other entries pass unchanged. False with `error` when the geometry is malformed or gives
// no walkable surface.
bool PrepareNavigation(engine::AssetType type, const std::string& entryName, std::string* bytes,
                       std::optional<NavigationEntry>* mesh, std::string* error);
