#pragma once
// Behaviour attached to a scene object. Lifecycle, all on the main thread:
//   Awake (when added to an active object, or when the object first becomes active)
//   OnEnable -> Start (before the first Update) -> FixedUpdate / Update / LateUpdate per frame
//   OnDisable (disabled, object deactivated, or before destruction) -> OnDestroy.
#include <cstdint>
#include <string>

#include "engine/core/Object.h"
#include "engine/core/Routine.h"

namespace engine {

class SceneObject;
struct FieldMap;

using RoutineId = uint64_t;

class Component : public Object {
public:
    Component();
    ~Component() override;

    SceneObject* sceneObject() const { return m_owner; }
    bool enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    // Enabled and on an object that is active in the hierarchy.
    bool isActiveAndEnabled() const;

    // Registered type name (for factories and logs); the class name by default.
    virtual const char* TypeName() const { return "Component"; }

    // Routines hosted by this component stop when it is destroyed or its object deactivated.
    RoutineId StartCoroutine(Routine routine);
    void StopCoroutine(RoutineId id);
    void StopAllCoroutines();

    // Applies field values from template or scene data. Unknown fields are ignored.
    virtual void ApplyFields(const FieldMap& fields) {}
    // Writes the keys ApplyFields reads, so a live object can be captured as template data and
    // copied (CloneObject). The default writes nothing: a copy gets the type's defaults.
    virtual void WriteFields(FieldMap& fields) const {}
    // Called on a copy made from captured fields with the component it was copied from: takes over
    // what fields cannot carry (assets set in code rather than by path). Nothing by default.
    virtual void CopyRuntimeFrom(const Component& original) {}

    // Lifecycle, overridden by behaviours.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnGUI() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool paused) {}
    virtual void OnApplicationFocus(bool focused) {}
    // A text sent to this component's object by name (the platform bridge). True when handled.
    virtual bool ReceiveMessage(const std::string& method, const std::string& text) { return false; }

    // Which per-frame calls this type wants; the loop skips the others. Defaults to all.
    enum Callbacks : uint32_t { kFixedUpdate = 1, kUpdate = 2, kLateUpdate = 4, kGUI = 8, kAllCallbacks = 15 };
    virtual uint32_t WantedCallbacks() const { return kAllCallbacks; }

    // Engine internals.
    bool awoken() const { return m_awoken; }
    bool started() const { return m_started; }
    bool live() const { return m_live; }

protected:
    void DestroyDeferred() override;
    void DestroyNow() override;

private:
    friend class SceneObject;
    friend class Player;
    void Attach(SceneObject* owner) { m_owner = owner; }
    // Brings the live state in line with "enabled and active in hierarchy".
    void Refresh();
    void Teardown();

    SceneObject* m_owner = nullptr;
    bool m_enabled = true;
    bool m_awoken = false;
    bool m_started = false;
    bool m_live = false;  // OnEnable called and not yet OnDisable
    bool m_pendingDestroy = false;
    int32_t m_slot = -1;  // index in the player's behaviour list while live
    uint32_t m_callbacks = 0;  // WantedCallbacks() read once when the component goes live
};

}  // namespace engine

// Declares the type name of a component class: KELVO_COMPONENT(MyBehaviour)
#define KELVO_COMPONENT(Type) \
public:                       \
    static constexpr const char* kTypeName = #Type; \
    const char* TypeName() const override { return kTypeName; }
