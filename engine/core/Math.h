#pragma once
// Small value types shared by the engine layer.
#include <cmath>

namespace engine {

struct Vector2 {
    float x = 0, y = 0;
    Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
    Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
    Vector2 operator*(float s) const { return {x * s, y * s}; }
    bool operator==(const Vector2&) const = default;
};

struct Vector3 {
    float x = 0, y = 0, z = 0;
    Vector3 operator+(Vector3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vector3 operator-(Vector3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    Vector3 Scale(Vector3 o) const { return {x * o.x, y * o.y, z * o.z}; }
    float Length() const { return std::sqrt(x * x + y * y + z * z); }
    // Unit length in the same direction; the zero vector stays zero.
    Vector3 Normalized() const {
        const float l = Length();
        return l > 0 ? Vector3{x / l, y / l, z / l} : Vector3{};
    }
    static float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    static Vector3 Cross(Vector3 a, Vector3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
    bool IsFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
    bool operator==(const Vector3&) const = default;
    static Vector3 one() { return {1, 1, 1}; }
};

// A half-line from `origin` along `direction` (unit length when made by the engine).
struct Ray {
    Vector3 origin{}, direction{0, 0, 1};
    Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

struct Quaternion {
    float x = 0, y = 0, z = 0, w = 1;
    Quaternion operator*(const Quaternion& q) const {
        return {w * q.x + x * q.w + y * q.z - z * q.y, w * q.y - x * q.z + y * q.w + z * q.x,
                w * q.z + x * q.y - y * q.x + z * q.w, w * q.w - x * q.x - y * q.y - z * q.z};
    }
    Vector3 Rotate(Vector3 v) const {
        // v' = q v q*, expanded
        Vector3 u{x, y, z};
        float s = w;
        float dotUV = u.x * v.x + u.y * v.y + u.z * v.z;
        float dotUU = u.x * u.x + u.y * u.y + u.z * u.z;
        Vector3 cross{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        return u * (2.0f * dotUV) + v * (s * s - dotUU) + cross * (2.0f * s);
    }
    Quaternion Inverse() const { return {-x, -y, -z, w}; }
    static Quaternion Euler(float xDeg, float yDeg, float zDeg);
    bool operator==(const Quaternion&) const = default;
};

inline Quaternion Quaternion::Euler(float xDeg, float yDeg, float zDeg) {
    const float d = 3.14159265358979f / 360.0f;
    float cx = std::cos(xDeg * d), sx = std::sin(xDeg * d);
    float cy = std::cos(yDeg * d), sy = std::sin(yDeg * d);
    float cz = std::cos(zDeg * d), sz = std::sin(zDeg * d);
    // Applied z, then x, then y.
    Quaternion qx{sx, 0, 0, cx}, qy{0, sy, 0, cy}, qz{0, 0, sz, cz};
    return qy * qx * qz;
}

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    bool operator==(const Color&) const = default;
};

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    bool Contains(Vector2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    bool operator==(const Rect&) const = default;
};

}  // namespace engine
