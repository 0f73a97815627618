/*
 * Stands in for a graphics backend by keeping books instead of pixels. Create calls hand out
 * handles from one counter shared by all resource kinds and file a record under each; destroy
 * calls erase that record, which is what the live counts measure. Frame calls update the
 * statistics and the current target, then pass an operation to Record, which stamps it with that
 * target and appends it to the trace. Statistics start again at BeginFrame, while the trace and
 * the upload totals run on across frames.
 */
#include "engine/render/NullDevice.h"

#include <algorithm>

namespace engine {

GpuHandle NullDevice::CreateTexture(const TextureDesc& desc, const uint8_t* pixels, const std::string& label) {
    if (desc.width <= 0 || desc.height <= 0) return 0;
    // The counter starts at 1 and is not rewound, so 0 stays free to mean none and a destroyed
    // handle is not given out again.
    GpuHandle h = m_next++;
    m_textures[h] = {desc, label};
    // A texture made without pixels, such as one meant to be drawn into, does not count as an
    // upload.
    if (pixels) {
        ++m_uploads;
        // Widened before multiplying, so the product is worked out in 64 bits. A 256 x 256 texture
        // at 4 bytes a pixel adds 262144.
        m_uploadedBytes += int64_t{desc.width} * desc.height * BytesPerPixel(desc.format);
    }
    return h;
}

void NullDevice::UpdateTexture(GpuHandle texture, const uint8_t* pixels) {
    auto it = m_textures.find(texture);
    if (it == m_textures.end() || !pixels) return;
    ++m_uploads;
    m_uploadedBytes += int64_t{it->second.desc.width} * it->second.desc.height * BytesPerPixel(it->second.desc.format);
}

void NullDevice::UpdateTextureRegion(GpuHandle texture, int x, int y, int w, int h, const uint8_t* pixels) {
    auto it = m_textures.find(texture);
    // The block must lie wholly inside the texture, or nothing is counted: in a texture 8 wide, x
    // = 6 with w = 4 ends at 10 and is ignored.
    if (it == m_textures.end() || !pixels || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > it->second.desc.width ||
        y + h > it->second.desc.height)
        return;
    ++m_uploads;
    // Counts the block alone, so the byte total shows whether a caller sent a small change or the
    // whole texture.
    m_uploadedBytes += int64_t{w} * h * BytesPerPixel(it->second.desc.format);
}

void NullDevice::SetSampler(GpuHandle texture, FilterMode filter, WrapMode wrap) {
    if (auto it = m_textures.find(texture); it != m_textures.end()) {
        it->second.desc.filter = filter;
        it->second.desc.wrap = wrap;
    }
}

void NullDevice::DestroyTexture(GpuHandle texture) { m_textures.erase(texture); }

GpuHandle NullDevice::CreateTarget(GpuHandle colorTexture, int depthBits, const std::string& label, int samples) {
    if (!m_textures.count(colorTexture)) return 0;
    GpuHandle h = m_next++;
    // Sample counts of 1 or less are stored as 1, which leaves 0 for TargetSamples to report an
    // unknown handle.
    m_targets[h] = {colorTexture, depthBits, label, samples > 1 ? samples : 1};
    return h;
}

int NullDevice::TargetSamples(GpuHandle target) const {
    auto it = m_targets.find(target);
    return it == m_targets.end() ? 0 : it->second.samples;
}

GpuHandle NullDevice::TargetOf(GpuHandle colorTexture) const {
    // Searches in handle order, so the oldest target wins if several draw into the same texture.
    for (const auto& [h, t] : m_targets)
        if (t.color == colorTexture) return h;
    return 0;
}

void NullDevice::DestroyTarget(GpuHandle target) { m_targets.erase(target); }

GpuHandle NullDevice::CreateMesh(const std::string& label) {
    GpuHandle h = m_next++;
    m_meshes[h] = label;
    return h;
}

void NullDevice::UpdateMesh(GpuHandle, const VertexLayout&, const uint8_t*, uint32_t, const uint32_t*, uint32_t) {}

void NullDevice::DestroyMesh(GpuHandle mesh) { m_meshes.erase(mesh); }

GpuHandle NullDevice::CreateProgram(const std::string& label, const std::string& vertexSource,
                                    const std::string& fragmentSource, std::string* log) {
    if (vertexSource.find("main") == std::string::npos || fragmentSource.find("main") == std::string::npos) {
        // When both stages lack it, the message names the vertex stage.
        if (log) *log = "no main function in the " + std::string(vertexSource.find("main") == std::string::npos ? "vertex" : "fragment") + " stage";
        return 0;
    }
    Program program{label, {}};
    // The vertex source is read first, and a sampler declared in both stages is listed once, at
    // its first place. Draw binds in this order.
    for (const std::string* source : {&vertexSource, &fragmentSource}) {
        // The 9 is the length of "sampler2D"; each search resumes just past the last match.
        for (size_t at = source->find("sampler2D"); at != std::string::npos; at = source->find("sampler2D", at + 9)) {
            size_t start = source->find_first_not_of(" \t", at + 9);
            // A name must be set off by a space or tab. In "sampler2D _MainTex;" the match is at 0
            // and the name starts at 10; in "sampler2DShadow" the next character is at 9 itself,
            // so it is skipped.
            if (start == std::string::npos || start == at + 9) continue;
            size_t end = source->find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_", start);
            std::string name = source->substr(start, end - start);
            if (!name.empty() && std::find(program.samplers.begin(), program.samplers.end(), name) == program.samplers.end())
                program.samplers.push_back(name);
        }
    }
    GpuHandle h = m_next++;
    m_programs[h] = std::move(program);
    return h;
}

void NullDevice::DestroyProgram(GpuHandle program) { m_programs.erase(program); }

void NullDevice::Record(Op op) {
    if (!m_tracing) return;
    // Overwrites the target fields of the operation, so callers must update the current target
    // before recording.
    op.target = m_currentLabel;
    op.targetWidth = m_currentW;
    op.targetHeight = m_currentH;
    m_trace.push_back(std::move(op));
}

void NullDevice::BeginFrame() {
    m_stats = {};
    m_current = 0;
    m_currentLabel = "back buffer";
    m_currentW = m_width;
    m_currentH = m_height;
    Record(Op::Of(Op::Kind::BeginFrame));
}

void NullDevice::SetTarget(GpuHandle target, Rect viewport) {
    // Only a change of handle counts. BeginFrame selects target 0, so setting the back buffer
    // first in a frame adds no switch, though the operation is still traced.
    if (target != m_current) ++m_stats.targetSwitches;
    m_current = target;
    if (target == 0) {
        m_currentLabel = "back buffer";
        m_currentW = m_width;
        m_currentH = m_height;
    } else if (auto it = m_targets.find(target); it != m_targets.end()) {
        m_currentLabel = it->second.label;
        const auto& tex = m_textures[it->second.color].desc;
        m_currentW = tex.width;
        m_currentH = tex.height;
    } else {
        m_currentLabel = "(released target)";
        m_currentW = m_currentH = 0;
    }
    Op op = Op::Of(Op::Kind::SetTarget);
    op.viewport = viewport;
    Record(std::move(op));
}

void NullDevice::Clear(ClearMask mask, Color color, float, int) {
    ++m_stats.clears;
    Op op = Op::Of(Op::Kind::Clear);
    if (Has(mask, ClearMask::Color)) op.what += "color";
    // The bar is added only after an earlier part, so colour and stencil give "color|stencil" and
    // depth alone gives "depth".
    if (Has(mask, ClearMask::Depth)) op.what += op.what.empty() ? "depth" : "|depth";
    if (Has(mask, ClearMask::Stencil)) op.what += op.what.empty() ? "stencil" : "|stencil";
    op.clearColor = color;
    Record(std::move(op));
}

void NullDevice::Draw(const DrawCall& call) {
    ++m_stats.drawCalls;
    std::vector<std::string> bound;
    if (auto it = m_programs.find(call.program); it != m_programs.end() && call.uniforms)
        for (const std::string& name : it->second.samplers) {
            UniformInfo u;
            u.name = name;
            u.type = UniformType::Sampler2D;
            // Asked even with tracing off, because the request itself is what makes the source
            // create and upload its texture. Only the label lookup is left out.
            GpuHandle t = call.uniforms->Texture(u);
            if (m_tracing) bound.push_back(TextureLabel(t));
        }
    // Only streamed geometry carries its vertex count in the call; a draw of an uploaded mesh adds
    // 0 here, though its index count is still traced.
    const uint32_t vertices = call.dynamicLayout ? call.dynamicVertexCount : 0;
    m_stats.vertices += static_cast<int>(vertices);
    if (!m_tracing) return;
    Op op = Op::Of(Op::Kind::Draw);
    op.what = call.label;
    op.vertices = vertices;
    op.indices = call.indexCount;
    op.textures = std::move(bound);
    Record(std::move(op));
}

void NullDevice::Present() { Record(Op::Of(Op::Kind::Present)); }

void NullDevice::PushMarker(const std::string& label) {
    Op op = Op::Of(Op::Kind::Marker);
    op.what = label;
    Record(std::move(op));
}

DeviceCounts NullDevice::liveCounts() const {
    // Filled by position, so the order must match the fields of DeviceCounts.
    return {static_cast<int>(m_textures.size()), static_cast<int>(m_targets.size()), static_cast<int>(m_meshes.size()),
            static_cast<int>(m_programs.size())};
}

std::string NullDevice::TextureLabel(GpuHandle texture) const {
    auto it = m_textures.find(texture);
    return it == m_textures.end() ? std::string() : it->second.label;
}

TextureDesc NullDevice::TextureInfo(GpuHandle texture) const {
    auto it = m_textures.find(texture);
    return it == m_textures.end() ? TextureDesc{} : it->second.desc;
}

}  // namespace engine
