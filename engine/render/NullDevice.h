#pragma once
// The null device: no GPU. Every resource is bookkept (size, format, label, liveness) and every frame
// operation is appended to a trace, so the logic above it (cameras, features, passes, pools,
// release of resources) runs and is tested without a display. Pixels are not kept: ReadPixels fails.
// A program whose vertex or fragment stage has no main function fails to "compile". Sampler uniforms
// declared in the sources ("uniform sampler2D name;") are asked of each draw's uniform source, so
// textures are made and uploaded as on a GPU.
#include <map>
#include <string>
#include <vector>

#include "engine/render/RenderDevice.h"

namespace engine {

class NullDevice : public RenderDevice {
public:
    struct Op {
        enum class Kind { BeginFrame, SetTarget, Clear, Draw, Present, Marker };
        Kind kind = Kind::Marker;
        std::string target;  // label of the current target ("back buffer" for 0)
        int targetWidth = 0, targetHeight = 0;
        std::string what;    // draw: the call's label; marker: its label; clear: "color|depth|stencil"
        uint32_t vertices = 0, indices = 0;
        std::vector<std::string> textures;  // draw: labels of the textures bound, by sampler order
        Rect viewport;
        Color clearColor;
        static Op Of(Kind k) {
            Op o;
            o.kind = k;
            return o;
        }
    };

    NullDevice(int width = 640, int height = 360) : m_width(width), m_height(height) {}
    const char* backendName() const override { return "null"; }
    bool isNull() const override { return true; }
    int backBufferWidth() const override { return m_width; }
    int backBufferHeight() const override { return m_height; }
    void SetBackBufferSize(int width, int height) {
        m_width = width;
        m_height = height;
    }

    GpuHandle CreateTexture(const TextureDesc& desc, const uint8_t* pixels, const std::string& label) override;
    void UpdateTexture(GpuHandle texture, const uint8_t* pixels) override;
    void UpdateTextureRegion(GpuHandle texture, int x, int y, int w, int h, const uint8_t* pixels) override;
    void SetSampler(GpuHandle texture, FilterMode filter, WrapMode wrap) override;
    void DestroyTexture(GpuHandle texture) override;
    GpuHandle CreateTarget(GpuHandle colorTexture, int depthBits, const std::string& label, int samples) override;
    void DestroyTarget(GpuHandle target) override;
    GpuHandle CreateMesh(const std::string& label) override;
    void UpdateMesh(GpuHandle mesh, const VertexLayout& layout, const uint8_t* vertices, uint32_t vertexCount,
                    const uint32_t* indices, uint32_t indexCount) override;
    void DestroyMesh(GpuHandle mesh) override;
    GpuHandle CreateProgram(const std::string& label, const std::string& vertexSource, const std::string& fragmentSource,
                            std::string* log) override;
    void DestroyProgram(GpuHandle program) override;

    void BeginFrame() override;
    void SetTarget(GpuHandle target, Rect viewport) override;
    void Clear(ClearMask mask, Color color, float depth, int stencil) override;
    void Draw(const DrawCall& call) override;
    bool ReadPixels(GpuHandle target, int x, int y, int w, int h, std::vector<uint8_t>* rgba) override { return false; }
    void Present() override;
    void PushMarker(const std::string& label) override;

    DeviceCounts liveCounts() const override;
    DeviceFrameStats frameStats() const override { return m_stats; }

    // The trace since the last ClearTrace (or since creation). Off: nothing is recorded (benchmarks).
    const std::vector<Op>& trace() const { return m_trace; }
    void ClearTrace() { m_trace.clear(); }
    void SetTracing(bool on) { m_tracing = on; }
    // Label and size of a live texture; empty label for an unknown handle.
    std::string TextureLabel(GpuHandle texture) const;
    TextureDesc TextureInfo(GpuHandle texture) const;
    // Samples per pixel a live target was made with; 0 for an unknown handle.
    int TargetSamples(GpuHandle target) const;
    // The live target drawing into this texture; 0 when none.
    GpuHandle TargetOf(GpuHandle colorTexture) const;
    int textureUploads() const { return m_uploads; }
    // Bytes of pixels handed to the device since creation.
    int64_t uploadedBytes() const { return m_uploadedBytes; }

private:
    struct Texture {
        TextureDesc desc;
        std::string label;
    };
    struct Target {
        GpuHandle color;
        int depthBits;
        std::string label;
        int samples = 1;
    };
    void Record(Op op);

    int m_width, m_height;
    GpuHandle m_next = 1;
    std::map<GpuHandle, Texture> m_textures;
    std::map<GpuHandle, Target> m_targets;
    std::map<GpuHandle, std::string> m_meshes;
    struct Program {
        std::string label;
        std::vector<std::string> samplers;  // sampler uniforms declared in the sources
    };
    std::map<GpuHandle, Program> m_programs;
    std::vector<Op> m_trace;
    bool m_tracing = true;
    GpuHandle m_current = 0;
    std::string m_currentLabel = "back buffer";
    int m_currentW = 0, m_currentH = 0;
    DeviceFrameStats m_stats;
    int m_uploads = 0;
    int64_t m_uploadedBytes = 0;
};

}  // namespace engine
