#pragma once
// The render device: the small set of operations a backend provides. RenderSystem turns cameras,
// features, passes and command buffers into these calls; backends know nothing of scenes or
// materials. Two backends: GL 3.3 core (GlDevice.cpp) and the null device (NullDevice.h), which
// keeps every resource's bookkeeping and a trace of what was drawn into what.
//
// Handles are small integers, 0 meaning none; the back buffer is target 0. A call with a handle that
// is not live is ignored (a debug message on the GL device), never undefined behaviour.
// Main thread only (the thread that owns the GL context).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/packs/Shader.h"
#include "engine/packs/Texture.h"
#include "engine/render/Mesh.h"

namespace engine {

using GpuHandle = uint32_t;

struct TextureDesc {
    int width = 0, height = 0;
    TextureFormat format = TextureFormat::RGBA8;
    FilterMode filter = FilterMode::Bilinear;
    WrapMode wrap = WrapMode::Clamp;
};

// Interleaved vertex data in the fixed channel order of VertexChannel, only the channels in `mask`:
// position 3 floats, colour 4 bytes (normalised), each texture coordinate 2 floats, normal 3 floats,
// tangent 4 floats.
struct VertexLayout {
    uint32_t mask = 0;
    uint32_t stride = 0;
    uint32_t offsets[static_cast<int>(VertexChannel::Count)] = {};
    static VertexLayout For(uint32_t mask);
};

// Fixed attribute names and locations every program is linked with.
const char* AttributeName(VertexChannel channel);

// A render state with every property reference already resolved.
struct ResolvedState {
    bool blend = false;
    BlendFactor srcColor = BlendFactor::One, dstColor = BlendFactor::Zero;
    BlendFactor srcAlpha = BlendFactor::One, dstAlpha = BlendFactor::Zero;
    CullMode cull = CullMode::Back;
    CompareFunction zTest = CompareFunction::LessEqual;
    bool zWrite = true;
    uint8_t colorMask = 15;
    bool stencil = false;
    uint8_t stencilRef = 0, stencilReadMask = 255, stencilWriteMask = 255;
    CompareFunction stencilComp = CompareFunction::Always;
    StencilOp stencilPass = StencilOp::Keep, stencilFail = StencilOp::Keep, stencilZFail = StencilOp::Keep;
};

enum class UniformType : uint8_t { Float, Vec2, Vec3, Vec4, Mat4, Int, Sampler2D, Other };

struct UniformInfo {
    std::string name;
    UniformType type = UniformType::Other;
    int location = -1;
    int textureUnit = -1;  // samplers only
};

// What the device asks for while setting a program's uniforms: values by uniform name.
class UniformSource {
public:
    virtual ~UniformSource() = default;
    // Fills up to 16 floats (a mat4 needs 16, a vec4 4, ...). False: leave the uniform as it is.
    virtual bool Value(const UniformInfo& uniform, float* out) = 0;
    // The texture for a sampler uniform (0: the device's white texture).
    virtual GpuHandle Texture(const UniformInfo& uniform) = 0;
};

struct DrawCall {
    GpuHandle program = 0;
    GpuHandle mesh = 0;      // an uploaded mesh, or 0 with `dynamic*` set
    uint32_t firstIndex = 0, indexCount = 0;
    ResolvedState state;
    UniformSource* uniforms = nullptr;
    // Streamed geometry for batches: drawn once and not kept.
    const VertexLayout* dynamicLayout = nullptr;
    const uint8_t* dynamicVertices = nullptr;
    uint32_t dynamicVertexCount = 0;
    const uint32_t* dynamicIndices = nullptr;
    // For traces: "material#pass mesh".
    std::string label;
};

enum class ClearMask : uint8_t { None = 0, Color = 1, Depth = 2, Stencil = 4, All = 7 };
constexpr ClearMask operator|(ClearMask a, ClearMask b) { return static_cast<ClearMask>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b)); }
constexpr bool Has(ClearMask m, ClearMask bit) { return (static_cast<uint8_t>(m) & static_cast<uint8_t>(bit)) != 0; }

struct DeviceCounts {
    int textures = 0, targets = 0, meshes = 0, programs = 0;
    bool operator==(const DeviceCounts&) const = default;
};

struct DeviceFrameStats {
    int drawCalls = 0, vertices = 0, targetSwitches = 0, clears = 0;
};

class RenderDevice {
public:
    virtual ~RenderDevice() = default;
    virtual const char* backendName() const = 0;
    virtual bool isNull() const { return false; }

    // Size of the back buffer in pixels.
    virtual int backBufferWidth() const = 0;
    virtual int backBufferHeight() const = 0;

    // `pixels` (rows top first, desc.format) may be null: contents undefined (zero on null).
    virtual GpuHandle CreateTexture(const TextureDesc& desc, const uint8_t* pixels, const std::string& label) = 0;
    virtual void UpdateTexture(GpuHandle texture, const uint8_t* pixels) = 0;
    // Writes a block whose top-left pixel is column x of row y (rows top first); `pixels` holds the
    // block's rows only.
    virtual void UpdateTextureRegion(GpuHandle texture, int x, int y, int w, int h, const uint8_t* pixels) = 0;
    virtual void SetSampler(GpuHandle texture, FilterMode filter, WrapMode wrap) = 0;
    virtual void DestroyTexture(GpuHandle texture) = 0;

    // A drawable target on a colour texture, with a depth-stencil buffer when `depthBits` > 0. With
    // `samples` > 1 drawing goes into multisampled buffers (as many samples as the backend allows,
    // up to `samples`) that are resolved into the colour texture before it is read: when another
    // target is set, at ReadPixels, at Present and at the next BeginFrame.
    virtual GpuHandle CreateTarget(GpuHandle colorTexture, int depthBits, const std::string& label, int samples) = 0;
    virtual void DestroyTarget(GpuHandle target) = 0;

    virtual GpuHandle CreateMesh(const std::string& label) = 0;
    virtual void UpdateMesh(GpuHandle mesh, const VertexLayout& layout, const uint8_t* vertices, uint32_t vertexCount,
                            const uint32_t* indices, uint32_t indexCount) = 0;
    virtual void DestroyMesh(GpuHandle mesh) = 0;

    // Compiles and links; 0 with the compiler's or linker's log in `log` on failure.
    virtual GpuHandle CreateProgram(const std::string& label, const std::string& vertexSource,
                                    const std::string& fragmentSource, std::string* log) = 0;
    virtual void DestroyProgram(GpuHandle program) = 0;

    // Frame operations.
    virtual void BeginFrame() = 0;
    virtual void SetTarget(GpuHandle target, Rect viewport) = 0;
    virtual void Clear(ClearMask mask, Color color, float depth, int stencil) = 0;
    virtual void Draw(const DrawCall& call) = 0;
    // Reads `w` x `h` pixels at (x, y) from the bottom-left of `target` as RGBA8, rows top first.
    // False when the backend keeps no pixels (null) or the rectangle leaves the target.
    virtual bool ReadPixels(GpuHandle target, int x, int y, int w, int h, std::vector<uint8_t>* rgba) = 0;
    virtual void Present() = 0;
    // Markers bracket the calls of one camera or one pass in traces.
    virtual void PushMarker(const std::string& label) {}
    virtual void PopMarker() {}

    virtual DeviceCounts liveCounts() const = 0;
    virtual DeviceFrameStats frameStats() const = 0;
};

}  // namespace engine
