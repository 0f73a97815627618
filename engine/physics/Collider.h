#pragma once
// Colliders: shapes on scene objects that ray casts hit. A collider takes part while it is enabled
// on an active object; it follows its object's world position, rotation and scale (the scale's
// absolute values: a sphere takes the largest, a capsule the largest across its axis), on the
// object's layer. `center` is in the object's local space. Bullet's collision world holds the
// shapes; nothing moves them but their objects (no dynamics).
//
// Sizes are checked: a setter given a value that is negative or not finite refuses it (false and
// a warning) and keeps what was there.
//
// Main thread only.
#include <memory>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/ui/UiFields.h"

class btCollisionShape;

namespace engine {

class Collider : public Component {
public:
    Collider();
    ~Collider() override;

    Vector3 center() const { return m_center; }
    bool SetCenter(Vector3 center);

    uint32_t WantedCallbacks() const override { return 0; }
    void OnEnable() override;
    void OnDisable() override;
    // "center" [x, y, z] and the shape's own fields.
    void ApplyFields(const FieldMap& fields) override;
    void WriteFields(FieldMap& fields) const override;

    // Engine internals (the collision world).
    struct Body;
    Body& body() { return *m_body; }
    // The shape at this absolute world scale.
    virtual std::unique_ptr<btCollisionShape> MakeShape(Vector3 absScale) const = 0;
    // A field changed the shape; the world rebuilds it before the next query.
    void ShapeChanged();

protected:
    // Refuses (with a warning naming `what`) a value that is negative or not finite.
    bool CheckSize(float value, const char* what) const;
    virtual void ApplyShapeFields(const FieldMap& fields) = 0;
    virtual void WriteShapeFields(FieldMap& fields) const = 0;

private:
    Vector3 m_center{};
    std::unique_ptr<Body> m_body;
};

class BoxCollider : public Collider {
    KELVO_COMPONENT(BoxCollider)
public:
    Vector3 size() const { return m_size; }
    bool SetSize(Vector3 size);
    std::unique_ptr<btCollisionShape> MakeShape(Vector3 absScale) const override;

protected:
    // "size" [x, y, z].
    void ApplyShapeFields(const FieldMap& fields) override;
    void WriteShapeFields(FieldMap& fields) const override;

private:
    Vector3 m_size{1, 1, 1};
};

class SphereCollider : public Collider {
    KELVO_COMPONENT(SphereCollider)
public:
    float radius() const { return m_radius; }
    bool SetRadius(float radius);
    std::unique_ptr<btCollisionShape> MakeShape(Vector3 absScale) const override;

protected:
    // "radius".
    void ApplyShapeFields(const FieldMap& fields) override;
    void WriteShapeFields(FieldMap& fields) const override;

private:
    float m_radius = 0.5f;
};

// Two half-spheres joined by a cylinder along `direction` (0 x, 1 y, 2 z); `height` is the whole
// length, ends included (at most 2 x radius: a sphere).
class CapsuleCollider : public Collider {
    KELVO_COMPONENT(CapsuleCollider)
public:
    float radius() const { return m_radius; }
    float height() const { return m_height; }
    int direction() const { return m_direction; }
    bool SetRadius(float radius);
    bool SetHeight(float height);
    bool SetDirection(int axis);
    std::unique_ptr<btCollisionShape> MakeShape(Vector3 absScale) const override;

protected:
    // "radius", "height", "direction".
    void ApplyShapeFields(const FieldMap& fields) override;
    void WriteShapeFields(FieldMap& fields) const override;

private:
    float m_radius = 0.5f;
    float m_height = 2;
    int m_direction = 1;
};

}  // namespace engine
