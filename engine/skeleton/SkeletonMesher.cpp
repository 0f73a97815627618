/*
 * Turns a posed skeleton into shared vertex and index buffers, cut into runs by atlas page. One
 * pass over the draw order multiplies the colours, opens a run where the page changes and appends
 * vertices moved by the bones' world transforms. Those transforms are read as they stand, so they
 * must be up to date before the call.
 */
#include "engine/skeleton/SkeletonMesher.h"

namespace engine {

void BuildSkeletonGeometry(const Skeleton& s, Color tint, SkeletonGeometry* out) {
    out->Clear();
    const SkeletonDesc& d = s.data().desc();
    const std::vector<BoneWorld>& world = s.world();
    const Color base{s.color.r * tint.r, s.color.g * tint.g, s.color.b * tint.b, s.color.a * tint.a};
    SkeletonGeometry::Run* run = nullptr;
    for (int32_t part : s.drawOrder()) {
        const SkeletonData::Image* image = s.PartImage(part);
        if (!image) continue;
        const Color& pc = s.partColors()[size_t(part)];
        const Color c{base.r * pc.r * image->color.r, base.g * pc.g * image->color.g, base.b * pc.b * image->color.b,
                      base.a * pc.a * image->color.a};
        // The negated test also skips a NaN alpha. A skipped part leaves the current run open, so
        // it doesn't split its neighbours.
        if (!(c.a > 0)) continue;
        // Only the last drawn part's page is compared: pages 0, 0, 1, 0 give three runs, because
        // joining the last to the first would change the draw order.
        if (!run || run->page != image->page) {
            run = &out->runs.emplace_back();
            run->page = image->page;
            run->firstIndex = uint32_t(out->indices.size());
            run->firstVertex = uint32_t(out->positions.size());
        }
        const uint32_t first = uint32_t(out->positions.size());
        const BoneWorld& w = world[size_t(d.parts[size_t(part)].bone)];
        if (image->kind == ImageKind::Quad) {
            for (int k = 0; k < 4; ++k) {
                const Vector2 p = image->corners[size_t(k)];
                out->positions.push_back({w.a * p.x + w.b * p.y + w.x, w.c * p.x + w.d * p.y + w.y});
                out->uvs.push_back(image->uvs[size_t(k)]);
                out->colors.push_back(c);
            }
            // Indices count from the start of the whole buffer, not of the run: with first = 8 the
            // quad adds 8, 9, 10, 10, 11, 8.
            for (uint32_t i : {0u, 1u, 2u, 2u, 3u, 0u}) out->indices.push_back(first + i);
        } else {
            const ImageDesc& m = *image->desc;
            const size_t n = m.vertexCount();
            if (!m.weighted()) {
                for (size_t v = 0; v < n; ++v) {
                    const float x = m.vertices[2 * v], y = m.vertices[2 * v + 1];
                    out->positions.push_back({w.a * x + w.b * y + w.x, w.c * x + w.d * y + w.y});
                }
            } else {
                // Runs on through the flat weight list across vertices, so it must not restart per
                // vertex. The sum isn't normalised: bone results of 10 and 20 weighted 0.75 and
                // 0.25 give 12.5.
                size_t at = 0;
                for (size_t v = 0; v < n; ++v) {
                    float px = 0, py = 0;
                    for (uint32_t k = 0; k < m.weightCounts[v]; ++k, ++at) {
                        const WeightDesc& wt = m.weights[at];
                        const BoneWorld& b = world[size_t(wt.bone)];
                        px += (b.a * wt.x + b.b * wt.y + b.x) * wt.weight;
                        py += (b.c * wt.x + b.d * wt.y + b.y) * wt.weight;
                    }
                    out->positions.push_back({px, py});
                }
            }
            out->uvs.insert(out->uvs.end(), image->meshUvs.begin(), image->meshUvs.end());
            out->colors.insert(out->colors.end(), n, c);
            for (uint32_t t : m.triangles) out->indices.push_back(first + t);
        }
        run->indexCount = uint32_t(out->indices.size()) - run->firstIndex;
        run->vertexCount = uint32_t(out->positions.size()) - run->firstVertex;
    }
}

}  // namespace engine
