#pragma once
// Internal to engine/render. The GPU copies of engine objects: textures and render targets, meshes
// and compiled shader passes, each keyed by its object's lifetime record so a copy can never serve
// another object that happens to reuse the address.
//
// Contracts:
//  - A texture uploads on first use and again when its content or size changes (only the written
//    blocks when the texture still knows them); a mesh when its version moves; a program once per
//    (shader, pass, enabled keywords).
//  - Handles returned here stay valid until Sweep() finds their object gone, or ReleaseAll().
//  - Failures (a mesh that does not validate, a program that does not link) are logged once and
//    answered with null / 0; the caller draws nothing or the error shader.
// Main thread (the device's).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/Object.h"
#include "engine/packs/Material.h"
#include "engine/packs/Shader.h"
#include "engine/packs/Texture2D.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderDevice.h"
#include "engine/render/RenderTexture.h"
#include "engine/core/WarnOnce.h"

namespace engine::detail {

// Writes the mesh's channels in `layout` order; positions through `transform` when given.
void Interleave(const Mesh& mesh, const VertexLayout& layout, const Matrix4x4* transform, uint8_t* out);

class GpuResources {
public:
    using Life = ObjectLife;

    struct GpuTexture {
        std::shared_ptr<Life> life;
        GpuHandle texture = 0, target = 0;
        int width = 0, height = 0, depth = 0;
        TextureFormat format = TextureFormat::RGBA8;
        uint64_t content = ~uint64_t{0}, sampler = ~uint64_t{0};
    };
    struct GpuMesh {
        std::shared_ptr<Life> life;
        GpuHandle mesh = 0;
        uint64_t version = 0;
        bool valid = false;
        std::vector<std::pair<uint32_t, uint32_t>> ranges;  // first index, count per sub-mesh
        uint32_t mask = 0;
    };

    GpuResources(RenderDevice& device, WarnOnce& warnings);
    GpuResources(const GpuResources&) = delete;
    GpuResources& operator=(const GpuResources&) = delete;

    // ---- textures and targets ----
    GpuTexture& Entry(const Texture& texture);
    // False when the render texture is destroyed or the device cannot make it.
    bool EnsureTarget(RenderTexture& texture);
    // The sampled handle of any texture, uploading what changed; 0 when it cannot be drawn.
    GpuHandle TextureHandle(Texture* texture);
    // A material's texture path, through the engine's asset resolver (the one the UI uses); null,
    // with one warning, when nothing serves it.
    Texture* ResolvePath(const std::string& path);
    // Drops the copy of one texture (RenderSystem::ReleaseGpu); false when it had none.
    bool Release(const Object& object);
    bool Has(const Object& object) const;

    // ---- meshes ----
    // The uploaded mesh, or null when it does not validate or is empty.
    GpuMesh* Upload(const Mesh& mesh);

    // ---- programs ----
    // The program of one pass with the material's enabled keywords; 0 (logged once) when it does
    // not compile or link.
    GpuHandle Program(const Shader& shader, int passIndex, const Material* material);

    GpuHandle white() const { return m_white; }
    GpuHandle black() const { return m_black; }
    GpuHandle gray() const { return m_gray; }

    // Releases the copies whose objects are gone.
    void Sweep();
    // Releases everything (the renderer is going away).
    void ReleaseAll();

private:
    struct GpuProgram {
        std::shared_ptr<Life> life;
        GpuHandle program = 0;
    };
    void DropTexture(GpuTexture& e);

    RenderDevice& m_device;
    WarnOnce& m_warnings;
    std::unordered_map<const Life*, GpuTexture> m_textures;
    std::unordered_map<const Life*, GpuMesh> m_meshes;
    std::map<std::tuple<const Life*, int, std::string>, GpuProgram> m_programs;
    std::map<std::string, std::weak_ptr<Texture2D>> m_resolvedPaths;
    uint64_t m_resolverGeneration = 0;
    GpuHandle m_white = 0, m_black = 0, m_gray = 0;
    // Reused between uploads: interleaved vertices, indices, the rows of a changed texture block.
    std::vector<uint8_t> m_scratchBytes;
    std::vector<uint32_t> m_scratchIndices;
};

}  // namespace engine::detail
