#pragma once
// Internal to engine/render. Which draws a camera sees and in what order they are drawn.
//
// Collect: every enabled renderer whose object's layer is in the camera's culling mask (one item
// per sub-mesh, each with its sub-mesh's material, or the last material when there are fewer),
// then the camera draws of the render sources, culled by layer the same way; items without a mesh
// or material are dropped and a missing render queue becomes the material's.
//
// Order: the items inside a filter's queue range, layer mask and rendering-layer mask; opaque
// sorting is by queue then front to back, transparent by queue, sorting order, then back to front
// (depth along the camera's view). Equal keys keep their collected order.
// Main thread.
#include <vector>

#include "engine/render/RenderMath.h"
#include "engine/render/RenderPipeline.h"
#include "engine/render/RenderSystem.h"

namespace engine {
class Camera;
}

namespace engine::detail {

// Replaces `out` with the camera's draws.
void CollectVisible(Camera& camera, const std::vector<RenderSource*>& sources, std::vector<DrawItem>& out);

// The items that pass `filter`, in drawing order. The pointers point into `items`.
std::vector<const DrawItem*> DrawOrder(const std::vector<DrawItem>& items, const FilteringSettings& filter,
                                       SortingCriteria sorting, const Matrix4x4& view);

}  // namespace engine::detail
