#pragma once
// One posed skeleton made from shared skeleton data: each bone's local pose, each part's colour
// and image, the draw order, the current image set, and the world transforms computed from them
// once per frame (UpdateWorldTransform). Animations write the local pose (SkeletonAnimator); the
// mesher reads the world transforms. Main thread; cheap to copy nothing, so one per drawer.
#include <memory>
#include <string_view>
#include <vector>

#include "engine/skeleton/SkeletonData.h"

namespace engine {

struct BonePose {
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
};

// A bone's transform in the skeleton's space: a point (lx, ly) of the bone lies at
// (a * lx + b * ly + x, c * lx + d * ly + y).
struct BoneWorld {
    float a = 1, b = 0, c = 0, d = 1, x = 0, y = 0;
};

class Skeleton {
public:
    explicit Skeleton(std::shared_ptr<const SkeletonData> data);

    const SkeletonData& data() const { return *m_data; }
    const std::shared_ptr<const SkeletonData>& dataPtr() const { return m_data; }

    // The whole skeleton's placement: a scale (negative flips) and an offset applied to every bone.
    float scaleX = 1, scaleY = 1, x = 0, y = 0;
    Color color{1, 1, 1, 1};

    std::vector<BonePose>& pose() { return m_pose; }
    const std::vector<BonePose>& pose() const { return m_pose; }
    std::vector<Color>& partColors() { return m_partColors; }
    const std::vector<Color>& partColors() const { return m_partColors; }
    // Per part: the image name shown (index into the data's image names), -1 for none.
    std::vector<int32_t>& partImages() { return m_partImages; }
    const std::vector<int32_t>& partImages() const { return m_partImages; }
    // Parts in drawing order.
    std::vector<int32_t>& drawOrder() { return m_drawOrder; }
    const std::vector<int32_t>& drawOrder() const { return m_drawOrder; }
    const std::vector<BoneWorld>& world() const { return m_world; }

    int imageSet() const { return m_imageSet; }
    // False (nothing changes) when the data has no such set; "" and "default" name the default set.
    bool SetImageSet(std::string_view name);
    void SetImageSet(int index);
    // The image a part shows now, through the current image set; null for none.
    const SkeletonData::Image* PartImage(int part) const;

    // Bones, colours, images and draw order back to the setup pose.
    void SetToSetupPose();
    // Computes every bone's world transform from the local poses, parents first.
    void UpdateWorldTransform();

private:
    std::shared_ptr<const SkeletonData> m_data;
    std::vector<BonePose> m_pose;
    std::vector<BoneWorld> m_world;
    std::vector<BoneWorld> m_local;  // skeleton space before the skeleton's own scale and offset
    std::vector<Color> m_partColors;
    std::vector<int32_t> m_partImages;
    std::vector<int32_t> m_drawOrder;
    int m_imageSet = 0;
};

}  // namespace engine
