#pragma once
// Value types of the render layer: 4-component vectors, 8-bit colours and 4x4 matrices (column
// major, column vectors, so a point is transformed as M * p; the layout GL uniforms take).
#include <array>
#include <cmath>
#include <cstdint>

#include "engine/core/Math.h"

namespace engine {

struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;
    bool operator==(const Vector4&) const = default;
};

struct Color32 {
    uint8_t r = 255, g = 255, b = 255, a = 255;
    bool operator==(const Color32&) const = default;
    static Color32 From(Color c) {
        auto q = [](float v) { return static_cast<uint8_t>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)); };
        return {q(c.r), q(c.g), q(c.b), q(c.a)};
    }
};

struct Matrix4x4 {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    float& at(int row, int col) { return m[col * 4 + row]; }
    float at(int row, int col) const { return m[col * 4 + row]; }
    static Matrix4x4 Identity() { return {}; }
    static Matrix4x4 Translate(Vector3 t);
    static Matrix4x4 TRS(Vector3 position, Quaternion rotation, Vector3 scale);
    // Maps the box [left, right] x [bottom, top] x [-near, -far] (camera looking down -z) to clip space.
    static Matrix4x4 Ortho(float left, float right, float bottom, float top, float nearPlane, float farPlane);
    static Matrix4x4 Perspective(float fovYDegrees, float aspect, float nearPlane, float farPlane);

    Matrix4x4 operator*(const Matrix4x4& o) const;
    Vector3 MultiplyPoint(Vector3 p) const;   // with the perspective divide
    // Affine part only. Inline: the batcher runs it for every vertex it merges.
    Vector3 MultiplyPoint3x4(Vector3 p) const {
        return {at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
                at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
                at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
    }
    Vector4 Multiply(Vector4 v) const;
    // The general inverse; the identity when the matrix is singular.
    Matrix4x4 Inverse() const;
    bool operator==(const Matrix4x4&) const = default;
};

}  // namespace engine
