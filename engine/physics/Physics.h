#pragma once
// Ray casts against the colliders of the running player (Collider.h): the closest hit, or every
// hit sorted by distance, within a maximum distance (unbounded by default) and on the layers of a
// mask (bit n = layer n; engine/core/Layers.h turns names into masks). A ray starting inside a
// shape does not hit that shape.
//
// Colliders are brought up to date with their objects (moved, rotated, scaled, re-layered, resized)
// at each query, so a query sees the world as it is at the moment it is made.
//
// Failures: a ray whose origin or direction is not finite, whose direction is zero, or a maximum
// distance that is negative or NaN is refused: no hit, and the reason in `error` (or a warning
// when no `error` is given). The direction need not be of unit length.
//
// Main thread only.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Object.h"

namespace engine {

class Collider;

struct RaycastHit {
    Vector3 point{};
    Vector3 normal{};
    float distance = 0;
    Ref<Collider> collider;
};

class Physics {
public:
    static constexpr uint32_t kAllLayers = 0xFFFFFFFFu;

    static bool Raycast(const Ray& ray, RaycastHit* hit, float maxDistance = INFINITY, uint32_t layerMask = kAllLayers,
                        std::string* error = nullptr);
    static std::vector<RaycastHit> RaycastAll(const Ray& ray, float maxDistance = INFINITY, uint32_t layerMask = kAllLayers,
                                              std::string* error = nullptr);
    // Empty when the ray and distance are acceptable; otherwise why not.
    static std::string CheckRay(const Ray& ray, float maxDistance);
    // Colliders taking part now.
    static int colliderCount();
};

}  // namespace engine
