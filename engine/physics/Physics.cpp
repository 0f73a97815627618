/*
 * Answers ray queries through a Bullet collision world kept for the current player. A query checks
 * its ray, fetches the world, which is replaced when the player's serial changes, and syncs it
 * before Bullet casts the ray; what Bullet reports is then turned into hits. Adding a collider
 * only lists it: its shape is made and handed to Bullet at the next Sync. The Body record of each
 * collider holds the state last given to Bullet, so Sync can tell what changed.
 */
#include "engine/physics/Physics.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/PhysicsWorld.h"

namespace engine {

namespace {

btVector3 Bt(Vector3 v) { return {v.x, v.y, v.z}; }
Vector3 Of(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

Vector3 Abs(Vector3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }

std::unique_ptr<PhysicsWorld>& Slot() {
    static std::unique_ptr<PhysicsWorld> world;
    return world;
}

// The far end of a ray with no bound: just past everything in the world.
float ReachOf(btCollisionWorld& world, const btVector3& origin) {
    btVector3 lo, hi;
    world.getBroadphase()->getBroadphaseAabb(lo, hi);
    if (!(lo.x() <= hi.x())) return 0;
    const btVector3 centre = (lo + hi) * 0.5f;
    // The distance to the centre of the world's bounds plus half their diagonal reaches past the
    // far side from any origin. With bounds from -1 to 1 on each axis and the origin at (10, 0, 0)
    // this gives 10 + 1.73 + 1 = 12.73.
    return (origin - centre).length() + (hi - lo).length() * 0.5f + 1.0f;
}

RaycastHit MakeHit(const btCollisionObject* object, const btVector3& point, const btVector3& normal, float fraction,
                   float length) {
    RaycastHit hit;
    hit.point = Of(point);
    // A zero normal is passed on as it is, because normalising it would divide by zero.
    hit.normal = Of(normal.length2() > 0 ? normal.normalized() : normal);
    // The fraction is the share of the cast segment covered before the hit: 0.25 of a 40 unit ray
    // is a distance of 10.
    hit.distance = fraction * length;
    hit.collider = static_cast<Collider*>(object->getUserPointer());
    return hit;
}

}  // namespace

// ---- the world

PhysicsWorld::PhysicsWorld(uint64_t serial) : m_serial(serial) {}

PhysicsWorld::~PhysicsWorld() {
    for (Collider* c : m_colliders) {
        m_world.removeCollisionObject(&c->body().object);
        // Colliders can outlive the world. With the flag still set, Add would return early and the
        // collider would never join the next world.
        c->body().inWorld = false;
    }
}

PhysicsWorld& PhysicsWorld::Current() {
    Player* p = Player::TryCurrent();
    const uint64_t serial = p ? p->serial() : 0;
    auto& world = Slot();
    if (!world || world->m_serial != serial) world = std::make_unique<PhysicsWorld>(serial);
    return *world;
}

void PhysicsWorld::Add(Collider* c) {
    Collider::Body& b = c->body();
    if (b.inWorld) return;
    b.inWorld = true;
    b.worldSerial = m_serial;
    // Sync must build a shape even if the object stands exactly where it was when last synced.
    b.shapeDirty = true;
    b.lastLayer = -1;
    m_colliders.push_back(c);
}

void PhysicsWorld::Remove(Collider* c) {
    Collider::Body& b = c->body();
    // The body may have been added to another player's world, whose list is not this one; then
    // only the flag is cleared.
    if (!b.inWorld || b.worldSerial != m_serial) {
        b.inWorld = false;
        return;
    }
    // Without a broadphase handle the object was listed but no Sync has handed it to Bullet yet.
    if (b.object.getBroadphaseHandle()) m_world.removeCollisionObject(&b.object);
    b.inWorld = false;
    std::erase(m_colliders, c);
}

void PhysicsWorld::Sync() {
    for (Collider* c : m_colliders) {
        SceneObject* o = c->sceneObject();
        if (!o) continue;
        Collider::Body& b = c->body();
        const Vector3 position = o->TransformPoint(c->center());
        const Quaternion rotation = o->rotation();
        // The sign is dropped so that a mirrored object, say with scale -2, still gets a shape of
        // positive size.
        const Vector3 scale = Abs(o->lossyScale());
        const int layer = o->layer & 31;
        const bool rebuild = b.shapeDirty || !(scale == b.lastScale);
        const bool moved = !(position == b.lastPosition) || !(rotation == b.lastRotation);
        if (rebuild) {
            // The object leaves the world before its old shape is freed. Losing its broadphase
            // handle also sends it through addCollisionObject below, which computes fresh bounds
            // and sets the layer.
            if (b.object.getBroadphaseHandle()) m_world.removeCollisionObject(&b.object);
            b.shape = c->MakeShape(scale);
            b.object.setCollisionShape(b.shape.get());
            b.shapeDirty = false;
            b.lastScale = scale;
        }
        if (rebuild || moved) {
            btTransform t;
            t.setOrigin(Bt(position));
            t.setRotation(btQuaternion(rotation.x, rotation.y, rotation.z, rotation.w));
            b.object.setWorldTransform(t);
            b.lastPosition = position;
            b.lastRotation = rotation;
        }
        if (!b.object.getBroadphaseHandle()) {
            // A layer is a filter group: ray casts pass only the groups in their mask.
            m_world.addCollisionObject(&b.object, static_cast<int>(1u << layer), -1);
            b.lastLayer = layer;
        } else {
            if (layer != b.lastLayer) {
                // A change of layer alone only needs new filter bits, so the object stays in the
                // broadphase: layer 3 becomes group 8.
                b.object.getBroadphaseHandle()->m_collisionFilterGroup = static_cast<int>(1u << layer);
                b.lastLayer = layer;
            }
            if (moved) m_world.updateSingleAabb(&b.object);
        }
    }
}

// ---- queries

std::string Physics::CheckRay(const Ray& ray, float maxDistance) {
    if (!ray.origin.IsFinite()) return "the ray's origin is not finite";
    if (!ray.direction.IsFinite()) return "the ray's direction is not finite";
    if (ray.direction.Length() <= 0) return "the ray's direction is zero";
    // NaN needs its own test because every ordered comparison with it is false. Infinity passes
    // and stands for a ray without a bound.
    if (std::isnan(maxDistance) || maxDistance < 0) return "the maximum distance must be 0 or more";
    return {};
}

namespace {
bool Prepare(const Ray& ray, float maxDistance, std::string* error, btVector3* from, btVector3* to, float* length,
             const char* what) {
    if (std::string problem = Physics::CheckRay(ray, maxDistance); !problem.empty()) {
        problem = std::string(what) + ": " + problem;
        if (error) *error = problem;
        else Log::Warning(problem);
        return false;
    }
    PhysicsWorld& w = PhysicsWorld::Current();
    w.Sync();
    // An empty world, like a length of 0 below, is an ordinary miss: false, with no error text and
    // no warning.
    if (w.colliders().empty()) return false;
    const Vector3 dir = ray.direction.Normalized();
    *from = Bt(ray.origin);
    *length = std::isfinite(maxDistance) ? maxDistance : ReachOf(w.world(), *from);
    if (*length <= 0) return false;
    *to = *from + Bt(dir) * *length;
    return true;
}
}  // namespace

bool Physics::Raycast(const Ray& ray, RaycastHit* hit, float maxDistance, uint32_t layerMask, std::string* error) {
    btVector3 from, to;
    float length = 0;
    if (!Prepare(ray, maxDistance, error, &from, &to, &length, "Physics.Raycast")) return false;
    btCollisionWorld::ClosestRayResultCallback cb(from, to);
    // Bullet tests group against mask in both directions. Setting all bits here satisfies the
    // object's side, so the layer mask alone decides what is hit.
    cb.m_collisionFilterGroup = -1;
    cb.m_collisionFilterMask = static_cast<int>(layerMask);
    PhysicsWorld::Current().world().rayTest(from, to, cb);
    if (!cb.hasHit()) return false;
    if (hit) *hit = MakeHit(cb.m_collisionObject, cb.m_hitPointWorld, cb.m_hitNormalWorld, cb.m_closestHitFraction, length);
    return true;
}

std::vector<RaycastHit> Physics::RaycastAll(const Ray& ray, float maxDistance, uint32_t layerMask, std::string* error) {
    btVector3 from, to;
    float length = 0;
    if (!Prepare(ray, maxDistance, error, &from, &to, &length, "Physics.RaycastAll")) return {};
    btCollisionWorld::AllHitsRayResultCallback cb(from, to);
    cb.m_collisionFilterGroup = -1;
    cb.m_collisionFilterMask = static_cast<int>(layerMask);
    PhysicsWorld::Current().world().rayTest(from, to, cb);
    std::vector<RaycastHit> hits;
    for (int i = 0; i < cb.m_collisionObjects.size(); ++i)
        hits.push_back(MakeHit(cb.m_collisionObjects[i], cb.m_hitPointWorld[i], cb.m_hitNormalWorld[i], cb.m_hitFractions[i], length));
    // Bullet reports them in the order it met the shapes, not by distance.
    std::sort(hits.begin(), hits.end(), [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
    return hits;
}

// Counts the listed colliders without a Sync, so those not yet handed to Bullet are included.
int Physics::colliderCount() { return static_cast<int>(PhysicsWorld::Current().colliders().size()); }

}  // namespace engine
