#pragma once
// Internal to engine/physics: the collision world of the running player and the Bullet side of a
// collider. Bullet headers stay in this room's sources.
#include <btBulletCollisionCommon.h>

#include <memory>
#include <vector>

#include "engine/physics/Collider.h"

namespace engine {

struct Collider::Body {
    btCollisionObject object;
    std::unique_ptr<btCollisionShape> shape;
    bool inWorld = false;
    bool shapeDirty = true;
    Vector3 lastPosition{}, lastScale{};
    Quaternion lastRotation{};
    int lastLayer = -1;
    uint64_t worldSerial = 0;  // the world (player) the object was added to
};

class PhysicsWorld {
public:
    // The world of the current player; a new player gets a new, empty world.
    static PhysicsWorld& Current();

    void Add(Collider* collider);
    void Remove(Collider* collider);
    // Brings every collider's shape, transform and layer in line with its object.
    void Sync();
    btCollisionWorld& world() { return m_world; }
    const std::vector<Collider*>& colliders() const { return m_colliders; }
    uint64_t serial() const { return m_serial; }

    explicit PhysicsWorld(uint64_t serial);
    ~PhysicsWorld();

private:
    btDefaultCollisionConfiguration m_config;
    btCollisionDispatcher m_dispatcher{&m_config};
    btDbvtBroadphase m_broadphase;
    btCollisionWorld m_world{&m_dispatcher, &m_broadphase, &m_config};
    std::vector<Collider*> m_colliders;
    uint64_t m_serial;
};

}  // namespace engine
