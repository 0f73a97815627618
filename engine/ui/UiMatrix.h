#pragma once
// A 4x4 affine transform (column vectors, row-major storage) for placing UI vertices: object to
// canvas, canvas to screen. Small on purpose: the UI needs compose, invert and transform only.
#include "engine/core/Math.h"

namespace engine {

class SceneObject;

struct UiMatrix {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    static UiMatrix Identity() { return {}; }
    static UiMatrix TRS(Vector3 t, Quaternion r, Vector3 s);
    // Local to world of a scene object, from its ancestors' transforms.
    static UiMatrix LocalToWorld(const SceneObject* object);

    UiMatrix operator*(const UiMatrix& o) const;
    Vector3 MultiplyPoint(Vector3 p) const {
        return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
                m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
                m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
    }
    Vector3 MultiplyVector(Vector3 v) const {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
    // General affine inverse; identity when the matrix is singular (a zero scale), so a collapsed
    // object maps every point to its origin instead of producing NaNs.
    UiMatrix Inverse() const;
    bool operator==(const UiMatrix& o) const;
};

}  // namespace engine
