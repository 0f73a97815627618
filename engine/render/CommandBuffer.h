#pragma once
// A recorded list of rendering commands, run by RenderContext::ExecuteCommandBuffer in the order
// recorded. Targets are named by RenderTargetIdentifier: the current camera's target, the back
// buffer, a render texture, or a temporary target by property id (GetTemporaryTarget). Temporary targets
// are looked up when the command runs, so a buffer can be recorded once and run every frame.
// Materials and meshes are held for as long as the buffer holds the command. Main thread.
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engine/packs/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderMath.h"
#include "engine/render/RenderTexture.h"

namespace engine {

struct RenderTargetIdentifier {
    enum class Kind { None, CameraTarget, BackBuffer, Texture, Temporary };
    Kind kind = Kind::None;
    std::shared_ptr<RenderTexture> texture;
    int nameId = 0;

    RenderTargetIdentifier() = default;
    RenderTargetIdentifier(std::shared_ptr<RenderTexture> t) : kind(Kind::Texture), texture(std::move(t)) {}
    // A temporary target by property id (ShaderPropertyId).
    explicit RenderTargetIdentifier(int id) : kind(Kind::Temporary), nameId(id) {}
    static RenderTargetIdentifier CameraTarget() { return Make(Kind::CameraTarget); }
    static RenderTargetIdentifier BackBuffer() { return Make(Kind::BackBuffer); }
    bool operator==(const RenderTargetIdentifier& o) const {
        return kind == o.kind && texture == o.texture && nameId == o.nameId;
    }

private:
    static RenderTargetIdentifier Make(Kind k) {
        RenderTargetIdentifier r;
        r.kind = k;
        return r;
    }
};

// Per-draw values that override the material's without copying it.
class PropertyOverrides {
public:
    void SetFloat(const std::string& name, float v) { m_vectors[name] = {v, 0, 0, 0}; }
    void SetVector(const std::string& name, Vector4 v) { m_vectors[name] = v; }
    void SetColor(const std::string& name, Color c) { m_vectors[name] = {c.r, c.g, c.b, c.a}; }
    void SetTexture(const std::string& name, std::shared_ptr<Texture> t) { m_textures[name] = std::move(t); }
    const Vector4* FindVector(const std::string& name) const {
        auto it = m_vectors.find(name);
        return it == m_vectors.end() ? nullptr : &it->second;
    }
    Texture* FindTexture(const std::string& name) const {
        auto it = m_textures.find(name);
        return it == m_textures.end() ? nullptr : it->second.get();
    }
    bool empty() const { return m_vectors.empty() && m_textures.empty(); }
    void Clear() {
        m_vectors.clear();
        m_textures.clear();
    }

private:
    std::map<std::string, Vector4> m_vectors;
    std::map<std::string, std::shared_ptr<Texture>> m_textures;
};

namespace cmd {
struct SetTarget {
    RenderTargetIdentifier color;
};
struct ClearTarget {
    bool depth, color;
    Color value;
    float depthValue;
};
struct SetViewport {
    Rect pixels;
};
struct SetViewProjection {
    Matrix4x4 view, projection;
};
struct DrawMesh {
    std::shared_ptr<Mesh> mesh;
    Matrix4x4 matrix;
    std::shared_ptr<Material> material;
    int subMesh, pass;
    std::shared_ptr<PropertyOverrides> properties;
};
struct Blit {
    RenderTargetIdentifier source, dest;
    std::shared_ptr<Material> material;
    int pass;
};
struct GetTemporary {
    int nameId;
    RenderTextureDescriptor desc;
    FilterMode filter;
};
struct ReleaseTemporary {
    int nameId;
};
struct SetGlobalTexture {
    int nameId;
    RenderTargetIdentifier texture;
};
struct SetGlobalVector {
    int nameId;
    Vector4 value;
};
using Command = std::variant<SetTarget, ClearTarget, SetViewport, SetViewProjection, DrawMesh, Blit, GetTemporary,
                             ReleaseTemporary, SetGlobalTexture, SetGlobalVector>;
}  // namespace cmd

class CommandBuffer {
public:
    explicit CommandBuffer(std::string name = {}) : name(std::move(name)) {}
    std::string name;

    void Clear() { m_commands.clear(); }
    void SetRenderTarget(RenderTargetIdentifier color) { m_commands.emplace_back(cmd::SetTarget{std::move(color)}); }
    void ClearRenderTarget(bool clearDepth, bool clearColor, Color color, float depth = 1.0f) {
        m_commands.emplace_back(cmd::ClearTarget{clearDepth, clearColor, color, depth});
    }
    void SetViewport(Rect pixels) { m_commands.emplace_back(cmd::SetViewport{pixels}); }
    void SetViewProjectionMatrices(const Matrix4x4& view, const Matrix4x4& projection) {
        m_commands.emplace_back(cmd::SetViewProjection{view, projection});
    }
    // `pass` -1 draws every pass of the shader in order.
    void DrawMesh(std::shared_ptr<Mesh> mesh, const Matrix4x4& matrix, std::shared_ptr<Material> material,
                  int subMesh = 0, int pass = -1, std::shared_ptr<PropertyOverrides> properties = {}) {
        m_commands.emplace_back(cmd::DrawMesh{std::move(mesh), matrix, std::move(material), subMesh, pass, std::move(properties)});
    }
    // Draws `source` (bound as "_MainTex") over the whole of `dest` through `material` (a plain copy
    // when null). `pass` -1: every pass.
    void Blit(RenderTargetIdentifier source, RenderTargetIdentifier dest, std::shared_ptr<Material> material = {},
              int pass = -1) {
        m_commands.emplace_back(cmd::Blit{std::move(source), std::move(dest), std::move(material), pass});
    }
    void GetTemporaryTarget(int nameId, int width, int height, int depthBuffer = 0, FilterMode filter = FilterMode::Bilinear,
                        TextureFormat format = TextureFormat::RGBA8) {
        RenderTextureDescriptor d;
        d.width = width;
        d.height = height;
        d.depthBufferBits = depthBuffer;
        d.format = format;
        m_commands.emplace_back(cmd::GetTemporary{nameId, d, filter});
    }
    void GetTemporaryTarget(int nameId, const RenderTextureDescriptor& desc, FilterMode filter = FilterMode::Bilinear) {
        m_commands.emplace_back(cmd::GetTemporary{nameId, desc, filter});
    }
    void ReleaseTemporaryTarget(int nameId) { m_commands.emplace_back(cmd::ReleaseTemporary{nameId}); }
    void SetGlobalTexture(int nameId, RenderTargetIdentifier texture) {
        m_commands.emplace_back(cmd::SetGlobalTexture{nameId, std::move(texture)});
    }
    void SetGlobalVector(int nameId, Vector4 value) { m_commands.emplace_back(cmd::SetGlobalVector{nameId, value}); }
    void SetGlobalFloat(int nameId, float value) { SetGlobalVector(nameId, {value, 0, 0, 0}); }

    size_t size() const { return m_commands.size(); }
    const std::vector<cmd::Command>& commands() const { return m_commands; }

private:
    std::vector<cmd::Command> m_commands;
};

// Reusable command buffers for passes that record one per frame.
class CommandBufferPool {
public:
    static std::shared_ptr<CommandBuffer> Get(const std::string& name = {});
    static void Release(std::shared_ptr<CommandBuffer> buffer);
};

}  // namespace engine
