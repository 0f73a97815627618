#pragma once
// Draws every visible flare of its sources as one mesh, one draw with one material, in front of an
// orthographic flare camera. When it starts it puts itself one unit in front of the camera (no
// rotation, unit scale) with a MeshFilter and a MeshRenderer (its own or added) holding its mesh
// and material. Every frame after all updates (LateUpdate) it rebuilds the mesh from the visible
// sources, in list order, each element a quad laid along the line from the source through the
// screen centre.
//
// The per-quad arrays and the combined arrays are kept from frame to frame with their capacity and
// exchanged with the mesh's, so once the largest quad count has been seen a frame allocates
// nothing. An element that cannot draw (no atlas, an atlas without texture, an index past its
// atlas) still takes its quad, of size zero with the zero scale-offset, and says so once.
// Sources behind the game camera (negative viewport depth) add no quads.
//
// Fields: "m_FlareCamera" (object path relative to this object), "m_SourceList" (a list of such
// paths to objects with a FlareSource), "m_Materail" (a material asset path). Main thread.
#include <memory>
#include <string>
#include <vector>

#include "client/effects/FlareSource.h"
#include "client/effects/Vertexhelper.h"
#include "engine/core/Component.h"
#include "engine/core/Template.h"
#include "engine/packs/Material.h"
#include "engine/render/Camera.h"
#include "engine/render/Mesh.h"
#include "engine/render/Renderer.h"

namespace kelvo {

class FlareBatch : public engine::Component {
    KELVO_COMPONENT(FlareBatch)
public:
    engine::Ref<engine::Camera> m_FlareCamera;
    std::vector<engine::Ref<FlareSource>> m_SourceList;
    std::shared_ptr<engine::Material> m_Materail;
    engine::Ref<engine::MeshRenderer> m_MeshRenderer;
    engine::Ref<engine::MeshFilter> m_MeshFilter;
    std::shared_ptr<engine::Mesh> m_Mesh;
    // One per quad of the last build; the first `quadCount()` are this frame's.
    std::vector<Vertexhelper> m_TempMeshes;

    size_t quadCount() const { return m_quads; }
    // Appends the quads of one source (nothing when it is behind the game camera).
    void AddQuads(FlareSource& source);
    // Clears the quads and builds the mesh from the visible sources (what LateUpdate does).
    void Rebuild();

    void Start() override;
    void LateUpdate() override;
    void ApplyFields(const engine::FieldMap& fields) override;
    uint32_t WantedCallbacks() const override { return kLateUpdate; }

private:
    Vertexhelper& NextQuad();
    void ResolvePaths();

    size_t m_quads = 0;
    Vertexhelper m_combined;
    std::string m_flareCameraPath;
    std::vector<std::string> m_sourcePaths;
    bool m_reportedNoCamera = false;
};

}  // namespace kelvo
