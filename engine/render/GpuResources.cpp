// Sections:
//   Vertex layout   VertexLayout::For, attribute names, Interleave (shared with the batcher)
//   Textures        Entry, EnsureTarget (render targets), TextureHandle (uploads, written blocks),
//                   ResolvePath (material texture paths through the asset resolver)
//   Meshes          Upload (validated once per version)
//   Programs        Program (one per shader, pass and keyword set; a failure logged once)
//   Release         Sweep (copies of objects that are gone), ReleaseAll
//
// Call flow: CommandExecutor asks for handles while it draws; RenderSystem::Collect sweeps at the
// present, after the camera loop dropped the intermediates of cameras that are gone.
#include "engine/render/GpuResources.h"

#include <cstring>

#include "engine/core/Log.h"
#include "engine/packs/AssetResolver.h"

namespace engine {

// ---- Vertex layout -------------------------------------------------------------------------------
VertexLayout VertexLayout::For(uint32_t mask) {
    // Byte sizes in VertexChannel order: position 12, color 4, four UV sets of 8, normal 12,
    // tangent 16. A new channel needs its entry here and in AttributeName at the same index.
    static const uint32_t sizes[] = {12, 4, 8, 8, 8, 8, 12, 16};
    VertexLayout l;
    // Position is forced in, so the stride is never zero even for an empty mask.
    l.mask = mask | ChannelBit(VertexChannel::Position);
    for (int c = 0; c < static_cast<int>(VertexChannel::Count); ++c) {
        if (!(l.mask & (1u << c))) continue;
        // Offsets pack the present channels in enum order with no padding. With color and
        // TexCoord0 set, position lands at 0, color at 12, TexCoord0 at 16, and the stride ends at
        // 24.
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

namespace detail {

// Writes one packed vertex after another into `out`, which must hold vertex count times stride
// bytes. The channel arrays are indexed without checks, so the layout may name only channels the
// mesh really has; Upload validates the mesh and takes the mask from it for that reason.
void Interleave(const Mesh& mesh, const VertexLayout& layout, const Matrix4x4* transform, uint8_t* out) {
    const size_t n = mesh.vertices().size();
    const uint32_t mask = layout.mask;
    for (size_t i = 0; i < n; ++i) {
        uint8_t* v = out + i * layout.stride;
        Vector3 p = mesh.vertices()[i];
        // Only positions go through the transform; the other channels are copied as the mesh
        // stores them.
        if (transform) p = transform->MultiplyPoint3x4(p);
        // Position is the first channel in every layout, so it needs no offset.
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

GpuResources::GpuResources(RenderDevice& device, WarnOnce& warnings) : m_device(device), m_warnings(warnings) {
    const uint8_t white[4] = {255, 255, 255, 255}, black[4] = {0, 0, 0, 255}, gray[4] = {128, 128, 128, 255};
    m_white = m_device.CreateTexture({1, 1}, white, "white");
    m_black = m_device.CreateTexture({1, 1}, black, "black");
    m_gray = m_device.CreateTexture({1, 1}, gray, "gray");
}

// ---- Textures ------------------------------------------------------------------------------------
GpuResources::GpuTexture& GpuResources::Entry(const Texture& t) {
    // The key is the address of the object's life record, and a first lookup adds an entry with no
    // GPU texture yet. The entry keeps the record itself, so Sweep can still read its alive flag
    // once the object is gone.
    auto& e = m_textures[t.life().get()];
    if (!e.life) e.life = t.life();
    return e;
}

// The target goes before the texture it renders into. Both handles are zeroed, which makes a
// repeated call harmless and tells the callers to create anew; the map entry itself stays.
void GpuResources::DropTexture(GpuTexture& e) {
    if (e.target) m_device.DestroyTarget(e.target);
    if (e.texture) m_device.DestroyTexture(e.texture);
    e.target = e.texture = 0;
}

bool GpuResources::EnsureTarget(RenderTexture& rt) {
    if (rt.IsDestroyed()) return false;
    GpuTexture& e = Entry(rt);
    // Size, format and depth are fixed when the GPU objects are made, so a change in one of them
    // means rebuilding both.
    if (e.texture && (e.width != rt.width() || e.height != rt.height() || e.format != rt.format() || e.depth != rt.depth()))
        DropTexture(e);
    if (!e.texture) {
        TextureDesc d{rt.width(), rt.height(), rt.format(), rt.filterMode(), rt.wrapMode()};
        e.texture = m_device.CreateTexture(d, nullptr, rt.name());
        if (!e.texture) return false;
        e.target = m_device.CreateTarget(e.texture, rt.depth(), rt.name(), rt.antiAliasing());
        if (!e.target) {
            // Without its target the texture is of no use here. Dropping it leaves the entry
            // empty, so the next call tries again from the start.
            DropTexture(e);
            return false;
        }
        e.width = rt.width();
        e.height = rt.height();
        e.format = rt.format();
        e.depth = rt.depth();
        e.sampler = rt.samplerVersion();
    }
    // Filter and wrap changes are applied in place and keep the rendered content.
    if (e.sampler != rt.samplerVersion()) {
        m_device.SetSampler(e.texture, rt.filterMode(), rt.wrapMode());
        e.sampler = rt.samplerVersion();
    }
    return true;
}

// Brings the GPU copy up to date and returns its handle, or 0 for a null or destroyed texture, one
// without pixels, or a failed creation. Content and sampler state carry separate versions, so
// changing a filter uploads no pixels.
GpuHandle GpuResources::TextureHandle(Texture* t) {
    if (!t || t->IsDestroyed()) return 0;
    if (auto* rt = dynamic_cast<RenderTexture*>(t)) return EnsureTarget(*rt) ? Entry(*rt).texture : 0;
    auto* t2 = dynamic_cast<Texture2D*>(t);
    if (!t2 || !t2->pixels()) return 0;
    GpuTexture& e = Entry(*t2);
    if (e.texture && (e.width != t2->width() || e.height != t2->height() || e.format != t2->format())) DropTexture(e);
    if (!e.texture) {
        TextureDesc d{t2->width(), t2->height(), t2->format(), t2->filterMode(), t2->wrapMode()};
        e.texture = m_device.CreateTexture(d, t2->pixels()->data(), t2->name());
        if (!e.texture) return 0;
        e.width = t2->width();
        e.height = t2->height();
        e.format = t2->format();
        // Creation already uploaded these pixels and sampler settings, so recording both versions
        // makes the checks below pass without further work.
        e.content = t2->contentVersion();
        e.sampler = t2->samplerVersion();
    }
    if (e.content != t2->contentVersion()) {
        // Only the written blocks when the texture still knows them (a growing glyph atlas).
        Texture2D::Block b;
        if (t2->ChangedSince(e.content, &b)) {
            // An empty block means there is nothing to upload, yet the version below still
            // advances.
            if (b.w > 0 && b.h > 0) {
                const int bpp = BytesPerPixel(t2->format());
                // The block's rows are packed tightly for the device. For a 4x2 block at (8, 3) in
                // a 64 wide texture with 4 bytes per pixel, the buffer takes 32 bytes; row 1 is
                // read from byte (4 * 64 + 8) * 4 = 1056 and written at byte 16.
                m_scratchBytes.resize(static_cast<size_t>(b.w) * b.h * bpp);
                for (int row = 0; row < b.h; ++row)
                    std::memcpy(m_scratchBytes.data() + static_cast<size_t>(row) * b.w * bpp,
                                t2->pixels()->data() + (static_cast<size_t>(b.y + row) * t2->width() + b.x) * bpp,
                                static_cast<size_t>(b.w) * bpp);
                m_device.UpdateTextureRegion(e.texture, b.x, b.y, b.w, b.h, m_scratchBytes.data());
            }
        } else {
            m_device.UpdateTexture(e.texture, t2->pixels()->data());
        }
        e.content = t2->contentVersion();
    }
    if (e.sampler != t2->samplerVersion()) {
        m_device.SetSampler(e.texture, t2->filterMode(), t2->wrapMode());
        e.sampler = t2->samplerVersion();
    }
    return e.texture;
}

Texture* GpuResources::ResolvePath(const std::string& path) {
    // Answers cached under another resolver would keep serving what it no longer would.
    if (m_resolverGeneration != AssetResolver::generation()) {
        m_resolvedPaths.clear();
        m_resolverGeneration = AssetResolver::generation();
    }
    // The cache holds weak references and so keeps no texture alive. An expired or destroyed one
    // falls through to a fresh load, which overwrites the old answer.
    auto it = m_resolvedPaths.find(path);
    if (it != m_resolvedPaths.end())
        if (auto t = it->second.lock(); t && !t->IsDestroyed()) return t.get();
    if (auto t = AssetResolver::Load<Texture2D>(path)) {
        m_resolvedPaths[path] = t;
        return t.get();
    }
    // Failures are not cached, so each later call asks the resolver again, while the warning is
    // keyed by path to appear once.
    m_warnings.Once("path:" + path, "render: texture '" + path + "' is in no open pack; drawing with white in its place");
    return nullptr;
}

// Frees a texture or render target at once instead of waiting for Sweep. The result says whether
// there was an entry; meshes and programs are not touched.
bool GpuResources::Release(const Object& object) {
    auto it = m_textures.find(object.life().get());
    if (it == m_textures.end()) return false;
    DropTexture(it->second);
    m_textures.erase(it);
    return true;
}

bool GpuResources::Has(const Object& object) const {
    auto it = m_textures.find(object.life().get());
    // An entry whose creation failed has no texture and counts as absent.
    return it != m_textures.end() && it->second.texture != 0;
}

// ---- Meshes --------------------------------------------------------------------------------------
GpuResources::GpuMesh* GpuResources::Upload(const Mesh& mesh) {
    GpuMesh& e = m_meshes[mesh.life().get()];
    if (!e.life) e.life = mesh.life();
    // An unchanged version repeats the earlier verdict. A mesh that was uploaded once and then
    // became invalid keeps giving null until its version changes again.
    if (e.mesh && e.version == mesh.version()) return e.valid ? &e : nullptr;
    e.version = mesh.version();
    std::string why = mesh.Validate();
    // A mesh without vertices is not drawn either, but causes no warning.
    e.valid = why.empty() && mesh.vertexCount() > 0;
    if (!why.empty()) m_warnings.Once("mesh:" + std::to_string(mesh.GetInstanceID()) + ":" + why, "render: " + why + "; not drawn");
    if (!e.valid) return nullptr;
    // The device mesh is made once and refilled for later versions, so its handle stays the same.
    if (!e.mesh) e.mesh = m_device.CreateMesh(mesh.name());
    e.mask = mesh.channelMask();
    VertexLayout layout = VertexLayout::For(e.mask);
    m_scratchBytes.resize(static_cast<size_t>(layout.stride) * mesh.vertexCount());
    Interleave(mesh, layout, nullptr, m_scratchBytes.data());
    m_scratchIndices.clear();
    e.ranges.clear();
    for (int s = 0; s < mesh.subMeshCount(); ++s) {
        const auto& idx = mesh.triangles(s);
        // All submeshes share one index buffer, and each range is a start and a count. Submeshes
        // with 6 and 3 indices give (0, 6) and (6, 3).
        e.ranges.emplace_back(static_cast<uint32_t>(m_scratchIndices.size()), static_cast<uint32_t>(idx.size()));
        m_scratchIndices.insert(m_scratchIndices.end(), idx.begin(), idx.end());
    }
    m_device.UpdateMesh(e.mesh, layout, m_scratchBytes.data(), static_cast<uint32_t>(mesh.vertexCount()),
                        m_scratchIndices.data(), static_cast<uint32_t>(m_scratchIndices.size()));
    return &e;
}

// ---- Programs ------------------------------------------------------------------------------------
GpuHandle GpuResources::Program(const Shader& shader, int passIndex, const Material* material) {
    // Keywords are collected in the order the shader declares them, so the order of enabling makes
    // no second variant, and keywords the shader doesn't declare are ignored. A null material
    // selects the variant without keywords.
    std::string keywords;
    if (material)
        for (const auto& k : shader.desc().keywords)
            if (material->IsKeywordEnabled(k)) keywords += k + " ";
    auto key = std::make_tuple(shader.life().get(), passIndex, keywords);
    auto it = m_programs.find(key);
    // A failed build is cached as 0, so it is neither compiled nor logged again while the entry
    // lives.
    if (it != m_programs.end()) return it->second.program;
    // The pass is dereferenced unchecked, so passIndex must name an existing pass.
    const ShaderPass& pass = *shader.pass(passIndex);
    // GLSL wants the version directive before anything else, hence the defines follow it.
    std::string header = "#version 330 core\n";
    // Every keyword ends in a space, so the search always finds one. "FOG SHADOWS " splits at 3
    // and 11, and start then reaches 12, the length, which ends the loop.
    for (size_t start = 0; start < keywords.size();) {
        size_t end = keywords.find(' ', start);
        header += "#define " + keywords.substr(start, end - start) + "\n";
        start = end + 1;
    }
    std::string vs, fs;
    if (!pass.source.empty()) {
        // A combined source is compiled twice, and the VERTEX or FRAGMENT define picks the stage.
        // The #line directive restarts numbering so that compile errors count from the shader's
        // own text and not from the header.
        vs = header + "#define VERTEX\n#line 1\n" + pass.source;
        fs = header + "#define FRAGMENT\n#line 1\n" + pass.source;
    } else {
        vs = header + "#line 1\n" + pass.vertex;
        fs = header + "#line 1\n" + pass.fragment;
    }
    std::string label = shader.name() + "#" + std::to_string(passIndex);
    std::string log;
    GpuHandle program = m_device.CreateProgram(label, vs, fs, &log);
    if (!program)
        Log::Error("render: shader '" + shader.name() + "' pass " + std::to_string(passIndex) +
                   (pass.name.empty() ? "" : " (" + pass.name + ")") + (keywords.empty() ? "" : " with keywords " + keywords) +
                   (keywords.empty() ? " " : "") + "failed to compile or link; drawing with the error shader. " + log);
    m_programs[key] = {shader.life(), program};
    return program;
}

// ---- Release -------------------------------------------------------------------------------------
void GpuResources::Sweep() {
    // erase returns the next entry, so the iterator advances by itself only when nothing was
    // removed.
    for (auto it = m_textures.begin(); it != m_textures.end();) {
        if (!it->second.life->alive) {
            DropTexture(it->second);
            it = m_textures.erase(it);
        } else ++it;
    }
    for (auto it = m_meshes.begin(); it != m_meshes.end();) {
        if (!it->second.life->alive) {
            if (it->second.mesh) m_device.DestroyMesh(it->second.mesh);
            it = m_meshes.erase(it);
        } else ++it;
    }
    for (auto it = m_programs.begin(); it != m_programs.end();) {
        // Programs follow the shader's life alone; a material that goes away leaves its variant
        // cached for others.
        if (!it->second.life->alive) {
            if (it->second.program) m_device.DestroyProgram(it->second.program);
            it = m_programs.erase(it);
        } else ++it;
    }
}

void GpuResources::ReleaseAll() {
    for (auto& [k, e] : m_textures) DropTexture(e);
    m_textures.clear();
    for (auto& [k, e] : m_meshes)
        if (e.mesh) m_device.DestroyMesh(e.mesh);
    m_meshes.clear();
    for (auto& [k, e] : m_programs)
        if (e.program) m_device.DestroyProgram(e.program);
    m_programs.clear();
    // Zeroed handles keep a second call from destroying the same texture twice.
    for (GpuHandle* h : {&m_white, &m_black, &m_gray})
        if (*h) m_device.DestroyTexture(*h), *h = 0;
}

}  // namespace detail
}  // namespace engine
