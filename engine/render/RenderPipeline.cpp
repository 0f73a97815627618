/*
 * Keeps the pipeline's feature list and recycles command buffers through one process-wide free
 * list.
 */
#include "engine/render/RenderPipeline.h"

#include <algorithm>

namespace engine {

void RenderPipeline::AddFeature(std::shared_ptr<RenderFeature> feature) {
    if (!feature) return;
    // Runs before the feature is listed, so features() doesn't show it yet.
    feature->Create();
    m_features.push_back(std::move(feature));
}

void RenderPipeline::RemoveFeature(const RenderFeature* feature) {
    // Matches by address; an unknown pointer changes nothing.
    std::erase_if(m_features, [&](const std::shared_ptr<RenderFeature>& f) { return f.get() == feature; });
}

namespace {
// Released buffers waiting for reuse; bounded so a burst of buffers is not kept for ever.
std::vector<std::shared_ptr<CommandBuffer>>& FreeBuffers() {
    static std::vector<std::shared_ptr<CommandBuffer>> free;
    return free;
}
constexpr size_t kMaxFreeBuffers = 32;
}  // namespace

std::shared_ptr<CommandBuffer> CommandBufferPool::Get(const std::string& name) {
    auto& free = FreeBuffers();
    if (free.empty()) return std::make_shared<CommandBuffer>(name);
    auto buffer = std::move(free.back());
    free.pop_back();
    // Release has already cleared the buffer, so just the name needs replacing.
    buffer->name = name;
    return buffer;
}

void CommandBufferPool::Release(std::shared_ptr<CommandBuffer> buffer) {
    if (!buffer) return;
    buffer->Clear();
    auto& free = FreeBuffers();
    // The duplicate check stops a buffer released twice from going to two callers. When the list
    // is full, this reference is simply dropped.
    if (free.size() < kMaxFreeBuffers && std::find(free.begin(), free.end(), buffer) == free.end())
        free.push_back(std::move(buffer));
}

}  // namespace engine
