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
    static Quaternion Euler(Vector3 degrees) { return Euler(degrees.x, degrees.y, degrees.z); }
    // The angles Euler makes this rotation from, each in [0, 360). Looking straight up or down,
    // z and y turn about the same axis: z is then 0 and y carries the turn.
    Vector3 eulerAngles() const;
    // The rotation that turns +z to `forward` and +y as close to `up` as it can; identity for a
    // zero forward. A forward along `up` takes its +y from another axis.
    static Quaternion LookRotation(Vector3 forward, Vector3 up = {0, 1, 0});
    bool operator==(const Quaternion&) const = default;
};

inline Quaternion Quaternion::Euler(float xDeg, float yDeg, float zDeg) {
    // Pi over 360 converts degrees to radians and halves them in one step, since a quaternion
    // stores half angles: 90 degrees becomes pi/4, so sine and cosine are both about 0.707.
    const float d = 3.14159265358979f / 360.0f;
    float cx = std::cos(xDeg * d), sx = std::sin(xDeg * d);
    float cy = std::cos(yDeg * d), sy = std::sin(yDeg * d);
    float cz = std::cos(zDeg * d), sz = std::sin(zDeg * d);
    // Applied z, then x, then y.
    Quaternion qx{sx, 0, 0, cx}, qy{0, sy, 0, cy}, qz{0, 0, sz, cz};
    return qy * qx * qz;
}

inline Vector3 Quaternion::eulerAngles() const {
    // Euler applies z, then x, then y: the matrix is Ry * Rx * Rz, and sin x is -R(1, 2).
    constexpr float kDeg = 57.29577951308232f;
    const float r02 = 2 * (x * z + y * w), r22 = 1 - 2 * (x * x + y * y);
    const float r10 = 2 * (x * y + z * w), r11 = 1 - 2 * (x * x + z * z);
    const float r12 = 2 * (y * z - x * w);
    const float sx = std::fmax(-1.0f, std::fmin(1.0f, -r12));
    Vector3 e;
    if (std::fabs(sx) > 0.99999f) {
        const float r00 = 1 - 2 * (y * y + z * z), r20 = 2 * (x * z - y * w);
        e = {std::asin(sx) * kDeg, std::atan2(-r20, r00) * kDeg, 0};
    } else {
        e = {std::asin(sx) * kDeg, std::atan2(r02, r22) * kDeg, std::atan2(r10, r11) * kDeg};
    }
    auto wrap = [](float a) {
        a = std::fmod(a, 360.0f);
        if (a < 0) a += 360.0f;
        return a >= 360.0f ? 0.0f : a;
    };
    return {wrap(e.x), wrap(e.y), wrap(e.z)};
}

inline Quaternion Quaternion::LookRotation(Vector3 forward, Vector3 up) {
    const Vector3 f = forward.Normalized();
    if (f.Length() == 0) return {};
    Vector3 r = Vector3::Cross(up, f).Normalized();
    if (r.Length() == 0) {
        // Forward along up: any right angle to it will do; take the one from the x axis (or z).
        r = Vector3::Cross(std::fabs(f.x) < 0.9f ? Vector3{1, 0, 0} : Vector3{0, 0, 1}, f).Normalized();
    }
    const Vector3 u = Vector3::Cross(f, r);
    // Columns r, u, f of the rotation matrix to a quaternion.
    const float m00 = r.x, m11 = u.y, m22 = f.z;
    const float trace = m00 + m11 + m22;
    Quaternion q;
    if (trace > 0) {
        const float s = std::sqrt(trace + 1.0f) * 2;
        q = {(u.z - f.y) / s, (f.x - r.z) / s, (r.y - u.x) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
        q = {0.25f * s, (u.x + r.y) / s, (f.x + r.z) / s, (u.z - f.y) / s};
    } else if (m11 > m22) {
        const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
        q = {(u.x + r.y) / s, 0.25f * s, (f.y + u.z) / s, (f.x - r.z) / s};
    } else {
        const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
        q = {(f.x + r.z) / s, (f.y + u.z) / s, 0.25f * s, (r.y - u.x) / s};
    }
    return q;
}

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    bool operator==(const Color&) const = default;
};

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    // Half-open on both axes, so adjoining rectangles never both claim a shared edge: with x 0 and
    // width 10, 0 is inside and 10 is not. Zero or negative sizes contain nothing.
    bool Contains(Vector2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    bool operator==(const Rect&) const = default;
};

}  // namespace engine
