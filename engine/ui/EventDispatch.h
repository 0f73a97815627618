#pragma once
// Delivering one event to the handlers on an object. Handlers are collected first and each is
// re-checked right before its call, so a handler that destroys or deactivates another (or itself,
// or the whole object) stops further deliveries to it within the same dispatch.
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/EventHandlers.h"

namespace engine {

namespace EventDispatch {

template <class H>
bool HasHandler(const SceneObject* object) {
    if (Object::IsNullOrDestroyed(object) || !object->activeInHierarchy()) return false;
    for (auto& c : object->components())
        if (dynamic_cast<H*>(c.get()) && c->isActiveAndEnabled()) return true;
    return false;
}

// Calls `call(handler)` for every live handler H on `object`; true when at least one was called.
template <class H, class F>
bool Execute(SceneObject* object, F&& call) {
    if (!HasHandler<H>(object)) return false;
    std::vector<Ref<Component>> handlers;
    for (auto& c : object->components())
        if (dynamic_cast<H*>(c.get()) && c->isActiveAndEnabled()) handlers.emplace_back(c.get());
    bool any = false;
    for (auto& ref : handlers) {
        Component* c = ref.get();
        if (!c || !c->isActiveAndEnabled()) continue;
        call(*dynamic_cast<H*>(c));
        any = true;
    }
    return any;
}

// The object itself or its nearest ancestor with a live handler H; null when none.
template <class H>
SceneObject* GetEventHandler(SceneObject* object) {
    for (SceneObject* o = object; o; o = o->parent())
        if (HasHandler<H>(o)) return o;
    return nullptr;
}

// Delivers to the nearest object (itself or up) with a handler; returns that object.
template <class H, class F>
SceneObject* ExecuteHierarchy(SceneObject* object, F&& call) {
    SceneObject* target = GetEventHandler<H>(object);
    if (target && Execute<H>(target, call)) return target;
    return nullptr;
}

}  // namespace EventDispatch

}  // namespace engine
