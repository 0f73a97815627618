/*
 * Keeps one skeleton's pose and turns it into world transforms. The constructor sizes the arrays
 * from the shared data, fills them with the setup pose and computes the transforms once, so
 * world() is usable before anything animates. Later changes to the pose, scale or offset show in
 * world() only after UpdateWorldTransform runs again.
 */
#include "engine/skeleton/Skeleton.h"

#include <cmath>
#include <numeric>

namespace engine {
namespace {
constexpr float kDegToRad = 3.14159265358979f / 180.0f;
}

Skeleton::Skeleton(std::shared_ptr<const SkeletonData> data) : m_data(std::move(data)) {
    const SkeletonDesc& d = m_data->desc();
    m_pose.resize(d.bones.size());
    m_world.resize(d.bones.size());
    m_local.resize(d.bones.size());
    m_partColors.resize(d.parts.size());
    m_partImages.resize(d.parts.size());
    m_drawOrder.resize(d.parts.size());
    SetToSetupPose();
    UpdateWorldTransform();
}

bool Skeleton::SetImageSet(std::string_view name) {
    if (name.empty()) {
        m_imageSet = 0;
        return true;
    }
    int set = m_data->FindImageSet(name);
    if (set < 0) return false;
    m_imageSet = set;
    return true;
}

void Skeleton::SetImageSet(int index) {
    if (index >= 0 && size_t(index) < m_data->desc().imageSets.size()) m_imageSet = index;
}

const SkeletonData::Image* Skeleton::PartImage(int part) const {
    return m_data->FindImage(m_imageSet, part, m_partImages[size_t(part)]);
}

void Skeleton::SetToSetupPose() {
    const SkeletonDesc& d = m_data->desc();
    for (size_t i = 0; i < d.bones.size(); ++i) {
        const BoneDesc& b = d.bones[i];
        m_pose[i] = {b.x, b.y, b.rotation, b.scaleX, b.scaleY, b.shearX, b.shearY};
    }
    for (size_t i = 0; i < d.parts.size(); ++i) {
        m_partColors[i] = d.parts[i].color;
        m_partImages[i] = d.parts[i].image;
    }
    std::iota(m_drawOrder.begin(), m_drawOrder.end(), 0);
}

void Skeleton::UpdateWorldTransform() {
    const SkeletonDesc& d = m_data->desc();
    for (size_t i = 0; i < d.bones.size(); ++i) {
        const BoneDesc& desc = d.bones[i];
        const BonePose& p = m_pose[i];
        // The bone's x and y axes are turned separately, so shear can tilt one without the other.
        // Rotation 90 with no shear and scale 1 gives angles of 90 and 180 degrees: a = 0, c = 1,
        // b = -1, d = 0.
        const float rx = (p.rotation + p.shearX) * kDegToRad, ry = (p.rotation + 90.0f + p.shearY) * kDegToRad;
        const float la = std::cos(rx) * p.scaleX, lc = std::sin(rx) * p.scaleX;
        const float lb = std::cos(ry) * p.scaleY, ld = std::sin(ry) * p.scaleY;
        BoneWorld& w = m_local[i];
        if (desc.parent < 0) {
            w = {la, lb, lc, ld, p.x, p.y};
            continue;
        }
        // Needs parents listed before their children; otherwise this would read the parent's
        // transform from the previous call.
        const BoneWorld& pw = m_local[size_t(desc.parent)];
        w.x = pw.a * p.x + pw.b * p.y + pw.x;
        w.y = pw.c * p.x + pw.d * p.y + pw.y;
        // The inherit flags change only the axes below; the position above has already used the
        // parent's full matrix.
        float pa = pw.a, pb = pw.b, pc = pw.c, pd = pw.d;
        if (!desc.inheritRotation || !desc.inheritScale) {
            const float sx = std::sqrt(pa * pa + pc * pc), sy = std::sqrt(pb * pb + pd * pd);
            if (!desc.inheritRotation && !desc.inheritScale) {
                pa = 1, pb = 0, pc = 0, pd = 1;
            } else if (!desc.inheritRotation) {
                // The parent's scale along the skeleton's own axes.
                pa = sx, pb = 0, pc = 0, pd = sy;
            } else {
                // The parent's orientation (and mirroring) without its scale.
                const float ux = sx > 1e-6f ? pa / sx : 1.0f, uy = sx > 1e-6f ? pc / sx : 0.0f;
                // A negative determinant means a mirrored parent. An unrotated parent scaled (2,
                // -3) becomes (1, -1), so its flip survives while its size does not.
                const float mirror = pa * pd - pb * pc < 0 ? -1.0f : 1.0f;
                pa = ux, pc = uy, pb = -uy * mirror, pd = ux * mirror;
            }
        }
        w.a = pa * la + pb * lc;
        w.b = pa * lb + pb * ld;
        w.c = pc * la + pd * lc;
        w.d = pc * lb + pd * ld;
    }
    // The skeleton's own scale goes into a separate array after all bones are done; written into
    // m_local earlier, it would be multiplied in again at each child.
    for (size_t i = 0; i < m_local.size(); ++i) {
        const BoneWorld& l = m_local[i];
        m_world[i] = {l.a * scaleX, l.b * scaleX, l.c * scaleY, l.d * scaleY, l.x * scaleX + x, l.y * scaleY + y};
    }
}

}  // namespace engine
