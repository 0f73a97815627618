// Feeds arbitrary bytes to the skeleton entry's reader. Whatever it accepts must encode back to the
// same bytes and, built into skeleton data with pages of its sizes, must pose, animate, cross-fade
// and mesh without faults: the reader's checks are all the runtime relies on.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/skeleton/SkeletonAnimator.h"
#include "engine/skeleton/SkeletonBinary.h"
#include "engine/skeleton/SkeletonMesher.h"
#include "fuzz/support/FuzzCommon.h"

namespace {

void Exercise(const engine::SkeletonDesc& desc) {
    std::vector<std::shared_ptr<engine::Texture2D>> pages;
    for (const auto& p : desc.pages) {
        // Large pages are valid but would only make the run slow.
        if (int64_t(p.width) * p.height > 1 << 20) return;
        pages.push_back(engine::Texture2D::CreateBlank(p.texture, p.width, p.height, engine::TextureFormat::RGBA8));
    }
    std::string error;
    auto data = engine::SkeletonData::Create(desc, pages, &error);
    if (!data) kelvo::fuzz::Fail(("accepted bytes did not build: " + error).c_str());
    engine::Skeleton skeleton(data);
    engine::SkeletonAnimator animator(data);
    engine::SkeletonGeometry geometry;
    for (int i = 0; i < data->animationCount() && i < 8; ++i) {
        animator.Play(i % 2, i, i % 3 != 0, i % 2 ? 0.2f : -1.0f);
        for (float step : {0.0f, 0.016f, 0.4f, 3.0f}) {
            animator.Update(step);
            animator.Apply(skeleton);
            skeleton.SetImageSet(i % int(data->desc().imageSets.size()));
            skeleton.UpdateWorldTransform();
            engine::BuildSkeletonGeometry(skeleton, {1, 1, 1, 1}, &geometry);
            for (uint32_t index : geometry.indices)
                if (index >= geometry.positions.size()) kelvo::fuzz::Fail("a triangle index past the vertices");
        }
        animator.TakeNotices();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvo::fuzz::Quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    engine::SkeletonDesc desc;
    std::string error;
    if (!engine::SkeletonBinary::Decode(bytes, &desc, &error)) return 0;
    if (engine::SkeletonBinary::Encode(desc) != bytes) kelvo::fuzz::Fail("accepted bytes do not encode back to themselves");
    Exercise(desc);
    return 0;
}
