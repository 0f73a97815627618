/*
 * Moves a component between its lifecycle states and keeps the player's list of live behaviours in
 * step. Refresh compares the wanted state with m_live and, on a difference, registers or
 * unregisters the component and calls OnEnable or OnDisable. Teardown does the final exit and
 * marks the object destroyed, after which both return at once.
 */
#include "engine/core/Component.h"

#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"

namespace engine {

Component::Component() = default;

Component::~Component() {
    // A component deleted while still listed must leave the player's list, which would otherwise
    // keep a dangling pointer.
    if (m_slot >= 0) {
        if (Player* p = Player::TryCurrent()) p->UnregisterLive(this);
    }
}

bool Component::isActiveAndEnabled() const {
    return m_enabled && m_owner && m_owner->activeInHierarchy() && !IsDestroyed();
}

void Component::SetEnabled(bool enabled) {
    if (m_enabled == enabled) return;
    m_enabled = enabled;
    Refresh();
}

void Component::Refresh() {
    if (IsDestroyed()) return;
    bool active = m_owner && m_owner->activeInHierarchy();
    if (active && !m_awoken) {
        m_awoken = true;
        Awake();
        // Awake may destroy this component or deactivate its object, so both are looked at again
        // before going live.
        if (IsDestroyed()) return;
        active = m_owner && m_owner->activeInHierarchy();
    }
    bool shouldLive = active && m_enabled;
    if (shouldLive == m_live) return;
    Player& player = Player::Current();
    if (shouldLive) {
        // Set before OnEnable, so that a SetEnabled(false) made inside it sees a live component
        // and runs OnDisable.
        m_live = true;
        player.RegisterLive(this);
        OnEnable();
    } else {
        m_live = false;
        player.UnregisterLive(this);
        OnDisable();
        // Disabling the component alone leaves its routines running; they stop here just when the
        // object is inactive.
        if (!active) player.StopRoutinesOf(this);
    }
}

void Component::Teardown() {
    if (IsDestroyed()) return;
    Player* player = Player::TryCurrent();
    if (m_live) {
        m_live = false;
        if (player) player->UnregisterLive(this);
        OnDisable();
    }
    // OnDestroy pairs with Awake: a component that was never awoken gets neither.
    if (m_awoken) OnDestroy();
    if (player) player->StopRoutinesOf(this);
    MarkDestroyed();
}

RoutineId Component::StartCoroutine(Routine routine) {
    if (!isActiveAndEnabled() && !(m_owner && m_owner->activeInHierarchy())) {
        // Starting on an inactive object is refused, as the routine could never run.
        return 0;
    }
    return Player::Current().StartRoutine(std::move(routine), this);
}

void Component::StopCoroutine(RoutineId id) {
    if (Player* p = Player::TryCurrent()) p->StopRoutine(id);
}

void Component::StopAllCoroutines() {
    if (Player* p = Player::TryCurrent()) p->StopRoutinesOf(this);
}

void Component::DestroyDeferred() {
    if (m_pendingDestroy) return;
    m_pendingDestroy = true;
    Player::Current().QueueDestroy(this);
}

void Component::DestroyNow() {
    SceneObject* owner = m_owner;
    Teardown();
    if (owner) owner->RemoveDestroyedComponents();
}

}  // namespace engine
