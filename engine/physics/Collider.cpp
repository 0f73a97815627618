/*
 * Holds the settings of box, sphere and capsule colliders and turns them into Bullet shapes. A
 * setter checks its value, stores it and flags the body's shape as stale; MakeShape later builds a
 * new one from the stored fields and the scale it is given. Loading fields goes through the same
 * setters, so a bad stored value is refused just as one from code is. Enabling and disabling put
 * the collider into the physics world and take it out.
 */
#include "engine/physics/Collider.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/PhysicsWorld.h"

namespace engine {

// The user pointer leads from the Bullet object back to its collider.
Collider::Collider() : m_body(std::make_unique<Body>()) { m_body->object.setUserPointer(this); }

Collider::~Collider() {
    // Must happen before m_body is freed, or the world would keep a collision object that no
    // longer exists.
    if (m_body->inWorld) PhysicsWorld::Current().Remove(this);
}

void Collider::OnEnable() { PhysicsWorld::Current().Add(this); }
void Collider::OnDisable() { PhysicsWorld::Current().Remove(this); }

void Collider::ShapeChanged() { m_body->shapeDirty = true; }

bool Collider::CheckSize(float value, const char* what) const {
    if (std::isfinite(value) && value >= 0) return true;
    Log::Warning(std::string(TypeName()) + ": " + what + " must be a finite number, 0 or more");
    return false;
}

bool Collider::SetCenter(Vector3 center) {
    if (!center.IsFinite()) {
        Log::Warning(std::string(TypeName()) + ": the centre must be finite");
        return false;
    }
    // No ShapeChanged here: none of the shapes below is built from the centre.
    m_center = center;
    return true;
}

void Collider::ApplyFields(const FieldMap& f) {
    if (f.Has("center")) SetCenter(uifields::GetVector3(f, "center", m_center));
    ApplyShapeFields(f);
}

void Collider::WriteFields(FieldMap& f) const {
    uifields::Put(f, "center", m_center);
    WriteShapeFields(f);
}

// ---- box

bool BoxCollider::SetSize(Vector3 size) {
    // All three sides are checked before any is stored, so a refused size leaves the old one
    // whole.
    if (!CheckSize(size.x, "size.x") || !CheckSize(size.y, "size.y") || !CheckSize(size.z, "size.z")) return false;
    m_size = size;
    ShapeChanged();
    return true;
}

std::unique_ptr<btCollisionShape> BoxCollider::MakeShape(Vector3 s) const {
    // btBoxShape takes half extents: size (2, 1, 4) at scale (1, 3, 1) is 2 x 3 x 4, passed as (1,
    // 1.5, 2).
    auto shape = std::make_unique<btBoxShape>(btVector3(m_size.x * s.x, m_size.y * s.y, m_size.z * s.z) * 0.5f);
    // No rounding margin: a ray meets the box where its faces are.
    shape->setMargin(0);
    return shape;
}

void BoxCollider::ApplyShapeFields(const FieldMap& f) {
    if (f.Has("size")) SetSize(uifields::GetVector3(f, "size", m_size));
}

void BoxCollider::WriteShapeFields(FieldMap& f) const { uifields::Put(f, "size", m_size); }

// ---- sphere

bool SphereCollider::SetRadius(float radius) {
    if (!CheckSize(radius, "radius")) return false;
    m_radius = radius;
    ShapeChanged();
    return true;
}

std::unique_ptr<btCollisionShape> SphereCollider::MakeShape(Vector3 s) const {
    // One radius cannot follow an uneven scale: 0.5 at scale (1, 3, 2) gives 1.5.
    return std::make_unique<btSphereShape>(m_radius * std::max({s.x, s.y, s.z}));
}

void SphereCollider::ApplyShapeFields(const FieldMap& f) {
    if (f.Has("radius")) SetRadius(static_cast<float>(f.GetNumber("radius", m_radius)));
}

void SphereCollider::WriteShapeFields(FieldMap& f) const { f.values["radius"] = static_cast<double>(m_radius); }

// ---- capsule

bool CapsuleCollider::SetRadius(float radius) {
    if (!CheckSize(radius, "radius")) return false;
    m_radius = radius;
    ShapeChanged();
    return true;
}

bool CapsuleCollider::SetHeight(float height) {
    if (!CheckSize(height, "height")) return false;
    m_height = height;
    ShapeChanged();
    return true;
}

bool CapsuleCollider::SetDirection(int axis) {
    if (axis < 0 || axis > 2) {
        Log::Warning("CapsuleCollider: direction must be 0 (x), 1 (y) or 2 (z)");
        return false;
    }
    m_direction = axis;
    ShapeChanged();
    return true;
}

std::unique_ptr<btCollisionShape> CapsuleCollider::MakeShape(Vector3 s) const {
    const float along = m_direction == 0 ? s.x : m_direction == 1 ? s.y : s.z;
    const float across = m_direction == 0 ? std::max(s.y, s.z) : m_direction == 1 ? std::max(s.x, s.z) : std::max(s.x, s.y);
    const float radius = m_radius * across;
    // Bullet wants the cylinder without its ends. Radius 0.5 and height 2 along y at scale (2, 3,
    // 1) give radius 1 and cylinder 6 - 2 = 4. A height below two radii would go negative, so it
    // stops at 0.
    const float cylinder = std::max(0.0f, m_height * along - 2 * radius);
    if (m_direction == 0) return std::make_unique<btCapsuleShapeX>(radius, cylinder);
    if (m_direction == 2) return std::make_unique<btCapsuleShapeZ>(radius, cylinder);
    // The plain capsule class is the one along y.
    return std::make_unique<btCapsuleShape>(radius, cylinder);
}

void CapsuleCollider::ApplyShapeFields(const FieldMap& f) {
    // Each field stands alone: one that is absent or refused keeps its value and the others still
    // apply.
    if (f.Has("radius")) SetRadius(static_cast<float>(f.GetNumber("radius", m_radius)));
    if (f.Has("height")) SetHeight(static_cast<float>(f.GetNumber("height", m_height)));
    if (f.Has("direction")) SetDirection(static_cast<int>(f.GetInt("direction", m_direction)));
}

void CapsuleCollider::WriteShapeFields(FieldMap& f) const {
    f.values["radius"] = static_cast<double>(m_radius);
    f.values["height"] = static_cast<double>(m_height);
    f.values["direction"] = static_cast<int64_t>(m_direction);
}

}  // namespace engine
