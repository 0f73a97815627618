#pragma once
// The geometry of a posed skeleton: every part's image in draw order, quads placed by their bone,
// meshes placed by their bone or blended from several (weighted), coloured by the skeleton's
// colour, the part's and the image's, times a tint. Consecutive parts on one atlas page form a run:
// a drawer draws each run with that page's material, so a skeleton on one page is one run. The
// buffers keep their capacity between frames. Main thread.
#include <cstdint>
#include <vector>

#include "engine/core/Math.h"
#include "engine/skeleton/Skeleton.h"

namespace engine {

struct SkeletonGeometry {
    std::vector<Vector2> positions;  // skeleton space
    std::vector<Vector2> uvs;
    std::vector<Color> colors;
    std::vector<uint32_t> indices;
    struct Run {
        int page = 0;
        uint32_t firstIndex = 0, indexCount = 0;
        uint32_t firstVertex = 0, vertexCount = 0;
    };
    std::vector<Run> runs;

    void Clear() {
        positions.clear();
        uvs.clear();
        colors.clear();
        indices.clear();
        runs.clear();
    }
};

// Replaces `out` with the skeleton's geometry. Parts whose colour has no alpha are skipped.
void BuildSkeletonGeometry(const Skeleton& skeleton, Color tint, SkeletonGeometry* out);

}  // namespace engine
