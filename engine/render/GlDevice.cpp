/*
 * Implements the render device on OpenGL through epoxy, with SDL supplying the window size and the
 * buffer swap. Callers hold integer handles, which the device looks up in one map per resource
 * kind; an unknown handle is ignored or reported as failure. Drawing goes to whatever SetTarget
 * bound last, and the device mirrors that binding so helpers can restore it. Multisampled targets
 * are marked dirty when drawn and resolved into their texture when another target is bound, on
 * readback or at present. Pixel rows arrive and leave top first and are flipped to GL's order.
 */
#include "engine/render/GlDevice.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstring>
#include <unordered_map>

#include "engine/core/Log.h"

namespace engine {
namespace {

// The return after the switch catches values outside the enum, as it does in the two mappings
// below.
GLenum Blend(BlendFactor f) {
    switch (f) {
        case BlendFactor::Zero: return GL_ZERO;
        case BlendFactor::One: return GL_ONE;
        case BlendFactor::SrcColor: return GL_SRC_COLOR;
        case BlendFactor::OneMinusSrcColor: return GL_ONE_MINUS_SRC_COLOR;
        case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
        case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        case BlendFactor::DstColor: return GL_DST_COLOR;
        case BlendFactor::OneMinusDstColor: return GL_ONE_MINUS_DST_COLOR;
        case BlendFactor::DstAlpha: return GL_DST_ALPHA;
        case BlendFactor::OneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
    }
    return GL_ONE;
}

GLenum Compare(CompareFunction c) {
    switch (c) {
        case CompareFunction::Never: return GL_NEVER;
        case CompareFunction::Less: return GL_LESS;
        case CompareFunction::Equal: return GL_EQUAL;
        case CompareFunction::LessEqual: return GL_LEQUAL;
        case CompareFunction::Greater: return GL_GREATER;
        case CompareFunction::NotEqual: return GL_NOTEQUAL;
        case CompareFunction::GreaterEqual: return GL_GEQUAL;
        // GL has no disabled comparison. ApplyState switches the depth test off for it, while a
        // stencil comparison set to it passes for every pixel.
        case CompareFunction::Disabled:
        case CompareFunction::Always: return GL_ALWAYS;
    }
    return GL_ALWAYS;
}

GLenum Op(StencilOp o) {
    switch (o) {
        case StencilOp::Keep: return GL_KEEP;
        case StencilOp::Zero: return GL_ZERO;
        case StencilOp::Replace: return GL_REPLACE;
        // The saturating forms stop at the limits and the wrapping ones roll over: in 8 bits, 255
        // stays 255 with GL_INCR and becomes 0 with GL_INCR_WRAP.
        case StencilOp::IncrementSaturate: return GL_INCR;
        case StencilOp::DecrementSaturate: return GL_DECR;
        case StencilOp::Invert: return GL_INVERT;
        case StencilOp::IncrementWrap: return GL_INCR_WRAP;
        case StencilOp::DecrementWrap: return GL_DECR_WRAP;
    }
    return GL_KEEP;
}

UniformType TypeOf(GLenum t) {
    switch (t) {
        case GL_FLOAT: return UniformType::Float;
        case GL_FLOAT_VEC2: return UniformType::Vec2;
        case GL_FLOAT_VEC3: return UniformType::Vec3;
        case GL_FLOAT_VEC4: return UniformType::Vec4;
        case GL_FLOAT_MAT4: return UniformType::Mat4;
        // Booleans are set through glUniform1i as well, so they share the integer path in Draw.
        case GL_INT: case GL_BOOL: return UniformType::Int;
        case GL_SAMPLER_2D: return UniformType::Sampler2D;
        // Draw sets no value for uniforms of type Other, so they keep what the program already
        // has.
        default: return UniformType::Other;
    }
}

// Rows top first <-> GL's bottom-first rows.
void FlipRows(const uint8_t* in, uint8_t* out, int rowBytes, int rows) {
    // Row 0 of 3 lands in row 2. The buffers must not overlap, since rows are copied directly
    // without a temporary.
    for (int r = 0; r < rows; ++r) std::memcpy(out + static_cast<size_t>(rows - 1 - r) * rowBytes, in + static_cast<size_t>(r) * rowBytes, rowBytes);
}

class GlDevice final : public RenderDevice {
public:
    // Calls GL at once, so the window's context must already be current. The front face and pixel
    // alignments set here are not set again elsewhere in the class, and the other methods rely on
    // them.
    explicit GlDevice(SDL_Window* window) : m_window(window) {
        glGenVertexArrays(1, &m_streamVao);
        glGenBuffers(1, &m_streamVbo);
        glGenBuffers(1, &m_streamEbo);
        glFrontFace(GL_CW);  // quads are wound clockwise as seen by the camera
        // Rows are tightly packed. With GL's default alignment of 4, a one-byte-per-pixel texture
        // 3 pixels wide would be read as if each row took 4 bytes.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
    }
    // Deletes whatever callers have not destroyed themselves, so the GL context must still be
    // current.
    ~GlDevice() override {
        for (auto& [h, t] : m_textures) glDeleteTextures(1, &t.id);
        for (auto& [h, t] : m_targets) DeleteTarget(t);
        for (auto& [h, m] : m_meshes) DeleteMesh(m);
        for (auto& [h, p] : m_programs) glDeleteProgram(p.id);
        glDeleteVertexArrays(1, &m_streamVao);
        glDeleteBuffers(1, &m_streamVbo);
        glDeleteBuffers(1, &m_streamEbo);
    }

    const char* backendName() const override { return "GL 3.3"; }
    int backBufferWidth() const override {
        int w = 0, h = 0;
        // The drawable size is in pixels and can exceed the window's logical size on high-density
        // displays. It is queried on each call, so a resize shows up without notification.
        SDL_GL_GetDrawableSize(m_window, &w, &h);
        return w;
    }
    int backBufferHeight() const override {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(m_window, &w, &h);
        return h;
    }

    // Returns 0 for an empty size. Null pixels are allowed and allocate storage with undefined
    // contents, which suits textures that will be rendered into.
    GpuHandle CreateTexture(const TextureDesc& desc, const uint8_t* pixels, const std::string& label) override {
        if (desc.width <= 0 || desc.height <= 0) return 0;
        Tex t;
        t.desc = desc;
        glGenTextures(1, &t.id);
        glBindTexture(GL_TEXTURE_2D, t.id);
        if (desc.format == TextureFormat::Alpha8) {
            // The single channel is stored as red but sampled as white with that value as alpha: a
            // byte of 128 reads as (1, 1, 1, 0.5).
            const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
            glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        }
        Upload(t, pixels, true);
        ApplySampler(t.desc.filter, t.desc.wrap);
        GpuHandle h = m_next++;
        m_textures[h] = t;
        return h;
    }

    void UpdateTexture(GpuHandle texture, const uint8_t* pixels) override {
        auto it = m_textures.find(texture);
        if (it == m_textures.end() || !pixels) return;
        glBindTexture(GL_TEXTURE_2D, it->second.id);
        Upload(it->second, pixels, false);
    }

    void UpdateTextureRegion(GpuHandle texture, int x, int y, int w, int h, const uint8_t* pixels) override {
        auto it = m_textures.find(texture);
        if (it == m_textures.end() || !pixels) return;
        const TextureDesc& d = it->second.desc;
        // A rectangle reaching outside the texture is dropped whole, not clipped.
        if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > d.width || y + h > d.height) return;
        const int bpp = BytesPerPixel(d.format);
        std::vector<uint8_t> flipped(static_cast<size_t>(w) * h * bpp);
        FlipRows(pixels, flipped.data(), w * bpp, h);
        glBindTexture(GL_TEXTURE_2D, it->second.id);
        // GL counts rows from the bottom.
        glTexSubImage2D(GL_TEXTURE_2D, 0, x, d.height - y - h, w, h, d.format == TextureFormat::Alpha8 ? GL_RED : GL_RGBA,
                        GL_UNSIGNED_BYTE, flipped.data());
    }

    void SetSampler(GpuHandle texture, FilterMode filter, WrapMode wrap) override {
        auto it = m_textures.find(texture);
        if (it == m_textures.end()) return;
        // Keeps the stored description in step with the sampler state GL holds.
        it->second.desc.filter = filter;
        it->second.desc.wrap = wrap;
        glBindTexture(GL_TEXTURE_2D, it->second.id);
        ApplySampler(filter, wrap);
    }

    void DestroyTexture(GpuHandle texture) override {
        auto it = m_textures.find(texture);
        if (it == m_textures.end()) return;
        glDeleteTextures(1, &it->second.id);
        m_textures.erase(it);
    }

    // Builds the framebuffer for an existing texture, which stays the caller's and is not deleted
    // with the target. Returns 0 when the texture is unknown or the framebuffer is incomplete.
    GpuHandle CreateTarget(GpuHandle colorTexture, int depthBits, const std::string& label, int samples) override {
        auto it = m_textures.find(colorTexture);
        if (it == m_textures.end()) return 0;
        Target t;
        t.color = colorTexture;
        t.width = it->second.desc.width;
        t.height = it->second.desc.height;
        if (samples > 1) {
            GLint most = 1;
            glGetIntegerv(GL_MAX_SAMPLES, &most);
            // Clamps to what the driver supports: a request for 8 where the limit is 4 gives 4. A
            // limit of 1 falls back to the single-sampled path.
            t.samples = std::max(1, std::min(samples, static_cast<int>(most)));
        }
        // Single-sampled: one framebuffer on the texture. Multisampled: the texture's framebuffer
        // only receives the resolve; drawing goes to multisampled render buffers.
        GLuint textureFbo = 0;
        glGenFramebuffers(1, &textureFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, textureFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, it->second.id, 0);
        // Checks the texture's framebuffer now, because the multisampled branch binds another one
        // and the later check sees only that.
        GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (t.samples > 1) {
            t.resolveFbo = textureFbo;
            glGenFramebuffers(1, &t.fbo);
            glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
            glGenRenderbuffers(1, &t.msColor);
            glBindRenderbuffer(GL_RENDERBUFFER, t.msColor);
            // Matches the texture's own internal format, since a multisample resolve needs
            // compatible colour formats on both sides.
            const GLenum format = it->second.desc.format == TextureFormat::Alpha8 ? GL_R8 : GL_RGBA8;
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, t.samples, format, t.width, t.height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.msColor);
        } else {
            t.fbo = textureFbo;
        }
        // The bit count only decides whether there is a depth buffer: 16 and 32 both give 24-bit
        // depth with 8-bit stencil.
        if (depthBits > 0) {
            glGenRenderbuffers(1, &t.depth);
            glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
            if (t.samples > 1) glRenderbufferStorageMultisample(GL_RENDERBUFFER, t.samples, GL_DEPTH24_STENCIL8, t.width, t.height);
            else glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, t.width, t.height);
            // Attaches to the framebuffer that is drawn into, which is the multisampled one when
            // there are two. Depth is not part of the resolve.
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t.depth);
        }
        if (status == GL_FRAMEBUFFER_COMPLETE) status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        // Creation may happen in the middle of a frame, so the binding that draws were using is
        // put back before either return.
        glBindFramebuffer(GL_FRAMEBUFFER, m_boundFbo);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            Log::Error("render: target '" + label + "' is incomplete (GL status " + std::to_string(status) + ")");
            // The partly built target is not in the map yet, so its GL objects have to be deleted
            // here.
            DeleteTarget(t);
            return 0;
        }
        GpuHandle h = m_next++;
        m_targets[h] = t;
        return h;
    }

    void DestroyTarget(GpuHandle target) override {
        auto it = m_targets.find(target);
        if (it == m_targets.end()) return;
        // Deleting the bound framebuffer makes GL fall back to the back buffer. The mirrored
        // binding follows, otherwise later restores would bind a deleted name.
        if (m_boundFbo == it->second.fbo) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            m_boundFbo = 0;
        }
        if (m_boundTarget == target) m_boundTarget = 0;
        DeleteTarget(it->second);
        m_targets.erase(it);
    }

    // The mesh has no data and an empty channel mask until UpdateMesh fills it.
    GpuHandle CreateMesh(const std::string&) override {
        MeshBuf m;
        glGenVertexArrays(1, &m.vao);
        glGenBuffers(1, &m.vbo);
        glGenBuffers(1, &m.ebo);
        GpuHandle h = m_next++;
        m_meshes[h] = m;
        return h;
    }

    void UpdateMesh(GpuHandle mesh, const VertexLayout& layout, const uint8_t* vertices, uint32_t vertexCount,
                    const uint32_t* indices, uint32_t indexCount) override {
        auto it = m_meshes.find(mesh);
        if (it == m_meshes.end()) return;
        MeshBuf& m = it->second;
        // The vertex array comes first because it records the element buffer binding and the
        // attribute pointers made below. Unbinding it at the end keeps later buffer binds from
        // altering this mesh.
        glBindVertexArray(m.vao);
        glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(layout.stride) * vertexCount, vertices, GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ebo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexCount) * 4, indices, GL_STATIC_DRAW);
        Attributes(layout);
        m.mask = layout.mask;
        glBindVertexArray(0);
    }

    void DestroyMesh(GpuHandle mesh) override {
        auto it = m_meshes.find(mesh);
        if (it == m_meshes.end()) return;
        DeleteMesh(it->second);
        m_meshes.erase(it);
    }

    // Compiles, links and lists the active uniforms. On failure it returns 0, releases what was
    // created, and writes the stage and the driver's message to the log if one is given.
    GpuHandle CreateProgram(const std::string& label, const std::string& vs, const std::string& fs, std::string* log) override {
        GLuint v = Compile(GL_VERTEX_SHADER, vs, "vertex", log);
        if (!v) return 0;
        GLuint f = Compile(GL_FRAGMENT_SHADER, fs, "fragment", log);
        if (!f) {
            glDeleteShader(v);
            return 0;
        }
        GLuint p = glCreateProgram();
        glAttachShader(p, v);
        glAttachShader(p, f);
        // Fixes attribute locations to channel numbers, which must happen before linking. Any mesh
        // layout then fits any program without a lookup per pair.
        for (int c = 0; c < static_cast<int>(VertexChannel::Count); ++c)
            glBindAttribLocation(p, c, AttributeName(static_cast<VertexChannel>(c)));
        glBindFragDataLocation(p, 0, "fragColor");
        glLinkProgram(p);
        // The linked program no longer needs the shader objects; GL frees them once the program
        // lets go of them too.
        glDeleteShader(v);
        glDeleteShader(f);
        GLint ok = 0;
        glGetProgramiv(p, GL_LINK_STATUS, &ok);
        if (!ok) {
            if (log) *log = "link: " + InfoLog(p, true);
            glDeleteProgram(p);
            return 0;
        }
        Program prog;
        prog.id = p;
        GLint count = 0;
        glGetProgramiv(p, GL_ACTIVE_UNIFORMS, &count);
        int unit = 0;
        // glUniform1i acts on the current program, so this one is made current while sampler units
        // are assigned.
        glUseProgram(p);
        for (GLint i = 0; i < count; ++i) {
            char name[256];
            GLsizei len = 0;
            GLint size = 0;
            GLenum type = 0;
            glGetActiveUniform(p, static_cast<GLuint>(i), sizeof(name), &len, &size, &type, name);
            UniformInfo u;
            u.name.assign(name, static_cast<size_t>(len));
            // GL reports an array as "name[0]". The stored name drops the suffix so lookups use
            // the plain name, while the location below is asked for with GL's full name.
            if (auto b = u.name.find('['); b != std::string::npos) u.name.resize(b);
            u.type = TypeOf(type);
            u.location = glGetUniformLocation(p, name);
            if (u.type == UniformType::Sampler2D) {
                // Units go to samplers in the order GL lists them, 0, 1 and so on. They stay fixed
                // for the program's life, so Draw only changes which texture sits on each unit.
                u.textureUnit = unit++;
                glUniform1i(u.location, u.textureUnit);
            }
            prog.uniforms.push_back(std::move(u));
        }
        glUseProgram(0);
        GpuHandle h = m_next++;
        m_programs[h] = std::move(prog);
        return h;
    }

    void DestroyProgram(GpuHandle program) override {
        auto it = m_programs.find(program);
        if (it == m_programs.end()) return;
        glDeleteProgram(it->second.id);
        m_programs.erase(it);
    }

    void BeginFrame() override {
        // Counters restart before the back buffer is bound, so leaving a different framebuffer
        // here counts as a target switch of the new frame.
        m_stats = {};
        SetTarget(0, Rect{0, 0, static_cast<float>(backBufferWidth()), static_cast<float>(backBufferHeight())});
    }

    // Handle 0 means the back buffer. An unknown handle leaves target, viewport and scissor as
    // they were.
    void SetTarget(GpuHandle target, Rect viewport) override {
        GLuint fbo = 0;
        if (target) {
            auto it = m_targets.find(target);
            if (it == m_targets.end()) return;
            fbo = it->second.fbo;
        }
        // What was drawn into a multisampled target reaches its texture before anything can read it.
        if (target != m_boundTarget) ResolveBound();
        m_boundTarget = target;
        if (fbo != m_boundFbo) ++m_stats.targetSwitches;
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        m_boundFbo = fbo;
        glViewport(static_cast<GLint>(viewport.x), static_cast<GLint>(viewport.y), static_cast<GLsizei>(viewport.width),
                   static_cast<GLsizei>(viewport.height));
        // The scissor follows the viewport because glClear ignores the viewport. Without it,
        // clearing a camera that covers half the target would wipe the other half.
        glEnable(GL_SCISSOR_TEST);
        glScissor(static_cast<GLint>(viewport.x), static_cast<GLint>(viewport.y), static_cast<GLsizei>(viewport.width),
                  static_cast<GLsizei>(viewport.height));
    }

    // Clears inside the current scissor rectangle only.
    void Clear(ClearMask mask, Color color, float depth, int stencil) override {
        MarkBoundDrawn();
        GLbitfield bits = 0;
        if (Has(mask, ClearMask::Color)) {
            // GL write masks also apply to clears, so each is opened first; otherwise the previous
            // draw's mask, such as depth writes off, would block the clear. ApplyState sets the
            // colour and depth masks again for the next draw.
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClearColor(color.r, color.g, color.b, color.a);
            bits |= GL_COLOR_BUFFER_BIT;
        }
        if (Has(mask, ClearMask::Depth)) {
            glDepthMask(GL_TRUE);
            glClearDepth(depth);
            bits |= GL_DEPTH_BUFFER_BIT;
        }
        if (Has(mask, ClearMask::Stencil)) {
            glStencilMask(0xFF);
            glClearStencil(stencil);
            bits |= GL_STENCIL_BUFFER_BIT;
        }
        if (bits) glClear(bits);
        ++m_stats.clears;
    }

    // Sets uniforms, then state, then geometry. An unknown program, an unknown mesh or an index
    // count of zero draws nothing and is not counted as a draw call.
    void Draw(const DrawCall& call) override {
        MarkBoundDrawn();
        auto pit = m_programs.find(call.program);
        if (pit == m_programs.end() || call.indexCount == 0) return;
        const Program& prog = pit->second;
        glUseProgram(prog.id);
        float values[16];
        for (const UniformInfo& u : prog.uniforms) {
            if (!call.uniforms) break;
            if (u.type == UniformType::Sampler2D) {
                GpuHandle h = call.uniforms->Texture(u);
                auto t = m_textures.find(h);
                glActiveTexture(GL_TEXTURE0 + u.textureUnit);
                // A missing texture binds 0 instead of leaving the previous draw's texture on the
                // unit. The last unit used stays active, and texture creation and updates bind on
                // it, which is harmless to draws that bind their samplers here again.
                glBindTexture(GL_TEXTURE_2D, t == m_textures.end() ? 0 : t->second.id);
                continue;
            }
            // Uniform values belong to the program, so one without a value here keeps what an
            // earlier draw set, or zero after linking.
            if (!call.uniforms->Value(u, values)) continue;
            switch (u.type) {
                case UniformType::Float: glUniform1f(u.location, values[0]); break;
                case UniformType::Vec2: glUniform2fv(u.location, 1, values); break;
                case UniformType::Vec3: glUniform3fv(u.location, 1, values); break;
                case UniformType::Vec4: glUniform4fv(u.location, 1, values); break;
                // The 16 floats are passed untransposed, so they must be in column-major order.
                case UniformType::Mat4: glUniformMatrix4fv(u.location, 1, GL_FALSE, values); break;
                case UniformType::Int: glUniform1i(u.location, static_cast<GLint>(values[0])); break;
                default: break;
            }
        }
        ApplyState(call.state);
        uint32_t mask = 0;
        const GLvoid* offset = nullptr;
        if (call.dynamicLayout) {
            glBindVertexArray(m_streamVao);
            glBindBuffer(GL_ARRAY_BUFFER, m_streamVbo);
            // Respecifying the whole buffer lets the driver hand out fresh storage instead of
            // waiting for an earlier draw that still reads the old contents.
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(call.dynamicLayout->stride) * call.dynamicVertexCount,
                         call.dynamicVertices, GL_STREAM_DRAW);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_streamEbo);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(call.indexCount) * 4, call.dynamicIndices, GL_STREAM_DRAW);
            // Successive streamed draws share one vertex array but may differ in layout, so
            // pointers are set again and channels the new layout lacks are switched off.
            Attributes(*call.dynamicLayout);
            mask = call.dynamicLayout->mask;
        } else {
            auto mit = m_meshes.find(call.mesh);
            if (mit == m_meshes.end()) return;
            glBindVertexArray(mit->second.vao);
            mask = mit->second.mask;
            // With a buffer bound, the pointer argument is a byte offset into it: first index 6 of
            // 32-bit indices gives 24.
            offset = reinterpret_cast<const GLvoid*>(static_cast<uintptr_t>(call.firstIndex) * 4);
        }
        // Channels the mesh lacks read as constants: white colour, zero elsewhere.
        if (!(mask & ChannelBit(VertexChannel::Color))) glVertexAttrib4f(static_cast<GLuint>(VertexChannel::Color), 1, 1, 1, 1);
        for (int c = 2; c < static_cast<int>(VertexChannel::Count); ++c)
            if (!(mask & (1u << c))) glVertexAttrib4f(static_cast<GLuint>(c), 0, 0, 0, 0);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(call.indexCount), GL_UNSIGNED_INT, offset);
        // Keeps later element buffer binds from being recorded in this mesh's vertex array.
        glBindVertexArray(0);
        ++m_stats.drawCalls;
        m_stats.vertices += static_cast<int>(call.dynamicVertexCount);
    }

    // Reads a rectangle whose y counts from the bottom, as GL does, and returns its rows top
    // first. An unknown target or a rectangle outside it gives false and leaves the output
    // untouched.
    bool ReadPixels(GpuHandle target, int x, int y, int w, int h, std::vector<uint8_t>* rgba) override {
        GLuint fbo = 0;
        int tw = backBufferWidth(), th = backBufferHeight();
        if (target) {
            auto it = m_targets.find(target);
            if (it == m_targets.end()) return false;
            // The samples may not have reached the texture yet if this target is still the bound
            // one.
            if (it->second.dirty) Resolve(it->second);
            // glReadPixels cannot read a multisampled framebuffer, so the resolved one is used
            // where it exists.
            fbo = it->second.resolveFbo ? it->second.resolveFbo : it->second.fbo;
            tw = it->second.width;
            th = it->second.height;
        }
        if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > tw || y + h > th) return false;
        std::vector<uint8_t> raw(static_cast<size_t>(w) * h * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
        // Only the read binding was changed, so restoring it is enough for drawing to continue on
        // the bound target.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_boundFbo);
        rgba->resize(raw.size());
        FlipRows(raw.data(), rgba->data(), w * 4, h);
        return glGetError() == GL_NO_ERROR;
    }

    void Present() override {
        // The last target of the frame may never be replaced by another SetTarget, so its pending
        // samples are resolved here.
        ResolveBound();
        SDL_GL_SwapWindow(m_window);
    }

    DeviceCounts liveCounts() const override {
        // The map sizes are the live objects created through handles; the device's own streaming
        // buffers are not included.
        return {static_cast<int>(m_textures.size()), static_cast<int>(m_targets.size()), static_cast<int>(m_meshes.size()),
                static_cast<int>(m_programs.size())};
    }
    DeviceFrameStats frameStats() const override { return m_stats; }

private:
    // The description is kept because later uploads need the size and format to flip and place
    // rows.
    struct Tex {
        GLuint id = 0;
        TextureDesc desc;
    };
    // For a single-sampled target fbo renders straight into the texture and resolveFbo stays 0.
    // Otherwise fbo holds the multisampled buffers and resolveFbo the texture.
    struct Target {
        GLuint fbo = 0, depth = 0;
        GLuint resolveFbo = 0, msColor = 0;  // multisampled targets only
        GpuHandle color = 0;
        int width = 0, height = 0;
        int samples = 1;
        bool dirty = false;  // drawn into since the last resolve
    };

    static void DeleteTarget(const Target& t) {
        glDeleteFramebuffers(1, &t.fbo);
        if (t.resolveFbo) glDeleteFramebuffers(1, &t.resolveFbo);
        if (t.msColor) glDeleteRenderbuffers(1, &t.msColor);
        if (t.depth) glDeleteRenderbuffers(1, &t.depth);
    }

    // Copies the samples into the colour texture (a blit obeys the scissor: it is switched off).
    void Resolve(Target& t) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.resolveFbo);
        GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
        glDisable(GL_SCISSOR_TEST);
        // A multisample resolve needs equal source and destination rectangles, so it cannot scale.
        glBlitFramebuffer(0, 0, t.width, t.height, 0, 0, t.width, t.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        if (scissor) glEnable(GL_SCISSOR_TEST);
        // The two binds above replaced both the read and the draw framebuffer; this returns both
        // to the bound one.
        glBindFramebuffer(GL_FRAMEBUFFER, m_boundFbo);
        t.dirty = false;
    }

    void ResolveBound() {
        if (!m_boundTarget) return;
        auto it = m_targets.find(m_boundTarget);
        if (it != m_targets.end() && it->second.dirty) Resolve(it->second);
    }

    // Drawing or clearing into the bound target: a multisampled one needs a resolve before reads.
    void MarkBoundDrawn() {
        if (!m_boundTarget) return;
        auto it = m_targets.find(m_boundTarget);
        // Single-sampled targets stay undirtied, as their drawing is already in the texture and
        // they have no resolve framebuffer.
        if (it != m_targets.end() && it->second.samples > 1) it->second.dirty = true;
    }
    struct MeshBuf {
        GLuint vao = 0, vbo = 0, ebo = 0;
        uint32_t mask = 0;
    };
    struct Program {
        GLuint id = 0;
        std::vector<UniformInfo> uniforms;
    };

    // With allocate the storage is created, with or without pixels. Without it the existing
    // storage is overwritten and pixels must not be null, which UpdateTexture checks beforehand.
    void Upload(const Tex& t, const uint8_t* pixels, bool allocate) {
        const int bpp = BytesPerPixel(t.desc.format);
        const GLenum internal = t.desc.format == TextureFormat::Alpha8 ? GL_R8 : GL_RGBA8;
        const GLenum format = t.desc.format == TextureFormat::Alpha8 ? GL_RED : GL_RGBA;
        std::vector<uint8_t> flipped;
        if (pixels) {
            flipped.resize(static_cast<size_t>(t.desc.width) * t.desc.height * bpp);
            FlipRows(pixels, flipped.data(), t.desc.width * bpp, t.desc.height);
        }
        if (allocate)
            glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), t.desc.width, t.desc.height, 0, format, GL_UNSIGNED_BYTE,
                         pixels ? flipped.data() : nullptr);
        else
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t.desc.width, t.desc.height, format, GL_UNSIGNED_BYTE, flipped.data());
    }

    // Works on the texture currently bound, so callers bind first. The minifying filter uses no
    // mipmaps, which matters because only level 0 is uploaded and a mipmap filter would leave the
    // texture incomplete.
    static void ApplySampler(FilterMode filter, WrapMode wrap) {
        const GLint f = filter == FilterMode::Point ? GL_NEAREST : GL_LINEAR;
        const GLint w = wrap == WrapMode::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, w);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, w);
    }

    // Records the layout in the bound vertex array against the bound array buffer, so both must be
    // bound before the call.
    static void Attributes(const VertexLayout& layout) {
        // Components per channel, indexed by channel number, so the order must match
        // VertexChannel.
        static const GLint sizes[] = {3, 4, 2, 2, 2, 2, 3, 4};
        for (int c = 0; c < static_cast<int>(VertexChannel::Count); ++c) {
            if (!(layout.mask & (1u << c))) {
                glDisableVertexAttribArray(static_cast<GLuint>(c));
                continue;
            }
            glEnableVertexAttribArray(static_cast<GLuint>(c));
            const bool color = c == static_cast<int>(VertexChannel::Color);
            // Colour is stored as four bytes and normalised, so 255 reads as 1.0; the other
            // channels are floats. The last argument is a byte offset into the buffer.
            glVertexAttribPointer(static_cast<GLuint>(c), sizes[c], color ? GL_UNSIGNED_BYTE : GL_FLOAT, color ? GL_TRUE : GL_FALSE,
                                  static_cast<GLsizei>(layout.stride), reinterpret_cast<const GLvoid*>(static_cast<uintptr_t>(layout.offsets[c])));
        }
    }

    // Sets the full state for each draw instead of tracking changes, so nothing carries over from
    // the draw or clear before.
    void ApplyState(const ResolvedState& s) {
        if (s.blend) {
            glEnable(GL_BLEND);
            glBlendFuncSeparate(Blend(s.srcColor), Blend(s.dstColor), Blend(s.srcAlpha), Blend(s.dstAlpha));
        } else {
            glDisable(GL_BLEND);
        }
        if (s.cull == CullMode::Off) glDisable(GL_CULL_FACE);
        else {
            glEnable(GL_CULL_FACE);
            glCullFace(s.cull == CullMode::Front ? GL_FRONT : GL_BACK);
        }
        // GL writes no depth while the depth test is off. Always with depth writes therefore keeps
        // the test enabled, and only Always without writes can turn it off.
        if (s.zTest == CompareFunction::Disabled || (s.zTest == CompareFunction::Always && !s.zWrite)) glDisable(GL_DEPTH_TEST);
        else {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(Compare(s.zTest));
        }
        glDepthMask(s.zWrite ? GL_TRUE : GL_FALSE);
        // Bits run from red at 8 to alpha at 1: 15 writes all channels and 14 leaves alpha alone.
        glColorMask((s.colorMask & 8) != 0, (s.colorMask & 4) != 0, (s.colorMask & 2) != 0, (s.colorMask & 1) != 0);
        if (s.stencil) {
            glEnable(GL_STENCIL_TEST);
            glStencilFunc(Compare(s.stencilComp), s.stencilRef, s.stencilReadMask);
            glStencilOp(Op(s.stencilFail), Op(s.stencilZFail), Op(s.stencilPass));
            glStencilMask(s.stencilWriteMask);
        } else {
            // With the test off the stencil buffer is not written, so its write mask can stay as
            // it is.
            glDisable(GL_STENCIL_TEST);
        }
    }

    static std::string InfoLog(GLuint object, bool program) {
        GLint length = 0;
        if (program) glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
        else glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
        // GL's length includes the terminating zero, while the written count does not, so the text
        // is cut to the latter afterwards.
        std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
        GLsizei written = 0;
        if (length > 0) {
            if (program) glGetProgramInfoLog(object, length, &written, text.data());
            else glGetShaderInfoLog(object, length, &written, text.data());
        }
        text.resize(static_cast<size_t>(written));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
        return text;
    }

    static GLuint Compile(GLenum stage, const std::string& source, const char* what, std::string* log) {
        GLuint s = glCreateShader(stage);
        const char* text = source.c_str();
        // A null length array tells GL that the source ends at its terminating zero.
        glShaderSource(s, 1, &text, nullptr);
        glCompileShader(s);
        GLint ok = 0;
        glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            if (log) *log = std::string(what) + " stage: " + InfoLog(s, false);
            glDeleteShader(s);
            return 0;
        }
        return s;
    }

    static void DeleteMesh(MeshBuf& m) {
        glDeleteVertexArrays(1, &m.vao);
        glDeleteBuffers(1, &m.vbo);
        glDeleteBuffers(1, &m.ebo);
    }

    SDL_Window* m_window;
    // One counter serves all resource kinds, so a mesh handle cannot match a texture, and
    // destroyed handles are not reused. It starts at 1 because 0 stands for failure and for the
    // back buffer.
    GpuHandle m_next = 1;
    std::unordered_map<GpuHandle, Tex> m_textures;
    std::unordered_map<GpuHandle, Target> m_targets;
    std::unordered_map<GpuHandle, MeshBuf> m_meshes;
    std::unordered_map<GpuHandle, Program> m_programs;
    GLuint m_streamVao = 0, m_streamVbo = 0, m_streamEbo = 0;
    // Mirrors the GL framebuffer binding, kept beside the handle so that restoring it needs no map
    // lookup.
    GLuint m_boundFbo = 0;
    GpuHandle m_boundTarget = 0;
    DeviceFrameStats m_stats;
};

}  // namespace

// The pointer must be an SDL_Window, since it is cast back without a check.
std::unique_ptr<RenderDevice> CreateGlDevice(void* sdlWindow) {
    return std::make_unique<GlDevice>(static_cast<SDL_Window*>(sdlWindow));
}

}  // namespace engine
