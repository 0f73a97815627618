// Physics as Lua sees it: colliders (`BoxCollider.size`, `SphereCollider.radius`, capsules,
// `Collider.center`), `Ray`, `Physics.Raycast(ray [, maxDistance [, layerMask]])` giving a
// `RaycastHit` or nil, `Physics.RaycastAll(...)` giving the hits nearest first, and
// `NavMesh.SamplePosition(point, maxDistance [, areaMask])` giving a `NavMeshHit` or nil. Layer masks
// come from `Layers.GetMask`.
//
// Bad input raises a Lua error and changes nothing: a ray with a zero direction or a non-finite
// origin or direction, a negative or NaN distance, a non-finite or negative size or centre.
#include <string>
#include <vector>

#include "client/luahost/bindings/BindingSupport.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Collider.h"
#include "engine/physics/NavMesh.h"
#include "engine/physics/NavigationComponents.h"
#include "engine/physics/Physics.h"

namespace kelvo::bindings {

namespace {

using engine::Physics;
using engine::Ray;
using engine::RaycastHit;
using engine::Vector3;

// Keeps the low 32 bits of a Lua integer. A script's -1 becomes 0xFFFFFFFF, every bit set, while 1
// << 32 becomes 0 because its only bit lies above the range.
uint32_t Mask(int64_t mask) { return static_cast<uint32_t>(mask); }

// There are three outcomes: a hit is returned, a refused query throws, and a plain miss gives an
// empty optional, which scripts see as nil.
std::optional<RaycastHit> Cast(const Ray& ray, float maxDistance, int64_t mask) {
    // Must start out empty, since its being filled is what separates a refused query from a miss.
    std::string error;
    RaycastHit hit;
    // The hit is read only when Raycast returns true; on the other paths it is dropped.
    if (Physics::Raycast(ray, &hit, maxDistance, Mask(mask), &error)) return hit;
    if (!error.empty()) throw std::invalid_argument(error);
    return std::nullopt;
}

// There is no success flag here, so the error text is the only sign of a refused query. An empty
// list without an error is a valid answer: the ray met nothing. The order of the hits is kept as
// RaycastAll gives it.
std::vector<RaycastHit> CastAll(const Ray& ray, float maxDistance, int64_t mask) {
    std::string error;
    auto hits = Physics::RaycastAll(ray, maxDistance, Mask(mask), &error);
    if (!error.empty()) throw std::invalid_argument(error);
    return hits;
}

// Zero is allowed. The isfinite test is needed beside the comparison because NaN < 0 is false. The
// value is returned so that the check can wrap a setter's argument and throw before the setter is
// called.
float Size(float v, const char* what) {
    if (!std::isfinite(v) || v < 0) throw std::invalid_argument(std::string(what) + " must be a finite number, 0 or more");
    return v;
}

// Follows the same protocol as Cast, with the mask selecting areas instead of layers. The point
// and the distance are not checked here, so a complaint about them arrives through the error text.
std::optional<engine::NavMeshHit> Sample(Vector3 point, float maxDistance, int64_t mask) {
    std::string error;
    engine::NavMeshHit hit;
    if (engine::NavMesh::SamplePosition(point, &hit, maxDistance, static_cast<uint32_t>(mask), &error)) return hit;
    if (!error.empty()) throw std::invalid_argument(error);
    return std::nullopt;
}

}  // namespace

void RegisterPhysics(engine::LuaEnv& env) {
    engine::RegisterPhysicsComponents();
    // Origin and direction are written straight to the fields, so a script can hold a Ray with a
    // zero direction. It is only refused when it is cast.
    env.Class<Ray>("Ray")
        .Constructor<>()
        .Constructor<Vector3, Vector3>()
        .Property("origin", &Ray::origin)
        .Property("direction", &Ray::direction)
        .Method("GetPoint", [](const Ray& r, float d) { return r.GetPoint(Finite(d, "Ray:GetPoint: the distance")); });

    env.Class<RaycastHit>("RaycastHit")
        .ReadOnly("point", &RaycastHit::point)
        .ReadOnly("normal", &RaycastHit::normal)
        .ReadOnly("distance", &RaycastHit::distance)
        .ReadOnly("collider", [](const RaycastHit& h) { return h.collider.get(); })
        .ReadOnly("sceneObject", [](const RaycastHit& h) {
            // The handle can be empty, so it is tested before the scene object is asked for; the
            // script then gets nil for both properties.
            engine::Collider* c = h.collider.get();
            return c ? c->sceneObject() : nullptr;
        });

    // The optional arguments are spelled out as overloads: Raycast(ray, 10) becomes Cast(ray, 10,
    // kAllLayers), and leaving out the distance means infinity. For that reason an infinite
    // distance has to remain valid input.
    env.Class<Physics>("Physics")
        .StaticReadOnly("AllLayers", [] { return int64_t{Physics::kAllLayers}; })
        .Static("Raycast", [](Ray ray) { return Cast(ray, INFINITY, Physics::kAllLayers); })
        .Static("Raycast", [](Ray ray, float maxDistance) { return Cast(ray, maxDistance, Physics::kAllLayers); })
        .Static("Raycast", [](Ray ray, float maxDistance, int64_t mask) { return Cast(ray, maxDistance, mask); })
        .Static("RaycastAll", [](Ray ray) { return CastAll(ray, INFINITY, Physics::kAllLayers); })
        .Static("RaycastAll", [](Ray ray, float maxDistance) { return CastAll(ray, maxDistance, Physics::kAllLayers); })
        .Static("RaycastAll", [](Ray ray, float maxDistance, int64_t mask) { return CastAll(ray, maxDistance, mask); });

    using engine::Collider;
    // A centre is an offset, so negative components are fine and only non-finite ones are refused.
    env.Class<Collider, engine::Component>("Collider")
        .Property("center", &Collider::center, [](Collider& c, Vector3 v) { c.SetCenter(Finite(v, "Collider.center")); });
    env.Class<engine::BoxCollider, Collider>("BoxCollider")
        .Property("size", &engine::BoxCollider::size, [](engine::BoxCollider& b, Vector3 v) {
            // Called only for its throw; the result is not used. It reports a non-finite component
            // under the plain property name, which leaves Size to catch the negative ones.
            Finite(v, "BoxCollider.size");
            // All three components are checked before SetSize is entered. With (1, -2, 3) the x
            // passes, y throws "BoxCollider.size.y must be a finite number, 0 or more", and the
            // old size stays whole.
            b.SetSize({Size(v.x, "BoxCollider.size.x"), Size(v.y, "BoxCollider.size.y"), Size(v.z, "BoxCollider.size.z")});
        });
    env.Class<engine::SphereCollider, Collider>("SphereCollider")
        .Property("radius", &engine::SphereCollider::radius,
                  [](engine::SphereCollider& s, float r) { s.SetRadius(Size(r, "SphereCollider.radius")); });
    // Radius and height are each checked alone and not against each other, so a script may set
    // them in either order.
    env.Class<engine::CapsuleCollider, Collider>("CapsuleCollider")
        .Property("radius", &engine::CapsuleCollider::radius,
                  [](engine::CapsuleCollider& c, float r) { c.SetRadius(Size(r, "CapsuleCollider.radius")); })
        .Property("height", &engine::CapsuleCollider::height,
                  [](engine::CapsuleCollider& c, float h) { c.SetHeight(Size(h, "CapsuleCollider.height")); })
        .Property("direction", &engine::CapsuleCollider::direction, [](engine::CapsuleCollider& c, int axis) {
            // SetDirection itself judges the axis, and its false is the only sign that the value
            // was refused.
            if (!c.SetDirection(axis)) throw std::invalid_argument("CapsuleCollider.direction must be 0 (x), 1 (y) or 2 (z)");
        });

    using engine::NavMeshHit;
    env.Class<NavMeshHit>("NavMeshHit")
        .ReadOnly("position", &NavMeshHit::position)
        .ReadOnly("distance", &NavMeshHit::distance)
        .ReadOnly("area", &NavMeshHit::area);
    // SamplePosition has no form without a distance, unlike Raycast; only the area mask may be
    // left out.
    env.Class<engine::NavMesh>("NavMesh")
        .StaticReadOnly("AllAreas", [] { return int64_t{engine::NavMesh::kAllAreas}; })
        .Static("SamplePosition", [](Vector3 p, float d) { return Sample(p, d, engine::NavMesh::kAllAreas); })
        .Static("SamplePosition", [](Vector3 p, float d, int64_t mask) { return Sample(p, d, mask); })
        .StaticReadOnly("dataCount", &engine::NavMesh::dataCount);
    // The path can be read whether or not there is data behind it. A script that needs the mesh
    // itself should test loaded, which is true once the data pointer is set.
    env.Class<engine::NavigationMesh, engine::Component>("NavigationMesh")
        .ReadOnly("dataPath", [](const engine::NavigationMesh& m) { return m.dataPath(); })
        .ReadOnly("loaded", [](const engine::NavigationMesh& m) { return m.data() != nullptr; });
}

}  // namespace kelvo::bindings
