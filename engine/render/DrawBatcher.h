#pragma once
// Internal to engine/render. Draws an ordered list of items, merging each run of batchable items
// that share material, main texture, pass, sub-mesh and vertex channels (and carry no property
// overrides) into one streamed draw with its geometry in world space, up to kMaxBatchVertices.
// Anything else draws as its own uploaded mesh. The order given is the order drawn.
// Main thread.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/CommandExecutor.h"
#include "engine/render/FrameState.h"

namespace engine::detail {

class DrawBatcher {
public:
    // Vertices merged into one batch at most: bounds what one streamed draw uploads (5 MB at the
    // widest vertex layout); a longer run is drawn as several batches.
    static constexpr uint32_t kMaxBatchVertices = 65536;

    DrawBatcher(CommandExecutor& executor, FrameState& frame) : m_executor(executor), m_frame(frame) {}
    DrawBatcher(const DrawBatcher&) = delete;
    DrawBatcher& operator=(const DrawBatcher&) = delete;

    void Draw(const std::vector<const DrawItem*>& order, const std::vector<std::string>& tags);

private:
    // Items [first, last) of `order` as one streamed draw.
    void DrawMerged(const std::vector<const DrawItem*>& order, size_t first, size_t last, const std::vector<std::string>& tags);
    // The end of the run of items that can merge with order[first].
    size_t RunEnd(const std::vector<const DrawItem*>& order, size_t first) const;

    CommandExecutor& m_executor;
    FrameState& m_frame;
    std::vector<uint8_t> m_vertices;
    std::vector<uint32_t> m_indices;
};

}  // namespace engine::detail
