/*
 * Turns the living particles of a ParticleSystem into one mesh of quads and supplies the shader
 * and material that draw it. DrawMesh reads the system on the same object and rebuilds the mesh
 * only when the system's version, or for world space the frame, has changed. The CPU writes each
 * particle's centre four times with four corner offsets; the vertex shader spreads them along the
 * camera's axes, so several cameras can use one mesh. RegisterShader has to run before the default
 * material looks the shader up, which DefaultMaterial ensures itself.
 */
#include "engine/particles/ParticleRenderer.h"

#include <algorithm>
#include <cmath>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/packs/AssetResolver.h"
#include "engine/packs/Shader.h"
#include "engine/packs/Texture2D.h"
#include "engine/particles/ParticleSystem.h"

namespace engine {

namespace {

constexpr const char* kShaderName = "Particles/Default";

// Each vertex carries its particle's centre (a_Position, object space) and its corner's offset
// from it (a_TexCoord1, world units along the camera's right and up), so the quad faces whichever
// camera draws it. _Clip is tested on the fragment's world x, y.
constexpr const char* kSource = R"(
uniform mat4 _ObjectToWorld;
uniform mat4 _MatrixV;
uniform mat4 _MatrixVP;
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform vec4 _Clip;
#ifdef VERTEX
in vec3 a_Position;
in vec4 a_Color;
in vec2 a_TexCoord0;
in vec2 a_TexCoord1;
out vec4 v_color;
out vec2 v_uv;
out vec2 v_world;
void main() {
    vec3 centre = (_ObjectToWorld * vec4(a_Position, 1.0)).xyz;
    // The camera's right and up axes in world space: the first two rows of the view rotation.
    vec3 right = vec3(_MatrixV[0][0], _MatrixV[1][0], _MatrixV[2][0]);
    vec3 up = vec3(_MatrixV[0][1], _MatrixV[1][1], _MatrixV[2][1]);
    vec3 world = centre + right * a_TexCoord1.x + up * a_TexCoord1.y;
    v_color = a_Color * _Color;
    v_uv = a_TexCoord0;
    v_world = world.xy;
    gl_Position = _MatrixVP * vec4(world, 1.0);
}
#endif
#ifdef FRAGMENT
in vec4 v_color;
in vec2 v_uv;
in vec2 v_world;
out vec4 fragColor;
void main() {
    if (v_world.x < _Clip.x || v_world.y < _Clip.y || v_world.x > _Clip.z || v_world.y > _Clip.w) discard;
    fragColor = texture(_MainTex, v_uv) * v_color;
}
#endif
)";

// Reached from both RegisterParticleComponents and DefaultMaterial, in either order; the flag lets
// only the first call register the shader.
void RegisterShader() {
    static bool done = false;
    if (done) return;
    done = true;
    ShaderDesc d;
    d.name = kShaderName;
    d.renderQueue = 3000;
    auto prop = [](const char* name, ShaderProperty::Kind kind, std::array<float, 4> value) {
        ShaderProperty p;
        p.name = name;
        p.kind = kind;
        p.value = value;
        return p;
    };
    // The defaults have no effect of their own: a white _Color leaves the vertex colour as it is,
    // and the huge _Clip rectangle discards nothing in a scene of ordinary size.
    d.properties = {prop("_MainTex", ShaderProperty::Kind::Texture, {0, 0, 0, 0}),
                    prop("_Color", ShaderProperty::Kind::Color, {1, 1, 1, 1}),
                    prop("_Clip", ShaderProperty::Kind::Vector, {-1e30f, -1e30f, 1e30f, 1e30f})};
    ShaderPass pass;
    pass.name = "Main";
    pass.source = kSource;
    pass.state.blend = true;
    pass.state.srcColor = {static_cast<float>(BlendFactor::SrcAlpha), {}};
    pass.state.dstColor = {static_cast<float>(BlendFactor::OneMinusSrcAlpha), {}};
    // Alpha uses One where colour uses SrcAlpha, so coverage in the target adds up properly: 0.5
    // drawn over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75. With SrcAlpha it would stay at 0.5.
    pass.state.srcAlpha = {static_cast<float>(BlendFactor::One), {}};
    pass.state.dstAlpha = {static_cast<float>(BlendFactor::OneMinusSrcAlpha), {}};
    pass.state.cull = {static_cast<float>(CullMode::Off), {}};
    // Without depth writes, the transparent corners of one quad cannot hide another particle
    // behind it.
    pass.state.zWrite = {0, {}};
    d.passes.push_back(std::move(pass));
    Shader::RegisterBuiltin(std::make_shared<Shader>(std::move(d)));
}

// A white disc whose alpha falls off smoothly to the rim: what a particle looks like by default.
std::shared_ptr<Texture2D> SoftDisc() {
    constexpr int kSide = 32;
    // All bytes start at 255, so the loop has to write only the alpha of each pixel.
    auto pixels = std::make_shared<std::vector<uint8_t>>(kSide * kSide * 4, 255);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // Maps pixel centres to -1..1, so the disc is symmetric: column 0 gives -0.96875 and
            // column 31 gives 0.96875.
            const float dx = (x + 0.5f) / kSide * 2 - 1, dy = (y + 0.5f) / kSide * 2 - 1;
            const float r = std::sqrt(dx * dx + dy * dy);
            // Alpha is 1 at the centre and 0 from radius 1 outward, which clears the corners. The
            // smoothstep below flattens both ends; halfway, a = 0.5 gives 0.25 * 2 * 255 = 127.5,
            // stored as 128.
            const float a = std::clamp(1 - r, 0.0f, 1.0f);
            (*pixels)[(y * kSide + x) * 4 + 3] = static_cast<uint8_t>(std::lround(a * a * (3 - 2 * a) * 255));
        }
    return std::make_shared<Texture2D>("Default-Particle", kSide, kSide, pixels);
}

}  // namespace

void RegisterParticleComponents() {
    RegisterShader();
    ComponentRegistry::Register<ParticleSystem>();
    ComponentRegistry::Register<ParticleRenderer>();
}

// Made on first use and then kept for the whole run. Since the object is shared, changing a
// property on it changes every renderer that still uses it; use a copy for a private _Clip or
// _Color.
std::shared_ptr<Material> ParticleRenderer::DefaultMaterial() {
    static std::shared_ptr<Material> material;
    if (!material) {
        RegisterShader();
        material = std::make_shared<Material>("Default-Particle", Shader::Find(kShaderName));
        material->SetTexture("_MainTex", SoftDisc());
    }
    return material;
}

ParticleRenderer::ParticleRenderer() : m_mesh(std::make_shared<Mesh>("particles")) { sharedMaterials.push_back(DefaultMaterial()); }

// Returns null when there is no system or no living particle, so there is nothing to draw.
// Otherwise the mesh stays owned by this renderer and is overwritten by the next rebuild.
const Mesh* ParticleRenderer::DrawMesh() {
    SceneObject* o = sceneObject();
    ParticleSystem* system = o ? o->GetComponent<ParticleSystem>() : nullptr;
    if (!system || system->particleCount() == 0) return nullptr;
    // Cameras of one frame share the mesh; a world-space system is rebuilt when its object moved.
    const int64_t frame = Time::frameCount();
    // Local particles move with the object through its matrix, so the version alone decides.
    // World-space vertices depend on where the object is now, so they are redone once per frame; a
    // second camera in the same frame gets the finished mesh.
    if (system->version() == m_builtVersion && (system->simulationSpace == ParticleSystem::Space::Local || frame == m_builtFrame))
        return m_mesh.get();
    m_builtVersion = system->version();
    m_builtFrame = frame;

    const auto& particles = system->particles();
    const size_t n = particles.size();
    // Clearing keeps the vectors' capacity, so a steady particle count needs no new allocations
    // here.
    m_positions.clear();
    m_colors.clear();
    m_uvs.clear();
    m_offsets.clear();
    m_indices.clear();
    const bool world = system->simulationSpace == ParticleSystem::Space::World;
    // The shader multiplies every centre by _ObjectToWorld. Applying the inverse first cancels
    // that, so world-space particles stay put when the object moves.
    const Matrix4x4 toLocal = world ? localToWorldMatrix().Inverse() : Matrix4x4{};
    // Corners run bottom left, top left, top right, bottom right, and kUvs must keep the same
    // order. The half-unit offsets make a quad exactly one particle size wide.
    static const Vector2 kCorners[4] = {{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}};
    static const Vector2 kUvs[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (size_t i = 0; i < n; ++i) {
        const ParticleSystem::Particle& p = particles[i];
        const Vector3 centre = world ? toLocal.MultiplyPoint3x4(p.position) : p.position;
        const float size = system->SizeOf(p);
        const Color32 color = Color32::From(system->ColorOf(p));
        const auto base = static_cast<uint32_t>(m_positions.size());
        for (int k = 0; k < 4; ++k) {
            m_positions.push_back(centre);
            m_colors.push_back(color);
            m_uvs.push_back(kUvs[k]);
            m_offsets.push_back(kCorners[k] * size);
        }
        // Two triangles share the diagonal from corner 0 to corner 2. For the third particle base
        // is 8, giving 8, 9, 10 and 8, 10, 11.
        for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) m_indices.push_back(base + k);
    }
    m_mesh->Clear();
    m_mesh->SetVertices(m_positions);
    m_mesh->SetColors(m_colors);
    m_mesh->SetUVs(0, m_uvs);
    // The second UV set carries the corner offsets in world units, not texture coordinates; the
    // shader reads it as a_TexCoord1.
    m_mesh->SetUVs(1, m_offsets);
    m_mesh->SetTriangles(m_indices);
    return m_mesh.get();
}

void ParticleRenderer::ApplyFields(const FieldMap& f) {
    sortingOrder = static_cast<int>(f.GetInt("sortingOrder", sortingOrder));
    // A path that cannot be loaded logs a warning and leaves the present material in place.
    if (f.Has("material")) {
        const std::string path = f.GetString("material");
        auto m = AssetResolver::Load<Material>(path);
        if (m) SetSharedMaterial(std::move(m));
        else Log::Warning("ParticleRenderer: material '" + path + "' is not found");
    }
}

}  // namespace engine
