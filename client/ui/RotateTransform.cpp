/*
 * Turns its object a little every frame, through a reference taken in Start.
 */
#include "client/ui/RotateTransform.h"

#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"

namespace kelvo {

void RotateTransform::Start() { m_self = engine::Ref<engine::SceneObject>(sceneObject()); }

void RotateTransform::Update() {
    engine::SceneObject* self = m_self.get();
    if (!self) return;
    const float dt = float(engine::Time::deltaTime());
    // Multiplying on the right applies the step in the object's own axes; 20 degrees per second
    // over 0.05 s gives 1 degree.
    self->localRotation = self->localRotation * engine::Quaternion::Euler(Speed.x * dt, Speed.y * dt, Speed.z * dt);
}

void RotateTransform::ApplyFields(const engine::FieldMap& fields) {
    const engine::Vector3 s = engine::uifields::GetVector3(fields, "Speed", Speed);
    if (s.IsFinite()) Speed = s;
}

}  // namespace kelvo
