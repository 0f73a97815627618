/*
 * Shifts one layer sideways from a fixed base position. Place works from that base and not from
 * the current position, so repeated calls do not add up.
 */
#include "client/ui/SceneScrollChild.h"

#include <cmath>

#include "client/ui/LocalPlacement.h"
#include "engine/core/SceneObject.h"

namespace kelvo {

void SceneScrollChild::Awake() {
    // A base read by ApplyFields before this point wins over the object's own position.
    if (m_posAuthored) return;
    if (auto* rect = sceneObject()->GetComponent<engine::UiRect>()) rect->rect();  // the laid-out position
    pos = sceneObject()->localPosition;
}

void SceneScrollChild::Place(float offset) {
    if (!std::isfinite(offset)) return;
    // With speed 0.5 an offset of 240 puts the layer 120 left of its base.
    SetLocalPosition(sceneObject(), {pos.x - speed * offset, pos.y, pos.z});
}

void SceneScrollChild::ApplyFields(const engine::FieldMap& f) {
    const double s = f.GetNumber("speed", speed);
    if (std::isfinite(s)) speed = float(s);
    if (f.Has("pos")) {
        const engine::Vector3 p = engine::uifields::GetVector3(f, "pos", pos);
        if (p.IsFinite()) pos = p, m_posAuthored = true;
    }
}

void SceneScrollChild::WriteFields(engine::FieldMap& f) const {
    engine::uifields::Put(f, "speed", double(speed));
    engine::uifields::Put(f, "pos", pos);
}

}  // namespace kelvo
