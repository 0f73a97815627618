#pragma once
// Draws the ParticleSystem on its object: one mesh and one draw per system, a camera-facing quad
// per particle (the built-in shader "Particles/Default" turns each quad toward the camera, so the
// mesh does not depend on the camera), with the renderer's shared material and sorting order. The
// default material (shared by every particle renderer) samples a soft round "_MainTex", tinted by
// "_Color" and the particle's colour, alpha-blended.
//
// Clipping: "Particles/Default" discards fragments whose world x, y lie outside the rectangle in
// its vector "_Clip" (minimum x, minimum y, maximum x, maximum y; unbounded by default), so a copy
// of the material with "_Clip" set keeps particles inside a scroll view's viewport.
//
// Main thread.
#include <cstdint>
#include <memory>

#include "engine/render/Renderer.h"

namespace engine {

class ParticleSystem;

class ParticleRenderer : public Renderer {
    KELVO_COMPONENT(ParticleRenderer)
public:
    ParticleRenderer();
    const Mesh* DrawMesh() override;

    // Shared by every particle renderer that has not been given another.
    static std::shared_ptr<Material> DefaultMaterial();

    // "material": a material's path in an open pack; "sortingOrder".
    void ApplyFields(const FieldMap& fields) override;

private:
    std::shared_ptr<Mesh> m_mesh;
    uint64_t m_builtVersion = ~uint64_t{0};
    int64_t m_builtFrame = -1;
    std::vector<Vector3> m_positions;
    std::vector<Color32> m_colors;
    std::vector<Vector2> m_uvs, m_offsets;
    std::vector<uint32_t> m_indices;
};

// Registers ParticleSystem and ParticleRenderer with the component factories and the particle
// shader with the built-in shaders. Idempotent.
void RegisterParticleComponents();

}  // namespace engine
