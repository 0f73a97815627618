#pragma once
// Internal to engine/render. Turns draws and command buffers into device calls: binds targets,
// resolves a material's shader, passes, render state and uniforms, blits, and runs the commands
// passes record (targets, clears, viewports, matrices, mesh draws, blits, temporary targets by
// name, global textures and vectors).
//
// Contracts:
//  - A draw with a broken input (no shader, a missing pass, a program that does not link) is drawn
//    with the error shader or skipped, with one warning per cause; a command naming a missing or
//    destroyed target, mesh or material is skipped with one warning per buffer and cause.
//  - Temporary targets allocated by name live until ReleaseNamed() (the present) or until the same
//    name is allocated again.
//  - Blits restore the view and projection they replaced.
// Main thread.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/packs/Material.h"
#include "engine/render/CommandBuffer.h"
#include "engine/render/FrameState.h"
#include "engine/render/GpuResources.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderDevice.h"
#include "engine/core/WarnOnce.h"

namespace engine {
class RenderSystem;
}

namespace engine::detail {

class CommandExecutor {
public:
    CommandExecutor(RenderSystem& system, RenderDevice& device, GpuResources& gpu, FrameState& frame, WarnOnce& warnings);
    CommandExecutor(const CommandExecutor&) = delete;
    CommandExecutor& operator=(const CommandExecutor&) = delete;

    // A bound target: the back buffer (texture null) or a render texture's.
    struct Bound {
        GpuHandle target = 0;
        int w = 0, h = 0;
        std::shared_ptr<RenderTexture> texture;  // null for the back buffer
        bool ok = false;
    };
    // What `id` names now; !ok (with one warning naming `who`) when it cannot be bound.
    Bound BindOf(const RenderTargetIdentifier& id, const std::string& who);
    void SetTarget(const Bound& bound, Rect viewport);

    // Draws the passes of one item (or one batch): `passIndex` >= 0 draws that pass only, -1 the
    // passes whose tags `tags` selects.
    void DrawPasses(const Material* material, int passIndex, const std::vector<std::string>& tags, const DrawCall& base,
                    const PropertyOverrides* props, Texture* mainTex, const Matrix4x4& model, const std::string& label);
    // One uploaded mesh's sub-mesh; nothing when the mesh does not validate or the sub-mesh is empty.
    void DrawMesh(const Mesh& mesh, int subMesh, const Material* material, int pass, const std::vector<std::string>& tags,
                  const Matrix4x4& model, const PropertyOverrides* props, Texture* mainTex);
    void Blit(const RenderTargetIdentifier& src, const RenderTargetIdentifier& dst, const std::shared_ptr<Material>& material,
              int pass, const std::string& who, Vector4 scaleOffset = {1, 1, 0, 0}, const Rect* destViewport = nullptr);
    void Execute(CommandBuffer& buffer);
    // Releases the temporary targets still held by name (end of frame).
    void ReleaseNamed();
    // Forgets the named targets without releasing them (the pool is going away with the renderer).
    void DropNamed() { m_named.clear(); }

    // The shader to draw `material` with; the error shader (with one warning) when it has none.
    const Shader* ShaderFor(const Material* material);

    const std::shared_ptr<Material>& errorMaterial() const { return m_errorMaterial; }

    void SetGlobalTexture(const std::string& name, std::shared_ptr<Texture> texture);
    void SetGlobalVector(const std::string& name, Vector4 value) { m_globalVectors[name] = value; }
    std::shared_ptr<Texture> GetGlobalTexture(const std::string& name) const;

private:
    // The uniform and texture lookup of one draw: overrides, material, globals, shader defaults.
    struct Uniforms;

    RenderSystem& m_system;
    RenderDevice& m_device;
    GpuResources& m_gpu;
    FrameState& m_frame;
    WarnOnce& m_warnings;
    std::map<int, std::shared_ptr<RenderTexture>> m_named;
    std::map<std::string, std::shared_ptr<Texture>> m_globalTextures;
    std::map<std::string, Vector4> m_globalVectors;
    GpuHandle m_errorProgram = 0;
    std::shared_ptr<Material> m_errorMaterial, m_blitMaterial;
    std::shared_ptr<Mesh> m_blitQuad;
};

}  // namespace engine::detail
