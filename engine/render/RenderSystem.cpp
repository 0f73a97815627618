#include "engine/render/RenderSystem.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/Pack.h"
#include "engine/packs/Texture2D.h"
#include "engine/render/BuiltinShaders.h"
#include "engine/render/Camera.h"
#include "engine/render/PropertyId.h"
#include "engine/render/Renderer.h"

namespace engine {
namespace {

RenderSystem* g_current = nullptr;

using Life = detail::ObjectLife;

// Queue at or below which geometry counts as opaque.
constexpr int kOpaqueQueueMax = 2500;
// Points of the camera frame between pass events where the built-in draws happen.
constexpr int kOpaqueDrawPoint = 150;
constexpr int kTransparentDrawPoint = 350;
// Pool targets unused for this many frames are released.
constexpr int64_t kPoolKeepFrames = 3;
// Vertices merged into one batch at most.
constexpr uint32_t kMaxBatchVertices = 65536;

template <class E>
E Enum(float v, E fallback, int count) {
    int i = static_cast<int>(v);
    return i >= 0 && i < count ? static_cast<E>(i) : fallback;
}

bool TagSelected(const std::string& tag, const std::vector<std::string>& tags) {
    if (tag.empty()) return true;
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

const std::vector<std::string>& DefaultTags() {
    static const std::vector<std::string> tags = {"Forward"};
    return tags;
}

void Put(float* out, const Matrix4x4& m) { std::memcpy(out, m.m.data(), sizeof(float) * 16); }

// Writes the mesh's channels in `layout` order; positions through `transform` when given.
void Interleave(const Mesh& mesh, const VertexLayout& layout, const Matrix4x4* transform, uint8_t* out) {
    const size_t n = mesh.vertices().size();
    const uint32_t mask = layout.mask;
    for (size_t i = 0; i < n; ++i) {
        uint8_t* v = out + i * layout.stride;
        Vector3 p = mesh.vertices()[i];
        if (transform) p = transform->MultiplyPoint3x4(p);
        std::memcpy(v, &p, 12);
        if (mask & ChannelBit(VertexChannel::Color))
            std::memcpy(v + layout.offsets[static_cast<int>(VertexChannel::Color)], &mesh.colors()[i], 4);
        for (int c = 0; c < Mesh::kUvChannels; ++c) {
            const auto ch = static_cast<VertexChannel>(static_cast<int>(VertexChannel::TexCoord0) + c);
            if (mask & ChannelBit(ch)) std::memcpy(v + layout.offsets[static_cast<int>(ch)], &mesh.uv(c)[i], 8);
        }
        if (mask & ChannelBit(VertexChannel::Normal))
            std::memcpy(v + layout.offsets[static_cast<int>(VertexChannel::Normal)], &mesh.normals()[i], 12);
        if (mask & ChannelBit(VertexChannel::Tangent))
            std::memcpy(v + layout.offsets[static_cast<int>(VertexChannel::Tangent)], &mesh.tangents()[i], 16);
    }
}

}  // namespace

VertexLayout VertexLayout::For(uint32_t mask) {
    static const uint32_t sizes[] = {12, 4, 8, 8, 8, 8, 12, 16};
    VertexLayout l;
    l.mask = mask | ChannelBit(VertexChannel::Position);
    for (int c = 0; c < static_cast<int>(VertexChannel::Count); ++c) {
        if (!(l.mask & (1u << c))) continue;
        l.offsets[c] = l.stride;
        l.stride += sizes[c];
    }
    return l;
}

const char* AttributeName(VertexChannel channel) {
    static const char* names[] = {"a_Position", "a_Color", "a_TexCoord0", "a_TexCoord1", "a_TexCoord2", "a_TexCoord3",
                                  "a_Normal", "a_Tangent"};
    return names[static_cast<int>(channel)];
}

// ---------------------------------------------------------------------------------------------
struct RenderSystem::Impl {
    RenderSystem& self;
    RenderDevice& device;
    explicit Impl(RenderSystem& s, RenderDevice& d) : self(s), device(d) {}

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
    struct GpuProgram {
        std::shared_ptr<Life> life;
        GpuHandle program = 0;
    };
    struct PoolEntry {
        std::shared_ptr<RenderTexture> texture;
        FilterMode filter;
        bool inUse;
        int64_t lastUsed;
    };
    struct Intermediate {
        std::shared_ptr<Life> life;
        std::shared_ptr<RenderTexture> texture;
    };

    std::unordered_map<const Life*, GpuTexture> textures;
    std::unordered_map<const Life*, GpuMesh> meshes;
    std::map<std::tuple<const Life*, int, std::string>, GpuProgram> programs;
    std::unordered_map<const Life*, Intermediate> intermediates;
    std::vector<PoolEntry> pool;
    TemporaryPoolStats poolStats;
    std::map<int, std::shared_ptr<RenderTexture>> named;
    std::map<std::string, std::shared_ptr<Texture>> globalTextures;
    std::map<std::string, Vector4> globalVectors;
    std::map<std::string, std::weak_ptr<Texture2D>> resolvedPaths;
    std::vector<RenderSource*> sources;
    std::set<std::string> warned;
    std::vector<std::pair<int64_t, std::function<void(const std::vector<uint8_t>&, int, int)>>> captures;
    GpuHandle white = 0, black = 0, gray = 0;
    GpuHandle errorProgram = 0;
    std::shared_ptr<Material> errorMaterial, blitMaterial;
    std::shared_ptr<Mesh> blitQuad;
    CameraRenderer cameraRenderer;
    RenderFrameStats stats, lastStats;
    int64_t frame = 0;

    // The camera being drawn.
    struct Frame {
        Camera* camera = nullptr;
        std::shared_ptr<RenderTexture> cameraColor;
        GpuHandle target = 0;
        int targetW = 0, targetH = 0;
        Rect viewport;
        Rect cameraViewport;
        Matrix4x4 view, projection;
        std::vector<DrawItem> items;
        std::string commandBuffer;
    } f;

    std::vector<uint8_t> scratchVertices;
    std::vector<uint32_t> scratchIndices;

    void WarnOnce(const std::string& key, const std::string& text) {
        if (warned.insert(key).second) Log::Warning(text);
    }

    // ---- textures and targets ----
    GpuTexture& Entry(const Texture& t) {
        auto& e = textures[t.life().get()];
        if (!e.life) e.life = t.life();
        return e;
    }

    void DropTexture(GpuTexture& e) {
        if (e.target) device.DestroyTarget(e.target);
        if (e.texture) device.DestroyTexture(e.texture);
        e.target = e.texture = 0;
    }

    bool EnsureTarget(RenderTexture& rt) {
        if (rt.IsDestroyed()) return false;
        GpuTexture& e = Entry(rt);
        if (e.texture && (e.width != rt.width() || e.height != rt.height() || e.format != rt.format() || e.depth != rt.depth()))
            DropTexture(e);
        if (!e.texture) {
            TextureDesc d{rt.width(), rt.height(), rt.format(), rt.filterMode(), rt.wrapMode()};
            e.texture = device.CreateTexture(d, nullptr, rt.name());
            if (!e.texture) return false;
            e.target = device.CreateTarget(e.texture, rt.depth(), rt.name(), rt.antiAliasing());
            if (!e.target) {
                DropTexture(e);
                return false;
            }
            e.width = rt.width();
            e.height = rt.height();
            e.format = rt.format();
            e.depth = rt.depth();
            e.sampler = rt.samplerVersion();
        }
        if (e.sampler != rt.samplerVersion()) {
            device.SetSampler(e.texture, rt.filterMode(), rt.wrapMode());
            e.sampler = rt.samplerVersion();
        }
        return true;
    }

    GpuHandle TextureHandle(Texture* t) {
        if (!t || t->IsDestroyed()) return 0;
        if (auto* rt = dynamic_cast<RenderTexture*>(t)) return EnsureTarget(*rt) ? Entry(*rt).texture : 0;
        auto* t2 = dynamic_cast<Texture2D*>(t);
        if (!t2 || !t2->pixels()) return 0;
        GpuTexture& e = Entry(*t2);
        if (e.texture && (e.width != t2->width() || e.height != t2->height() || e.format != t2->format())) DropTexture(e);
        if (!e.texture) {
            TextureDesc d{t2->width(), t2->height(), t2->format(), t2->filterMode(), t2->wrapMode()};
            e.texture = device.CreateTexture(d, t2->pixels()->data(), t2->name());
            if (!e.texture) return 0;
            e.width = t2->width();
            e.height = t2->height();
            e.format = t2->format();
            e.content = t2->contentVersion();
            e.sampler = t2->samplerVersion();
        }
        if (e.content != t2->contentVersion()) {
            // Only the written blocks when the texture still knows them (a growing glyph atlas).
            Texture2D::Block b;
            if (t2->ChangedSince(e.content, &b)) {
                if (b.w > 0 && b.h > 0) {
                    const int bpp = BytesPerPixel(t2->format());
                    scratchVertices.resize(static_cast<size_t>(b.w) * b.h * bpp);
                    for (int row = 0; row < b.h; ++row)
                        std::memcpy(scratchVertices.data() + static_cast<size_t>(row) * b.w * bpp,
                                    t2->pixels()->data() + (static_cast<size_t>(b.y + row) * t2->width() + b.x) * bpp,
                                    static_cast<size_t>(b.w) * bpp);
                    device.UpdateTextureRegion(e.texture, b.x, b.y, b.w, b.h, scratchVertices.data());
                }
            } else {
                device.UpdateTexture(e.texture, t2->pixels()->data());
            }
            e.content = t2->contentVersion();
        }
        if (e.sampler != t2->samplerVersion()) {
            device.SetSampler(e.texture, t2->filterMode(), t2->wrapMode());
            e.sampler = t2->samplerVersion();
        }
        return e.texture;
    }

    // A material's texture path, found in the open packs.
    Texture* ResolvePath(const std::string& path) {
        auto it = resolvedPaths.find(path);
        if (it != resolvedPaths.end())
            if (auto t = it->second.lock(); t && !t->IsDestroyed()) return t.get();
        for (const auto& pack : Pack::GetAllLoadedPacks()) {
            if (!pack->Contains(path)) continue;
            auto t = pack->LoadAsset<Texture2D>(path);
            if (t) {
                resolvedPaths[path] = t;
                return t.get();
            }
        }
        WarnOnce("path:" + path, "render: texture '" + path + "' is in no open pack; drawing with white in its place");
        return nullptr;
    }

    // ---- meshes ----
    GpuMesh* Upload(const Mesh& mesh) {
        GpuMesh& e = meshes[mesh.life().get()];
        if (!e.life) e.life = mesh.life();
        if (e.mesh && e.version == mesh.version()) return e.valid ? &e : nullptr;
        e.version = mesh.version();
        std::string why = mesh.Validate();
        e.valid = why.empty() && mesh.vertexCount() > 0;
        if (!why.empty()) WarnOnce("mesh:" + std::to_string(mesh.GetInstanceID()) + ":" + why, "render: " + why + "; not drawn");
        if (!e.valid) return nullptr;
        if (!e.mesh) e.mesh = device.CreateMesh(mesh.name());
        e.mask = mesh.channelMask();
        VertexLayout layout = VertexLayout::For(e.mask);
        scratchVertices.resize(static_cast<size_t>(layout.stride) * mesh.vertexCount());
        Interleave(mesh, layout, nullptr, scratchVertices.data());
        scratchIndices.clear();
        e.ranges.clear();
        for (int s = 0; s < mesh.subMeshCount(); ++s) {
            const auto& idx = mesh.triangles(s);
            e.ranges.emplace_back(static_cast<uint32_t>(scratchIndices.size()), static_cast<uint32_t>(idx.size()));
            scratchIndices.insert(scratchIndices.end(), idx.begin(), idx.end());
        }
        device.UpdateMesh(e.mesh, layout, scratchVertices.data(), static_cast<uint32_t>(mesh.vertexCount()),
                          scratchIndices.data(), static_cast<uint32_t>(scratchIndices.size()));
        return &e;
    }

    // ---- programs ----
    GpuHandle Program(const Shader& shader, int passIndex, const Material* material, std::string* failed = nullptr) {
        std::string keywords;
        if (material)
            for (const auto& k : shader.desc().keywords)
                if (material->IsKeywordEnabled(k)) keywords += k + " ";
        auto key = std::make_tuple(shader.life().get(), passIndex, keywords);
        auto it = programs.find(key);
        if (it != programs.end()) return it->second.program;
        const ShaderPass& pass = *shader.pass(passIndex);
        std::string header = "#version 330 core\n";
        for (size_t start = 0; start < keywords.size();) {
            size_t end = keywords.find(' ', start);
            header += "#define " + keywords.substr(start, end - start) + "\n";
            start = end + 1;
        }
        std::string vs, fs;
        if (!pass.source.empty()) {
            vs = header + "#define VERTEX\n#line 1\n" + pass.source;
            fs = header + "#define FRAGMENT\n#line 1\n" + pass.source;
        } else {
            vs = header + "#line 1\n" + pass.vertex;
            fs = header + "#line 1\n" + pass.fragment;
        }
        std::string label = shader.name() + "#" + std::to_string(passIndex);
        std::string log;
        GpuHandle program = device.CreateProgram(label, vs, fs, &log);
        if (!program)
            Log::Error("render: shader '" + shader.name() + "' pass " + std::to_string(passIndex) +
                       (pass.name.empty() ? "" : " (" + pass.name + ")") + (keywords.empty() ? "" : " with keywords " + keywords) +
                       (keywords.empty() ? " " : "") + "failed to compile or link; drawing with the error shader. " + log);
        programs[key] = {shader.life(), program};
        return program;
    }

    // ---- drawing ----
    struct Uniforms : UniformSource {
        Impl* impl;
        const Material* material;
        const Shader* shader;
        const PropertyOverrides* props;
        engine::Texture* mainTex;
        const Matrix4x4* model;
        const Matrix4x4* view;
        const Matrix4x4* projection;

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
        static bool Copy(const float* v, int have, UniformType t, float* out) {
            int n = Count(t);
            if (n == 0 || n > have) {
                if (n > 4 || n == 0) return false;
            }
            for (int i = 0; i < n; ++i) out[i] = i < have ? v[i] : 0.0f;
            return true;
        }

        bool Value(const UniformInfo& u, float* out) override {
            const std::string& n = u.name;
            if (u.type == UniformType::Mat4) {
                if (n == "_ObjectToWorld") return Put(out, *model), true;
                if (n == "_MatrixV") return Put(out, *view), true;
                if (n == "_MatrixP") return Put(out, *projection), true;
                if (n == "_MatrixVP") return Put(out, *projection * *view), true;
                if (n == "_MatrixMVP") return Put(out, *projection * *view * *model), true;
            }
            if (n == "_ScreenParams") {
                const float w = static_cast<float>(impl->f.targetW), h = static_cast<float>(impl->f.targetH);
                const float v[] = {w, h, w > 0 ? 1 / w : 0, h > 0 ? 1 / h : 0};
                return Copy(v, 4, u.type, out);
            }
            if (n == "_Time") {
                Player* p = Player::TryCurrent();
                const float t = p ? static_cast<float>(p->timeState().time) : 0.0f;
                const float v[] = {t, std::sin(t), std::cos(t), p ? p->timeState().deltaTime : 0.0f};
                return Copy(v, 4, u.type, out);
            }
            if (n.size() > 10 && n.compare(n.size() - 10, 10, "_TexelSize") == 0) {
                engine::Texture* t = FindTexture(n.substr(0, n.size() - 10));
                if (!t) return false;
                const float w = static_cast<float>(t->width()), h = static_cast<float>(t->height());
                const float v[] = {1 / w, 1 / h, w, h};
                return Copy(v, 4, u.type, out);
            }
            if (props)
                if (const Vector4* v = props->FindVector(n)) return Copy(&v->x, 4, u.type, out);
            if (material) {
                if (auto it = material->floats().find(n); it != material->floats().end()) return Copy(&it->second, 1, u.type, out);
                if (auto it = material->colors().find(n); it != material->colors().end()) return Copy(&it->second.r, 4, u.type, out);
                if (auto it = material->vectors().find(n); it != material->vectors().end()) return Copy(it->second.data(), 4, u.type, out);
            }
            if (auto it = impl->globalVectors.find(n); it != impl->globalVectors.end()) return Copy(&it->second.x, 4, u.type, out);
            if (shader)
                if (const ShaderProperty* p = shader->FindProperty(n); p && p->kind != ShaderProperty::Kind::Texture)
                    return Copy(p->value.data(), 4, u.type, out);
            if (n == "_BlitScaleOffset") {
                const float v[] = {1, 1, 0, 0};
                return Copy(v, 4, u.type, out);
            }
            return false;
        }

        engine::Texture* FindTexture(const std::string& n) {
            if (mainTex && n == "_MainTex") return mainTex;
            if (props)
                if (engine::Texture* t = props->FindTexture(n)) return t;
            if (material) {
                if (auto t = material->GetTexture(n)) return t.get();
                if (auto path = material->GetTexturePath(n); path && !path->empty()) return impl->ResolvePath(*path);
            }
            if (auto it = impl->globalTextures.find(n); it != impl->globalTextures.end()) return it->second.get();
            return nullptr;
        }

        GpuHandle Texture(const UniformInfo& u) override {
            if (engine::Texture* t = FindTexture(u.name))
                if (GpuHandle h = impl->TextureHandle(t)) return h;
            if (shader)
                if (const ShaderProperty* p = shader->FindProperty(u.name)) {
                    if (p->texture == "black") return impl->black;
                    if (p->texture == "gray") return impl->gray;
                }
            return impl->white;
        }
    };

    ResolvedState Resolve(const PassState& s, const Material* m, const Shader& shader) {
        auto v = [&](const StateValue& sv) -> float {
            if (sv.property.empty()) return sv.value;
            if (m)
                if (auto f = m->GetFloat(sv.property)) return *f;
            if (const ShaderProperty* p = shader.FindProperty(sv.property)) return p->value[0];
            return 0;
        };
        auto byte = [&](const StateValue& sv) {
            float x = v(sv);
            return static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x);
        };
        ResolvedState r;
        r.blend = s.blend;
        r.srcColor = Enum(v(s.srcColor), BlendFactor::One, 10);
        r.dstColor = Enum(v(s.dstColor), BlendFactor::Zero, 10);
        r.srcAlpha = Enum(v(s.srcAlpha), BlendFactor::One, 10);
        r.dstAlpha = Enum(v(s.dstAlpha), BlendFactor::Zero, 10);
        r.cull = Enum(v(s.cull), CullMode::Back, 3);
        r.zTest = Enum(v(s.zTest), CompareFunction::LessEqual, 9);
        r.zWrite = v(s.zWrite) != 0;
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

    // The shader to draw `material` with; the error shader (with one warning) when it has none.
    const Shader* ShaderFor(const Material* material) {
        if (material) {
            if (auto s = material->shader()) return s.get();
            WarnOnce("noshader:" + material->name() + "/" + material->shaderName(),
                     "render: material '" + material->name() + "' has no known shader '" + material->shaderName() +
                         "'; drawing it with the error shader");
        }
        return errorMaterial->shader().get();
    }

    // Draws the passes of one item (or one batch): `passIndex` >= 0 draws that pass only, -1 the
    // passes whose tags `tags` selects.
    void DrawPasses(const Material* material, int passIndex, const std::vector<std::string>& tags, const DrawCall& base,
                    const PropertyOverrides* props, Texture* mainTex, const Matrix4x4& model, const std::string& label) {
        const Shader* shader = ShaderFor(material);
        if (!shader) return;
        const bool broken = material && shader == errorMaterial->shader().get() && material != errorMaterial.get();
        const Material* useMaterial = broken ? errorMaterial.get() : material;
        auto drawPass = [&](int p) {
            const ShaderPass* pass = shader->pass(p);
            if (!pass) {
                WarnOnce("pass:" + shader->name() + ":" + std::to_string(p),
                         "render: shader '" + shader->name() + "' has no pass " + std::to_string(p) + "; not drawn");
                return;
            }
            GpuHandle program = Program(*shader, p, useMaterial);
            const Shader* drawShader = shader;
            const PassState* state = &pass->state;
            if (!program) {
                program = errorProgram;
                drawShader = errorMaterial->shader().get();
                state = &drawShader->pass(0)->state;
            }
            if (!program) return;
            Uniforms u;
            u.impl = this;
            u.material = program == errorProgram ? errorMaterial.get() : useMaterial;
            u.shader = drawShader;
            u.props = props;
            u.mainTex = mainTex;
            u.model = &model;
            u.view = &f.view;
            u.projection = &f.projection;
            DrawCall call = base;
            call.program = program;
            call.state = Resolve(*state, u.material, *drawShader);
            call.uniforms = &u;
            call.label = label + (u.material ? u.material->name() : std::string("(none)")) + "#" + std::to_string(p);
            device.Draw(call);
            ++stats.drawCalls;
        };
        if (passIndex >= 0) {
            drawPass(passIndex);
            return;
        }
        for (int p = 0; p < shader->passCount(); ++p)
            if (TagSelected(shader->pass(p)->tag, tags)) drawPass(p);
    }

    void DrawMeshNow(const Mesh& mesh, int subMesh, const Material* material, int pass, const std::vector<std::string>& tags,
                     const Matrix4x4& model, const PropertyOverrides* props, Texture* mainTex) {
        GpuMesh* gm = Upload(mesh);
        if (!gm) return;
        if (subMesh < 0 || subMesh >= static_cast<int>(gm->ranges.size())) return;
        DrawCall call;
        call.mesh = gm->mesh;
        call.firstIndex = gm->ranges[subMesh].first;
        call.indexCount = gm->ranges[subMesh].second;
        if (call.indexCount == 0) return;
        DrawPasses(material, pass, tags, call, props, mainTex, model, mesh.name() + " ");
    }

    // Draws items in the given order, merging runs of batchable items that share everything but
    // their geometry into one streamed draw.
    void DrawList(std::vector<const DrawItem*>& order, const std::vector<std::string>& tags) {
        static const Matrix4x4 kIdentity;
        size_t i = 0;
        while (i < order.size()) {
            const DrawItem& a = *order[i];
            size_t j = i + 1;
            if (a.batchable && a.properties == nullptr) {
                const uint32_t mask = a.mesh->channelMask();
                uint32_t vertices = static_cast<uint32_t>(a.mesh->vertexCount());
                while (j < order.size()) {
                    const DrawItem& b = *order[j];
                    if (!b.batchable || b.material != a.material || b.mainTexture != a.mainTexture || b.pass != a.pass ||
                        b.properties != nullptr || b.subMesh != a.subMesh || b.mesh->channelMask() != mask ||
                        vertices + b.mesh->vertexCount() > kMaxBatchVertices)
                        break;
                    vertices += static_cast<uint32_t>(b.mesh->vertexCount());
                    ++j;
                }
            }
            if (j - i == 1) {
                DrawMeshNow(*a.mesh, a.subMesh, a.material, a.pass, tags, a.localToWorld, a.properties, a.mainTexture);
                ++i;
                continue;
            }
            // A batch: geometry in world space, drawn with the identity model matrix.
            const VertexLayout layout = VertexLayout::For(a.mesh->channelMask());
            size_t vertexCount = 0, indexCount = 0;
            for (size_t k = i; k < j; ++k) {
                vertexCount += order[k]->mesh->vertexCount();
                indexCount += order[k]->mesh->triangles(a.subMesh).size();
            }
            scratchVertices.resize(vertexCount * layout.stride);
            scratchIndices.resize(indexCount);
            size_t v = 0, x = 0;
            for (size_t k = i; k < j; ++k) {
                const DrawItem& item = *order[k];
                Interleave(*item.mesh, layout, &item.localToWorld, scratchVertices.data() + v * layout.stride);
                for (uint32_t idx : item.mesh->triangles(a.subMesh))
                    scratchIndices[x++] = idx < static_cast<uint32_t>(item.mesh->vertexCount()) ? idx + static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
                v += item.mesh->vertexCount();
            }
            stats.batchedItems += static_cast<int>(j - i);
            DrawCall call;
            call.dynamicLayout = &layout;
            call.dynamicVertices = scratchVertices.data();
            call.dynamicVertexCount = static_cast<uint32_t>(vertexCount);
            call.dynamicIndices = scratchIndices.data();
            call.indexCount = static_cast<uint32_t>(indexCount);
            DrawPasses(a.material, a.pass, tags, call, nullptr, a.mainTexture, kIdentity,
                       "batch of " + std::to_string(j - i) + " ");
            i = j;
        }
    }

    // ---- collection and sorting ----
    void Collect(Camera& camera, std::vector<DrawItem>& out) {
        out.clear();
        for (Renderer* r : Renderer::allRenderers()) {
            SceneObject* o = r->sceneObject();
            if (!o || !(camera.cullingMask & (1u << (o->layer & 31)))) continue;
            const Mesh* mesh = r->DrawMesh();
            if (!mesh || mesh->vertexCount() == 0) continue;
            const Matrix4x4 world = r->localToWorldMatrix();
            const int subMeshes = std::max(1, mesh->subMeshCount());
            for (int s = 0; s < subMeshes; ++s) {
                DrawItem item;
                item.mesh = mesh;
                item.subMesh = s;
                const size_t mi = std::min<size_t>(s, r->sharedMaterials.empty() ? 0 : r->sharedMaterials.size() - 1);
                item.material = r->sharedMaterials.empty() ? nullptr : r->sharedMaterials[mi].get();
                if (!item.material) continue;
                item.localToWorld = world;
                item.layer = o->layer;
                item.renderingLayerMask = r->renderingLayerMask;
                item.sortingOrder = r->sortingOrder;
                item.mainTexture = r->DrawTexture();
                item.batchable = r->batchable();
                item.renderQueue = item.material->renderQueue();
                out.push_back(item);
            }
        }
        for (RenderSource* s : sources) {
            size_t before = out.size();
            s->CollectDraws(camera, out);
            // Sources cull by layer like renderers do.
            std::erase_if(out, [&, k = size_t{0}](const DrawItem& item) mutable {
                return k++ >= before && (!(camera.cullingMask & (1u << (item.layer & 31))) || !item.mesh || !item.material);
            });
            for (size_t k = before; k < out.size(); ++k)
                if (out[k].renderQueue < 0) out[k].renderQueue = out[k].material->renderQueue();
        }
        stats.drawItems += static_cast<int>(out.size());
    }

    static int QueueOf(const DrawItem& item) { return item.renderQueue >= 0 ? item.renderQueue : item.material->renderQueue(); }

    void SortAndDraw(const std::vector<DrawItem>& items, const FilteringSettings& filter, SortingCriteria sorting,
                     const std::vector<std::string>& tags) {
        struct Key {
            int queue, order;
            float depth;
            uint32_t index;
        };
        std::vector<Key> keys;
        keys.reserve(items.size());
        for (uint32_t i = 0; i < items.size(); ++i) {
            const DrawItem& it = items[i];
            const int q = QueueOf(it);
            if (q < filter.renderQueueMin || q > filter.renderQueueMax) continue;
            if (!(filter.layerMask & (1u << (it.layer & 31))) || !(filter.renderingLayerMask & it.renderingLayerMask)) continue;
            const Vector3 p{it.localToWorld.at(0, 3), it.localToWorld.at(1, 3), it.localToWorld.at(2, 3)};
            const float depth = -f.view.MultiplyPoint3x4(p).z;
            keys.push_back({q, it.sortingOrder, depth, i});
        }
        auto opaque = [](const Key& a, const Key& b) {
            if (a.queue != b.queue) return a.queue < b.queue;
            return a.depth < b.depth;
        };
        auto transparent = [](const Key& a, const Key& b) {
            if (a.queue != b.queue) return a.queue < b.queue;
            if (a.order != b.order) return a.order < b.order;
            return a.depth > b.depth;
        };
        // Scenes are mostly in order already (sprites of one layer and depth): check before sorting.
        if (sorting == SortingCriteria::CommonOpaque) {
            if (!std::is_sorted(keys.begin(), keys.end(), opaque)) std::stable_sort(keys.begin(), keys.end(), opaque);
        } else if (!std::is_sorted(keys.begin(), keys.end(), transparent)) {
            std::stable_sort(keys.begin(), keys.end(), transparent);
        }
        std::vector<const DrawItem*> order;
        order.reserve(keys.size());
        for (const Key& k : keys) order.push_back(&items[k.index]);
        DrawList(order, tags);
    }

    // ---- targets of commands ----
    struct Bound {
        GpuHandle target = 0;
        int w = 0, h = 0;
        std::shared_ptr<RenderTexture> texture;  // null for the back buffer
        bool ok = false;
    };

    Bound BindOf(const RenderTargetIdentifier& id, const std::string& who) {
        Bound b;
        switch (id.kind) {
            case RenderTargetIdentifier::Kind::BackBuffer:
                b.w = device.backBufferWidth();
                b.h = device.backBufferHeight();
                b.ok = true;
                return b;
            case RenderTargetIdentifier::Kind::CameraTarget: b.texture = f.cameraColor; break;
            case RenderTargetIdentifier::Kind::Texture: b.texture = id.texture; break;
            case RenderTargetIdentifier::Kind::Temporary: {
                auto it = named.find(id.nameId);
                if (it == named.end()) {
                    WarnOnce(who + ":tmp:" + std::to_string(id.nameId),
                             "render: " + who + " uses the temporary target '" + PropertyName(id.nameId) +
                                 "', which was not allocated; the command is skipped");
                    return b;
                }
                b.texture = it->second;
                break;
            }
            case RenderTargetIdentifier::Kind::None: return b;
        }
        if (!b.texture || b.texture->IsDestroyed() || !EnsureTarget(*b.texture)) {
            WarnOnce(who + ":gone", "render: " + who + " names a target that is destroyed or cannot be made; the command is skipped");
            return {};
        }
        b.target = Entry(*b.texture).target;
        b.w = b.texture->width();
        b.h = b.texture->height();
        b.ok = true;
        return b;
    }

    void SetTarget(const Bound& b, Rect viewport) {
        f.target = b.target;
        f.targetW = b.w;
        f.targetH = b.h;
        f.viewport = viewport;
        device.SetTarget(b.target, viewport);
    }

    void Blit(const RenderTargetIdentifier& src, const RenderTargetIdentifier& dst, const std::shared_ptr<Material>& material,
              int pass, const std::string& who, Vector4 scaleOffset = {1, 1, 0, 0}, const Rect* destViewport = nullptr) {
        Bound s = BindOf(src, who);
        Bound d = BindOf(dst, who);
        if (!s.ok || !d.ok) return;
        if (!s.texture) {
            WarnOnce(who + ":bbsrc", "render: " + who + " blits from the back buffer, which cannot be sampled; skipped");
            return;
        }
        std::shared_ptr<RenderTexture> source = s.texture;
        std::shared_ptr<RenderTexture> copy;
        if (d.texture == s.texture) {
            // Reading and writing one texture in a draw is undefined: go through a copy.
            RenderTextureDescriptor desc = s.texture->descriptor();
            desc.depthBufferBits = 0;
            copy = self.GetTemporary(desc, s.texture->filterMode());
            Blit(RenderTargetIdentifier(s.texture), RenderTargetIdentifier(copy), nullptr, 0, who);
            source = copy;
        }
        SetTarget(d, destViewport ? *destViewport : Rect{0, 0, static_cast<float>(d.w), static_cast<float>(d.h)});
        PropertyOverrides props;
        props.SetVector("_BlitScaleOffset", scaleOffset);
        const Matrix4x4 savedView = f.view, savedProj = f.projection;
        f.view = Matrix4x4{};
        f.projection = Matrix4x4{};
        const Material* m = material ? material.get() : blitMaterial.get();
        if (material && pass >= material->passCount() && material->shader()) {
            WarnOnce(who + ":blitpass:" + material->name(),
                     "render: " + who + " blits with pass " + std::to_string(pass) + " of material '" + material->name() +
                         "', which has " + std::to_string(material->passCount()) + "; skipped");
        } else {
            static const std::vector<std::string> kAll;
            if (m == blitMaterial.get() && pass < 0) pass = 0;
            GpuMesh* gm = Upload(*blitQuad);
            if (gm) {
                DrawCall call;
                call.mesh = gm->mesh;
                call.indexCount = gm->ranges[0].second;
                if (pass >= 0)
                    DrawPasses(m, pass, kAll, call, &props, source.get(), Matrix4x4{}, "blit " + source->name() + " ");
                else {
                    const Shader* sh = ShaderFor(m);
                    for (int p = 0; sh && p < sh->passCount(); ++p)
                        DrawPasses(m, p, kAll, call, &props, source.get(), Matrix4x4{}, "blit " + source->name() + " ");
                }
            }
        }
        f.view = savedView;
        f.projection = savedProj;
        if (copy) self.ReleaseTemporary(copy);
    }

    void Execute(CommandBuffer& buffer) {
        const std::string who = "command buffer '" + buffer.name + "'";
        for (const auto& command : buffer.commands()) {
            std::visit(
                [&](const auto& c) {
                    using T = std::decay_t<decltype(c)>;
                    if constexpr (std::is_same_v<T, cmd::SetTarget>) {
                        Bound b = BindOf(c.color, who);
                        if (!b.ok) return;
                        Rect vp = c.color.kind == RenderTargetIdentifier::Kind::CameraTarget
                                      ? f.cameraViewport
                                      : Rect{0, 0, static_cast<float>(b.w), static_cast<float>(b.h)};
                        SetTarget(b, vp);
                    } else if constexpr (std::is_same_v<T, cmd::ClearTarget>) {
                        ClearMask m = ClearMask::None;
                        if (c.color) m = m | ClearMask::Color;
                        if (c.depth) m = m | ClearMask::Depth | ClearMask::Stencil;
                        device.Clear(m, c.value, c.depthValue, 0);
                    } else if constexpr (std::is_same_v<T, cmd::SetViewport>) {
                        f.viewport = c.pixels;
                        device.SetTarget(f.target, c.pixels);
                    } else if constexpr (std::is_same_v<T, cmd::SetViewProjection>) {
                        f.view = c.view;
                        f.projection = c.projection;
                    } else if constexpr (std::is_same_v<T, cmd::DrawMesh>) {
                        if (!c.mesh || c.mesh->IsDestroyed() || !c.material || c.material->IsDestroyed()) {
                            WarnOnce(who + ":drawgone", "render: " + who + " draws a mesh or material that is missing or destroyed; skipped");
                            return;
                        }
                        DrawMeshNow(*c.mesh, c.subMesh, c.material.get(), c.pass, DefaultTags(), c.matrix, c.properties.get(), nullptr);
                    } else if constexpr (std::is_same_v<T, cmd::Blit>) {
                        if (c.material && c.material->IsDestroyed()) {
                            WarnOnce(who + ":blitgone", "render: " + who + " blits with a destroyed material; skipped");
                            return;
                        }
                        Blit(c.source, c.dest, c.material, c.pass, who);
                    } else if constexpr (std::is_same_v<T, cmd::GetTemporary>) {
                        if (auto it = named.find(c.nameId); it != named.end()) {
                            self.ReleaseTemporary(it->second);
                            named.erase(it);
                        }
                        if (c.desc.width <= 0 || c.desc.height <= 0 || c.desc.width > RenderTexture::kMaxSide ||
                            c.desc.height > RenderTexture::kMaxSide) {
                            WarnOnce(who + ":size:" + std::to_string(c.nameId),
                                     "render: " + who + " asks for the temporary target '" + PropertyName(c.nameId) + "' of " +
                                         std::to_string(c.desc.width) + "x" + std::to_string(c.desc.height) + ", which cannot be made");
                            return;
                        }
                        auto t = self.GetTemporary(c.desc, c.filter);
                        t->SetName(PropertyName(c.nameId));
                        named[c.nameId] = std::move(t);
                    } else if constexpr (std::is_same_v<T, cmd::ReleaseTemporary>) {
                        if (auto it = named.find(c.nameId); it != named.end()) {
                            self.ReleaseTemporary(it->second);
                            named.erase(it);
                        }
                    } else if constexpr (std::is_same_v<T, cmd::SetGlobalTexture>) {
                        Bound b = BindOf(c.texture, who);
                        if (b.ok && b.texture) globalTextures[PropertyName(c.nameId)] = b.texture;
                    } else if constexpr (std::is_same_v<T, cmd::SetGlobalVector>) {
                        globalVectors[PropertyName(c.nameId)] = c.value;
                    }
                },
                command);
        }
    }

    void ReleaseNamed() {
        for (auto& [id, t] : named) self.ReleaseTemporary(t);
        named.clear();
    }

    // ---- cameras ----
    std::shared_ptr<RenderTexture> IntermediateFor(Camera& camera) {
        Intermediate& e = intermediates[camera.life().get()];
        if (!e.life) e.life = camera.life();
        const int w = device.backBufferWidth(), h = device.backBufferHeight();
        if (!e.texture || e.texture->width() != w || e.texture->height() != h) {
            RenderTextureDescriptor d;
            d.width = w;
            d.height = h;
            d.depthBufferBits = 24;
            e.texture = std::make_shared<RenderTexture>(camera.sceneObject()->name() + " color", d);
        }
        return e.texture;
    }

    void RenderCamera(Camera& camera, const std::shared_ptr<RenderTexture>& color, bool base) {
        if (!color || !EnsureTarget(*color)) {
            WarnOnce("camtarget:" + std::to_string(camera.GetInstanceID()),
                     "render: camera '" + camera.sceneObject()->name() + "' has a target that cannot be made (" +
                         (color ? std::to_string(color->width()) + "x" + std::to_string(color->height()) : std::string("none")) +
                         "); it draws nothing");
            return;
        }
        ++stats.cameras;
        device.PushMarker("camera " + camera.sceneObject()->name());
        f.camera = &camera;
        f.cameraColor = color;
        f.cameraViewport = camera.pixelRect();
        f.view = camera.worldToCameraMatrix();
        f.projection = camera.projectionMatrix();
        RenderingData data;
        data.camera = &camera;
        data.cameraTargetDescriptor = color->descriptor();
        data.isBaseCamera = base;

        cameraRenderer.Begin(&camera);
        for (const auto& feature : self.pipeline().features())
            if (feature && feature->isActive) feature->AddRenderPasses(cameraRenderer, data);
        std::vector<RenderPass*> passes = cameraRenderer.passes();
        std::stable_sort(passes.begin(), passes.end(), [](RenderPass* a, RenderPass* b) {
            return static_cast<int>(a->renderPassEvent) < static_cast<int>(b->renderPassEvent);
        });
        {
            CommandBuffer configure("configure");
            for (RenderPass* p : passes) p->Configure(configure, data.cameraTargetDescriptor);
            Execute(configure);
        }
        const Bound target{Entry(*color).target, color->width(), color->height(), color, true};
        SetTarget(target, f.cameraViewport);
        ClearMask clear = ClearMask::None;
        if (base) {
            if (camera.clearFlags == CameraClearFlags::SolidColor) clear = ClearMask::All;
            else if (camera.clearFlags == CameraClearFlags::Depth) clear = ClearMask::Depth | ClearMask::Stencil;
        } else if (camera.clearDepth) {
            clear = ClearMask::Depth | ClearMask::Stencil;
        }
        if (clear != ClearMask::None) device.Clear(clear, camera.backgroundColor, 1.0f, 0);

        Collect(camera, f.items);
        size_t next = 0;
        auto runUpTo = [&](int point) {
            while (next < passes.size() && static_cast<int>(passes[next]->renderPassEvent) < point) {
                RenderPass* p = passes[next++];
                device.PushMarker("pass " + p->passName);
                RenderContext ctx(self);
                p->Execute(ctx, data);
                device.PopMarker();
            }
            // Whatever a pass bound, the camera's own draws go to the camera's target.
            f.view = camera.worldToCameraMatrix();
            f.projection = camera.projectionMatrix();
            SetTarget(target, f.cameraViewport);
        };
        runUpTo(kOpaqueDrawPoint);
        SortAndDraw(f.items, FilteringSettings{0, kOpaqueQueueMax}, SortingCriteria::CommonOpaque, DefaultTags());
        runUpTo(kTransparentDrawPoint);
        SortAndDraw(f.items, FilteringSettings{kOpaqueQueueMax + 1, 5000}, SortingCriteria::CommonTransparent, DefaultTags());
        runUpTo(1 << 30);
        {
            CommandBuffer cleanup("cleanup");
            for (RenderPass* p : passes) p->FrameCleanup(&cleanup);
            Execute(cleanup);
        }
        device.PopMarker();
        f.camera = nullptr;
    }

    void Overlays() {
        if (sources.empty()) return;
        const int w = device.backBufferWidth(), h = device.backBufferHeight();
        std::vector<DrawItem> items;
        for (RenderSource* s : sources) s->CollectOverlayDraws(w, h, items);
        std::erase_if(items, [](const DrawItem& i) { return !i.mesh || !i.material; });
        if (items.empty()) return;
        device.PushMarker("screen overlay");
        f.cameraColor.reset();
        SetTarget(Bound{0, w, h, nullptr, true}, Rect{0, 0, static_cast<float>(w), static_cast<float>(h)});
        f.view = Matrix4x4{};
        f.projection = Matrix4x4::Ortho(0, static_cast<float>(w), 0, static_cast<float>(h), -1000, 1000);
        std::vector<const DrawItem*> order;
        for (const auto& i : items) order.push_back(&i);
        stats.drawItems += static_cast<int>(items.size());
        DrawList(order, DefaultTags());
        device.PopMarker();
    }

    void RenderFrame() {
        stats = {};
        device.BeginFrame();
        std::vector<Camera*> bases;
        for (Camera* c : Camera::allCameras())
            if (c->renderType == CameraRenderType::Base && c->sceneObject()) bases.push_back(c);
        std::stable_sort(bases.begin(), bases.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
        // What no camera covers shows black, never the last frame's or undefined pixels.
        device.SetTarget(0, Rect{0, 0, static_cast<float>(device.backBufferWidth()), static_cast<float>(device.backBufferHeight())});
        device.Clear(ClearMask::All, Color{0, 0, 0, 1}, 1.0f, 0);
        for (Camera* base : bases) {
            Ref<Camera> keep(base);
            const bool toTexture = base->targetTexture && !base->targetTexture->IsDestroyed();
            std::shared_ptr<RenderTexture> color = toTexture ? base->targetTexture : IntermediateFor(*base);
            RenderCamera(*base, color, true);
            for (const Ref<Camera>& ref : base->cameraStack) {
                Camera* overlay = ref.get();
                if (!overlay || !keep || !overlay->isActiveAndEnabled() || overlay->renderType != CameraRenderType::Overlay) continue;
                RenderCamera(*overlay, color, false);
            }
            if (!keep) continue;
            if (!toTexture) {
                // The final copy of the camera's rectangle to the back buffer.
                const Rect r = base->pixelRect();
                const float w = static_cast<float>(color->width()), h = static_cast<float>(color->height());
                f.cameraColor = color;
                device.PushMarker("final blit " + base->sceneObject()->name());
                Blit(RenderTargetIdentifier(color), RenderTargetIdentifier::BackBuffer(), nullptr, 0, "final blit",
                     Vector4{r.width / w, r.height / h, r.x / w, r.y / h}, &r);
                device.PopMarker();
            }
        }
        f.cameraColor.reset();
        Overlays();
        lastStats = stats;
    }

    void Sweep() {
        // Intermediates first: dropping one frees its render texture, whose GPU copy goes below.
        for (auto it = intermediates.begin(); it != intermediates.end();) {
            if (!it->second.life->alive) it = intermediates.erase(it);
            else ++it;
        }
        for (auto it = textures.begin(); it != textures.end();) {
            if (!it->second.life->alive) {
                DropTexture(it->second);
                it = textures.erase(it);
            } else ++it;
        }
        for (auto it = meshes.begin(); it != meshes.end();) {
            if (!it->second.life->alive) {
                if (it->second.mesh) device.DestroyMesh(it->second.mesh);
                it = meshes.erase(it);
            } else ++it;
        }
        for (auto it = programs.begin(); it != programs.end();) {
            if (!it->second.life->alive) {
                if (it->second.program) device.DestroyProgram(it->second.program);
                it = programs.erase(it);
            } else ++it;
        }
    }

    void ReleaseAll() {
        named.clear();
        pool.clear();
        intermediates.clear();
        for (auto& [k, e] : textures) DropTexture(e);
        textures.clear();
        for (auto& [k, e] : meshes)
            if (e.mesh) device.DestroyMesh(e.mesh);
        meshes.clear();
        for (auto& [k, e] : programs)
            if (e.program) device.DestroyProgram(e.program);
        programs.clear();
        for (GpuHandle* h : {&white, &black, &gray})
            if (*h) device.DestroyTexture(*h), *h = 0;
        errorProgram = 0;
    }
};

// ---------------------------------------------------------------------------------------------
void RenderContext::ExecuteCommandBuffer(CommandBuffer& buffer) { m_system.impl().Execute(buffer); }

void RenderContext::DrawRenderers(RenderingData& data, const DrawingSettings& drawing, const FilteringSettings& filtering) {
    auto& impl = m_system.impl();
    if (!impl.f.camera) return;
    impl.SortAndDraw(impl.f.items, filtering, drawing.sorting, drawing.passTags);
}

RenderSystem::RenderSystem(std::unique_ptr<RenderDevice> device) : m_device(std::move(device)) {
    assert(g_current == nullptr && "one render system at a time");
    g_current = this;
    m_impl = std::make_unique<Impl>(*this, *m_device);
    RegisterBuiltinShaders();
    Impl& i = *m_impl;
    const uint8_t white[4] = {255, 255, 255, 255}, black[4] = {0, 0, 0, 255}, gray[4] = {128, 128, 128, 255};
    i.white = m_device->CreateTexture({1, 1}, white, "white");
    i.black = m_device->CreateTexture({1, 1}, black, "black");
    i.gray = m_device->CreateTexture({1, 1}, gray, "gray");
    i.errorMaterial = std::make_shared<Material>("Error", Shader::Find(kErrorShaderName));
    i.blitMaterial = std::make_shared<Material>("Blit", Shader::Find(kBlitShaderName));
    std::string log;
    if (auto s = i.errorMaterial->shader()) i.errorProgram = i.Program(*s, 0, nullptr);
    i.blitQuad = std::make_shared<Mesh>("blit quad");
    i.blitQuad->SetVertices({{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}});
    i.blitQuad->SetUVs(0, {{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    i.blitQuad->SetTriangles({0, 1, 2, 0, 2, 3});
}

RenderSystem::~RenderSystem() {
    Detach();
    m_impl->ReleaseAll();
    m_impl.reset();
    m_device.reset();
    g_current = nullptr;
}

RenderSystem* RenderSystem::Current() { return g_current; }

namespace {
struct Hooks {
    Player* player = nullptr;
    int render = 0, present = 0;
    uint64_t serial = 0;
};
Hooks g_hooks;
}  // namespace

void RenderSystem::Attach(Player& player) {
    Detach();
    g_hooks.player = &player;
    g_hooks.serial = player.serial();
    g_hooks.render = player.AddSystem(Phase::Render, [this] { Render(); });
    g_hooks.present = player.AddSystem(Phase::EndOfFrame, [this] { Present(); });
}

void RenderSystem::Detach() {
    // The player may be gone already (a test's player ended first): only touch the one we hooked.
    if (g_hooks.player && Player::TryCurrent() == g_hooks.player && g_hooks.player->serial() == g_hooks.serial) {
        g_hooks.player->RemoveSystem(g_hooks.render);
        g_hooks.player->RemoveSystem(g_hooks.present);
    }
    g_hooks = {};
}

void RenderSystem::AddSource(RenderSource* source) {
    if (source && std::find(m_impl->sources.begin(), m_impl->sources.end(), source) == m_impl->sources.end())
        m_impl->sources.push_back(source);
}

void RenderSystem::RemoveSource(RenderSource* source) { std::erase(m_impl->sources, source); }

void RenderSystem::Render() { m_impl->RenderFrame(); }

void RenderSystem::Present() {
    Impl& i = *m_impl;
    if (!i.captures.empty()) {
        const int64_t frame = Player::TryCurrent() ? Player::TryCurrent()->timeState().frameCount : i.frame;
        for (auto it = i.captures.begin(); it != i.captures.end();) {
            if (it->first != frame) {
                ++it;
                continue;
            }
            std::vector<uint8_t> rgba;
            int w = 0, h = 0;
            if (!ReadBackBuffer(&rgba, &w, &h)) {
                Log::Error(std::string("render: the back buffer of frame ") + std::to_string(frame) +
                           " cannot be read on the " + m_device->backendName() + " backend");
                rgba.clear();
                w = h = 0;
            }
            auto capture = std::move(it->second);
            it = i.captures.erase(it);
            capture(rgba, w, h);
        }
    }
    m_device->Present();
    i.ReleaseNamed();
    ++i.frame;
    Collect();
}

void RenderSystem::Collect() {
    Impl& i = *m_impl;
    // Pool targets unused for a few frames go first, so their GPU copies are swept below.
    std::erase_if(i.pool, [&](const Impl::PoolEntry& e) { return !e.inUse && i.frame - e.lastUsed > kPoolKeepFrames; });
    i.Sweep();
}

bool RenderSystem::ReadBackBuffer(std::vector<uint8_t>* rgba, int* width, int* height) {
    const int w = m_device->backBufferWidth(), h = m_device->backBufferHeight();
    if (!m_device->ReadPixels(0, 0, 0, w, h, rgba)) return false;
    *width = w;
    *height = h;
    return true;
}

bool RenderSystem::ReadPixels(const std::shared_ptr<RenderTexture>& texture, std::vector<uint8_t>* rgba) {
    if (!texture || !m_impl->EnsureTarget(*texture)) return false;
    if (!m_device->ReadPixels(m_impl->Entry(*texture).target, 0, 0, texture->width(), texture->height(), rgba)) return false;
    if (texture->format() == TextureFormat::Alpha8)
        for (size_t p = 0; p + 3 < rgba->size(); p += 4) {
            (*rgba)[p + 3] = (*rgba)[p];
            (*rgba)[p] = (*rgba)[p + 1] = (*rgba)[p + 2] = 255;
        }
    return true;
}

void RenderSystem::CaptureFrame(int64_t frameCount, std::function<void(const std::vector<uint8_t>&, int, int)> capture) {
    m_impl->captures.emplace_back(frameCount, std::move(capture));
}

std::shared_ptr<RenderTexture> RenderSystem::GetTemporary(const RenderTextureDescriptor& desc, FilterMode filter) {
    Impl& i = *m_impl;
    for (auto& e : i.pool) {
        if (e.inUse || e.filter != filter || e.texture->descriptor() != desc) continue;
        e.inUse = true;
        e.lastUsed = i.frame;
        ++i.poolStats.reused;
        return e.texture;
    }
    auto t = std::make_shared<RenderTexture>("temporary " + std::to_string(desc.width) + "x" + std::to_string(desc.height), desc);
    t->SetFilterMode(filter);
    i.pool.push_back({t, filter, true, i.frame});
    ++i.poolStats.created;
    return t;
}

void RenderSystem::ReleaseTemporary(const std::shared_ptr<RenderTexture>& texture) {
    for (auto& e : m_impl->pool)
        if (e.texture == texture) {
            e.inUse = false;
            e.lastUsed = m_impl->frame;
        }
}

TemporaryPoolStats RenderSystem::temporaryPoolStats() const {
    TemporaryPoolStats s = m_impl->poolStats;
    s.inUse = s.free = 0;
    for (const auto& e : m_impl->pool) (e.inUse ? s.inUse : s.free)++;
    return s;
}

void RenderSystem::SetGlobalTexture(const std::string& name, std::shared_ptr<Texture> texture) {
    if (texture) m_impl->globalTextures[name] = std::move(texture);
    else m_impl->globalTextures.erase(name);
}

void RenderSystem::SetGlobalVector(const std::string& name, Vector4 value) { m_impl->globalVectors[name] = value; }

std::shared_ptr<Texture> RenderSystem::GetGlobalTexture(const std::string& name) const {
    auto it = m_impl->globalTextures.find(name);
    return it == m_impl->globalTextures.end() ? nullptr : it->second;
}

const std::shared_ptr<Material>& RenderSystem::errorMaterial() const { return m_impl->errorMaterial; }
const RenderFrameStats& RenderSystem::lastFrameStats() const { return m_impl->lastStats; }
int64_t RenderSystem::framesRendered() const { return m_impl->frame; }

bool RenderSystem::CreateTarget(RenderTexture& texture) { return m_impl->EnsureTarget(texture); }

void RenderSystem::ReleaseGpu(const Object& object) {
    auto it = m_impl->textures.find(object.life().get());
    if (it == m_impl->textures.end()) return;
    m_impl->DropTexture(it->second);
    m_impl->textures.erase(it);
}

bool RenderSystem::HasGpu(const Object& object) const {
    auto it = m_impl->textures.find(object.life().get());
    return it != m_impl->textures.end() && it->second.texture != 0;
}

}  // namespace engine
