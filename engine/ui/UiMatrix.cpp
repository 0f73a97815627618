/*
 * Builds, combines and inverts the transforms that carry points from an object's space to world
 * space and back. LocalToWorld chains one TRS per object up to the root, and Inverse undoes such a
 * product. The bottom row stays 0 0 0 1, which Inverse takes for granted.
 */
#include "engine/ui/UiMatrix.h"

#include <cmath>
#include <cstring>

#include "engine/core/SceneObject.h"

namespace engine {

UiMatrix UiMatrix::TRS(Vector3 t, Quaternion q, Vector3 s) {
    UiMatrix r;
    float x = q.x, y = q.y, z = q.z, w = q.w;
    float xx = x * x, yy = y * y, zz = z * z, xy = x * y, xz = x * z, yz = y * z, wx = w * x, wy = w * y, wz = w * z;
    float rot[3][3] = {{1 - 2 * (yy + zz), 2 * (xy - wz), 2 * (xz + wy)},
                       {2 * (xy + wz), 1 - 2 * (xx + zz), 2 * (yz - wx)},
                       {2 * (xz - wy), 2 * (yz + wx), 1 - 2 * (xx + yy)}};
    float sc[3] = {s.x, s.y, s.z};
    // Scaling the columns applies the scale before the rotation; the quaternion is expected to
    // have unit length, as it is not normalised here.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = rot[i][j] * sc[j];
    r.m[0][3] = t.x;
    r.m[1][3] = t.y;
    r.m[2][3] = t.z;
    return r;
}

UiMatrix UiMatrix::LocalToWorld(const SceneObject* object) {
    if (!object) return {};
    UiMatrix local = TRS(object->localPosition, object->localRotation, object->localScale);
    // The parent stands on the left because the rightmost matrix acts on the point first.
    return object->parent() ? LocalToWorld(object->parent()) * local : local;
}

UiMatrix UiMatrix::operator*(const UiMatrix& o) const {
    UiMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float v = 0;
            for (int k = 0; k < 4; ++k) v += m[i][k] * o.m[k][j];
            r.m[i][j] = v;
        }
    return r;
}

UiMatrix UiMatrix::Inverse() const {
    const float(&a)[4][4] = m;
    float det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    // A uniform scale of 0.00001 has a determinant of about 1e-15 and already counts as singular.
    if (std::fabs(det) < 1e-12f || !std::isfinite(det)) return {};
    float inv = 1.0f / det;
    UiMatrix r;
    r.m[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) * inv;
    r.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv;
    r.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv;
    r.m[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) * inv;
    r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv;
    r.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv;
    r.m[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) * inv;
    r.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv;
    r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv;
    // The inverse shift is the old one put through the inverted 3x3 part and negated: scale 2 with
    // shift 10 gives scale 0.5 with shift -5.
    for (int i = 0; i < 3; ++i)
        r.m[i][3] = -(r.m[i][0] * a[0][3] + r.m[i][1] * a[1][3] + r.m[i][2] * a[2][3]);
    return r;
}

// Compares bits, so 0 and -0 count as different.
bool UiMatrix::operator==(const UiMatrix& o) const { return std::memcmp(m, o.m, sizeof m) == 0; }

}  // namespace engine
