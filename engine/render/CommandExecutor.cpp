// Sections:
//   Uniforms          what a draw's program reads: built-in matrices and screen/time vectors,
//                     overrides, material, globals, shader defaults; textures likewise
//   Render state      a pass's state with its material-property references resolved
//   Passes            DrawPasses (one item or batch through its shader's passes), DrawMesh
//   Targets and blits BindOf, SetTarget, Blit (through a copy when source and destination meet)
//   Command buffers   Execute: one visit per recorded command
//
// Call flow: FramePasses and the camera loop bind targets and run buffers; DrawBatcher calls
// DrawMesh / DrawPasses; every device draw leaves through DrawPasses.
#include "engine/render/CommandExecutor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <variant>

#include "engine/core/Player.h"
#include "engine/render/BuiltinShaders.h"
#include "engine/render/PropertyId.h"
#include "engine/render/RenderSystem.h"

namespace engine::detail {

namespace {

// Turns a number from a shader file or material into an enumerator. The fraction is dropped, and a
// value outside 0 to count - 1 gives the fallback: with a count of 3, 2.7 picks enumerator 2 and 3
// picks the fallback. A count must therefore grow with its enum, or new enumerators are silently
// replaced.
template <class E>
E Enum(float v, E fallback, int count) {
    int i = static_cast<int>(v);
    return i >= 0 && i < count ? static_cast<E>(i) : fallback;
}

// A pass without a tag is drawn whatever the caller asks for; a tagged one needs its exact tag in
// the list. An empty list thus selects untagged passes only.
bool TagSelected(const std::string& tag, const std::vector<std::string>& tags) {
    if (tag.empty()) return true;
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// Copies the sixteen floats in the matrix's own storage order, with no transpose, so `out` needs
// room for all of them.
void Put(float* out, const Matrix4x4& m) { std::memcpy(out, m.m.data(), sizeof(float) * 16); }

}  // namespace

const std::vector<std::string>& DefaultPassTags() {
    static const std::vector<std::string> tags = {"Forward"};
    return tags;
}

// ---- Uniforms ------------------------------------------------------------------------------------
struct CommandExecutor::Uniforms : UniformSource {
    // Everything here is borrowed. DrawPasses fills one of these on its stack for each pass and
    // hands the device its address, so the pointers hold only until that Draw returns.
    CommandExecutor* executor;
    const Material* material;
    const Shader* shader;
    const PropertyOverrides* props;
    engine::Texture* mainTex;
    const Matrix4x4* model;
    const Matrix4x4* view;
    const Matrix4x4* projection;

    // Floats that a uniform of this type takes. 0 marks a type that cannot be filled from numbers,
    // which Copy refuses.
    static int Count(UniformType t) {
        switch (t) {
            case UniformType::Float: case UniformType::Int: return 1;
            case UniformType::Vec2: return 2;
            case UniformType::Vec3: return 3;
            case UniformType::Vec4: return 4;
            case UniformType::Mat4: return 16;
            default: return 0;
        }
    }
    // Fits a value of `have` floats to the uniform's type. A longer value is cut and a shorter one
    // padded with zeros, so a material float of 0.5 read by a Vec3 gives 0.5, 0, 0. A Mat4 is
    // refused when only four floats or fewer are there, because padding would make a meaningless
    // matrix.
    static bool Copy(const float* v, int have, UniformType t, float* out) {
        int n = Count(t);
        if (n == 0 || n > have) {
            if (n > 4 || n == 0) return false;
        }
        for (int i = 0; i < n; ++i) out[i] = i < have ? v[i] : 0.0f;
        return true;
    }

    // The order of the tests is the precedence: built-in names, then per-draw overrides, material,
    // globals and shader defaults. The first source that knows the name decides. If Copy refuses
    // its value, the answer is false and later sources are not tried.
    bool Value(const UniformInfo& u, float* out) override {
        const std::string& n = u.name;
        // The products are worked out on each request from the matrices of this draw. A Mat4 of
        // another name falls through and ends in false, since the sources below hold at most four
        // floats.
        if (u.type == UniformType::Mat4) {
            if (n == "_ObjectToWorld") return Put(out, *model), true;
            if (n == "_MatrixV") return Put(out, *view), true;
            if (n == "_MatrixP") return Put(out, *projection), true;
            if (n == "_MatrixVP") return Put(out, *projection * *view), true;
            if (n == "_MatrixMVP") return Put(out, *projection * *view * *model), true;
        }
        // Size of the whole bound target, not of the viewport, followed by its reciprocals: 1920
        // by 1080 gives 1920, 1080, 1/1920, 1/1080. A zero side gives 0 instead of a division by
        // zero.
        if (n == "_ScreenParams") {
            const float w = static_cast<float>(executor->m_frame.targetW), h = static_cast<float>(executor->m_frame.targetH);
            const float v[] = {w, h, w > 0 ? 1 / w : 0, h > 0 ? 1 / h : 0};
            return Copy(v, 4, u.type, out);
        }
        // Time, its sine and cosine, then the frame's delta. With no current player the clock
        // stands at zero, which gives 0, 0, 1, 0.
        if (n == "_Time") {
            Player* p = Player::TryCurrent();
            const float t = p ? static_cast<float>(p->timeState().time) : 0.0f;
            const float v[] = {t, std::sin(t), std::cos(t), p ? p->timeState().deltaTime : 0.0f};
            return Copy(v, 4, u.type, out);
        }
        // The suffix is ten characters long, so "_MainTex_TexelSize" asks for "_MainTex", and a
        // 512 by 256 texture gives 1/512, 1/256, 512, 256. The texture comes from the same lookup
        // the sampler uses, so the two agree. This test precedes the overrides and the material,
        // so a vector set under such a name is not read.
        if (n.size() > 10 && n.compare(n.size() - 10, 10, "_TexelSize") == 0) {
            engine::Texture* t = FindTexture(n.substr(0, n.size() - 10));
            if (!t) return false;
            const float w = static_cast<float>(t->width()), h = static_cast<float>(t->height());
            const float v[] = {1 / w, 1 / h, w, h};
            return Copy(v, 4, u.type, out);
        }
        if (props)
            if (const Vector4* v = props->FindVector(n)) return Copy(&v->x, 4, u.type, out);
        // A name present in more than one of the material's tables resolves as float first, then
        // colour, then vector.
        if (material) {
            if (auto it = material->floats().find(n); it != material->floats().end()) return Copy(&it->second, 1, u.type, out);
            if (auto it = material->colors().find(n); it != material->colors().end()) return Copy(&it->second.r, 4, u.type, out);
            if (auto it = material->vectors().find(n); it != material->vectors().end()) return Copy(it->second.data(), 4, u.type, out);
        }
        if (auto it = executor->m_globalVectors.find(n); it != executor->m_globalVectors.end())
            return Copy(&it->second.x, 4, u.type, out);
        // Texture properties are left out because their default is a texture name, which Texture()
        // handles.
        if (shader)
            if (const ShaderProperty* p = shader->FindProperty(n); p && p->kind != ShaderProperty::Kind::Texture)
                return Copy(p->value.data(), 4, u.type, out);
        // Identity scale and no offset, for draws that use a blit shader without going through
        // Blit, which passes its own value as an override.
        if (n == "_BlitScaleOffset") {
            const float v[] = {1, 1, 0, 0};
            return Copy(v, 4, u.type, out);
        }
        return false;
    }

    // The source texture of a blit wins over everything for "_MainTex"; after it come overrides,
    // material and globals. Within the material a texture object beats a path, and a non-empty
    // path ends the search even if it resolves to null, so a global of that name is then not
    // consulted.
    engine::Texture* FindTexture(const std::string& n) {
        if (mainTex && n == "_MainTex") return mainTex;
        if (props)
            if (engine::Texture* t = props->FindTexture(n)) return t;
        if (material) {
            if (auto t = material->GetTexture(n)) return t.get();
            if (auto path = material->GetTexturePath(n); path && !path->empty()) return executor->m_gpu.ResolvePath(*path);
        }
        if (auto it = executor->m_globalTextures.find(n); it != executor->m_globalTextures.end()) return it->second.get();
        return nullptr;
    }

    // Gives a sampler a texture even when nothing was assigned. A texture that has no GPU handle
    // is treated like a missing one: the shader's default of "black" or "gray" applies, and every
    // other case gets white.
    GpuHandle Texture(const UniformInfo& u) override {
        if (engine::Texture* t = FindTexture(u.name))
            if (GpuHandle h = executor->m_gpu.TextureHandle(t)) return h;
        if (shader)
            if (const ShaderProperty* p = shader->FindProperty(u.name)) {
                if (p->texture == "black") return executor->m_gpu.black();
                if (p->texture == "gray") return executor->m_gpu.gray();
            }
        return executor->m_gpu.white();
    }
};

CommandExecutor::CommandExecutor(RenderSystem& system, RenderDevice& device, GpuResources& gpu, FrameState& frame,
                                 WarnOnce& warnings)
    : m_system(system), m_device(device), m_gpu(gpu), m_frame(frame), m_warnings(warnings) {
    // Both shaders are looked up by name here, so they have to be registered before the executor
    // is constructed.
    m_errorMaterial = std::make_shared<Material>("Error", Shader::Find(kErrorShaderName));
    m_blitMaterial = std::make_shared<Material>("Blit", Shader::Find(kBlitShaderName));
    // Built up front from pass 0 so that DrawPasses has a replacement at hand when another program
    // cannot be made.
    if (auto s = m_errorMaterial->shader()) m_errorProgram = m_gpu.Program(*s, 0, nullptr);
    m_blitQuad = std::make_shared<Mesh>("blit quad");
    // Corners run from -1 to 1 with texture coordinates from 0 to 1, so the quad fills the
    // viewport when no camera transform is applied. Blit takes care of that by replacing the view
    // and projection.
    m_blitQuad->SetVertices({{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}});
    m_blitQuad->SetUVs(0, {{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    m_blitQuad->SetTriangles({0, 1, 2, 0, 2, 3});
}

// ---- Render state --------------------------------------------------------------------------------
namespace {

// Turns a pass's state into plain values for one draw. A state value is either a constant or names
// a property, which is read from the material, then from the first component of the shader's
// default, and is 0 if neither has it. An unknown name on zWrite therefore turns depth writing
// off.
ResolvedState Resolve(const PassState& s, const Material* m, const Shader& shader) {
    auto v = [&](const StateValue& sv) -> float {
        if (sv.property.empty()) return sv.value;
        if (m)
            if (auto f = m->GetFloat(sv.property)) return *f;
        if (const ShaderProperty* p = shader.FindProperty(sv.property)) return p->value[0];
        return 0;
    };
    // Clamps before the cast, since converting an out-of-range float to uint8_t is undefined: 300
    // becomes 255 and -1 becomes 0.
    auto byte = [&](const StateValue& sv) {
        float x = v(sv);
        return static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x);
    };
    ResolvedState r;
    r.blend = s.blend;
    // Out-of-range factors fall back to One and Zero, which makes the source simply replace the
    // destination.
    r.srcColor = Enum(v(s.srcColor), BlendFactor::One, 10);
    r.dstColor = Enum(v(s.dstColor), BlendFactor::Zero, 10);
    r.srcAlpha = Enum(v(s.srcAlpha), BlendFactor::One, 10);
    r.dstAlpha = Enum(v(s.dstAlpha), BlendFactor::Zero, 10);
    r.cull = Enum(v(s.cull), CullMode::Back, 3);
    r.zTest = Enum(v(s.zTest), CompareFunction::LessEqual, 9);
    r.zWrite = v(s.zWrite) != 0;
    // Only the low four bits are kept, so 255 ends up as 15.
    r.colorMask = byte(s.colorMask) & 15;
    r.stencil = s.stencil.enabled;
    if (r.stencil) {
        r.stencilRef = byte(s.stencil.ref);
        r.stencilReadMask = byte(s.stencil.readMask);
        r.stencilWriteMask = byte(s.stencil.writeMask);
        r.stencilComp = Enum(v(s.stencil.comp), CompareFunction::Always, 9);
        r.stencilPass = Enum(v(s.stencil.pass), StencilOp::Keep, 8);
        r.stencilFail = Enum(v(s.stencil.fail), StencilOp::Keep, 8);
        r.stencilZFail = Enum(v(s.stencil.zFail), StencilOp::Keep, 8);
        // A disabled comparison switches the stencil test off, as a mask-less material wants.
        if (r.stencilComp == CompareFunction::Disabled) r.stencil = false;
    }
    return r;
}

}  // namespace

// ---- Passes --------------------------------------------------------------------------------------
const Shader* CommandExecutor::ShaderFor(const Material* material) {
    // A null material gets the error shader without a warning; a material whose shader is unknown
    // is reported under a key of both names, so a change of shader name can be reported again. The
    // result is null if the error shader itself was not found, which callers have to check.
    if (material) {
        if (auto s = material->shader()) return s.get();
        m_warnings.Once("noshader:" + material->name() + "/" + material->shaderName(),
                        "render: material '" + material->name() + "' has no known shader '" + material->shaderName() +
                            "'; drawing it with the error shader");
    }
    return m_errorMaterial->shader().get();
}

// Draws one item through one pass or several. A `passIndex` of 0 or more picks that pass whatever
// its tag; a negative one walks the shader's passes in order and draws those selected by `tags`.
void CommandExecutor::DrawPasses(const Material* material, int passIndex, const std::vector<std::string>& tags,
                                 const DrawCall& base, const PropertyOverrides* props, Texture* mainTex, const Matrix4x4& model,
                                 const std::string& label) {
    const Shader* shader = ShaderFor(material);
    if (!shader) return;
    // True when the error shader stands in for the material's own. The error material's values are
    // then used as well, because the broken material's were meant for another shader. The error
    // material itself does not count as broken.
    const bool broken = material && shader == m_errorMaterial->shader().get() && material != m_errorMaterial.get();
    const Material* useMaterial = broken ? m_errorMaterial.get() : material;
    auto drawPass = [&](int p) {
        const ShaderPass* pass = shader->pass(p);
        if (!m_warnings.Expect(pass != nullptr, [&] {
                return WarnOnce::Warning{"pass:" + shader->name() + ":" + std::to_string(p),
                                               "render: shader '" + shader->name() + "' has no pass " + std::to_string(p) +
                                                   "; not drawn"};
            }))
            return;
        GpuHandle program = m_gpu.Program(*shader, p, useMaterial);
        const Shader* drawShader = shader;
        const PassState* state = &pass->state;
        // Program, shader and state are switched together. Keeping the old shader or state would
        // feed the error program the defaults and blending of a pass it does not belong to.
        if (!program) {
            program = m_errorProgram;
            drawShader = m_errorMaterial->shader().get();
            state = &drawShader->pass(0)->state;
        }
        if (!program) return;
        Uniforms u;
        u.executor = this;
        u.material = program == m_errorProgram ? m_errorMaterial.get() : useMaterial;
        u.shader = drawShader;
        u.props = props;
        u.mainTex = mainTex;
        u.model = &model;
        u.view = &m_frame.view;
        u.projection = &m_frame.projection;
        // Each pass starts from a fresh copy of `base`, so nothing set for one pass carries into
        // the next.
        DrawCall call = base;
        call.program = program;
        call.state = Resolve(*state, u.material, *drawShader);
        call.uniforms = &u;
        call.label = label + (u.material ? u.material->name() : std::string("(none)")) + "#" + std::to_string(p);
        m_device.Draw(call);
        // Counts passes, not items: a mesh drawn with two passes adds 2. Passes left by the early
        // returns above add nothing.
        ++m_frame.stats.drawCalls;
    };
    if (passIndex >= 0) {
        drawPass(passIndex);
        return;
    }
    for (int p = 0; p < shader->passCount(); ++p)
        if (TagSelected(shader->pass(p)->tag, tags)) drawPass(p);
}

// Draws one submesh. The mesh is uploaded first because the index ranges come from its GPU copy; a
// failed upload, a submesh number out of range or an empty range draws nothing and gives no
// warning.
void CommandExecutor::DrawMesh(const Mesh& mesh, int subMesh, const Material* material, int pass,
                               const std::vector<std::string>& tags, const Matrix4x4& model, const PropertyOverrides* props,
                               Texture* mainTex) {
    GpuResources::GpuMesh* gm = m_gpu.Upload(mesh);
    if (!gm) return;
    if (subMesh < 0 || subMesh >= static_cast<int>(gm->ranges.size())) return;
    DrawCall call;
    call.mesh = gm->mesh;
    call.firstIndex = gm->ranges[subMesh].first;
    call.indexCount = gm->ranges[subMesh].second;
    if (call.indexCount == 0) return;
    DrawPasses(material, pass, tags, call, props, mainTex, model, mesh.name() + " ");
}

// ---- Targets and blits ---------------------------------------------------------------------------
CommandExecutor::Bound CommandExecutor::BindOf(const RenderTargetIdentifier& id, const std::string& who) {
    // `ok` has to be checked before the rest is used. The back buffer is the one good result with
    // a null `texture`, and Blit and SetGlobalTexture rely on that to recognise it.
    Bound b;
    switch (id.kind) {
        case RenderTargetIdentifier::Kind::BackBuffer:
            b.w = m_device.backBufferWidth();
            b.h = m_device.backBufferHeight();
            b.ok = true;
            return b;
        case RenderTargetIdentifier::Kind::CameraTarget: b.texture = m_frame.cameraColor; break;
        case RenderTargetIdentifier::Kind::Texture: b.texture = id.texture; break;
        case RenderTargetIdentifier::Kind::Temporary: {
            // The lookup happens when the command runs, so an id means whatever was last allocated
            // under it.
            auto it = m_named.find(id.nameId);
            if (!m_warnings.Expect(it != m_named.end(), [&] {
                    return WarnOnce::Warning{who + ":tmp:" + std::to_string(id.nameId),
                                                   "render: " + who + " uses the temporary target '" + PropertyName(id.nameId) +
                                                       "', which was not allocated; the command is skipped"};
                }))
                return b;
            b.texture = it->second;
            break;
        }
        case RenderTargetIdentifier::Kind::None: return b;
    }
    // The order matters: the null test guards the two calls after it, and EnsureTarget has to
    // succeed before the entry's target is read below. On failure an empty result goes back, so
    // that no caller picks up the unusable texture.
    if (!m_warnings.Expect(b.texture && !b.texture->IsDestroyed() && m_gpu.EnsureTarget(*b.texture), [&] {
            return WarnOnce::Warning{who + ":gone", "render: " + who +
                                                              " names a target that is destroyed or cannot be made; the command is skipped"};
        }))
        return {};
    b.target = m_gpu.Entry(*b.texture).target;
    b.w = b.texture->width();
    b.h = b.texture->height();
    b.ok = true;
    return b;
}

// Keeps the frame's record in step with the device. `_ScreenParams` reads the size and the
// viewport command reads the target from that record, so binding a target on the device directly
// would leave both stale.
void CommandExecutor::SetTarget(const Bound& b, Rect viewport) {
    m_frame.target = b.target;
    m_frame.targetW = b.w;
    m_frame.targetH = b.h;
    m_frame.viewport = viewport;
    m_device.SetTarget(b.target, viewport);
}

// Draws the source over the destination with a quad. The destination stays bound afterwards, so
// later draws land in it, while the view and projection are put back.
void CommandExecutor::Blit(const RenderTargetIdentifier& src, const RenderTargetIdentifier& dst,
                           const std::shared_ptr<Material>& material, int pass, const std::string& who, Vector4 scaleOffset,
                           const Rect* destViewport) {
    // Both ends are resolved before anything is bound, so a blit that cannot run leaves the
    // current target as it was.
    Bound s = BindOf(src, who);
    Bound d = BindOf(dst, who);
    if (!s.ok || !d.ok) return;
    if (!m_warnings.Expect(s.texture != nullptr, [&] {
            return WarnOnce::Warning{who + ":bbsrc", "render: " + who + " blits from the back buffer, which cannot be sampled; skipped"};
        }))
        return;
    std::shared_ptr<RenderTexture> source = s.texture;
    std::shared_ptr<RenderTexture> copy;
    if (d.texture == s.texture) {
        // Reading and writing one texture in a draw is undefined: go through a copy.
        RenderTextureDescriptor desc = s.texture->descriptor();
        // Only colour is sampled, so the copy goes without a depth buffer.
        desc.depthBufferBits = 0;
        copy = m_system.GetTemporary(desc, s.texture->filterMode());
        // The copy is a different texture from the source, so this inner call does not recurse
        // again. It binds the copy as the target, which is why the real destination is bound only
        // after it.
        Blit(RenderTargetIdentifier(s.texture), RenderTargetIdentifier(copy), nullptr, 0, who);
        source = copy;
    }
    SetTarget(d, destViewport ? *destViewport : Rect{0, 0, static_cast<float>(d.w), static_cast<float>(d.h)});
    PropertyOverrides props;
    props.SetVector("_BlitScaleOffset", scaleOffset);
    // The camera's matrices would move the quad, so they are set aside for the draw.
    const Matrix4x4 savedView = m_frame.view, savedProj = m_frame.projection;
    m_frame.view = Matrix4x4{};
    m_frame.projection = Matrix4x4{};
    const Material* m = material ? material.get() : m_blitMaterial.get();
    // A material with two passes accepts 0, 1 or a negative number; 2 is reported. There is no
    // early return here, because the matrices still have to be restored and the copy released
    // below. A material without a shader skips this test and is drawn with the error shader.
    if (material && pass >= material->passCount() && material->shader()) {
        m_warnings.Once(who + ":blitpass:" + material->name(), "render: " + who + " blits with pass " + std::to_string(pass) +
                                                                   " of material '" + material->name() + "', which has " +
                                                                   std::to_string(material->passCount()) + "; skipped");
    } else {
        // DrawPasses ignores tags when given an index, and each call below gives one, so the list
        // can stay empty.
        static const std::vector<std::string> kAll;
        // A plain copy needs a single draw, so the built-in material uses pass 0 only.
        if (m == m_blitMaterial.get() && pass < 0) pass = 0;
        GpuResources::GpuMesh* gm = m_gpu.Upload(*m_blitQuad);
        if (gm) {
            DrawCall call;
            call.mesh = gm->mesh;
            call.indexCount = gm->ranges[0].second;
            if (pass >= 0)
                DrawPasses(m, pass, kAll, call, &props, source.get(), Matrix4x4{}, "blit " + source->name() + " ");
            else {
                // Passes are drawn by index rather than by passing -1 on, since with an empty tag
                // list that would leave out every tagged pass.
                const Shader* sh = ShaderFor(m);
                for (int p = 0; sh && p < sh->passCount(); ++p)
                    DrawPasses(m, p, kAll, call, &props, source.get(), Matrix4x4{}, "blit " + source->name() + " ");
            }
        }
    }
    m_frame.view = savedView;
    m_frame.projection = savedProj;
    // Given back only now, because the draw above samples it.
    if (copy) m_system.ReleaseTemporary(copy);
}

// ---- Command buffers -----------------------------------------------------------------------------
void CommandExecutor::Execute(CommandBuffer& buffer) {
    // Part of the warning keys, so buffers that share a name also share their warnings.
    const std::string who = "command buffer '" + buffer.name + "'";
    for (const auto& command : buffer.commands()) {
        // A `return` inside the visitor leaves only the current command; the loop goes on with the
        // next.
        std::visit(
            [&](const auto& c) {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, cmd::SetTarget>) {
                    Bound b = BindOf(c.color, who);
                    if (!b.ok) return;
                    // The camera may cover just part of its target, so its own rectangle is
                    // restored; other targets are used whole. A viewport set earlier in the buffer
                    // is lost either way.
                    Rect vp = c.color.kind == RenderTargetIdentifier::Kind::CameraTarget
                                  ? m_frame.cameraViewport
                                  : Rect{0, 0, static_cast<float>(b.w), static_cast<float>(b.h)};
                    SetTarget(b, vp);
                } else if constexpr (std::is_same_v<T, cmd::ClearTarget>) {
                    // Stencil is cleared to 0 along with depth; the command has no flag of its own
                    // for it.
                    ClearMask m = ClearMask::None;
                    if (c.color) m = m | ClearMask::Color;
                    if (c.depth) m = m | ClearMask::Depth | ClearMask::Stencil;
                    m_device.Clear(m, c.value, c.depthValue, 0);
                } else if constexpr (std::is_same_v<T, cmd::SetViewport>) {
                    // Binds the same target again with a new rectangle. The target's size is
                    // untouched, so `_ScreenParams` does not change.
                    m_frame.viewport = c.pixels;
                    m_device.SetTarget(m_frame.target, c.pixels);
                } else if constexpr (std::is_same_v<T, cmd::SetViewProjection>) {
                    // Stays in the frame after the buffer ends, so whatever draws next sees these
                    // matrices unless it sets its own.
                    m_frame.view = c.view;
                    m_frame.projection = c.projection;
                } else if constexpr (std::is_same_v<T, cmd::DrawMesh>) {
                    if (!m_warnings.Expect(c.mesh && !c.mesh->IsDestroyed() && c.material && !c.material->IsDestroyed(), [&] {
                            return WarnOnce::Warning{who + ":drawgone", "render: " + who +
                                                                                  " draws a mesh or material that is missing or destroyed; skipped"};
                        }))
                        return;
                    // With pass -1 the default tags apply: untagged and "Forward" passes are
                    // drawn, and a pass with another tag has to be named by its index.
                    DrawMesh(*c.mesh, c.subMesh, c.material.get(), c.pass, DefaultPassTags(), c.matrix, c.properties.get(), nullptr);
                } else if constexpr (std::is_same_v<T, cmd::Blit>) {
                    // A null material is valid and means a plain copy, so only a destroyed one is
                    // refused.
                    if (!m_warnings.Expect(!c.material || !c.material->IsDestroyed(), [&] {
                            return WarnOnce::Warning{who + ":blitgone", "render: " + who + " blits with a destroyed material; skipped"};
                        }))
                        return;
                    Blit(c.source, c.dest, c.material, c.pass, who);
                } else if constexpr (std::is_same_v<T, cmd::GetTemporary>) {
                    // Allocating an id again first returns the texture it held, which would
                    // otherwise stay checked out with no id to release it by. As this precedes the
                    // size test, a refused request leaves the id unallocated.
                    if (auto it = m_named.find(c.nameId); it != m_named.end()) {
                        m_system.ReleaseTemporary(it->second);
                        m_named.erase(it);
                    }
                    const bool makeable = c.desc.width > 0 && c.desc.height > 0 && c.desc.width <= RenderTexture::kMaxSide &&
                                          c.desc.height <= RenderTexture::kMaxSide;
                    if (!m_warnings.Expect(makeable, [&] {
                            return WarnOnce::Warning{who + ":size:" + std::to_string(c.nameId),
                                                           "render: " + who + " asks for the temporary target '" +
                                                               PropertyName(c.nameId) + "' of " + std::to_string(c.desc.width) + "x" +
                                                               std::to_string(c.desc.height) + ", which cannot be made"};
                        }))
                        return;
                    auto t = m_system.GetTemporary(c.desc, c.filter);
                    t->SetName(PropertyName(c.nameId));
                    m_named[c.nameId] = std::move(t);
                } else if constexpr (std::is_same_v<T, cmd::ReleaseTemporary>) {
                    if (auto it = m_named.find(c.nameId); it != m_named.end()) {
                        m_system.ReleaseTemporary(it->second);
                        m_named.erase(it);
                    }
                } else if constexpr (std::is_same_v<T, cmd::SetGlobalTexture>) {
                    Bound b = BindOf(c.texture, who);
                    // The back buffer resolves well but has no texture to sample, so naming it
                    // leaves the previous global in place.
                    if (b.ok && b.texture) m_globalTextures[PropertyName(c.nameId)] = b.texture;
                } else if constexpr (std::is_same_v<T, cmd::SetGlobalVector>) {
                    // Stored under the property's name because the uniform lookup goes by name.
                    // Globals outlast the buffer that set them.
                    m_globalVectors[PropertyName(c.nameId)] = c.value;
                }
            },
            command);
    }
}

// Returns the temporary targets that buffers did not release themselves. Execute does not call
// this, so a target allocated in one buffer can be used by the next until this runs.
void CommandExecutor::ReleaseNamed() {
    for (auto& [id, t] : m_named) m_system.ReleaseTemporary(t);
    m_named.clear();
}

// Null removes the entry, so samplers of that name go back to the shader's default.
void CommandExecutor::SetGlobalTexture(const std::string& name, std::shared_ptr<Texture> texture) {
    if (texture) m_globalTextures[name] = std::move(texture);
    else m_globalTextures.erase(name);
}

std::shared_ptr<Texture> CommandExecutor::GetGlobalTexture(const std::string& name) const {
    auto it = m_globalTextures.find(name);
    return it == m_globalTextures.end() ? nullptr : it->second;
}

}  // namespace engine::detail
